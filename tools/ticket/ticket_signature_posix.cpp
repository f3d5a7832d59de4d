// Reads a signature with OpenSSL's libcrypto.
#include "tools/ticket/ticket_signature.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace {

struct FreePkcs7 {
    void operator()(PKCS7* message) const { PKCS7_free(message); }
};

std::string CommonName(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    int length =
        at < 0 ? -1 : ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (length < 0)
        return "";
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return name;
}

std::string Thumbprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha1(), digest, &length);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        hex += pair;
    }
    return hex;
}

bool HasTimeStamp(PKCS7_SIGNER_INFO* info) {
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(info->unauth_attr); ++i) {
        char oid[128] = "";
        OBJ_obj2txt(oid, sizeof oid,
                    X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(info->unauth_attr, i)), 1);
        if (IsTimeStampAttribute(oid))
            return true;
    }
    return false;
}

} // namespace

std::string ReadSigner(std::string_view pkcs7, Signer& signer) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(pkcs7.data());
    std::unique_ptr<PKCS7, FreePkcs7> message(d2i_PKCS7(nullptr, &at, static_cast<long>(pkcs7.size())));
    if (!message || !PKCS7_type_is_signed(message.get()))
        return "the signature is not a PKCS#7 signed message";
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(message.get());
    if (sk_PKCS7_SIGNER_INFO_num(infos) < 1)
        return "the signature names no signer";
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    X509* certificate = X509_find_by_issuer_and_serial(message->d.sign->cert, info->issuer_and_serial->issuer,
                                                       info->issuer_and_serial->serial);
    if (certificate == nullptr)
        return "the signature lacks its signer's certificate";
    std::tm notAfter = {};
    if (!ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &notAfter))
        return "the signer's certificate has no valid end date";
    signer.name = CommonName(certificate);
    signer.thumbprint = Thumbprint(certificate);
    signer.notAfter = timegm(&notAfter);
    signer.timeStamped = HasTimeStamp(info);
    return "";
}
