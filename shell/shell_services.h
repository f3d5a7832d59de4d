#pragma once

#include "common/fixed_text.h"

#include <cstdint>

// Starts program (a bare name such as "cmdkey", found the way the shell finds programs) with
// its window hidden and returns when it has ended. A program that cannot be started is skipped;
// the shell itself may tell the user.
void RunHiddenAndWait(const wchar_t* program, const wchar_t* parameters);

// The current user's desktop folder, without a trailing backslash. Ends the program through the
// file error path when there is none, rather than writing to the root of the current drive.
FixedText<kMaxPath> GetDesktopFolder();

// The Win32 error number an HRESULT carries, or 3 (path not found) when it carries none.
std::uint32_t ErrorNumberFromHresult(std::int32_t result);
