#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// Stops the fuzzer on a broken promise, showing what was broken and on which text.
inline void Require(bool condition, const char* what, std::string_view text) {
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\ntext: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}
