#include "tools/ticket/ticket_system.h"

#include <windows.h>

#include <shellapi.h>

namespace {

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

// The system's text for an error code, without its line end.
std::string Reason(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason(text, length);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.'))
        reason.pop_back();
    if (reason.empty())
        return "error " + std::to_string(error);
    return Utf8(reason);
}

// A console shows wide text; a file or a pipe gets the UTF-8 bytes.
void Print(DWORD which, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        std::wstring wide = Wide(text);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i)
        args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

void PrintOut(std::string_view text) { Print(STD_OUTPUT_HANDLE, text); }

void PrintError(std::string_view text) { Print(STD_ERROR_HANDLE, text); }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder + (IsSeparator(folder.back()) ? "" : "\\") + name;
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        HANDLE file =
            CreateFileW(Wide(*paths[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BOOL read = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!read)
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(JoinPath(folder.empty() ? "." : folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::string ReadWholeFile(const std::string& path, std::string& bytes) {
    // Every sharing: a list still open in Excel, which holds it for writing, can be read.
    HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Reason(GetLastError());
    bytes.clear();
    std::string failure;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            failure = Reason(GetLastError());
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return failure;
}

std::string WriteNewFile(const std::string& path, std::string_view bytes) {
    std::wstring widePath = Wide(path);
    HANDLE file =
        CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Reason(GetLastError());
    std::string failure;
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr)) {
            failure = Reason(GetLastError());
            break;
        }
        done += put;
    }
    if (!CloseHandle(file) && failure.empty())
        failure = Reason(GetLastError());
    if (!failure.empty())
        DeleteFileW(widePath.c_str());
    return failure;
}

std::string RenamePath(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING: an existing target is an error.
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0))
        return Reason(GetLastError());
    return {};
}

void RemoveFile(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

void RemoveFolder(const std::string& path) { RemoveDirectoryW(Wide(path).c_str()); }

std::string MakeFolders(const std::string& path, std::vector<std::string>& created) {
    created.clear();
    if (path.empty() || IsFolder(path))
        return {};
    std::size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    std::size_t parentEnd = end;
    while (parentEnd > 0 && !IsSeparator(path[parentEnd - 1]))
        --parentEnd;
    std::string parent = path.substr(0, parentEnd);
    if (!parent.empty() && parent != path) {
        std::string failure = MakeFolders(parent, created);
        if (!failure.empty())
            return failure;
    }
    if (CreateDirectoryW(Wide(path).c_str(), nullptr)) {
        created.push_back(path);
        return {};
    }
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
        return {};
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
        RemoveFolder(*folder);
    created.clear();
    return Reason(error);
}

std::string MakeTemporaryFolder(const std::string& folder, std::string& made) {
    std::string base =
        JoinPath(folder.empty() ? "." : folder, ".ticket-" + std::to_string(GetCurrentProcessId()));
    for (int attempt = 0;; ++attempt) {
        std::string candidate = base + "-" + std::to_string(attempt);
        if (CreateDirectoryW(Wide(candidate).c_str(), nullptr)) {
            made = candidate;
            return {};
        }
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt == 100)
            return Reason(error);
    }
}
