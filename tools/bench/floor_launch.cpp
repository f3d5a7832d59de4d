// Starts what the launcher starts, in the same way and order, and nothing else: the launcher's
// start-up cost is measured against this.
#include <windows.h>

#include <shellapi.h>

static void RunHiddenAndWait(const char* program, const char* parameters) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExA(&info) || info.hProcess == nullptr)
        return;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RunHiddenAndWait("cmdkey", " /delete:termsrv/host-a.invalid");
    RunHiddenAndWait("cmdkey", " /generic:termsrv/host-a.invalid /user:ivan /pass:s3cret");
    // A file nobody writes: the client double only reads it after it has noted its start.
    RunHiddenAndWait("mstsc", "\"C:\\bench\\floor.rdp\"");
    return 0;
}
