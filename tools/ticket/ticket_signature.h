#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Which build and which certificates a copy carries, from its bytes alone: the executable's
// Authenticode signature and the signatures of the connection files that a signing build compiles
// into the launcher. The signatures are read, not verified: Windows and the Remote Desktop client
// judge them on the user's machine; this tells who signed and until when. Texts are UTF-8.

// The certificate that made a signature.
struct Signer {
    std::string name;         // its subject's common name, which Windows shows as the publisher
    std::string thumbprint;   // SHA-1 of the certificate, upper-case hex, as Windows shows it
    std::time_t notAfter = 0; // the certificate's end of validity
    bool timeStamped = false; // a time stamp keeps the signature valid past notAfter
};

enum class SignatureState { kUnsigned, kSigned, kUnreadable };

struct FileSignatures {
    SignatureState executable = SignatureState::kUnsigned;
    Signer executableSigner;                   // when kSigned
    std::string executableProblem;             // when kUnreadable: why, e.g. "not a Windows program"
    int connectionFiles = 0;                   // signed connection files carried, readable or not
    std::vector<Signer> connectionFileSigners; // each signer once, in the order first found
    std::string connectionFilesProblem;        // why one of them cannot be read; empty: all read
};

// A signature that is there but cannot be read is kUnreadable, never kUnsigned.
FileSignatures ReadSignatures(std::string_view bytes);

// Within this many days of its end a certificate is worth renewing.
constexpr int kExpiryWarningDays = 30;

// "expired on 2026-11-30", "expires in 12 days (2026-12-25)" or "valid until 2027-06-01", in UTC.
std::string Expiry(std::time_t notAfter, std::time_t now);

// The first 12 hexadecimal digits of the SHA-256 of bytes, as sha256sum writes it: enough to tell
// builds apart.
std::string ShortSha256(std::string_view bytes);

// The library edge, in ticket_signature_posix.cpp (libcrypto) and ticket_signature_win.cpp
// (crypt32): the first signer of a DER PKCS#7 SignedData, which may be followed by padding. Empty
// when read, else why not.
std::string ReadSigner(std::string_view pkcs7, Signer& signer);
// Whether an unsigned attribute of that OID is a time stamp: an RFC 3161 one or a legacy
// counter-signature.
bool IsTimeStampAttribute(std::string_view oid);
