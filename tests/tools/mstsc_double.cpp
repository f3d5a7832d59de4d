// Stands in for the Remote Desktop client: records how it was started, what its parent was doing at
// that time and later, and keeps a copy of the connection file it was given. It reads its command
// line in Unicode and records it in UTF-8.
#include "utf8.h"

#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static wchar_t g_records[MAX_PATH];

// Builds a path inside the record directory; false when records are off or the path is too long.
static bool RecordPath(wchar_t* path, const wchar_t* name) {
    if (!g_records[0] || wcslen(g_records) + 1 + wcslen(name) >= MAX_PATH)
        return false;
    swprintf(path, MAX_PATH, L"%ls\\%ls", g_records, name);
    return true;
}

// Opens and closes the record for every line so that it is complete whenever we stop.
static void Record(const char* prefix, const std::string& text) {
    wchar_t path[MAX_PATH];
    if (!RecordPath(path, L"mstsc.txt"))
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = prefix + text + "\n";
    DWORD written;
    WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
    CloseHandle(file);
}

static void RecordFlag(const char* prefix, bool value) { Record(prefix, value ? "1" : "0"); }

// Opened once at start so that a reused process id cannot pass for the parent later.
static HANDLE OpenParent() {
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return NULL;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent ? OpenProcess(SYNCHRONIZE, FALSE, parent) : NULL;
}

static bool IsAlive(HANDLE process) { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

static bool FollowupExists() {
    wchar_t path[MAX_PATH + 32];
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_DESKTOP, NULL, 0, path)))
        return false;
    wcscat(path, L"\\MSProject Online.rdp");
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Copied by hand rather than with CopyFileW so that the source's attributes do not come along.
static bool CopyConnectionFile(const wchar_t* source) {
    wchar_t target[MAX_PATH];
    if (!RecordPath(target, L"mstsc-file.rdp"))
        return false;
    // A failed copy must not leave an earlier call's file looking like this call's.
    DeleteFileW(target);
    HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    bool ok = out != INVALID_HANDLE_VALUE;
    static char buffer[65536];
    DWORD count = 0;
    while (ok && ReadFile(in, buffer, sizeof(buffer), &count, NULL) && count > 0) {
        DWORD written = 0;
        ok = WriteFile(out, buffer, count, &written, NULL) && written == count;
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    CloseHandle(in);
    return ok;
}

int wmain(int argc, wchar_t** argv) {
    // Taken first, so that the benchmark can tell how long the launcher took to get here.
    FILETIME started;
    GetSystemTimeAsFileTime(&started);
    DWORD length = GetEnvironmentVariableW(L"LAUNCHER_TEST_RECORDS", g_records, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        g_records[0] = L'\0';

    Record("call", "");
    // Unix milliseconds: 100 ns units since 1601, less the 11644473600 s up to 1970.
    ULONGLONG ticks = ((ULONGLONG)started.dwHighDateTime << 32) | started.dwLowDateTime;
    char startedMs[32];
    sprintf(startedMs, "%llu", ticks / 10000 - 11644473600000ULL);
    Record("started-ms ", startedMs);
    Record("raw ", Utf8(GetCommandLineW()));
    for (int i = 1; i < argc; ++i)
        Record("arg ", Utf8(argv[i]));

    HANDLE parent = OpenParent();
    RecordFlag("parent-alive-at-start ", IsAlive(parent));
    RecordFlag("followup-at-start ", FollowupExists());
    RecordFlag("copied ", argc > 1 && CopyConnectionFile(argv[1]));

    wchar_t stay[32];
    DWORD stayLength = GetEnvironmentVariableW(L"MSTSC_DOUBLE_STAY_MS", stay, 32);
    if (stayLength > 0 && stayLength < 32)
        Sleep(wcstoul(stay, NULL, 10));

    RecordFlag("parent-alive-at-end ", IsAlive(parent));
    RecordFlag("followup-at-end ", FollowupExists());
    if (parent)
        CloseHandle(parent);
    return 0;
}
