// Runs a program and records every message box it (or anything else) shows, answering each with OK.
// Usage: watch_boxes <record file> <program path>
//        watch_boxes <record file> --until <marker file>
// The second form only watches, until the marker file exists: Wine's CreateProcess takes no program
// path longer than MAX_PATH, so such a program is started by wine itself, beside the watcher.
// It reads the boxes, and its own command line, in Unicode; the record is in UTF-8.
#include "utf8.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

static const wchar_t* g_recordPath;

// Opens and closes the record for every line so that it is complete whenever we stop.
static void Record(const char* line) {
    HANDLE file = CreateFileW(g_recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
}

// Hex keeps line breaks and blanks intact in a line-based record.
static std::string Hex(const std::string& text) {
    if (text.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : text) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Wine's message box keeps its icon in a static control with this id.
static const int kIconControlId = 1088;

// Icon handles belong to the process that loaded them, so the box's icon can only be compared with
// what LoadIconA gives inside that same process: run a tiny LoadIconA(NULL, id) thunk there.
static HICON RemoteLoadIcon(HANDLE process, BYTE* remoteUser32, WORD id) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    DWORD entry = (DWORD)(remoteUser32 + ((BYTE*)GetProcAddress(user32, "LoadIconA") - (BYTE*)user32));
    BYTE code[] = {
        0xFF, 0x74, 0x24, 0x04,    // push [esp+4]   the id, passed as the thread parameter
        0x6A, 0x00,                // push 0         no module: a system icon
        0xB8, 0,    0,    0,    0, // mov eax, LoadIconA
        0xFF, 0xD0,                // call eax
        0xC2, 0x04, 0x00,          // ret 4          the icon becomes the thread's exit code
    };
    memcpy(code + 7, &entry, 4);
    void* remote = VirtualAllocEx(process, NULL, sizeof(code), MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    if (!remote)
        return NULL;
    DWORD result = 0;
    if (WriteProcessMemory(process, remote, code, sizeof(code), NULL)) {
        HANDLE thread = CreateRemoteThread(process, NULL, 0, (LPTHREAD_START_ROUTINE)remote,
                                           (void*)(DWORD_PTR)id, 0, NULL);
        if (thread) {
            if (WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &result))
                result = 0;
            CloseHandle(thread);
        }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return (HICON)(DWORD_PTR)result;
}

static BYTE* FindUser32(DWORD pid) {
    BYTE* base = NULL;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return NULL;
    MODULEENTRY32 module = {};
    module.dwSize = sizeof(module);
    for (BOOL more = Module32First(snapshot, &module); more && !base;
         more = Module32Next(snapshot, &module)) {
        if (lstrcmpiA(module.szModule, "user32.dll") == 0)
            base = module.modBaseAddr;
    }
    CloseHandle(snapshot);
    return base;
}

static const char* IconKind(HWND box) {
    HICON icon = (HICON)SendDlgItemMessageA(box, kIconControlId, STM_GETICON, 0, 0);
    if (!icon)
        return "none";
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    BYTE* user32 = FindUser32(pid);
    HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                     PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, pid);
    if (!process)
        return "unknown";
    static const struct {
        LPCSTR id;
        const char* kind;
    } kinds[] = {{IDI_INFORMATION, "information"},
                 {IDI_ERROR, "error"},
                 {IDI_WARNING, "warning"},
                 {IDI_QUESTION, "question"}};
    const char* kind = "unknown";
    for (const auto& candidate : kinds) {
        if (user32 && RemoteLoadIcon(process, user32, LOWORD(candidate.id)) == icon) {
            kind = candidate.kind;
            break;
        }
    }
    CloseHandle(process);
    return kind;
}

static void HandleBox(HWND box) {
    static wchar_t caption[4096], text[4096];
    caption[0] = text[0] = L'\0';
    GetWindowTextW(box, caption, 4096);
    GetDlgItemTextW(box, 0xFFFF, text, 4096);
    std::string line = "box " + Hex(Utf8(caption)) + " " + Hex(Utf8(text)) + " " + IconKind(box);
    Record(line.c_str());

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    for (int waited = 0; waited < 5000 && IsWindow(box); waited += 50)
        Sleep(50);
}

// Answers the first visible box, if any. A box is only shown once its texts and icon are set.
static void HandleVisibleBox() {
    HWND box = FindWindowExA(NULL, NULL, "#32770", NULL);
    while (box && !IsWindowVisible(box))
        box = FindWindowExA(NULL, box, "#32770", NULL);
    if (box)
        HandleBox(box);
}

// A hung program must not hang the test run.
static const DWORD kWatchLimitMs = 60000;

static int WatchUntil(const wchar_t* markerPath) {
    DWORD started = GetTickCount();
    while (GetFileAttributesW(markerPath) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - started > kWatchLimitMs) {
            Record("timeout");
            return 255;
        }
        HandleVisibleBox();
        Sleep(50);
    }
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && wcscmp(argv[2], L"--until") == 0) {
        g_recordPath = argv[1];
        return WatchUntil(argv[3]);
    }
    if (argc != 3) {
        fprintf(stderr, "usage: watch_boxes <record file> <program path>\n"
                        "       watch_boxes <record file> --until <marker file>\n");
        return 255;
    }
    g_recordPath = argv[1];

    static wchar_t commandLine[MAX_PATH + 3];
    swprintf(commandLine, MAX_PATH + 3, L"\"%ls\"", argv[2]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[2], commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        char line[64];
        sprintf(line, "start-failed %lu", GetLastError());
        Record(line);
        return 255;
    }
    CloseHandle(process.hThread);

    DWORD started = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        if (GetTickCount() - started > kWatchLimitMs) {
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, 5000);
            CloseHandle(process.hProcess);
            Record("timeout");
            return 255;
        }
        HandleVisibleBox();
    }

    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    char line[64];
    sprintf(line, "exit %lu", exitCode);
    Record(line);
    return (int)exitCode;
}
