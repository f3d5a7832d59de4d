#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The ticket tool's text helpers: UTF-8, letter case as Windows compares names, and blanks. The
// list reader and the checks share them.

bool IsUtf8(std::string_view text);

// Reads the UTF-8 character at text[at] and moves at past it; false, at unchanged, when none
// starts there (stray or cut sequences, overlong forms, surrogates).
bool NextUtf8(std::string_view text, std::size_t& at, char32_t& code);
void AppendUtf8(std::string& text, char32_t code);

// The length in bytes of the blank at text[at] (a space or another of Unicode's spaces, such as
// the no-break space), or 0. text must be UTF-8.
std::size_t BlankLength(std::string_view text, std::size_t at);
// The length of the blank text ends in, or 0.
std::size_t TrailingBlankLength(std::string_view text);
// Whether text starts or ends with a blank.
bool HasEdgeBlank(std::string_view text);

// text with a to z made capitals, and nothing else changed.
std::string AsciiUpper(std::string_view text);

// Characters as Windows counts them in a file name: UTF-16 code units. utf8 must be valid.
std::size_t Utf16Length(std::string_view utf8);

// Byte 0x98, which Windows-1251 leaves undefined, becomes "?".
std::string FromWindows1251(std::string_view cp1251);

// The name as Windows compares names, letter case ignored. utf8 must be valid.
std::string FoldCase(std::string_view utf8);

// "1 copy", "2 copies": count and the word for it.
std::string Count(std::size_t count, const char* one, const char* many);
