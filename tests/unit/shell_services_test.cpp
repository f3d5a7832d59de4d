#include "shell/shell_services.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorNumberFromHresult, TakesTheWin32ErrorOrFallsBackToPathNotFound) {
    EXPECT_EQ(ErrorNumberFromHresult(static_cast<std::int32_t>(0x80070005)), 5u);  // access denied
    EXPECT_EQ(ErrorNumberFromHresult(static_cast<std::int32_t>(0x80070003)), 3u);  // path not found
    EXPECT_EQ(ErrorNumberFromHresult(static_cast<std::int32_t>(0x80004005)), 3u);  // E_FAIL
    EXPECT_EQ(ErrorNumberFromHresult(static_cast<std::int32_t>(0x80070057)), 87u); // invalid parameter
    EXPECT_EQ(ErrorNumberFromHresult(1), 3u);                                      // S_FALSE: no folder
    EXPECT_EQ(ErrorNumberFromHresult(static_cast<std::int32_t>(0x80070000)), 3u);  // carries no error
}

} // namespace
