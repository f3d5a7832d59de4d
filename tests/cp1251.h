#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>

// The tests are written in UTF-8; the program's catalogue and the files it writes on Russian
// Windows are Windows-1251 bytes, its other texts wide characters, and its files elsewhere UTF-16LE.

// Converts text between two encodings into out; false, with what was converted so far, where a
// character has no equivalent.
inline bool Recode(const char* to, const char* from, const std::string& text, std::string& out) {
    iconv_t convert = iconv_open(to, from);
    out.assign(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(convert, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(convert);
    out.resize(out.size() - outLeft);
    return result != static_cast<size_t>(-1);
}

inline std::string Cp1251(const std::string& utf8) {
    std::string out;
    if (!Recode("CP1251", "UTF-8", utf8, out))
        throw std::runtime_error("not representable in Windows-1251: " + utf8);
    return out;
}

// For messages: a byte without a character ends the text there.
inline std::string FromCp1251(const std::string& cp1251) {
    std::string out;
    Recode("UTF-8", "CP1251", cp1251, out);
    return out;
}

// The UTF-16LE bytes of a text, as the program writes its files where the code page is not 1251.
inline std::string Utf16le(const std::string& utf8) {
    std::string out;
    if (!Recode("UTF-16LE", "UTF-8", utf8, out))
        throw std::runtime_error("not UTF-8: " + utf8);
    return out;
}

// Wide text, as the program holds it, in UTF-8.
inline std::string Utf8(const std::wstring& wide) {
    std::string out;
    Recode("UTF-8", "WCHAR_T",
           std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t)), out);
    return out;
}
