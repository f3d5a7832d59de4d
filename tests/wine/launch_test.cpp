#include "wine_harness.h"

#include "tests/cp1251.h"
#include "tests/expected_catalogue.h"
#include "tests/expected_connection_file.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class EveryRow : public WineLauncherTest, public testing::WithParamInterface<ExpectedRow> {};

TEST_P(EveryRow, StoresTheCredentialWritesTheFileAndWaitsForTheClient) {
    const ExpectedRow& row = GetParam();
    std::string host = row.serverHost;
    std::string fileName = std::string(row.key) + "$ivan$s3cret$.exe";
    LaunchOutcome outcome = Launch(fileName, 500);
    EXPECT_TRUE(outcome.boxes.empty()) << Describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);

    std::vector<DoubleCall> cmdkey = Calls("cmdkey");
    ASSERT_EQ(cmdkey.size(), 2u);
    EXPECT_TRUE(EndsWith(cmdkey[0].raw, " /delete:termsrv/" + host)) << cmdkey[0].raw;
    EXPECT_EQ(cmdkey[0].args, std::vector<std::string>{"/delete:termsrv/" + host});
    EXPECT_TRUE(EndsWith(cmdkey[1].raw, " /generic:termsrv/" + host + " /user:ivan /pass:s3cret"))
        << cmdkey[1].raw;
    EXPECT_EQ(cmdkey[1].args,
              (std::vector<std::string>{"/generic:termsrv/" + host, "/user:ivan", "/pass:s3cret"}));
    StoredCredential credential = ReadCredential("termsrv/" + host);
    EXPECT_TRUE(credential.found);
    EXPECT_EQ(credential.userName, "ivan");
    EXPECT_EQ(credential.password, "s3cret");

    std::string displayName = Cp1251(row.displayName);
    std::string expectedFile = ExpectedConnectionFile(row.serverPort, host, Cp1251(row.appAlias));
    std::vector<DoubleCall> mstsc = Calls("mstsc");
    ASSERT_EQ(mstsc.size(), 1u);
    std::string path = DesktopWindows() + "\\" + displayName + ".rdp";
    EXPECT_TRUE(EndsWith(mstsc[0].raw, " \"" + path + "\"")) << Readable(mstsc[0].raw);
    EXPECT_EQ(mstsc[0].args, std::vector<std::string>{path});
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
                  ExpectedConnectionFile("3397", row.followUpHost, "MSProj"));
    }
    EXPECT_EQ(DesktopEntries(), expectedEntries);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryRow, testing::ValuesIn(kExpectedRows),
                         [](const testing::TestParamInfo<ExpectedRow>& info) {
                             return std::string(info.param.key);
                         });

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

TEST_F(FullLaunch, AFileThatCannotBeCreatedEndsWithTheErrorBoxAndNoClient) {
    fs::create_directory(Desktop() + "/ВАЛМО 8.rdp");
    LaunchOutcome outcome = Launch("VALMO_8$ivan$s3cret$.exe");
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    ExpectErrorBox(outcome, "VALMO_8$ivan$***$.exe", "File access denied.");
    EXPECT_EQ(Calls("cmdkey").size(), 2u);
    EXPECT_TRUE(Calls("mstsc").empty());
}

TEST_F(FullLaunch, AFullDiskEndsWithTheSystemsErrorNumber) {
    fs::create_symlink("/dev/full", Desktop() + "/ВАЛМО 8.rdp");
    LaunchOutcome outcome = Launch("VALMO_8$ivan$s3cret$.exe");
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    ExpectErrorBox(outcome, "VALMO_8$ivan$***$.exe", "I/O error 112.");
    EXPECT_TRUE(Calls("mstsc").empty());
}

TEST_F(FullLaunch, AFollowUpFileThatFailsEndsAfterTheClientHasRun) {
    fs::create_directory(Desktop() + "/MSProject Online.rdp");
    LaunchOutcome outcome = Launch("VALMO_8_CP_Online$ivan$s3cret$.exe");
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    ExpectErrorBox(outcome, "VALMO_8_CP_Online$ivan$***$.exe", "File access denied.");
    EXPECT_EQ(Calls("mstsc").size(), 1u);
    EXPECT_EQ(ReadBytes(Desktop() + "/ВАЛМО 8 Онлайн.rdp"),
              ExpectedConnectionFile("3397", LAUNCHER_HOST_A, "VALMO8"));
}

TEST_F(FullLaunch, WithoutADesktopFolderNothingIsWrittenAndNoClientStarts) {
    fs::remove(Desktop());
    LaunchOutcome outcome = Launch("VALMO_8$ivan$s3cret$.exe");
    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    // Wine's folder query reports the missing folder as error 2.
    ExpectErrorBox(outcome, "VALMO_8$ivan$***$.exe", "File not found.");
    EXPECT_TRUE(Calls("mstsc").empty());
    EXPECT_FALSE(fs::exists(runDir_ + "/prefix/drive_c/ВАЛМО 8.rdp"));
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
