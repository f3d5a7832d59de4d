#include "launcher/launch_ticket.h"

#include "tests/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TicketCase {
    const char* fileName;
    const char* productCode;
    const char* userName;
    const char* password;
};

TEST(ParseLaunchTicket, SplitsAtTheFirstThreeDollars) {
    const TicketCase cases[] = {
        {"VALMO_8$ivan$secret$.exe", "VALMO_8", "ivan", "secret"},
        {"VALMO_8$ivan$secret$ (2).EXE", "VALMO_8", "ivan", "secret"},
        {"VALMO_8$ivan$secret$", "VALMO_8", "ivan", "secret"},
        {"VALMO_8$ivan$secret$x$y$.exe", "VALMO_8", "ivan", "secret"},
        {"VALMO_8$ivan petrov$pa ss$.exe", "VALMO_8", "ivan petrov", "pa ss"},
        {" VALMO_8 $ ivan $ secret $.exe", " VALMO_8 ", " ivan ", " secret "},
        {"VALMO_8$ivan$secret.exe", "VALMO_8", "ivan", ""},
        {"VALMO_8$ivan.exe", "VALMO_8", "", ""},
        {"launcher.exe", "", "", ""},
        {"", "", "", ""},
        {"$ivan$secret$.exe", "", "ivan", "secret"},
        {"VALMO_8$$secret$.exe", "VALMO_8", "", "secret"},
        {"VALMO_8$ivan$$.exe", "VALMO_8", "ivan", ""},
        {"$$$", "", "", ""},
        {"VALMO_8$\xE8\xE2\xE0\xED$\xEF\xE0\xF0\xEE\xEB\xFC$.exe", "VALMO_8", "\xE8\xE2\xE0\xED",
         "\xEF\xE0\xF0\xEE\xEB\xFC"},
    };
    for (const TicketCase& c : cases) {
        LaunchTicket ticket = ParseLaunchTicket(c.fileName);
        EXPECT_EQ(ticket.productCode, c.productCode) << c.fileName;
        EXPECT_EQ(ticket.userName, c.userName) << c.fileName;
        EXPECT_EQ(ticket.password, c.password) << c.fileName;
    }
}

TEST(FileNameOf, KeepsWhatFollowsTheLastBackslashOrColon) {
    EXPECT_EQ(FileNameOf("C:\\Users\\ivan\\Downloads\\VALMO_8$ivan$pw$.exe"), "VALMO_8$ivan$pw$.exe");
    EXPECT_EQ(FileNameOf("C:VALMO_8$ivan$pw$.exe"), "VALMO_8$ivan$pw$.exe");
    EXPECT_EQ(FileNameOf("\\\\server\\share\\a:b\\x$y$z$.exe"), "x$y$z$.exe");
    EXPECT_EQ(FileNameOf("VALMO_8$ivan$pw$.exe"), "VALMO_8$ivan$pw$.exe");
    EXPECT_EQ(FileNameOf("C:\\dir\\"), "");
    EXPECT_EQ(FileNameOf(""), "");
}

TEST(FileNameOf, APathCutBeforeTheThirdDollarLosesThePassword) {
    std::string path = "C:\\" + std::string(240, 'd') + "\\VALMO_8$ivan$secret$.exe";
    std::string cut = path.substr(0, kModulePathSize);
    ASSERT_EQ(cut.substr(cut.size() - 5), "$secr"); // cut inside the password, before its "$"
    LaunchTicket ticket = ParseLaunchTicket(FileNameOf(cut));
    EXPECT_EQ(ticket.productCode, "VALMO_8");
    EXPECT_EQ(ticket.userName, "ivan");
    EXPECT_EQ(ticket.password, "");
}

TEST(ModulePathLength, EndsAtTheFirstNullWithinTheReturnedCount) {
    std::string path = "C:\\" + std::string(300, 'd') + "\\VALMO_8$ivan$secret$.exe";
    std::string vistaCut = path.substr(0, kModulePathSize - 1) + '\0'; // what Vista and later write
    std::string xpCut = path.substr(0, kModulePathSize);               // XP writes no null
    struct {
        const char* why;
        std::string buffer;
        std::size_t count;
        std::size_t length;
    } const cases[] = {
        {"whole path", "C:\\VALMO_8$ivan$pw$.exe" + std::string(1, '\0'), 23, 23},
        {"cut on Vista and later", vistaCut, kModulePathSize, kModulePathSize - 1},
        {"cut on XP", xpCut, kModulePathSize, kModulePathSize},
        {"not read", std::string(kModulePathSize, 'x'), 0, 0},
    };
    for (const auto& c : cases) {
        std::string buffer = c.buffer + std::string(kModulePathSize + 1 - c.buffer.size(), 'z');
        EXPECT_EQ(ModulePathLength(buffer.data(), c.count), c.length) << c.why;
    }
}

TEST(IsTicketAccepted, NeedsAllThreeFieldsAndAKnownProduct) {
    const ConnectionProfile known = {"name", "alias", "host", "3395"};
    const ConnectionProfile unknown = {};
    EXPECT_TRUE(IsTicketAccepted({"alias", "ivan", "pw"}, known));
    EXPECT_FALSE(IsTicketAccepted({"", "ivan", "pw"}, known));
    EXPECT_FALSE(IsTicketAccepted({"alias", "", "pw"}, known));
    EXPECT_FALSE(IsTicketAccepted({"alias", "ivan", ""}, known));
    EXPECT_FALSE(IsTicketAccepted({"code", "ivan", "pw"}, unknown));
}

TEST(LaunchTicketTexts, AreWindows1251Bytes) {
    EXPECT_EQ(std::string(kNoticeCaption), Cp1251("Удаленное подключение"));
    // Line feed, then carriage return.
    EXPECT_EQ(std::string(kRenameNotice),
              Cp1251("Пожалуйста не переименовывайте файл!\n\rСкачайте файл заново."));
}

} // namespace
