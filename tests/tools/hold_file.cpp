// Holds a file open for reading and writing, sharing only reading, as a spreadsheet holds the file
// it shows, while it runs a program; the program gets this one's standard handles.
// Usage: hold_file <file> <program> [<argument>...]
// Exits with the program's exit code, or 120 when the file cannot be opened or the program not
// started. Arguments are passed on in double quotes, so none may end in "\" or hold a quote.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count < 3) {
        fprintf(stderr, "usage: hold_file <file> <program> [<argument>...]\n");
        return 120;
    }
    HANDLE file = CreateFileW(args[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_file: cannot open the file: error %lu\n", GetLastError());
        LocalFree(args);
        return 120;
    }
    std::wstring command;
    for (int i = 2; i < count; ++i)
        command += std::wstring(i > 2 ? L" " : L"") + L"\"" + args[i] + L"\"";
    LocalFree(args);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    DWORD code = 120;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        fprintf(stderr, "hold_file: cannot start the program: error %lu\n", GetLastError());
    }
    CloseHandle(file);
    return static_cast<int>(code);
}
