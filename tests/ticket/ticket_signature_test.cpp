// What the ticket tool reads of a copy's signatures, on bytes made here: the wording of an expiry,
// the short SHA-256 against libcrypto's, and files that are no Windows program.

#include "tools/ticket/ticket_signature.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm utc = {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return timegm(&utc);
}

TEST(Expiry, CountsWholeDaysLeftAndWarnsWithinThirtyDays) {
    constexpr std::time_t kDay = 24 * 60 * 60;
    const std::time_t now = Utc(2026, 12, 13, 12, 0, 0);
    const struct {
        std::time_t notAfter;
        std::string expected;
    } cases[] = {
        {Utc(2026, 11, 30, 8, 0, 0), "expired on 2026-11-30"},
        {now, "expired on 2026-12-13"},
        {now + 1, "expires in 1 day (2026-12-13)"},
        {now + kDay, "expires in 1 day (2026-12-14)"},
        {now + kDay + 1, "expires in 2 days (2026-12-14)"},
        {Utc(2026, 12, 25, 12, 0, 0), "expires in 12 days (2026-12-25)"},
        {now + kExpiryWarningDays * kDay, "expires in 30 days (2027-01-12)"},
        {now + kExpiryWarningDays * kDay + 1, "valid until 2027-01-12"},
        {Utc(2027, 6, 1, 0, 0, 0), "valid until 2027-06-01"},
        {Utc(2040, 2, 29, 23, 59, 59), "valid until 2040-02-29"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expiry(c.notAfter, now), c.expected) << c.notAfter;
}

// Every length that ends the padding in a different place: in the last block, in a second one,
// right at a block's end.
TEST(ShortSha256, IsTheStartOfTheBytesSha256) {
    for (std::size_t length : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 100003}) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i)
            bytes += static_cast<char>(i * 7 + length);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
        char hex[2 * SHA256_DIGEST_LENGTH + 1];
        for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_EQ(ShortSha256(bytes), std::string(hex, 12)) << length << " bytes";
    }
}

// A file that is not a Windows program, or not a whole one, may have held a signature: it is never
// said to be unsigned.
TEST(ReadSignatures, CannotReadTheSignatureOfWhatIsNoWholeProgram) {
    std::string header(0x200, '\0');
    header.replace(0, 2, "MZ");
    header[0x3C] = 0x40;
    header.replace(0x40, 4, std::string("PE\0\0", 4));
    std::string pe32 = header, other = header;
    pe32[0x40 + 24] = 0x0B;
    pe32[0x40 + 25] = 0x01;
    other[0x40 + 24] = 0x07;
    const struct {
        std::string name;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"empty", "", "not a Windows program"},
        {"text", std::string(100, 'x') + "\r\n", "not a Windows program"},
        {"no PE header", "MZ" + std::string(200, '\0'), "not a Windows program"},
        {"header past the end", header.substr(0, 0x50), "not a Windows program"},
        {"no optional header", header.substr(0, 0x40 + 25), "the file ends inside its headers"},
        {"no data directories", pe32.substr(0, 0x40 + 24 + 96), "the file ends inside its headers"},
        {"unknown optional header", other, "an unknown kind of Windows program"},
    };
    for (const auto& c : cases) {
        FileSignatures found = ReadSignatures(c.bytes);
        EXPECT_EQ(found.executable, SignatureState::kUnreadable) << c.name;
        EXPECT_EQ(found.executableProblem, c.problem) << c.name;
        EXPECT_EQ(found.connectionFiles, 0) << c.name;
    }
}

// A whole header whose security directory is empty, or absent, is an unsigned program.
TEST(ReadSignatures, AProgramWithoutSecurityDirectoryIsUnsigned) {
    std::string pe32(0x200, '\0');
    pe32.replace(0, 2, "MZ");
    pe32[0x3C] = 0x40;
    pe32.replace(0x40, 4, std::string("PE\0\0", 4));
    pe32[0x40 + 20] = static_cast<char>(0xE0); // the optional header's size, with 16 directories
    pe32[0x40 + 24] = 0x0B;
    pe32[0x40 + 25] = 0x01;
    pe32[0x40 + 24 + 92] = 16;
    std::string fewDirectories = pe32;
    fewDirectories[0x40 + 24 + 92] = 4;
    for (const std::string& bytes : {pe32, fewDirectories}) {
        FileSignatures found = ReadSignatures(bytes);
        EXPECT_EQ(found.executable, SignatureState::kUnsigned) << found.executableProblem;
        EXPECT_EQ(found.executableProblem, "");
    }
}

} // namespace
