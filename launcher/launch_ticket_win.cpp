// The program entry, WinMain: reads the ticket from the executable's own name and hands an
// accepted one to the launch sequence.
#include "launch_sequence.h"
#include "launch_ticket.h"

#include <windows.h>

void ShowNotice(const wchar_t* text) {
    // 1251 is the code page rather than a language identifier; users' boxes have always had it.
    MessageBoxExW(nullptr, text, kNoticeCaption, MB_OK | MB_ICONINFORMATION, 1251);
}

FixedText<kModulePathSize> ReadModulePath() {
    // The text has one spare character: Windows XP does not terminate a path that it cuts.
    FixedText<kModulePathSize> path;
    DWORD count = GetModuleFileNameW(nullptr, path.chars, kModulePathSize);
    path.length = ModulePathLength(path.chars, count);
    path.chars[path.length] = L'\0';
    return path;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    FixedText<kModulePathSize> modulePath = ReadModulePath();
    LaunchTicket<wchar_t> ticket = ParseLaunchTicket(FileNameOf(View(modulePath)));
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(ticket.productCode, profile, followUp);
    if (!IsTicketAccepted(ticket, profile)) {
        ShowNotice(kRenameNotice);
        return 0;
    }
    RunLaunchSequence(ticket, profile, followUp);
}
