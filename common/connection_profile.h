#pragma once

#include <string_view>

// Where and under which name a published application is reached: what the catalogue holds and
// the connection file is written from.
struct ConnectionProfile {
    std::string_view displayName; // also the connection file's name
    std::string_view appAlias;
    std::string_view serverHost;
    std::string_view serverPort; // decimal text: it is only ever written into the file
};
