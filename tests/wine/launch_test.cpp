#include "wine_harness.h"

#include "tests/cp1251.h"
#include "tests/expected_catalogue.h"
#include "tests/expected_connection_file.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A launch of one catalogue row under a ticket's user name and password, on Russian or English
// Windows (code page 1251 or 1252).
struct RowLaunch {
    const char* locale;
    ExpectedRow row;
    const char* userName;
    const char* password;
};

void PrintTo(const RowLaunch& launch, std::ostream* out) { *out << launch.row.key << " " << launch.locale; }

std::string RowLaunchName(const testing::TestParamInfo<RowLaunch>& info) {
    return std::string(info.param.row.key) + "_" + std::string(info.param.locale).substr(0, 2);
}

std::string FileNameFor(const RowLaunch& launch, const std::string& password) {
    return std::string(launch.row.key) + "$" + launch.userName + "$" + password + "$.exe";
}

// Where the code page is not 1251 the file is UTF-16, under its Cyrillic name all the same.
std::string ExpectedFileFor(const RowLaunch& launch, const std::string& port, const std::string& host,
                            const std::string& alias) {
    return launch.locale == std::string(kRussianLocale) ? ExpectedConnectionFile(port, host, Cp1251(alias))
                                                        : ExpectedUtf16File(port, host, alias);
}

std::vector<std::string> InCp1251(std::vector<std::string> texts) {
    for (std::string& text : texts)
        text = Cp1251(text);
    return texts;
}

// Every row on Russian Windows; on English Windows a Cyrillic user name, with the rows whose aliases
// are Cyrillic (the ORN rows) and the two with a follow-up file.
std::vector<RowLaunch> RowLaunches() {
    std::vector<RowLaunch> launches;
    for (const ExpectedRow& row : kExpectedRows)
        launches.push_back({kRussianLocale, row, "ivan", "s3cret"});
    for (int index : {3, 4, 2, 8})
        launches.push_back({kEnglishLocale, kExpectedRows[index], "Иван", "пароль"});
    return launches;
}

class CatalogueRow : public WineLauncherTest, public testing::WithParamInterface<RowLaunch> {};

// The records give each text in Windows-1251 bytes and in UTF-8: both are checked.
TEST_P(CatalogueRow, StoresTheCredentialWritesTheFileAndWaitsForTheClient) {
    const RowLaunch& launch = GetParam();
    const ExpectedRow& row = launch.row;
    const std::string host = row.serverHost, user = launch.userName, password = launch.password;
    locale_ = launch.locale;
    LaunchOutcome outcome = Launch(FileNameFor(launch, password), 500);
    EXPECT_TRUE(outcome.boxes.empty()) << Describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);

    std::vector<DoubleCall> cmdkey = Calls("cmdkey");
    ASSERT_EQ(cmdkey.size(), 2u);
    const std::vector<std::string> deleting = {"/delete:termsrv/" + host};
    const std::vector<std::string> generic = {"/generic:termsrv/" + host, "/user:" + user,
                                              "/pass:" + password};
    EXPECT_TRUE(EndsWith(cmdkey[0].raw, " /delete:termsrv/" + host)) << cmdkey[0].raw;
    EXPECT_EQ(cmdkey[0].args, deleting);
    EXPECT_EQ(cmdkey[0].argsUtf8, deleting);
    EXPECT_TRUE(EndsWith(cmdkey[1].raw,
                         Cp1251(" /generic:termsrv/" + host + " /user:" + user + " /pass:" + password)))
        << Readable(cmdkey[1].raw);
    EXPECT_EQ(cmdkey[1].args, InCp1251(generic));
    EXPECT_EQ(cmdkey[1].argsUtf8, generic);
    StoredCredential credential = ReadCredential("termsrv/" + host);
    EXPECT_TRUE(credential.found);
    EXPECT_EQ(credential.userName, Cp1251(user));
    EXPECT_EQ(credential.password, Cp1251(password));
    EXPECT_EQ(credential.userNameUtf8, user);
    EXPECT_EQ(credential.passwordUtf8, password);

    std::string expectedFile = ExpectedFileFor(launch, row.serverPort, host, row.appAlias);
    std::vector<DoubleCall> mstsc = Calls("mstsc");
    ASSERT_EQ(mstsc.size(), 1u);
    std::string path = DesktopWindows() + "\\" + row.displayName + ".rdp";
    EXPECT_TRUE(EndsWith(mstsc[0].raw, " \"" + Cp1251(path) + "\"")) << Readable(mstsc[0].raw);
    EXPECT_EQ(mstsc[0].args, std::vector<std::string>{Cp1251(path)});
    EXPECT_EQ(mstsc[0].argsUtf8, std::vector<std::string>{path});
    EXPECT_EQ(ClientCopy(), expectedFile);
    EXPECT_EQ(mstsc[0].facts["parent-alive-at-start"], "1");
    EXPECT_EQ(mstsc[0].facts["parent-alive-at-end"], "1");
    EXPECT_EQ(mstsc[0].facts["followup-at-start"], "0");
    EXPECT_EQ(mstsc[0].facts["followup-at-end"], "0");

    EXPECT_EQ(ReadBytes(Desktop() + "/" + row.displayName + ".rdp"), expectedFile);
    std::vector<std::string> expectedEntries = {std::string(row.displayName) + ".rdp"};
    if (row.followUpHost != nullptr) {
        expectedEntries.insert(expectedEntries.begin(), "MSProject Online.rdp");
        EXPECT_EQ(ReadBytes(Desktop() + "/MSProject Online.rdp"),
                  ExpectedFileFor(launch, "3397", row.followUpHost, "MSProj"));
    }
    EXPECT_EQ(DesktopEntries(), expectedEntries);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueRow, testing::ValuesIn(RowLaunches()), RowLaunchName);

// A connection file that cannot be written: what stands in its way on the desktop, and whether the
// client has started by then (the follow-up file is written after it).
struct FailedWrite {
    const char* why;
    RowLaunch launch;
    void (*block)(const std::string& desktop);
    const char* message;
    bool clientStarted;
};

void PrintTo(const FailedWrite& write, std::ostream* out) { *out << write.why; }

const FailedWrite kFailedWrites[] = {
    {"FileCannotBeCreated",
     {kRussianLocale, kExpectedRows[0], "ivan", "s3cret"},
     [](const std::string& desktop) { fs::create_directory(desktop + "/ВАЛМО 8.rdp"); },
     "File access denied.",
     false},
    {"CyrillicNameOnEnglishWindows",
     {kEnglishLocale, kExpectedRows[0], "Иван", "пароль"},
     [](const std::string& desktop) { fs::create_directory(desktop + "/ВАЛМО 8.rdp"); },
     "File access denied.",
     false},
    // The system's own error number.
    {"DiskFull",
     {kRussianLocale, kExpectedRows[0], "ivan", "s3cret"},
     [](const std::string& desktop) { fs::create_symlink("/dev/full", desktop + "/ВАЛМО 8.rdp"); },
     "I/O error 112.",
     false},
    {"FollowUpFile",
     {kRussianLocale, kExpectedRows[2], "ivan", "s3cret"},
     [](const std::string& desktop) { fs::create_directory(desktop + "/MSProject Online.rdp"); },
     "File access denied.",
     true},
    // Wine's folder query reports the missing folder as error 2.
    {"NoDesktopFolder",
     {kRussianLocale, kExpectedRows[0], "ivan", "s3cret"},
     [](const std::string& desktop) { fs::remove(desktop); },
     "File not found.",
     false},
};

class FailedWriteTest : public WineLauncherTest, public testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedWriteTest, EndsWithTheErrorBoxNamingTheMaskedFile) {
    const FailedWrite& write = GetParam();
    const RowLaunch& launch = write.launch;
    locale_ = launch.locale;
    write.block(Desktop());
    LaunchOutcome outcome = Launch(FileNameFor(launch, launch.password));
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    ExpectErrorBox(outcome, FileNameFor(launch, "***"), write.message);
    EXPECT_EQ(Calls("cmdkey").size(), 2u);
    EXPECT_EQ(Calls("mstsc").size(), write.clientStarted ? 1u : 0u);
    std::string file = std::string(launch.row.displayName) + ".rdp";
    if (write.clientStarted) {
        EXPECT_EQ(ReadBytes(Desktop() + "/" + file),
                  ExpectedFileFor(launch, launch.row.serverPort, launch.row.serverHost, launch.row.appAlias));
    }
    // Without a desktop folder the file must not land in the drive's root.
    EXPECT_FALSE(fs::exists(runDir_ + "/prefix/drive_c/" + file));
}

INSTANTIATE_TEST_SUITE_P(ConnectionFile, FailedWriteTest, testing::ValuesIn(kFailedWrites),
                         [](const testing::TestParamInfo<FailedWrite>& info) { return info.param.why; });

using FullLaunch = WineLauncherTest;

TEST_F(FullLaunch, OnWindowsXpShowsTheCredentialsInsteadOfRunningCmdkey) {
    std::string fileName = "VALMO_8$ivan$s3cret$.exe";
    ReportWindowsXpTo(fileName);
    LaunchOutcome outcome = Launch(fileName);

    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.boxes[0].caption, Cp1251("Удаленное подключение"));
    EXPECT_EQ(outcome.boxes[0].text,
              Cp1251("Для подключения используйте имя пользователя - ivan и пароль s3cret"));
    EXPECT_EQ(outcome.boxes[0].icon, "information");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(Calls("cmdkey").empty());
    EXPECT_EQ(Calls("mstsc").size(), 1u);
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО 8.rdp"),
              ExpectedConnectionFile("3395", LAUNCHER_HOST_A, "VALMO8"));
}

TEST_F(FullLaunch, BlanksInUserNameAndPasswordReachCmdkeyAsOneArgumentEach) {
    LaunchOutcome outcome = Launch("VALMO_8$ivan petrov$pass word$.exe");
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    std::vector<DoubleCall> cmdkey = Calls("cmdkey");
    ASSERT_EQ(cmdkey.size(), 2u);
    std::string host = LAUNCHER_HOST_A;
    EXPECT_TRUE(
        EndsWith(cmdkey[1].raw, " /generic:termsrv/" + host + " /user:\"ivan petrov\" /pass:\"pass word\""))
        << cmdkey[1].raw;
    EXPECT_EQ(cmdkey[1].args,
              (std::vector<std::string>{"/generic:termsrv/" + host, "/user:ivan petrov", "/pass:pass word"}));
    StoredCredential credential = ReadCredential("termsrv/" + host);
    EXPECT_EQ(credential.userName, "ivan petrov");
    EXPECT_EQ(credential.password, "pass word");
}

TEST_F(FullLaunch, CyrillicUserNameReachesCmdkeyInWindows1251) {
    LaunchOutcome outcome = Launch("VALMO_8$иван$пароль$.exe");
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    StoredCredential credential = ReadCredential(std::string("termsrv/") + LAUNCHER_HOST_A);
    EXPECT_EQ(credential.userName, Cp1251("иван"));
    EXPECT_EQ(credential.password, Cp1251("пароль"));
}

TEST_F(FullLaunch, ASecondRunForTheSameServerLeavesTheLatestCredential) {
    ASSERT_EQ(Launch("VALMO_8$ivan$first$.exe").exitCode, 0);
    ASSERT_EQ(Launch("VALMO_TEF_UA$petr$second$.exe").exitCode, 0);
    StoredCredential credential = ReadCredential(std::string("termsrv/") + LAUNCHER_HOST_A);
    EXPECT_EQ(credential.userName, "petr");
    EXPECT_EQ(credential.password, "second");
}

TEST_F(FullLaunch, ReplacesALongerOlderFile) {
    WriteBytes(Desktop() + "/ВАЛМО 8.rdp", std::string(10000, 'x'));
    EXPECT_EQ(Launch("VALMO_8$ivan$s3cret$.exe").exitCode, 0);
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО 8.rdp"),
              ExpectedConnectionFile("3395", LAUNCHER_HOST_A, "VALMO8"));
}

// Takes a double away for one case and puts it back afterwards.
class MissingProgram : public WineLauncherTest {
  protected:
    void Hide(const std::string& name) {
        hidden_ = SystemDir() + "/" + name + ".exe";
        fs::rename(hidden_, hidden_ + ".away");
    }
    void TearDown() override {
        if (!hidden_.empty())
            fs::rename(hidden_ + ".away", hidden_);
        WineLauncherTest::TearDown();
    }
    std::string hidden_;
};

TEST_F(MissingProgram, WithoutCmdkeyTheLaunchGoesOn) {
    Hide("cmdkey");
    LaunchOutcome outcome = Launch("VALMO_8$ivan$s3cret$.exe");
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    // The shell's own "not found" box, once for each of the two runs; the launcher adds none.
    ASSERT_EQ(outcome.boxes.size(), 2u) << Describe(outcome);
    for (const SeenBox& box : outcome.boxes)
        EXPECT_EQ(box.caption, Cp1251("Ошибка")) << Describe(outcome);
    EXPECT_EQ(Calls("mstsc").size(), 1u);
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО 8.rdp"),
              ExpectedConnectionFile("3395", LAUNCHER_HOST_A, "VALMO8"));
}

TEST_F(MissingProgram, WithoutTheClientTheFollowUpFileIsStillWritten) {
    Hide("mstsc");
    LaunchOutcome outcome = Launch("VALMO_PK_CP_Online$ivan$s3cret$.exe");
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.boxes[0].caption, Cp1251("Ошибка")) << Describe(outcome);
    EXPECT_EQ(Calls("cmdkey").size(), 2u);
    EXPECT_EQ(ReadBytes(Desktop() + "/MSProject Online.rdp"),
              ExpectedConnectionFile("3397", LAUNCHER_HOST_E, "MSProj"));
}

} // namespace
