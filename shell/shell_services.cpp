#include "shell_services.h"

std::uint32_t ErrorNumberFromHresult(std::int32_t result) {
    const std::uint32_t kFacilityWin32 = 7;
    std::uint32_t bits = static_cast<std::uint32_t>(result);
    if (((bits >> 16) & 0x1FFF) == kFacilityWin32 && (bits & 0xFFFF) != 0)
        return bits & 0xFFFF;
    return 3;
}
