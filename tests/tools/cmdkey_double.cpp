// Stands in for Windows' cmdkey: records how it was called, then stores or deletes the generic
// credential the way cmdkey would, so that tests can read it back.
#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <cstring>

static char g_recordPath[MAX_PATH];

// Opens and closes the record for every line so that it is complete whenever we stop.
static void Record(const char* prefix, const char* text) {
    if (!g_recordPath[0])
        return;
    HANDLE file = CreateFileA(g_recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, prefix, (DWORD)strlen(prefix), &written, NULL);
    WriteFile(file, text, (DWORD)strlen(text), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
}

// Returns the text after the switch name when arg is that switch (case-insensitive, like cmdkey).
static const char* SwitchValue(const char* arg, const char* name) {
    size_t length = strlen(name);
    return _strnicmp(arg, name, length) == 0 ? arg + length : NULL;
}

static int Act(int argc, char** argv) {
    const char* deleteTarget = NULL;
    const char* target = NULL;
    const char* user = NULL;
    const char* pass = NULL;
    for (int i = 1; i < argc; ++i) {
        const char* value;
        if ((value = SwitchValue(argv[i], "/delete:")))
            deleteTarget = value;
        else if ((value = SwitchValue(argv[i], "/generic:")))
            target = value;
        else if ((value = SwitchValue(argv[i], "/user:")))
            user = value;
        else if ((value = SwitchValue(argv[i], "/pass:")))
            pass = value;
        else
            return 1;
    }
    if (deleteTarget && !target && !user && !pass)
        return CredDeleteA(deleteTarget, CRED_TYPE_GENERIC, 0) ? 0 : 1;
    if (deleteTarget || !target || !user || !pass)
        return 1;

    CREDENTIALA credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = (char*)target;
    credential.UserName = (char*)user;
    credential.CredentialBlob = (BYTE*)pass;
    credential.CredentialBlobSize = (DWORD)strlen(pass);
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteA(&credential, 0) ? 0 : 1;
}

int main(int argc, char** argv) {
    DWORD length = GetEnvironmentVariableA("LAUNCHER_TEST_RECORDS", g_recordPath, MAX_PATH);
    if (length == 0 || length + sizeof("\\cmdkey.txt") > MAX_PATH)
        g_recordPath[0] = '\0';
    else
        strcat(g_recordPath, "\\cmdkey.txt");

    Record("call", "");
    Record("raw ", GetCommandLineA());
    for (int i = 1; i < argc; ++i)
        Record("arg ", argv[i]);

    int result = Act(argc, argv);
    char line[16];
    sprintf(line, "%d", result);
    Record("result ", line);
    return result;
}
