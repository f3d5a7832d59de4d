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
