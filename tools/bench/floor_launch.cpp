// Starts what the launcher starts, in the same way and order, and nothing else: the launcher's
// start-up cost is measured against this.
#include <windows.h>

#include <shellapi.h>

static void RunHiddenAndWait(const wchar_t* program, const wchar_t* parameters) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RunHiddenAndWait(L"cmdkey", L" /delete:termsrv/host-a.invalid");
    RunHiddenAndWait(L"cmdkey", L" /generic:termsrv/host-a.invalid /user:ivan /pass:s3cret");
    // A file nobody writes: the client double only reads it after it has noted its start.
    RunHiddenAndWait(L"mstsc", L"\"C:\\bench\\floor.rdp\"");
    return 0;
}
