#include "launcher/launch_ticket.h"

#include "common/windows_1251.h"
#include "tests/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TicketCase {
    const wchar_t* fileName;
    const wchar_t* productCode;
    const wchar_t* userName;
    const wchar_t* password;
};

const TicketCase kTicketCases[] = {
    {L"VALMO_8$ivan$secret$.exe", L"VALMO_8", L"ivan", L"secret"},
    {L"VALMO_8$ivan$secret$ (2).EXE", L"VALMO_8", L"ivan", L"secret"},
    {L"VALMO_8$ivan$secret$", L"VALMO_8", L"ivan", L"secret"},
    {L"VALMO_8$ivan$secret$x$y$.exe", L"VALMO_8", L"ivan", L"secret"},
    {L"VALMO_8$ivan petrov$pa ss$.exe", L"VALMO_8", L"ivan petrov", L"pa ss"},
    {L" VALMO_8 $ ivan $ secret $.exe", L" VALMO_8 ", L" ivan ", L" secret "},
    {L"VALMO_8$ivan$secret.exe", L"VALMO_8", L"ivan", L""},
    {L"VALMO_8$ivan.exe", L"VALMO_8", L"", L""},
    {L"launcher.exe", L"", L"", L""},
    {L"", L"", L"", L""},
    {L"$ivan$secret$.exe", L"", L"ivan", L"secret"},
    {L"VALMO_8$$secret$.exe", L"VALMO_8", L"", L"secret"},
    {L"VALMO_8$ivan$$.exe", L"VALMO_8", L"ivan", L""},
    {L"$$$", L"", L"", L""},
    {L"VALMO_8$иван$пароль$.exe", L"VALMO_8", L"иван", L"пароль"},
    // Letters that Windows-1251 lacks (Kazakh), and a fullwidth dollar, which is no separator.
    {L"VALMO_8$Қанат Әлиұлы$Өң\uFF04гү$.exe", L"VALMO_8", L"Қанат Әлиұлы", L"Өң\uFF04гү"},
};

TEST(ParseLaunchTicket, SplitsTheWideNameAtTheFirstThreeDollars) {
    for (const TicketCase& c : kTicketCases) {
        LaunchTicket<wchar_t> ticket = ParseLaunchTicket(c.fileName);
        EXPECT_EQ(ticket.productCode, c.productCode) << c.fileName;
        EXPECT_EQ(ticket.userName, c.userName) << c.fileName;
        EXPECT_EQ(ticket.password, c.password) << c.fileName;
    }
}

// The ticket tool reads the names it is given as bytes, by the same rules.
TEST(ParseLaunchTicket, SplitsANameInBytesTheSameWay) {
    const std::pair<const char*, const char*> cases[] = {
        {"VALMO_8$ivan$secret$x$.exe", "VALMO_8|ivan|secret"},
        {"VALMO_8$\xE8\xE2\xE0\xED$secret.exe", "VALMO_8|\xE8\xE2\xE0\xED|"},
        {"$$$", "||"},
    };
    for (const auto& [fileName, fields] : cases) {
        std::string path = std::string("C:\\a\\") + fileName;
        LaunchTicket<char> ticket = ParseLaunchTicket(FileNameOf(path));
        EXPECT_EQ(std::string(ticket.productCode) + "|" + std::string(ticket.userName) + "|" +
                      std::string(ticket.password),
                  fields);
    }
}

TEST(FileNameOf, KeepsWhatFollowsTheLastBackslashOrColon) {
    EXPECT_EQ(FileNameOf(L"C:\\Users\\ivan\\Downloads\\VALMO_8$ivan$pw$.exe"), L"VALMO_8$ivan$pw$.exe");
    EXPECT_EQ(FileNameOf(L"C:VALMO_8$ivan$pw$.exe"), L"VALMO_8$ivan$pw$.exe");
    EXPECT_EQ(FileNameOf(L"\\\\server\\share\\a:b\\x$y$z$.exe"), L"x$y$z$.exe");
    EXPECT_EQ(FileNameOf(L"C:\\Пользователи\\Иван\\VALMO_8$иван$пароль$.exe"), L"VALMO_8$иван$пароль$.exe");
    EXPECT_EQ(FileNameOf(L"VALMO_8$ivan$pw$.exe"), L"VALMO_8$ivan$pw$.exe");
    EXPECT_EQ(FileNameOf(L"C:\\dir\\"), L"");
    EXPECT_EQ(FileNameOf(L""), L"");
}

// The path is read in characters: a Cyrillic folder takes as many as a Latin one.
TEST(FileNameOf, APathCutBeforeTheThirdDollarLosesThePassword) {
    for (wchar_t letter : {L'd', L'д'}) {
        std::wstring path = L"C:\\" + std::wstring(240, letter) + L"\\VALMO_8$иван$secret$.exe";
        std::wstring cut = path.substr(0, kModulePathSize);
        ASSERT_EQ(cut.substr(cut.size() - 5), L"$secr"); // cut inside the password, before its "$"
        LaunchTicket<wchar_t> ticket = ParseLaunchTicket(FileNameOf(cut));
        EXPECT_EQ(ticket.productCode, L"VALMO_8");
        EXPECT_EQ(ticket.userName, L"иван");
        EXPECT_EQ(ticket.password, L"");
    }
}

TEST(ModulePathLength, EndsAtTheFirstNullWithinTheReturnedCount) {
    std::wstring path = L"C:\\" + std::wstring(300, L'д') + L"\\VALMO_8$ivan$secret$.exe";
    std::wstring vistaCut = path.substr(0, kModulePathSize - 1) + L'\0'; // what Vista and later write
    std::wstring xpCut = path.substr(0, kModulePathSize);                // XP writes no null
    struct {
        const char* why;
        std::wstring buffer;
        std::size_t count;
        std::size_t length;
    } const cases[] = {
        {"whole path", L"C:\\VALMO_8$иван$pw$.exe" + std::wstring(1, L'\0'), 23, 23},
        {"cut on Vista and later", vistaCut, kModulePathSize, kModulePathSize - 1},
        {"cut on XP", xpCut, kModulePathSize, kModulePathSize},
        {"not read", std::wstring(kModulePathSize, L'x'), 0, 0},
    };
    for (const auto& c : cases) {
        std::wstring buffer = c.buffer + std::wstring(kModulePathSize + 1 - c.buffer.size(), L'z');
        EXPECT_EQ(ModulePathLength(buffer.data(), c.count), c.length) << c.why;
    }
}

TEST(IsTicketAccepted, NeedsAllThreeFieldsAndAKnownProduct) {
    const ConnectionProfile known = {"name", "alias", "host", "3395"};
    const ConnectionProfile unknown = {};
    EXPECT_TRUE(IsTicketAccepted<wchar_t>({L"VALMO_8", L"ivan", L"pw"}, known));
    EXPECT_FALSE(IsTicketAccepted<wchar_t>({L"", L"ivan", L"pw"}, known));
    EXPECT_FALSE(IsTicketAccepted<wchar_t>({L"VALMO_8", L"", L"pw"}, known));
    EXPECT_FALSE(IsTicketAccepted<wchar_t>({L"VALMO_8", L"ivan", L""}, known));
    EXPECT_FALSE(IsTicketAccepted<wchar_t>({L"code", L"ivan", L"pw"}, unknown));
}

// The catalogue's texts are Windows-1251 bytes; every byte stands for the character the system's
// own conversion gives (0x98, which has none there, for itself, as Windows converts it).
TEST(Windows1251Character, IsTheCharacterOfEveryByte) {
    for (int code = 0; code < 256; ++code) {
        std::string expected =
            code == 0x98 ? "\xC2\x98" : FromCp1251(std::string(1, static_cast<char>(code)));
        EXPECT_EQ(Utf8(std::wstring(1, Windows1251Character(static_cast<char>(code)))), expected) << code;
    }
}

} // namespace
