#pragma once

// Copies of a signed launcher whose signatures a cut download or a bad disk has damaged, and what
// the ticket tool must say of each: both library edges are tried on the same ones.

#include <cstdint>
#include <string>
#include <vector>

struct DamagedCopy {
    std::string name;
    std::string bytes;
    std::string executableProblem;      // empty: the executable's signature still reads
    std::string connectionFilesProblem; // empty: all the connection files' signatures still read
    bool keepsConnectionFiles = true;   // false: cut before them
};

inline std::uint32_t Word(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline void SetWord(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Where a PE32's security directory entry lies: the file offset and size of its WIN_CERTIFICATE.
inline std::size_t SecurityEntry(const std::string& exe) { return Word(exe, 0x3C) + 24 + 96 + 4 * 8; }

// Where the base64 of the first connection file's signature starts, in UTF-16LE.
inline std::size_t FirstConnectionSignature(const std::string& exe) {
    std::string line;
    for (char character : std::string("\nsignature:s:"))
        line += std::string(1, character) + '\0';
    return exe.find(line) + line.size();
}

inline std::vector<DamagedCopy> DamagedCopies(const std::string& signedLauncher) {
    const std::size_t entry = SecurityEntry(signedLauncher);
    const std::size_t certificate = Word(signedLauncher, entry);
    const std::size_t base64 = FirstConnectionSignature(signedLauncher);
    std::vector<DamagedCopy> copies;
    auto add = [&](const std::string& name, const std::string& executable,
                   const std::string& connectionFiles) {
        copies.push_back({name, signedLauncher, executable, connectionFiles});
        return &copies.back().bytes;
    };
    const std::string notSigned = "the signature is not a PKCS#7 signed message";

    std::string* bytes =
        add("cut short", "the signature runs past the end of the file, which may have been cut short", "");
    bytes->resize(bytes->size() - 100);
    bytes = add("cut in its headers", "the file ends inside its headers", "");
    bytes->resize(entry + 4);
    copies.back().keepsConnectionFiles = false;
    bytes = add("entry longer than the directory", "the signature's entry in the file is damaged", "");
    SetWord(*bytes, certificate, Word(*bytes, entry + 4) + 8);
    bytes = add("entry of another type", "the signature is not Authenticode (type 1)", "");
    (*bytes)[certificate + 6] = 1;
    // The DER's first byte, the tag of its outer SEQUENCE.
    bytes = add("signature not DER", notSigned, "");
    (*bytes)[certificate + 8] = 0;
    bytes = add("connection file signature not base64", "", "a connection file's signature is not base64");
    (*bytes)[base64] = '!';
    // The first base64 digit, of the header's first byte.
    bytes =
        add("connection file signature header", "", "a connection file's signature has an unknown header");
    (*bytes)[base64] = (*bytes)[base64] == 'A' ? 'B' : 'A';
    // Digits 16 to 19 hold bytes 12 to 14: the DER's first byte is the 17th digit's top six bits.
    bytes = add("connection file signature not DER", "", notSigned);
    (*bytes)[base64 + 2 * 16] = 'A';
    return copies;
}
