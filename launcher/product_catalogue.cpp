#include "product_catalogue.h"

#include "server_hosts.h"

// The five terminal servers are deployment values, compiled in from the build settings
// (server_hosts.h, which the build generates).
static constexpr std::string_view kHostA = LAUNCHER_HOST_A;
static constexpr std::string_view kHostB = LAUNCHER_HOST_B;
static constexpr std::string_view kHostC = LAUNCHER_HOST_C;
static constexpr std::string_view kHostD = LAUNCHER_HOST_D;
static constexpr std::string_view kHostE = LAUNCHER_HOST_E;

// A DNS name is at most 253 characters; the command-line buffers are sized on that.
static_assert(kHostA.size() <= 253 && kHostB.size() <= 253 && kHostC.size() <= 253 && kHostD.size() <= 253 &&
                  kHostE.size() <= 253,
              "server host names are DNS names of at most 253 characters");

static const ConnectionProfile kProjectOnA = {"MSProject Online", "MSProj", kHostA, "3397"};
static const ConnectionProfile kProjectOnE = {"MSProject Online", "MSProj", kHostE, "3397"};

// Display names and the aliases of the ORN rows are Cyrillic; the build stores them as
// Windows-1251 bytes. "PK" in the keys is Latin, "РК" in the display names Cyrillic.
static const ProductRow kCatalogue[] = {
    {"VALMO_8", {"ВАЛМО 8", "VALMO8", kHostA, "3395"}, nullptr},
    {"VALMO_8_Online", {"ВАЛМО 8 Онлайн", "VALMO8", kHostA, "3396"}, nullptr},
    {"VALMO_8_CP_Online", {"ВАЛМО 8 Онлайн", "VALMO8", kHostA, "3397"}, &kProjectOnA},
    {"VALMO_ORN", {"ВАЛМО ОРН 2016", "ВАЛМО ОРН2016", kHostB, "3395"}, nullptr},
    {"VALMO_ORN_Online", {"ВАЛМО ОРН Онлайн", "ВАЛМО ОРН2016", kHostC, "3396"}, nullptr},
    {"VALMO_PK", {"ВАЛМО РК", "VALMO_PK", kHostD, "3395"}, nullptr},
    {"VALMO_PK_Free", {"ВАЛМО РК Онлайн", "VALMO_PK", kHostE, "3396"}, nullptr},
    {"VALMO_PK_Online", {"ВАЛМО РК Онлайн", "VALMO_PK", kHostE, "3397"}, nullptr},
    {"VALMO_PK_CP_Online", {"ВАЛМО РК Онлайн", "VALMO_PK", kHostE, "3397"}, &kProjectOnE},
    {"VALMO_TEF_UA", {"ВАЛМО ТЕФ", "TEF_UA", kHostA, "3395"}, nullptr},
    {"VALMO_TEF_RK", {"ВАЛМО ТЕФ РК", "TEF_RK", kHostD, "3395"}, nullptr},
    {"VALMO_TEF_RU", {"ВАЛМО ТЕФ РФ", "TEF_RU", kHostB, "3395"}, nullptr},
};

const ProductRow* CatalogueBegin() { return kCatalogue; }
const ProductRow* CatalogueEnd() { return kCatalogue + sizeof kCatalogue / sizeof kCatalogue[0]; }
