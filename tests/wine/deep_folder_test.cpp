#include "wine_harness.h"

#include "common/fixed_text.h"
#include "server_hosts.h"
#include "tests/cp1251.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string kLaunchFolder = "C:\\launch\\";

// A subfolder of C:\launch whose name takes length characters, in parts that Linux allows.
std::string FolderOfLength(std::size_t length) {
    std::string folder;
    while (length > 0) {
        std::size_t part = length > 201 ? 200 : length;
        folder += std::string(part, 'd');
        length -= part;
        if (length > 0) {
            folder += '\\';
            --length;
        }
    }
    return folder;
}

// The folder that puts a file name's character at index at this position (from 1) of the full path.
std::string FolderPlacing(std::size_t index, std::size_t position) {
    return FolderOfLength(position - 1 - index - kLaunchFolder.size() - 1);
}

struct CutCase {
    const char* why;
    std::size_t thirdDollarAt; // its position in the full path, from 1
    bool accepted;
};

void PrintTo(const CutCase& cut, std::ostream* out) { *out << cut.why; }

class CutPath : public WineLauncherTest, public testing::WithParamInterface<CutCase> {};

// Wine, as Windows XP, cuts the path at kModulePathSize characters (Windows Vista and later at one
// less): a ticket whose third "$" is cut off is no ticket.
TEST_P(CutPath, KeepsTheTicketOnlyWhenItsThirdDollarIsRead) {
    const std::string fileName = "VALMO_8$ivan$s3cret$.exe";
    const CutCase& cut = GetParam();
    std::string folder = FolderPlacing(fileName.rfind('$'), cut.thirdDollarAt);
    ASSERT_GT(kLaunchFolder.size() + folder.size() + 1 + fileName.size(), kModulePathSize);
    LaunchOutcome outcome = Launch(fileName, 0, LAUNCHER_EXE, folder);

    EXPECT_EQ(outcome.exitCode, 0) << Describe(outcome);
    if (cut.accepted) {
        EXPECT_TRUE(outcome.boxes.empty()) << Describe(outcome);
        std::vector<DoubleCall> cmdkey = Calls("cmdkey");
        ASSERT_EQ(cmdkey.size(), 2u);
        EXPECT_EQ(cmdkey[1].args,
                  (std::vector<std::string>{std::string("/generic:termsrv/") + LAUNCHER_HOST_A, "/user:ivan",
                                            "/pass:s3cret"}));
        EXPECT_EQ(Calls("mstsc").size(), 1u);
    } else {
        ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.boxes[0].text,
                  Cp1251("Пожалуйста не переименовывайте файл!\n\rСкачайте файл заново."))
            << Describe(outcome);
        EXPECT_TRUE(Calls("cmdkey").empty());
        EXPECT_TRUE(Calls("mstsc").empty());
        EXPECT_TRUE(DesktopEntries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(DeepFolder, CutPath,
                         testing::Values(CutCase{"CutInsideThePassword", kModulePathSize + 4, false},
                                         CutCase{"CutJustBeforeTheThirdDollar", kModulePathSize + 1, false},
                                         CutCase{"ThirdDollarIsTheLastCharacterRead", kModulePathSize, true}),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.why; });

using DeepFolder = WineLauncherTest;

TEST_F(DeepFolder, TheErrorBoxNamesTheCutFileAndKeepsItsLastLines) {
    const std::string fileName = "VALMO_8$ivan$s3cret$" + std::string(60, 'x') + ".exe";
    std::string folder = FolderPlacing(fileName.rfind('$'), kModulePathSize - 30);
    std::string path = kLaunchFolder + folder + "\\" + fileName;
    // What the launcher reads of its path: the file name up to the 30th "x".
    std::string seen = path.substr(0, kModulePathSize);
    seen = seen.substr(seen.rfind('\\') + 1);
    ASSERT_EQ(seen, "VALMO_8$ivan$s3cret$" + std::string(30, 'x'));
    fs::create_directory(Desktop() + "/ВАЛМО 8.rdp");

    LaunchOutcome outcome = Launch(fileName, 0, LAUNCHER_EXE, folder);

    ASSERT_EQ(outcome.boxes.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.boxes[0].caption, "Application Error");
    const std::string start =
        "Exception EInOutError in module VALMO_8$ivan$***$" + std::string(30, 'x') + " at ";
    const std::string& text = outcome.boxes[0].text;
    ASSERT_EQ(text.substr(0, start.size()), start) << Describe(outcome);
    std::string rest = text.substr(start.size());
    ASSERT_EQ(rest.size(), 8 + std::string(".\r\nFile access denied.\r\n").size()) << Describe(outcome);
    EXPECT_EQ(rest.find_first_not_of("0123456789ABCDEF"), 8u) << Describe(outcome);
    EXPECT_EQ(rest.substr(8), ".\r\nFile access denied.\r\n") << Describe(outcome);
    EXPECT_EQ(outcome.exitCode, 1) << Describe(outcome);
    EXPECT_EQ(Calls("cmdkey").size(), 2u);
    EXPECT_TRUE(Calls("mstsc").empty());
}

} // namespace
