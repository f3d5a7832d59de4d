// Finds the signatures in a copy's bytes and words what they say; the library edges read each one.
#include "tools/ticket/ticket_signature.h"

#include <cstdint>
#include <cstdio>

namespace {

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The PE's security directory gives the file offset and size of its WIN_CERTIFICATE entries, plain
// layout; the first entry holds the Authenticode signature, a PKCS#7 SignedData.
void ReadExecutableSignature(std::string_view bytes, FileSignatures& found) {
    auto unreadable = [&found](const std::string& problem) {
        found.executable = SignatureState::kUnreadable;
        found.executableProblem = problem;
    };
    if (bytes.size() < 64 || bytes.substr(0, 2) != "MZ")
        return unreadable("not a Windows program");
    std::size_t header = LittleEndian(bytes, 0x3C, 4);
    if (header > bytes.size() - 24 || bytes.substr(header, 4) != std::string_view("PE\0\0", 4))
        return unreadable("not a Windows program");
    std::size_t optional = header + 24;
    std::size_t optionalSize = LittleEndian(bytes, header + 20, 2);
    if (optional + 2 > bytes.size())
        return unreadable("the file ends inside its headers");
    // The data directories follow the optional header's fields, which PE32+ makes wider.
    std::uint32_t magic = LittleEndian(bytes, optional, 2);
    std::size_t directories = optional + (magic == 0x20B ? 112 : 96);
    if (magic != 0x10B && magic != 0x20B)
        return unreadable("an unknown kind of Windows program");
    constexpr std::size_t kSecurityDirectory = 4;
    std::size_t entry = directories + 8 * kSecurityDirectory;
    if (entry + 8 > bytes.size())
        return unreadable("the file ends inside its headers");
    if (LittleEndian(bytes, directories - 4, 4) <= kSecurityDirectory || entry + 8 > optional + optionalSize)
        return;
    std::size_t offset = LittleEndian(bytes, entry, 4);
    std::size_t size = LittleEndian(bytes, entry + 4, 4);
    if (offset == 0 && size == 0)
        return;
    if (offset > bytes.size() || size > bytes.size() - offset)
        return unreadable("the signature runs past the end of the file, which may have been cut short");
    // WIN_CERTIFICATE: its length, revision and type, then the signature.
    std::size_t length = size < 8 ? 0 : LittleEndian(bytes, offset, 4);
    if (length < 8 || length > size)
        return unreadable("the signature's entry in the file is damaged");
    std::uint32_t type = LittleEndian(bytes, offset + 6, 2);
    if (type != 2)
        return unreadable("the signature is not Authenticode (type " + std::to_string(type) + ")");
    std::string problem = ReadSigner(bytes.substr(offset + 8, length - 8), found.executableSigner);
    if (!problem.empty())
        return unreadable(problem);
    found.executable = SignatureState::kSigned;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
    static const std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (text.size() % 4 != 0)
        return false;
    std::uint32_t group = 0;
    int bits = 0;
    for (char character : text.substr(0, text.size() - padding)) {
        std::size_t digit = kDigits.find(character);
        if (digit == std::string_view::npos)
            return false;
        group = group << 6 | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(group >> bits & 0xFF);
        }
    }
    return true;
}

std::string Utf16le(std::string_view ascii) {
    std::string out;
    for (char character : ascii) {
        out += character;
        out += '\0';
    }
    return out;
}

// The base64 text of a signature line at bytes[at], UTF-16LE, up to its line's end.
std::string SignatureText(std::string_view bytes, std::size_t at) {
    std::string text;
    for (; at + 1 < bytes.size() && bytes[at + 1] == '\0' && bytes[at] != '\r' && bytes[at] != '\n'; at += 2)
        text += bytes[at];
    return text;
}

// A signing build compiles each signed connection file into the launcher as the file's bytes:
// UTF-16LE text whose signature line holds, in base64, a 12-byte header (0x00010001, 1, the
// signature's length) and a detached PKCS#7 SignedData.
std::string ReadConnectionFileSigner(const std::string& text, Signer& signer) {
    std::string blob;
    if (!DecodeBase64(text, blob))
        return "a connection file's signature is not base64";
    if (blob.size() < 12 || blob.compare(0, 8, std::string("\1\0\1\0\1\0\0\0", 8)) != 0 ||
        LittleEndian(blob, 8, 4) != blob.size() - 12)
        return "a connection file's signature has an unknown header";
    return ReadSigner(std::string_view(blob).substr(12), signer);
}

void ReadConnectionFileSignatures(std::string_view bytes, FileSignatures& found) {
    const std::string line = Utf16le("\nsignature:s:");
    for (std::size_t at = bytes.find(line); at != std::string_view::npos; at = bytes.find(line, at + 1)) {
        ++found.connectionFiles;
        Signer signer;
        std::string problem = ReadConnectionFileSigner(SignatureText(bytes, at + line.size()), signer);
        if (!problem.empty()) {
            if (found.connectionFilesProblem.empty())
                found.connectionFilesProblem = problem;
            continue;
        }
        bool known = false;
        for (const Signer& other : found.connectionFileSigners)
            known = known || other.thumbprint == signer.thumbprint;
        if (!known)
            found.connectionFileSigners.push_back(signer);
    }
}

std::string Date(std::time_t time) {
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&time))
        std::strftime(text, sizeof text, "%Y-%m-%d", utc);
    return text;
}

std::uint32_t RotateRight(std::uint32_t value, int bits) { return value >> bits | value << (32 - bits); }

// FIPS 180-4.
void Sha256Block(const unsigned char* block, std::uint32_t state[8]) {
    static const std::uint32_t kRounds[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t words[64];
    for (int i = 0; i < 16; ++i)
        words[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
                   std::uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 =
            RotateRight(words[i - 15], 7) ^ RotateRight(words[i - 15], 18) ^ words[i - 15] >> 3;
        std::uint32_t s1 = RotateRight(words[i - 2], 17) ^ RotateRight(words[i - 2], 19) ^ words[i - 2] >> 10;
        words[i] = words[i - 16] + s0 + words[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 = h + (RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25)) +
                           ((e & f) ^ (~e & g)) + kRounds[i] + words[i];
        std::uint32_t t2 =
            (RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::uint32_t added[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i)
        state[i] += added[i];
}

} // namespace

FileSignatures ReadSignatures(std::string_view bytes) {
    FileSignatures found;
    ReadExecutableSignature(bytes, found);
    ReadConnectionFileSignatures(bytes, found);
    return found;
}

std::string Expiry(std::time_t notAfter, std::time_t now) {
    if (notAfter <= now)
        return "expired on " + Date(notAfter);
    constexpr std::time_t kDay = 24 * 60 * 60;
    std::time_t days = (notAfter - now + kDay - 1) / kDay;
    if (days > kExpiryWarningDays)
        return "valid until " + Date(notAfter);
    return "expires in " + std::to_string(days) + (days == 1 ? " day (" : " days (") + Date(notAfter) + ")";
}

std::string ShortSha256(std::string_view bytes) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64)
        Sha256Block(reinterpret_cast<const unsigned char*>(bytes.data() + at), state);
    // The rest, a 1 bit, zeros and the length in bits fill one block or two.
    unsigned char last[128] = {};
    std::size_t rest = bytes.size() - whole;
    bytes.copy(reinterpret_cast<char*>(last), rest, whole);
    last[rest] = 0x80;
    std::size_t end = rest < 56 ? 64 : 128;
    std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    for (int i = 0; i < 8; ++i)
        last[end - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < end; at += 64)
        Sha256Block(last + at, state);
    char hex[13];
    std::snprintf(hex, sizeof hex, "%08x%04x", static_cast<unsigned>(state[0]),
                  static_cast<unsigned>(state[1] >> 16));
    return hex;
}

bool IsTimeStampAttribute(std::string_view oid) {
    return oid == "1.3.6.1.4.1.311.3.3.1" || oid == "1.2.840.113549.1.9.6";
}
