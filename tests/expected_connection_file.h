#pragma once

#include "tests/cp1251.h"

#include <fstream>
#include <sstream>
#include <string>

// The 56 settings from tests/data, each line ended by CR LF, with the values put in.
inline std::string ExpectedConnectionFile(const std::string& port, const std::string& host,
                                          const std::string& alias) {
    std::ifstream in(TEST_DATA_DIR "/connection_file.template");
    std::string text;
    for (std::string line; std::getline(in, line);) {
        for (auto [from, to] : {std::pair{"{port}", &port}, {"{host}", &host}, {"{alias}", &alias}}) {
            size_t at = line.find(from);
            if (at != std::string::npos)
                line.replace(at, std::string(from).size(), *to);
        }
        text += line + "\r\n";
    }
    return text;
}

// The same lines in UTF-16LE after a byte-order mark, the alias in UTF-8: what the client reads on
// any code page.
inline std::string ExpectedUtf16File(const std::string& port, const std::string& host,
                                     const std::string& alias) {
    return "\xFF\xFE" + Utf16le(ExpectedConnectionFile(port, host, alias));
}
