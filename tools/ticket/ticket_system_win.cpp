#include "tools/ticket/ticket_system.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace {

// Each handle has one owner, which gives it back whichever way its function returns.
struct CloseFile {
    void operator()(HANDLE file) const {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};
struct CloseSearch {
    void operator()(HANDLE search) const {
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
    }
};
struct FreeLocal {
    void operator()(void* block) const { LocalFree(block); }
};
using File = std::unique_ptr<void, CloseFile>;
using Search = std::unique_ptr<void, CloseSearch>;
template <typename T> using LocalBlock = std::unique_ptr<T, FreeLocal>;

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
    LocalBlock<wchar_t> owned(text);
    std::wstring reason(text, length);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.'))
        reason.pop_back();
    if (reason.empty())
        return "error " + std::to_string(error);
    return Utf8(reason);
}

// A path for the wide file functions. One of 248 characters or more, as a full path, goes in
// the \\?\ form, which takes up to 32,767: without it, a file path of 260 characters or a folder
// path of 248 fails.
std::wstring WidePath(const std::string& path) {
    std::wstring wide = Wide(path);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length < 248 || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    full.resize(length);
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The first failed write to standard output or standard error, for OutputFailure.
std::string outputFailure;

// A console shows wide text; a file or a pipe gets the UTF-8 bytes. Windows 7 prints nothing of
// a console write of more than about 64 KB, so the text goes out in pieces of at most 16 KB.
void Print(DWORD which, std::string_view text) {
    constexpr std::size_t kPiece = 8192;
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    bool written = true;
    if (GetConsoleMode(handle, &mode)) {
        std::wstring wide = Wide(text);
        for (std::size_t done = 0; done < wide.size() && written;) {
            std::size_t count = std::min(kPiece, wide.size() - done);
            if (count < wide.size() - done && IS_HIGH_SURROGATE(wide[done + count - 1]))
                --count; // never half a character
            DWORD put = 0;
            written = WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(count), &put, nullptr) &&
                      put > 0;
            done += put;
        }
    } else {
        for (std::size_t done = 0; done < text.size() && written;) {
            DWORD put = 0;
            written = WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &put,
                                nullptr) &&
                      put > 0;
            done += put;
        }
    }
    if (!written && outputFailure.empty()) {
        DWORD error = GetLastError();
        outputFailure = std::string("cannot write to ") +
                        (which == STD_OUTPUT_HANDLE ? "standard output" : "standard error") + ": " +
                        Reason(error);
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    LocalBlock<wchar_t*> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i)
        args.push_back(Utf8(wide.get()[i]));
    return args;
}

void PrintOut(std::string_view text) { Print(STD_OUTPUT_HANDLE, text); }

void PrintError(std::string_view text) { Print(STD_ERROR_HANDLE, text); }

std::string OutputFailure() { return outputFailure; }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder + (IsSeparator(folder.back()) ? "" : "\\") + name;
}

std::string FolderPart(const std::string& path) { return path.substr(0, path.find_last_of("\\/:") + 1); }

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

FileIdentity IdentifyOpen(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    FileIdentity identity;
    if (!GetFileInformationByHandle(file, &info))
        return identity;
    identity = {true, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return identity;
}

} // namespace

FileIdentity Identify(const std::string& path) {
    File file(CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return {};
    return IdentifyOpen(file.get());
}

std::string FolderEntries(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    WIN32_FIND_DATAW found;
    Search search(FindFirstFileW(WidePath(JoinPath(folder.empty() ? "." : folder, "*")).c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
        // No match at all: the empty root of a drive. No path: a folder not made yet.
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? std::string() : Reason(error);
    }
    do {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8(name));
    } while (FindNextFileW(search.get(), &found));
    DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::string() : Reason(error);
}

std::string ReadWholeFile(const std::string& path, std::string& bytes) {
    // Every sharing: a list still open in Excel, which holds it for writing, can be read.
    File file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return Reason(GetLastError());
    bytes.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            return Reason(GetLastError());
        if (got == 0)
            return {};
        bytes.append(buffer, got);
    }
}

namespace {

// Writes bytes to a new file and flushes it to disk; created: the file was made.
std::string WriteFlushedFile(const std::string& path, std::string_view bytes, DWORD attributes,
                             bool& created) {
    File file(
        CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    created = file.get() != INVALID_HANDLE_VALUE;
    if (!created)
        return Reason(GetLastError());
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD put = 0;
        if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                       nullptr))
            return Reason(GetLastError());
        done += put;
    }
    if (!FlushFileBuffers(file.get()))
        return Reason(GetLastError());
    // Closing may fail too, as the last write reaches the disk.
    if (!CloseHandle(file.release()))
        return Reason(GetLastError());
    return {};
}

} // namespace

std::string WriteNewFile(const std::string& path, std::string_view bytes, bool /*program*/, bool& created) {
    return WriteFlushedFile(path, bytes, FILE_ATTRIBUTE_NORMAL, created);
}

std::string WriteDurableFile(const std::string& path, std::string_view bytes) {
    bool created = false;
    std::string failure = WriteFlushedFile(path, bytes, FILE_ATTRIBUTE_HIDDEN, created);
    if (!failure.empty() && created)
        DeleteFileW(WidePath(path).c_str());
    return failure;
}

// Each file was flushed as it was written: Windows has no call that flushes a folder.
std::string FlushFolder(const std::string&) { return {}; }

// NTFS logs every change of a name before it is made.
std::string FlushFolderNames(const std::string&) { return {}; }

std::string RenamePath(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING: an existing target is an error.
    if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0))
        return Reason(GetLastError());
    return {};
}

std::string RemoveFile(const std::string& path) {
    std::wstring widePath = WidePath(path);
    if (DeleteFileW(widePath.c_str()))
        return {};
    DWORD error = GetLastError();
    // DeleteFileW refuses a read-only file, such as a copy an administrator protected: --force
    // replaces it all the same.
    DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetFileAttributesW(widePath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return Reason(error);
    if (DeleteFileW(widePath.c_str()))
        return {};
    error = GetLastError();
    SetFileAttributesW(widePath.c_str(), attributes);
    return Reason(error);
}

std::string RemoveFolder(const std::string& path) {
    if (!RemoveDirectoryW(WidePath(path).c_str()))
        return Reason(GetLastError());
    return {};
}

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
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) {
        created.push_back(path);
        return {};
    }
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
        return {};
    return Reason(error);
}

std::string FullPath(const std::string& path) {
    std::wstring wide = Wide(path.empty() ? "." : path);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    full.resize(length);
    return Utf8(full);
}

// Who may list a folder is in its access control list, which the share and folder settings show.
std::string OpenToOthers(const std::string&) { return {}; }

std::string ThisProcess() {
    static const std::string self = [] {
        wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = L"";
        DWORD hostLength = MAX_COMPUTERNAME_LENGTH + 1;
        GetComputerNameW(host, &hostLength);
        wchar_t user[257] = L"";
        if (GetEnvironmentVariableW(L"USERNAME", user, 257) >= 257)
            user[0] = L'\0';
        SYSTEMTIME now;
        GetSystemTime(&now);
        std::tm utc{};
        utc.tm_year = now.wYear - 1900;
        utc.tm_mon = now.wMonth - 1;
        utc.tm_mday = now.wDay;
        utc.tm_hour = now.wHour;
        utc.tm_min = now.wMinute;
        utc.tm_sec = now.wSecond;
        return DescribeProcess(GetCurrentProcessId(), Utf8(user), Utf8(host), utc);
    }();
    return self;
}

void SleepMilliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

volatile LONG interrupted = 0;
HANDLE handled = nullptr;

// Runs on a thread of its own. Windows ends the process as soon as this returns from a console
// being closed, or a few seconds later: it waits for the undo until then.
BOOL WINAPI NoteInterruption(DWORD event) {
    InterlockedExchange(&interrupted, 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(handled, 10000);
    return TRUE;
}

} // namespace

void CatchInterruptions() {
    handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(NoteInterruption, TRUE);
}

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

void InterruptionsHandled() {
    if (handled != nullptr)
        SetEvent(handled);
}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

void FolderLock::Dissolve() {
    if (handle_ == -1)
        return;
    // Gone once the last handle to it closes: another run that has it open lets it go on finding,
    // once it holds it, that its name leads nowhere.
    FILE_DISPOSITION_INFO dispose = {TRUE};
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileDispositionInfo, &dispose,
                               sizeof dispose);
    Release();
}

std::string FolderLock::Take(const std::string& folder, bool& busy, std::string& holder) {
    busy = false;
    path_ = JoinPath(folder.empty() ? "." : folder, ".ticket.lock");
    File file;
    for (int tries = 0;; ++tries) {
        file.reset(CreateFileW(WidePath(path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            // A lock file that another run removes stays, refusing to be opened, until the last
            // run that has it open lets it go: a moment.
            if (error != ERROR_ACCESS_DENIED || tries == 100)
                return Reason(error);
            Sleep(10);
            continue;
        }
        OVERLAPPED range = {};
        range.Offset = kFolderLockByte;
        if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
            DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION) {
                busy = true;
                char text[512];
                DWORD got = 0;
                OVERLAPPED start = {};
                if (!ReadFile(file.get(), text, sizeof text - 1, &got, &start))
                    got = 0;
                holder = HolderLine(std::string_view(text, got));
            }
            return Reason(error);
        }
        if (IsSameFile(IdentifyOpen(file.get()), Identify(path_)))
            break;
        // Removed, with its folder perhaps, by the run that held it while this one waited.
        file.reset();
    }
    // Who holds it is only for others to tell: a failure to write it changes nothing.
    std::string line = ThisProcess() + "\n";
    DWORD put = 0;
    OVERLAPPED start = {};
    if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file.get()))
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &put, &start);
    // The lock is held for as long as the handle is open: from here on, the lock owns it.
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
    return {};
}
