#include "shell_services.h"

#include "common/io_failure.h"

#include <cwchar>

#include <shlobj.h>
#include <windows.h>

static_assert(sizeof(SHELLEXECUTEINFOW) == 60, "the 32-bit process start record");

void RunHiddenAndWait(const wchar_t* program, const wchar_t* parameters) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return;
    // Blocks without using the processor, for as long as the remote session lasts.
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
}

FixedText<kMaxPath> GetDesktopFolder() {
    FixedText<kMaxPath> folder;
    HRESULT result = SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder.chars);
    if (result != S_OK)
        FailWithIoError(ErrorNumberFromHresult(result));
    folder.length = std::wcslen(folder.chars);
    return folder;
}
