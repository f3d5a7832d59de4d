// The launcher on a Windows whose code page is not 1251 (English Windows: 1252), and names with
// characters that Windows-1251 lacks, on any code page.
#include "wine_harness.h"

#include "server_hosts.h"
#include "tests/cp1251.h"
#include "tests/expected_connection_file.h"

#include <tuple>

namespace {

const char kNoticeCaptionText[] = "Удаленное подключение";

class EnglishWindows : public WineLauncherTest {
  protected:
    EnglishWindows() { locale_ = kEnglishLocale; }
};

TEST_F(EnglishWindows, OnWindowsXpTheCredentialNoticeReadsInRussian) {
    std::string fileName = "VALMO_ORN$Иван$пароль$.exe";
    ReportWindowsXpTo(fileName);
    LaunchOutcome outcome = Launch(fileName);
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.boxes[0].captionUtf8, kNoticeCaptionText);
    EXPECT_EQ(outcome.boxes[0].textUtf8,
              "Для подключения используйте имя пользователя - Иван и пароль пароль");
    EXPECT_EQ(outcome.boxes[0].icon, "information");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(Calls("cmdkey").empty());
    EXPECT_EQ(Calls("mstsc").size(), 1u);
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО ОРН 2016.rdp"),
              ExpectedUtf16File("3395", LAUNCHER_HOST_B, "ВАЛМО ОРН2016"));
}

using RussianWindows = WineLauncherTest;

// Wine takes no system code page 65001 (Windows 11's "Beta: Use Unicode UTF-8 for worldwide language
// support") from any locale, but gives it to a program whose manifest asks for it. A copy of the
// launcher whose manifest does, in place of the elevation setting that Wine has no use for, gets
// 65001 even on Russian Windows, and must write UTF-16 there.
TEST_F(RussianWindows, OnCodePage65001TheFilesAreUtf16) {
    std::string exe = ReadBytes(LAUNCHER_EXE);
    std::string manifest = ReadBytes(LAUNCHER_MANIFEST);
    std::size_t at = exe.find(manifest);
    ASSERT_NE(at, std::string::npos) << "launcher.exe does not hold its manifest as it is";
    std::string utf8Manifest =
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
        "manifestVersion=\"1.0\"><application><windowsSettings>"
        "<activeCodePage "
        "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>"
        "</windowsSettings></application></assembly>";
    ASSERT_LE(utf8Manifest.size(), manifest.size());
    utf8Manifest.resize(manifest.size(), ' ');
    std::string copy = runDir_ + "/launcher-65001.exe";
    WriteBytes(copy, exe.replace(at, manifest.size(), utf8Manifest));

    LaunchOutcome outcome = Launch("VALMO_ORN_Online$Қанат$пароль$.exe", 0, copy);
    EXPECT_TRUE(outcome.boxes.empty()) << Describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    StoredCredential credential = ReadCredential(std::string("termsrv/") + LAUNCHER_HOST_C);
    EXPECT_EQ(credential.userNameUtf8, "Қанат");
    EXPECT_EQ(credential.passwordUtf8, "пароль");
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО ОРН Онлайн.rdp"),
              ExpectedUtf16File("3396", LAUNCHER_HOST_C, "ВАЛМО ОРН2016"));
}

// On any code page a user name and password with characters that Windows-1251 lacks reach cmdkey
// as they are, no longer as "?"; only the file's encoding follows the code page. A character
// outside the Basic Multilingual Plane is two UTF-16 units, which must stay together.
struct UnicodeCredential {
    const char* name;
    const char* userName;
    const char* password;
};

const UnicodeCredential kUnicodeCredentials[] = {
    {"Kazakh", "Қанат Әлиұлы", "пароль"},
    {"Emoji", "ivan\U0001F600petrov", "S3cret\U0001F511"},
};

class UnicodeCredentialTest : public WineLauncherTest,
                              public testing::WithParamInterface<std::tuple<const char*, UnicodeCredential>> {
};

TEST_P(UnicodeCredentialTest, ReachesCmdkeyIntact) {
    locale_ = std::get<0>(GetParam());
    const UnicodeCredential& row = std::get<1>(GetParam());
    const std::string user = row.userName, password = row.password;
    LaunchOutcome outcome = Launch("VALMO_8$" + user + "$" + password + "$.exe");
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    std::vector<DoubleCall> cmdkey = Calls("cmdkey");
    ASSERT_EQ(cmdkey.size(), 2u);
    // A name with a blank goes in double quotes, as on Russian Windows.
    const std::string quotedUser = user.find(' ') != std::string::npos ? "\"" + user + "\"" : user;
    const std::string line =
        std::string(" /generic:termsrv/") + LAUNCHER_HOST_A + " /user:" + quotedUser + " /pass:" + password;
    const std::string& raw = cmdkey[1].rawUtf8;
    EXPECT_TRUE(EndsWith(raw, line)) << raw;
    EXPECT_EQ(cmdkey[1].argsUtf8,
              (std::vector<std::string>{std::string("/generic:termsrv/") + LAUNCHER_HOST_A, "/user:" + user,
                                        "/pass:" + password}));
    StoredCredential credential = ReadCredential(std::string("termsrv/") + LAUNCHER_HOST_A);
    EXPECT_EQ(credential.userNameUtf8, user);
    EXPECT_EQ(credential.passwordUtf8, password);
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО 8.rdp"),
              locale_ == kRussianLocale ? ExpectedConnectionFile("3395", LAUNCHER_HOST_A, "VALMO8")
                                        : ExpectedUtf16File("3395", LAUNCHER_HOST_A, "VALMO8"));
}

INSTANTIATE_TEST_SUITE_P(Locales, UnicodeCredentialTest,
                         testing::Combine(testing::Values(kRussianLocale, kEnglishLocale),
                                          testing::ValuesIn(kUnicodeCredentials)),
                         [](const testing::TestParamInfo<std::tuple<const char*, UnicodeCredential>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    std::string(std::get<0>(info.param)).substr(0, 2);
                         });

} // namespace
