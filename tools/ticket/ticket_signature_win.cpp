// Reads a signature with the Windows CryptoAPI (crypt32), a system DLL.
#include "tools/ticket/ticket_signature.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct CloseMessage {
    void operator()(void* message) const { CryptMsgClose(message); }
};
struct CloseStore {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
struct FreeCertificate {
    void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};

// A parameter of the message's first signer; empty when it has none.
std::vector<BYTE> SignerParameter(HCRYPTMSG message, DWORD type) {
    DWORD size = 0;
    if (!CryptMsgGetParam(message, type, 0, nullptr, &size))
        return {};
    std::vector<BYTE> value(size);
    if (!CryptMsgGetParam(message, type, 0, value.data(), &size))
        return {};
    return value;
}

std::string CommonName(const CERT_CONTEXT* certificate) {
    wchar_t name[256] = L"";
    CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, 256);
    char utf8[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

std::string Thumbprint(const CERT_CONTEXT* certificate) {
    BYTE digest[20];
    DWORD length = sizeof digest;
    if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, digest, &length))
        return "";
    std::string hex;
    char pair[3];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        hex += pair;
    }
    return hex;
}

std::time_t UnixTime(FILETIME time) {
    // FILETIME counts 100 ns from 1601; Unix time seconds from 1970.
    ULONGLONG ticks = ULONGLONG{time.dwHighDateTime} << 32 | time.dwLowDateTime;
    return static_cast<std::time_t>(ticks / 10000000) - 11644473600;
}

bool HasTimeStamp(HCRYPTMSG message) {
    std::vector<BYTE> value = SignerParameter(message, CMSG_SIGNER_UNAUTH_ATTR_PARAM);
    if (value.empty())
        return false;
    const CRYPT_ATTRIBUTES* attributes = reinterpret_cast<const CRYPT_ATTRIBUTES*>(value.data());
    for (DWORD i = 0; i < attributes->cAttr; ++i) {
        if (IsTimeStampAttribute(attributes->rgAttr[i].pszObjId))
            return true;
    }
    return false;
}

} // namespace

std::string ReadSigner(std::string_view pkcs7, Signer& signer) {
    CRYPT_DATA_BLOB blob = {static_cast<DWORD>(pkcs7.size()),
                            reinterpret_cast<BYTE*>(const_cast<char*>(pkcs7.data()))};
    HCERTSTORE openedStore = nullptr;
    HCRYPTMSG openedMessage = nullptr;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &openedStore,
                          &openedMessage, nullptr))
        return "the signature is not a PKCS#7 signed message";
    std::unique_ptr<void, CloseStore> store(openedStore);
    std::unique_ptr<void, CloseMessage> message(openedMessage);
    std::vector<BYTE> signerId = SignerParameter(openedMessage, CMSG_SIGNER_CERT_INFO_PARAM);
    if (signerId.empty())
        return "the signature names no signer";
    std::unique_ptr<const CERT_CONTEXT, FreeCertificate> certificate(CertGetSubjectCertificateFromStore(
        openedStore, kEncoding, reinterpret_cast<CERT_INFO*>(signerId.data())));
    if (!certificate)
        return "the signature lacks its signer's certificate";
    signer.name = CommonName(certificate.get());
    signer.thumbprint = Thumbprint(certificate.get());
    signer.notAfter = UnixTime(certificate->pCertInfo->NotAfter);
    signer.timeStamped = HasTimeStamp(openedMessage);
    return "";
}
