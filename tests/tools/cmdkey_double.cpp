// Stands in for Windows' cmdkey: records how it was called, then stores or deletes the generic
// credential the way cmdkey would, so that tests can read it back. It reads its command line in
// Unicode and records it in UTF-8.
#include "utf8.h"

#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <cwchar>

static wchar_t g_recordPath[MAX_PATH];

// Opens and closes the record for every line so that it is complete whenever we stop.
static void Record(const char* prefix, const std::string& text) {
    if (!g_recordPath[0])
        return;
    HANDLE file = CreateFileW(g_recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string line = prefix + text + "\n";
    DWORD written;
    WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
    CloseHandle(file);
}

// Returns the text after the switch name when arg is that switch (case-insensitive, like cmdkey).
static const wchar_t* SwitchValue(const wchar_t* arg, const wchar_t* name) {
    size_t length = wcslen(name);
    return _wcsnicmp(arg, name, length) == 0 ? arg + length : NULL;
}

static int Act(int argc, wchar_t** argv) {
    const wchar_t* deleteTarget = NULL;
    const wchar_t* target = NULL;
    const wchar_t* user = NULL;
    const wchar_t* pass = NULL;
    for (int i = 1; i < argc; ++i) {
        const wchar_t* value;
        if ((value = SwitchValue(argv[i], L"/delete:")))
            deleteTarget = value;
        else if ((value = SwitchValue(argv[i], L"/generic:")))
            target = value;
        else if ((value = SwitchValue(argv[i], L"/user:")))
            user = value;
        else if ((value = SwitchValue(argv[i], L"/pass:")))
            pass = value;
        else
            return 1;
    }
    if (deleteTarget && !target && !user && !pass)
        return CredDeleteW(deleteTarget, CRED_TYPE_GENERIC, 0) ? 0 : 1;
    if (deleteTarget || !target || !user || !pass)
        return 1;

    // The password in UTF-16, as cmdkey stores it.
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = (wchar_t*)target;
    credential.UserName = (wchar_t*)user;
    credential.CredentialBlob = (BYTE*)pass;
    credential.CredentialBlobSize = (DWORD)(wcslen(pass) * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0) ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    DWORD length = GetEnvironmentVariableW(L"LAUNCHER_TEST_RECORDS", g_recordPath, MAX_PATH);
    if (length == 0 || length + wcslen(L"\\cmdkey.txt") >= MAX_PATH)
        g_recordPath[0] = L'\0';
    else
        wcscat(g_recordPath, L"\\cmdkey.txt");

    Record("call", "");
    Record("raw ", Utf8(GetCommandLineW()));
    for (int i = 1; i < argc; ++i)
        Record("arg ", Utf8(argv[i]));

    int result = Act(argc, argv);
    Record("result ", std::to_string(result));
    return result;
}
