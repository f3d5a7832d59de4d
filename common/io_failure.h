#pragma once

#include <cstdint>

// The program's own I/O error numbers; all others are the system's.
constexpr std::uint32_t kReadBeyondEndError = 100;
constexpr std::uint32_t kDiskFullError = 101;
constexpr std::uint32_t kInvalidNumericInputError = 106;

// The one failure path: a failed file operation ends the program with the error box and exit code 1.
// Declared here for the file layer and the shell services, and defined by the launch sequence
// (launcher/launch_sequence_win.cpp): a deliberate link-time hook, so that the parts below the
// launcher end the program the launcher's way without including from it.
[[noreturn]] void FailWithIoError(std::uint32_t errorNumber);
