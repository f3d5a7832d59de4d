#include "launcher/launch_sequence.h"

#include "tests/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Str(const LongText& text) { return std::string(View(text)); }

TEST(CredentialNotice, NamesUserAndPassword) {
    EXPECT_EQ(Str(FormatCredentialNotice("ivan", "s3cret")),
              Cp1251("Для подключения используйте имя пользователя - ivan и пароль s3cret"));
}

TEST(CmdkeyParameters, DeleteNamesTheServersTarget) {
    EXPECT_EQ(Str(FormatCmdkeyDeleteParameters("rdp.example.invalid")),
              " /delete:termsrv/rdp.example.invalid");
}

TEST(CmdkeyParameters, QuoteAFieldOnlyWhenItHasABlank) {
    struct Case {
        const char* userName;
        const char* password;
        const char* expected;
    };
    const Case cases[] = {
        {"ivan", "s3cret", " /generic:termsrv/h.invalid /user:ivan /pass:s3cret"},
        {"ivan petrov", "s3cret", " /generic:termsrv/h.invalid /user:\"ivan petrov\" /pass:s3cret"},
        {"ivan", "pass word", " /generic:termsrv/h.invalid /user:ivan /pass:\"pass word\""},
        {" ivan", "x ", " /generic:termsrv/h.invalid /user:\" ivan\" /pass:\"x \""},
        {"DOMAIN\xA0ivan", "a'b&c%d^", " /generic:termsrv/h.invalid /user:DOMAIN\xA0ivan /pass:a'b&c%d^"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FormatCmdkeyGenericParameters("h.invalid", c.userName, c.password)), c.expected);
}

TEST(ClientArgument, IsTheQuotedPath) {
    EXPECT_EQ(Str(FormatClientArgument("C:\\Users\\ivan\\Desktop\\a b.rdp")),
              "\"C:\\Users\\ivan\\Desktop\\a b.rdp\"");
}

TEST(MaskPassword, ReplacesTheThirdField) {
    const std::pair<const char*, const char*> cases[] = {
        {"VALMO_8$ivan$secret$.exe", "VALMO_8$ivan$***$.exe"},
        {"VALMO_8$ivan$$.exe", "VALMO_8$ivan$***$.exe"},
        {"VALMO_8$ivan$secret$more$.exe", "VALMO_8$ivan$***$more$.exe"},
        {"VALMO_8$ivan$secret.exe", "VALMO_8$ivan$***"},
        {"VALMO_8$ivan.exe", "VALMO_8$ivan.exe"},
        {"launcher.exe", "launcher.exe"},
        {"$$$", "$$***$"},
        {"", ""},
    };
    for (const auto& [fileName, masked] : cases)
        EXPECT_EQ(Str(MaskPassword(fileName)), masked) << fileName;
}

TEST(ErrorBoxText, ShowsTheMessageForEachErrorNumber) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {2, "File not found."},
        {3, "Invalid filename."},
        {4, "Too many open files."},
        {5, "File access denied."},
        {100, "Read beyond end of file."},
        {101, "Disk full."},
        {106, "Invalid numeric input."},
        {112, "I/O error 112."},
        {0, "I/O error 0."},
        {4294967295u, "I/O error 4294967295."},
    };
    for (const auto& [number, message] : cases) {
        EXPECT_EQ(Str(FormatErrorBoxText(number, "VALMO_8$ivan$secret$.exe", 0x1A2B)),
                  std::string("Exception EInOutError in module VALMO_8$ivan$***$.exe at 00001A2B.\r\n") +
                      message + "\r\n");
    }
}

TEST(ErrorBoxText, WritesTheOffsetAsEightUpperCaseDigits) {
    EXPECT_EQ(Str(FormatErrorBoxText(5, "x$y$z$.exe", 0)),
              "Exception EInOutError in module x$y$***$.exe at 00000000.\r\nFile access denied.\r\n");
    EXPECT_EQ(Str(FormatErrorBoxText(5, "x$y$z$.exe", 0xFEDCBA98)),
              "Exception EInOutError in module x$y$***$.exe at FEDCBA98.\r\nFile access denied.\r\n");
}

TEST(ErrorBoxText, FitsTheLongestFileName) {
    std::string fileName = "VALMO_8$" + std::string(200, 'u') + "$" + std::string(40, 'p') + "$.exe";
    ASSERT_EQ(fileName.size(), 254u);
    std::string text = Str(FormatErrorBoxText(112, fileName, 0x401000));
    EXPECT_EQ(text, "Exception EInOutError in module VALMO_8$" + std::string(200, 'u') +
                        "$***$.exe at 00401000.\r\nI/O error 112.\r\n");
}

} // namespace
