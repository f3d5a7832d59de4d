#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>

// The tests are written in UTF-8; the program's texts are Windows-1251 bytes.
inline std::string Cp1251(const std::string& utf8) {
    iconv_t convert = iconv_open("CP1251", "UTF-8");
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(convert, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(convert);
    if (result == static_cast<size_t>(-1))
        throw std::runtime_error("not representable in Windows-1251: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}
