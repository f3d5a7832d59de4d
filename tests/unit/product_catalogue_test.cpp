#include "launcher/product_catalogue.h"

#include "tests/cp1251.h"
#include "tests/expected_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CatalogueRow : public testing::TestWithParam<ExpectedRow> {};

// The launcher looks up the code from its wide name; the ticket tool, from a name in bytes.
TEST_P(CatalogueRow, ResolvesToItsProfileFromANarrowOrAWideCode) {
    const ExpectedRow& row = GetParam();
    std::string_view key = row.key;
    std::wstring wideKey(key.begin(), key.end());
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        ConnectionProfile profile;
        const ConnectionProfile* followUp = nullptr;
        if (wide)
            LookUpProduct(std::wstring_view(wideKey), profile, followUp);
        else
            LookUpProduct(key, profile, followUp);

        EXPECT_EQ(profile.displayName, Cp1251(row.displayName));
        EXPECT_EQ(profile.appAlias, Cp1251(row.appAlias));
        EXPECT_EQ(profile.serverHost, row.serverHost);
        EXPECT_EQ(profile.serverPort, row.serverPort);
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
}

INSTANTIATE_TEST_SUITE_P(AllRows, CatalogueRow, testing::ValuesIn(kExpectedRows),
                         [](const testing::TestParamInfo<ExpectedRow>& info) {
                             return std::string(info.param.key);
                         });

TEST(Catalogue, KeysAreLatinAndDisplayNamesCyrillic) {
    // "PK" in the key is Latin P and K; in the display name it is Cyrillic Р (0xD0) and К (0xCA).
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(std::wstring_view(L"VALMO_PK"), profile, followUp);
    EXPECT_EQ(profile.displayName, "\xC2\xC0\xCB\xCC\xCE \xD0\xCA");
}

TEST(Catalogue, UnknownCodesChangeNothing) {
    // Cyrillic lookalikes: А in "VАLMO_8", Р and К in "VALMO_РК".
    const wchar_t* codes[] = {L"",          L"valmo_8", L"VALMO_8 ", L" VALMO_8", L"VALMO8",  L"VALMO_pk",
                              L"VALMO_PK_", L"MSProj",  L"ВАЛМО 8",  L"VАLMO_8",  L"VALMO_РК"};
    for (const wchar_t* code : codes) {
        ConnectionProfile profile;
        const ConnectionProfile* followUp = nullptr;
        LookUpProduct(std::wstring_view(code), profile, followUp);
        EXPECT_TRUE(profile.displayName.empty()) << code;
        EXPECT_TRUE(profile.appAlias.empty()) << code;
        EXPECT_EQ(followUp, nullptr) << code;
    }
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(std::string_view("\xC2\xC0\xCB\xCC\xCE 8"), profile, followUp);
    EXPECT_TRUE(profile.displayName.empty());
    EXPECT_TRUE(profile.appAlias.empty());
    EXPECT_EQ(followUp, nullptr);
}

} // namespace
