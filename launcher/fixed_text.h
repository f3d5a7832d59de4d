#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Platform limits, restated here so that the portable code needs no windows.h.
constexpr std::size_t kMaxPath = 260;        // MAX_PATH, the terminating null included
constexpr std::size_t kModulePathSize = 261; // what the module path is read with, in characters

// Wide text in a fixed buffer: the launcher keeps all its texts on the stack, with no heap. On
// Windows the characters are UTF-16, as the wide functions take them.
template <std::size_t Capacity> struct FixedText {
    std::size_t length = 0;
    wchar_t chars[Capacity + 1] = {};
};

// Appends as much of piece as fits; callers size their buffers so that nothing is cut.
template <std::size_t Capacity> void Append(FixedText<Capacity>& text, std::wstring_view piece) {
    std::size_t count = piece.size() < Capacity - text.length ? piece.size() : Capacity - text.length;
    if (count != 0) // an empty view may have no data pointer at all
        std::memcpy(text.chars + text.length, piece.data(), count * sizeof(wchar_t));
    text.length += count;
    text.chars[text.length] = L'\0';
}

// The catalogue's texts are Windows-1251 bytes. Below 0x80 they are ASCII, from 0xC0 on the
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

template <std::size_t Capacity> std::wstring_view View(const FixedText<Capacity>& text) {
    return std::wstring_view(text.chars, text.length);
}

template <std::size_t Capacity> void AppendDecimal(FixedText<Capacity>& text, std::uint32_t number) {
    wchar_t digits[10];
    std::size_t count = 0;
    do {
        digits[10 - ++count] = static_cast<wchar_t>(L'0' + number % 10);
        number /= 10;
    } while (number != 0);
    Append(text, std::wstring_view(digits + 10 - count, count));
}

// Always eight upper-case digits, without "0x": the C libraries' %p differ in both.
template <std::size_t Capacity> void AppendHex8(FixedText<Capacity>& text, std::uint32_t number) {
    wchar_t digits[8];
    for (int i = 7; i >= 0; --i, number >>= 4)
        digits[i] = L"0123456789ABCDEF"[number & 0xF];
    Append(text, std::wstring_view(digits, 8));
}

// Large enough for any message or command line built from one file name.
using LongText = FixedText<1024>;
