#include "rdpfile/connection_file.h"

#include "tests/cp1251.h"
#include "tests/expected_connection_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A file that accepts at most chunk bytes a call, or fails from a given call on.
struct FakeFile {
    std::string contents;
    std::vector<size_t> callSizes;
    size_t chunk = SIZE_MAX;
    size_t failFromCall = SIZE_MAX;
    std::uint32_t failWith = 0;
};

std::uint32_t WriteToFake(void* file, const char* data, std::size_t size, std::size_t& written) {
    FakeFile& fake = *static_cast<FakeFile*>(file);
    fake.callSizes.push_back(size);
    if (fake.callSizes.size() > fake.failFromCall)
        return fake.failWith;
    written = std::min(size, fake.chunk);
    fake.contents.append(data, written);
    return 0;
}

// Writes the file with the launcher's own rendering: in UTF-16 where the code page is not 1251.
std::uint32_t Render(const ConnectionProfile& profile, FakeFile& fake, bool utf16 = false) {
    OutputBuffer out = {};
    out.write = WriteToFake;
    out.file = &fake;
    return RenderConnectionFile(out, profile, utf16);
}

TEST(ConnectionFile, LatinProfile) {
    FakeFile fake;
    EXPECT_EQ(Render({"VALMO 8", "VALMO8", "host-a.invalid", "3395"}, fake), 0u);
    EXPECT_EQ(fake.contents, ExpectedConnectionFile("3395", "host-a.invalid", "VALMO8"));
}

TEST(ConnectionFile, CyrillicAliasIsWrittenAsWindows1251) {
    FakeFile fake;
    std::string alias = Cp1251("ВАЛМО ОРН2016");
    EXPECT_EQ(Render({Cp1251("ВАЛМО ОРН 2016"), alias, "host-b.invalid", "3395"}, fake), 0u);
    EXPECT_EQ(fake.contents, ExpectedConnectionFile("3395", "host-b.invalid", alias));
    EXPECT_NE(fake.contents.find("remoteapplicationname:s:\xC2\xC0\xCB\xCC\xCE \xCE\xD0\xCD"
                                 "2016\r\n"),
              std::string::npos);
}

TEST(ConnectionFile, FollowUpProfile) {
    FakeFile fake;
    EXPECT_EQ(Render({"MSProject Online", "MSProj", "host-e.invalid", "3397"}, fake), 0u);
    EXPECT_EQ(fake.contents, ExpectedConnectionFile("3397", "host-e.invalid", "MSProj"));
    EXPECT_EQ(fake.contents.substr(fake.contents.size() - 21), "desktopheight:i:600\r\n");
}

TEST(ConnectionFile, GoesToTheSystemInBlocksOf128Bytes) {
    FakeFile fake;
    ASSERT_EQ(Render({"VALMO 8", "VALMO8", "host-a.invalid", "3395"}, fake), 0u);
    size_t total = fake.contents.size();
    ASSERT_EQ(fake.callSizes.size(), (total + 127) / 128);
    for (size_t i = 0; i + 1 < fake.callSizes.size(); ++i)
        EXPECT_EQ(fake.callSizes[i], 128u);
    EXPECT_EQ(fake.callSizes.back(), total % 128 == 0 ? 128 : total % 128);
}

TEST(ConnectionFile, PartialWritesAreContinuedUntilEveryByteIsWritten) {
    for (size_t chunk : {1, 7, 100, 127}) {
        FakeFile fake;
        fake.chunk = chunk;
        EXPECT_EQ(Render({"VALMO 8", "VALMO8", "host-a.invalid", "3395"}, fake), 0u) << chunk;
        EXPECT_EQ(fake.contents, ExpectedConnectionFile("3395", "host-a.invalid", "VALMO8")) << chunk;
    }
}

TEST(ConnectionFile, AWriteWithoutProgressIsAFullDisk) {
    FakeFile fake;
    fake.chunk = 0;
    EXPECT_EQ(Render({"VALMO 8", "VALMO8", "host-a.invalid", "3395"}, fake), 101u);
    EXPECT_EQ(fake.callSizes.size(), 1u);
}

TEST(ConnectionFile, TheFirstFailureStopsAllWritingAndKeepsItsNumber) {
    FakeFile fake;
    fake.failFromCall = 2;
    fake.failWith = 112;
    EXPECT_EQ(Render({"VALMO 8", "VALMO8", "host-a.invalid", "3395"}, fake), 112u);
    EXPECT_EQ(fake.callSizes.size(), 3u);
    EXPECT_EQ(fake.contents, ExpectedConnectionFile("3395", "host-a.invalid", "VALMO8").substr(0, 256));
}

// The same lines, each character in two bytes, after the byte-order mark: the client reads them
// whatever the code page, and the Cyrillic alias names the application the server publishes.
TEST(ConnectionFile, InUtf16TheSameLinesFollowAByteOrderMark) {
    for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{7}, size_t{127}}) {
        FakeFile fake;
        fake.chunk = chunk;
        EXPECT_EQ(
            Render({Cp1251("ВАЛМО ОРН 2016"), Cp1251("ВАЛМО ОРН2016"), "host-b.invalid", "3395"}, fake, true),
            0u);
        std::string expected =
            "\xFF\xFE" +
            Utf16le(FromCp1251(ExpectedConnectionFile("3395", "host-b.invalid", Cp1251("ВАЛМО ОРН2016"))));
        EXPECT_EQ(fake.contents, expected) << chunk;
        EXPECT_NE(fake.contents.find(Utf16le("remoteapplicationprogram:s:||ВАЛМО ОРН2016\r\n")),
                  std::string::npos);
    }
}

TEST(ConnectionFile, InUtf16AFailureKeepsItsNumber) {
    FakeFile fake;
    fake.failFromCall = 2;
    fake.failWith = 112;
    EXPECT_EQ(Render({"VALMO 8", "VALMO8", "host-a.invalid", "3395"}, fake, true), 112u);
    EXPECT_EQ(fake.contents,
              "\xFF\xFE" +
                  Utf16le(ExpectedConnectionFile("3395", "host-a.invalid", "VALMO8")).substr(0, 254));
}

TEST(ConnectionFilePath, IsDesktopBackslashNameDotRdp) {
    EXPECT_EQ(View(FormatConnectionFilePath(L"C:\\Users\\ivan\\Desktop", "MSProject Online")),
              L"C:\\Users\\ivan\\Desktop\\MSProject Online.rdp");
    EXPECT_EQ(View(FormatConnectionFilePath(L"C:\\Users\\Қанат\\Рабочий стол", Cp1251("ВАЛМО РК Онлайн"))),
              L"C:\\Users\\Қанат\\Рабочий стол\\ВАЛМО РК Онлайн.rdp");
}

} // namespace
