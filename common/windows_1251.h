#pragma once

#include "common/fixed_text.h"

#include <string_view>

// The catalogue's texts are Windows-1251 bytes; this is their one conversion to UTF-16, for the
// launcher and the build's signing tool alike. Below 0x80 they are ASCII, from 0xC0 on the
// letters А to я in order; between the two lie these (0x98 has no character and stays itself).
inline constexpr wchar_t kWindows1251Middle[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

constexpr wchar_t Windows1251Character(char byte) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 0x80)
        return code;
    if (code >= 0xC0)
        return static_cast<wchar_t>(0x0410 + code - 0xC0);
    return kWindows1251Middle[code - 0x80];
}

// Appends Windows-1251 bytes as the characters they stand for.
template <std::size_t Capacity> void AppendWindows1251(FixedText<Capacity>& text, std::string_view bytes) {
    for (char byte : bytes) {
        wchar_t character = Windows1251Character(byte);
        Append(text, std::wstring_view(&character, 1));
    }
}
