#pragma once

#include "server_hosts.h"

#include <ostream>

// The catalogue as users know it, written out independently of the program's table.
struct ExpectedRow {
    const char* key;
    const char* displayName; // UTF-8 here, Windows-1251 in the program
    const char* appAlias;    // likewise
    const char* serverHost;
    const char* serverPort;
    const char* followUpHost; // nullptr: no follow-up file
};

inline const ExpectedRow kExpectedRows[] = {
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

// Names parameterised tests after the key.
inline void PrintTo(const ExpectedRow& row, std::ostream* out) { *out << row.key; }
