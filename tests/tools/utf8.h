#pragma once

// The stand-ins read every text in Unicode and write it down in UTF-8, whatever the code page.
#include <windows.h>

#include <string>

inline std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return "";
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
    utf8.resize(size - 1);
    return utf8;
}

inline std::string Utf8(const wchar_t* text, int length) { return Utf8(std::wstring(text, length).c_str()); }
