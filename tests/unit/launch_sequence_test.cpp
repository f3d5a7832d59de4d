#include "launcher/launch_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Str(const LongText& text) { return std::wstring(View(text)); }

TEST(CredentialNotice, NamesUserAndPassword) {
    EXPECT_EQ(Str(FormatCredentialNotice(L"ivan", L"s3cret")),
              L"Для подключения используйте имя пользователя - ivan и пароль s3cret");
    EXPECT_EQ(Str(FormatCredentialNotice(L"Қанат", L"пароль")),
              L"Для подключения используйте имя пользователя - Қанат и пароль пароль");
}

TEST(CmdkeyParameters, DeleteNamesTheServersTarget) {
    EXPECT_EQ(Str(FormatCmdkeyDeleteParameters("rdp.example.invalid")),
              L" /delete:termsrv/rdp.example.invalid");
}

TEST(CmdkeyParameters, QuoteAFieldOnlyWhenItHasABlank) {
    struct Case {
        const wchar_t* userName;
        const wchar_t* password;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"ivan", L"s3cret", L" /generic:termsrv/h.invalid /user:ivan /pass:s3cret"},
        {L"ivan petrov", L"s3cret", L" /generic:termsrv/h.invalid /user:\"ivan petrov\" /pass:s3cret"},
        {L"ivan", L"pass word", L" /generic:termsrv/h.invalid /user:ivan /pass:\"pass word\""},
        {L" ivan", L"x ", L" /generic:termsrv/h.invalid /user:\" ivan\" /pass:\"x \""},
        {L"DOMAIN\u00A0ivan", L"a'b&c%d^",
         L" /generic:termsrv/h.invalid /user:DOMAIN\u00A0ivan /pass:a'b&c%d^"},
        // Letters that Windows-1251 lacks reach cmdkey as they are.
        {L"Қанат Әлиұлы", L"ӨңгүҺ", L" /generic:termsrv/h.invalid /user:\"Қанат Әлиұлы\" /pass:ӨңгүҺ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FormatCmdkeyGenericParameters("h.invalid", c.userName, c.password)), c.expected);
}

TEST(ClientArgument, IsTheQuotedPath) {
    EXPECT_EQ(Str(FormatClientArgument(L"C:\\Users\\ivan\\Desktop\\ВАЛМО 8.rdp")),
              L"\"C:\\Users\\ivan\\Desktop\\ВАЛМО 8.rdp\"");
}

TEST(MaskPasswordInTicket, ReplacesTheThirdField) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"VALMO_8$ivan$secret$.exe", L"VALMO_8$ivan$***$.exe"},
        {L"VALMO_8$ivan$$.exe", L"VALMO_8$ivan$***$.exe"},
        {L"VALMO_8$ivan$secret$more$.exe", L"VALMO_8$ivan$***$more$.exe"},
        {L"VALMO_8$ivan$secret.exe", L"VALMO_8$ivan$***"},
        {L"VALMO_8$ivan.exe", L"VALMO_8$ivan.exe"},
        {L"VALMO_8$Қанат$Өңгү$.exe", L"VALMO_8$Қанат$***$.exe"},
        {L"launcher.exe", L"launcher.exe"},
        {L"$$$", L"$$***$"},
        {L"", L""},
    };
    for (const auto& [fileName, masked] : cases)
        EXPECT_EQ(Str(MaskPasswordInTicket(fileName)), masked) << fileName;
}

TEST(ErrorBoxText, ShowsTheMessageForEachErrorNumber) {
    const std::pair<std::uint32_t, const wchar_t*> cases[] = {
        {2, L"File not found."},
        {3, L"Invalid filename."},
        {4, L"Too many open files."},
        {5, L"File access denied."},
        {100, L"Read beyond end of file."},
        {101, L"Disk full."},
        {106, L"Invalid numeric input."},
        {112, L"I/O error 112."},
        {0, L"I/O error 0."},
        {4294967295u, L"I/O error 4294967295."},
    };
    for (const auto& [number, message] : cases) {
        EXPECT_EQ(Str(FormatErrorBoxText(number, L"VALMO_8$иван$secret$.exe", 0x1A2B)),
                  std::wstring(L"Exception EInOutError in module VALMO_8$иван$***$.exe at 00001A2B.\r\n") +
                      message + L"\r\n");
    }
}

TEST(ErrorBoxText, WritesTheOffsetAsEightUpperCaseDigits) {
    EXPECT_EQ(Str(FormatErrorBoxText(5, L"x$y$z$.exe", 0)),
              L"Exception EInOutError in module x$y$***$.exe at 00000000.\r\nFile access denied.\r\n");
    EXPECT_EQ(Str(FormatErrorBoxText(5, L"x$y$z$.exe", 0xFEDCBA98)),
              L"Exception EInOutError in module x$y$***$.exe at FEDCBA98.\r\nFile access denied.\r\n");
}

TEST(ErrorBoxText, FitsTheLongestFileName) {
    std::wstring fileName = L"VALMO_8$" + std::wstring(200, L'ұ') + L"$" + std::wstring(40, L'p') + L"$.exe";
    ASSERT_EQ(fileName.size(), 254u);
    std::wstring text = Str(FormatErrorBoxText(112, fileName, 0x401000));
    EXPECT_EQ(text, L"Exception EInOutError in module VALMO_8$" + std::wstring(200, L'ұ') +
                        L"$***$.exe at 00401000.\r\nI/O error 112.\r\n");
}

} // namespace
