#pragma once

#include "common/connection_profile.h"
#include "common/fixed_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kSettingLineCount = 56;

// Desktop folder, "\", display name, ".rdp".
FixedText<2 * kMaxPath> FormatConnectionFilePath(std::wstring_view desktopFolder,
                                                 std::string_view displayName);

// Writes what it can of data, sets written, and returns 0 or the system's error number.
// The file layer passes WriteFile here; tests pass a fake to show partial writes.
using WriteFunction = std::uint32_t (*)(void* file, const char* data, std::size_t size, std::size_t& written);

// Output in blocks of 128 bytes. After the first failure nothing more is written and error
// keeps its number. The settings' Windows-1251 text goes out as it is, or in UTF-16LE once
// StartUtf16 has been called.
struct OutputBuffer {
    WriteFunction write;
    void* file;
    std::uint32_t error = 0;
    std::size_t used = 0;
    bool utf16 = false;
    char bytes[128] = {};
};

// Writes the byte-order mark that tells the client the file is UTF-16LE, and has the text that
// follows written in it.
void StartUtf16(OutputBuffer& out);

// Hands the buffered bytes to the file, continuing a partial write until all are written;
// a write that makes no progress fails as a full disk.
void FlushOutput(OutputBuffer& out);

// Appends setting line number index (0 to 55) with its CR LF, flushing whenever the buffer fills.
void PutSettingLine(OutputBuffer& out, const ConnectionProfile& profile, int index);

// The connection file: the profile's settings lines in Windows-1251, or in UTF-16LE after the
// byte-order mark, up to the first failure, all handed to the file. The launcher, the build's
// signing tool and the tests all render it here. Returns 0 or the error the output stopped with.
// Inline, so that it compiles into the launcher's file layer as the loop there did, and the
// executable keeps its bytes.
inline std::uint32_t RenderConnectionFile(OutputBuffer& out, const ConnectionProfile& profile, bool utf16) {
    if (utf16)
        StartUtf16(out);
    for (int line = 0; line < kSettingLineCount && out.error == 0; ++line)
        PutSettingLine(out, profile, line);
    FlushOutput(out);
    return out.error;
}

// Renders the profile into the desktop folder. A failed file operation ends the program.
void WriteConnectionFile(const ConnectionProfile& profile);
