#include "launcher/product_catalogue.h"

#include "tests/cp1251.h"
#include "tests/expected_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CatalogueRow : public testing::TestWithParam<ExpectedRow> {};

TEST_P(CatalogueRow, ResolvesToItsProfileAndTheCodeBecomesTheAlias) {
    const ExpectedRow& row = GetParam();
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

INSTANTIATE_TEST_SUITE_P(AllRows, CatalogueRow, testing::ValuesIn(kExpectedRows),
                         [](const testing::TestParamInfo<ExpectedRow>& info) {
                             return std::string(info.param.key);
                         });

TEST(Catalogue, KeysAreLatinAndDisplayNamesCyrillic) {
    // "PK" in the key is Latin P and K; in the display name it is Cyrillic Р (0xD0) and К (0xCA).
    std::string_view productCode = "VALMO_PK";
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(productCode, profile, followUp);
    EXPECT_EQ(profile.displayName, "\xC2\xC0\xCB\xCC\xCE \xD0\xCA");
}

TEST(Catalogue, UnknownCodesChangeNothing) {
    const char* codes[] = {"",          "valmo_8", "VALMO_8 ",
                           " VALMO_8",  "VALMO8",  "VALMO_pk",
                           "VALMO_PK_", "MSProj",  "\xC2\xC0\xCB\xCC\xCE 8"};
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
