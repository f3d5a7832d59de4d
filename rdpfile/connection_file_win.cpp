#include "connection_file.h"

#include "common/io_failure.h"
#include "shell/shell_services.h"
#ifdef LAUNCHER_SIGNED_CONNECTION_FILES
#include "signed_connection_files.h"
#endif

#include <windows.h>

static std::uint32_t WriteToFile(void* file, const char* data, std::size_t size, std::size_t& written) {
    DWORD count = 0;
    if (!WriteFile(static_cast<HANDLE>(file), data, static_cast<DWORD>(size), &count, nullptr))
        return GetLastError();
    written = count;
    return 0;
}

void WriteConnectionFile(const ConnectionProfile& profile) {
    FixedText<kMaxPath> desktop = GetDesktopFolder();
    FixedText<2 * kMaxPath> path = FormatConnectionFilePath(View(desktop), profile.displayName);
#ifdef LAUNCHER_SIGNED_CONNECTION_FILES
    // Found before the file is created, so that a missing one leaves nothing behind.
    std::string_view signedFile = SignedConnectionFileOf(profile);
#endif
    HANDLE file = CreateFileW(path.chars, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        FailWithIoError(GetLastError());

    OutputBuffer out = {};
    out.write = WriteToFile;
    out.file = file;
#ifdef LAUNCHER_SIGNED_CONNECTION_FILES
    PutSignedConnectionFile(out, signedFile);
    FlushOutput(out);
#else
    // Russian Windows reads the file in Windows-1251, as it always has; any other Windows reads
    // the Cyrillic names right only in UTF-16, which the client takes whatever its code page.
    RenderConnectionFile(out, profile, GetACP() != 1251);
#endif
    // The file keeps what was written before a failure; the process ends right after.
    if (!CloseHandle(file) && out.error == 0)
        out.error = GetLastError();
    if (out.error != 0)
        FailWithIoError(out.error);
}
