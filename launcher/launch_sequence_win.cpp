#include "launch_sequence.h"

#include "rdpfile/connection_file.h"
#include "shell/shell_services.h"

#include <windows.h>

// Raised for a debugger only, so that it stops where a file operation failed.
constexpr DWORD kInOutErrorException = 0xE0494F45;

static DWORD WindowsMajorVersion() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExW(&version) ? version.dwMajorVersion : 0;
}

void RunLaunchSequence(const LaunchTicket<wchar_t>& ticket, ConnectionProfile profile,
                       const ConnectionProfile* followUp) {
    // Windows before Vista has no cmdkey: the user types the credentials in.
    bool credentialsShown = WindowsMajorVersion() < 6;
    if (credentialsShown) {
        ShowNotice(FormatCredentialNotice(ticket.userName, ticket.password).chars);
    } else {
        RunHiddenAndWait(L"cmdkey", FormatCmdkeyDeleteParameters(profile.serverHost).chars);
        RunHiddenAndWait(
            L"cmdkey",
            FormatCmdkeyGenericParameters(profile.serverHost, ticket.userName, ticket.password).chars);
    }

    WriteConnectionFile(profile);
    FixedText<kMaxPath> desktop = GetDesktopFolder();
    RunHiddenAndWait(
        L"mstsc",
        FormatClientArgument(View(FormatConnectionFilePath(View(desktop), profile.displayName))).chars);

    // The companion application's file is only written; the user opens it when needed.
    if (followUp != nullptr) {
        profile = *followUp;
        WriteConnectionFile(profile);
    }
    ExitProcess(0);
}

__attribute__((noinline)) void FailWithIoError(std::uint32_t errorNumber) {
    // Where the failure was detected, as an offset into the image, for support to look up.
    std::uint32_t address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint32_t imageBase = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));

    // An ordinary file error is no crash: only a debugger gets it as an exception.
    if (IsDebuggerPresent()) {
        ULONG_PTR argument = errorNumber;
        RaiseException(kInOutErrorException, 0, 1, &argument);
    }

    FixedText<kModulePathSize> modulePath = ReadModulePath();
    LongText text = FormatErrorBoxText(errorNumber, FileNameOf(View(modulePath)), address - imageBase);
    MessageBoxW(nullptr, text.chars, L"Application Error", MB_TASKMODAL | MB_ICONERROR);
    ExitProcess(1);
}
