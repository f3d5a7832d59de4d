#include "launcher/product_catalogue.h"

#include "cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* key;
    const char* displayName; // UTF-8 here, Windows-1251 in the program
    const char* appAlias;
    const char* serverHost;
    const char* serverPort;
    const char* followUpHost; // nullptr: no follow-up file
};

const Row kRows[] = {
    {"VALMO_8", "ВАЛМО 8", "VALMO8", LAUNCHER_HOST_A, "3395", nullptr},
    {"VALMO_8_Online", "ВАЛМО 8 Онлайн", "VALMO8", LAUNCHER_HOST_A, "3396", nullptr},
    {"VALMO_8_CP_Online", "ВАЛМО 8 Онлайн", "VALMO8", LAUNCHER_HOST_A, "3397", LAUNCHER_HOST_A},
    {"VALMO_ORN", "ВАЛМО ОРН 2016", "ВАЛМО ОРН2016", LAUNCHER_HOST_B, "3395", nullptr},
    {"VALMO_ORN_Online", "ВАЛМО ОРН Онлайн", "ВАЛМО ОРН2016", LAUNCHER_HOST_C, "3396", nullptr},
    {"VALMO_PK", "ВАЛМО РК", "VALMO_PK", LAUNCHER_HOST_D, "3395", nullptr},
    {"VALMO_PK_Free", "ВАЛМО РК Онлайн", "VALMO_PK", LAUNCHER_HOST_E, "3396", nullptr},
    {"VALMO_PK_Online", "ВАЛМО РК Онлайн", "VALMO_PK", LAUNCHER_HOST_E, "3397", nullptr},
    {"VALMO_PK_CP_Online", "ВАЛМО РК Онлайн", "VALMO_PK", LAUNCHER_HOST_E, "3397", LAUNCHER_HOST_E},
    {"VALMO_TEF_UA", "ВАЛМО ТЕФ", "TEF_UA", LAUNCHER_HOST_A, "3395", nullptr},
    {"VALMO_TEF_RK", "ВАЛМО ТЕФ РК", "TEF_RK", LAUNCHER_HOST_D, "3395", nullptr},
    {"VALMO_TEF_RU", "ВАЛМО ТЕФ РФ", "TEF_RU", LAUNCHER_HOST_B, "3395", nullptr},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.key; }

class CatalogueRow : public testing::TestWithParam<Row> {};

TEST_P(CatalogueRow, ResolvesToItsProfileAndTheCodeBecomesTheAlias) {
    const Row& row = GetParam();
    std::string_view productCode = row.key;
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(productCode, profile, followUp);

    EXPECT_EQ(profile.displayName, Cp1251(row.displayName));
    EXPECT_EQ(profile.appAlias, Cp1251(row.appAlias));
    EXPECT_EQ(profile.serverHost, row.serverHost);
    EXPECT_EQ(profile.serverPort, row.serverPort);
    EXPECT_EQ(productCode, profile.appAlias);
    if (row.followUpHost == nullptr) {
        EXPECT_EQ(followUp, nullptr);
    } else {
        ASSERT_NE(followUp, nullptr);
        EXPECT_EQ(followUp->displayName, "MSProject Online");
        EXPECT_EQ(followUp->appAlias, "MSProj");
        EXPECT_EQ(followUp->serverHost, row.followUpHost);
        EXPECT_EQ(followUp->serverPort, "3397");
    }
}

INSTANTIATE_TEST_SUITE_P(AllRows, CatalogueRow, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.key); });

TEST(Catalogue, KeysAreLatinAndDisplayNamesCyrillic) {
    // "PK" in the key is Latin P and K; in the display name it is Cyrillic Р (0xD0) and К (0xCA).
    std::string_view productCode = "VALMO_PK";
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(productCode, profile, followUp);
    EXPECT_EQ(profile.displayName, "\xC2\xC0\xCB\xCC\xCE \xD0\xCA");
}

TEST(Catalogue, UnknownCodesChangeNothing) {
    const char* codes[] = {"", "valmo_8", "VALMO_8 ", " VALMO_8", "VALMO8", "VALMO_pk", "VALMO_PK_", "MSProj",
                           "\xC2\xC0\xCB\xCC\xCE 8"};
    for (const char* code : codes) {
        std::string_view productCode = code;
        ConnectionProfile profile;
        const ConnectionProfile* followUp = nullptr;
        LookUpProduct(productCode, profile, followUp);
        EXPECT_EQ(productCode, code);
        EXPECT_TRUE(profile.displayName.empty()) << code;
        EXPECT_TRUE(profile.appAlias.empty()) << code;
        EXPECT_EQ(followUp, nullptr) << code;
    }
}

} // namespace
