/*
 * Provides the POSIX side of the ticket tool's system layer: console output that records its first
 * failure, slash-based path helpers, whole-file reads, exclusive creation of new files with
 * optional fsync of the file and its folder, no-replace renames, parent-first folder creation, a
 * cached description of this process, signal-driven interruption flags and a folder lock. Durable
 * writes go file, then fsync, then fsync of the containing folder, so both bytes and name survive
 * a crash. FolderLock::Take holds an open-file-description lock on one byte of ".ticket.lock"
 * until Release; Dissolve unlinks the file while still holding it, so runs waiting on that file
 * retry on a fresh one.
 */
#include "tools/ticket/ticket_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

// Skips argv[0], the program name; with argc of 1 the result is empty.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

namespace {

// The first failed write to standard output or standard error, for OutputFailure.
std::string outputFailure;

void NoteOutputFailure(const char* stream) {
    // Only the first failure is kept, so OutputFailure reports the earliest cause; errno is read
    // straight after the failed fwrite or fflush.
    if (outputFailure.empty())
        outputFailure = std::string("cannot write to ") + stream + ": " + std::strerror(errno);
}

} // namespace

void PrintOut(std::string_view text) {
    // Flushing on every call makes a failed write show up here rather than at exit.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        NoteOutputFailure("standard output");
}

void PrintError(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0)
        NoteOutputFailure("standard error");
}

std::string OutputFailure() { return outputFailure; }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    // Adds a slash only when needed: ("a", "b") and ("a/", "b") both give "a/b".
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

// Keeps the trailing slash: "x/y.txt" gives "x/"; with no slash, npos + 1 wraps to 0 and the
// result is "".
std::string FolderPart(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat info;
    // lstat, unlike stat in IsFolder, counts a dangling symbolic link as existing.
    return lstat(path.c_str(), &info) == 0;
}

FileIdentity Identify(const std::string& path) {
    struct stat info;
    FileIdentity identity;
    if (stat(path.c_str(), &info) != 0)
        return identity;
    identity = {true, S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_dev),
                static_cast<std::uint64_t>(info.st_ino)};
    return identity;
}

std::string FolderEntries(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr)
        return errno == ENOENT ? std::string() : std::strerror(errno);
    std::string failure;
    for (;;) {
        // readdir returns null both at the end and on error; only a reset errno tells them apart.
        errno = 0;
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            if (errno != 0)
                failure = std::strerror(errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(entries);
    return failure;
}

std::string ReadWholeFile(const std::string& path, std::string& bytes) {
    int in = open(path.c_str(), O_RDONLY);
    if (in < 0)
        return std::strerror(errno);
    // Cleared only once open succeeds; a read error leaves the bytes read so far.
    bytes.clear();
    std::string failure;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failure = std::strerror(errno);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(in);
    return failure;
}

namespace {

std::string WriteAll(int out, std::string_view bytes) {
    // write may take fewer bytes than asked, so the loop resumes from done.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(out, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return std::strerror(errno);
        done += static_cast<std::size_t>(put);
    }
    return {};
}

// sync on a folder: fsync, so that the names made in it last, or syncfs for everything written to
// its file system.
std::string SyncFolder(const std::string& folder, int (*sync)(int)) {
    int handle = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (handle < 0)
        return std::strerror(errno);
    std::string failure;
    if (sync(handle) != 0)
        failure = std::strerror(errno);
    close(handle);
    return failure;
}

} // namespace

std::string WriteNewFile(const std::string& path, std::string_view bytes, bool program, bool& created) {
    // O_EXCL makes an existing path a failure; created tells the caller whether this call made the
    // file, even if writing it then failed.
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, program ? 0755 : 0666);
    created = out >= 0;
    if (out < 0)
        return std::strerror(errno);
    std::string failure = WriteAll(out, bytes);
    // Program files skip the fsync; other files are flushed before close.
    if (failure.empty() && !program && fsync(out) != 0)
        failure = std::strerror(errno);
    // A close error is reported only when nothing earlier failed.
    if (close(out) != 0 && failure.empty())
        failure = std::strerror(errno);
    return failure;
}

std::string WriteDurableFile(const std::string& path, std::string_view bytes) {
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0)
        return std::strerror(errno);
    std::string failure = WriteAll(out, bytes);
    if (failure.empty() && fsync(out) != 0)
        failure = std::strerror(errno);
    if (close(out) != 0 && failure.empty())
        failure = std::strerror(errno);
    if (failure.empty())
        failure = SyncFolder(FolderPart(path), fsync);
    return failure;
}

std::string FlushFolder(const std::string& folder) { return SyncFolder(folder, syncfs); }

std::string FlushFolderNames(const std::string& folder) { return SyncFolder(folder, fsync); }

std::string RenamePath(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE fails with EEXIST if the target exists; EINVAL marks a file system that
    // lacks the flag.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL)
        return std::strerror(errno);
    // A file system without RENAME_NOREPLACE: rename() alone would replace a file that appeared.
    if (PathExists(to))
        return std::strerror(EEXIST);
    if (rename(from.c_str(), to.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

std::string RemoveFile(const std::string& path) {
    if (unlink(path.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

std::string RemoveFolder(const std::string& path) {
    if (rmdir(path.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

std::string MakeFolders(const std::string& path, std::vector<std::string>& created) {
    created.clear();
    if (path.empty() || IsFolder(path))
        return {};
    std::size_t end = path.find_last_not_of('/');
    // Parent keeps its trailing slash: "a/b/c/" gives "a/b/", then "a/", then "", which stops the
    // recursion; "/x" gives "/", which IsFolder already accepts.
    std::string parent = path.substr(0, path.find_last_of('/', end == std::string::npos ? 0 : end) + 1);
    if (!parent.empty() && parent != path) {
        std::string failure = MakeFolders(parent, created);
        if (!failure.empty())
            return failure;
    }
    // The names of copies hold passwords: no permission for others, whatever the umask.
    if (mkdir(path.c_str(), 0770) == 0) {
        // Parents are pushed before their children, so created lists folders from the top down.
        created.push_back(path);
    } else if (errno != EEXIST) {
        return std::strerror(errno);
    }
    // EEXIST counts as success, as when another run made the same folder meanwhile.
    return {};
}

std::string FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    // "." becomes the bare working folder instead of a path ending in "/.".
    if (path == ".")
        return FullPath("");
    std::string folder(4096, '\0');
    // If getcwd fails, for instance when the folder is longer than 4096 bytes, the path comes back
    // relative as given.
    if (getcwd(folder.data(), folder.size()) == nullptr)
        return path;
    folder.resize(std::strlen(folder.c_str()));
    return path.empty() ? folder : JoinPath(folder, path);
}

std::string OpenToOthers(const std::string& folder) {
    struct stat info;
    // Returns a suggested command only when others have read or search permission; otherwise
    // returns an empty string.
    if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || (info.st_mode & (S_IROTH | S_IXOTH)) == 0)
        return {};
    return "chmod o-rwx " + (folder.empty() ? std::string(".") : folder);
}

std::string ThisProcess() {
    // Built once, on the first call, so every line this run writes names it the same way.
    static const std::string self = [] {
        char host[256] = "";
        // One byte is held back so the buffer stays terminated if the host name is cut short.
        gethostname(host, sizeof host - 1);
        const passwd* user = getpwuid(getuid());
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        return DescribeProcess(static_cast<unsigned long>(getpid()),
                               user != nullptr ? user->pw_name : std::to_string(getuid()), host, utc);
    }();
    return self;
}

void SleepMilliseconds(int milliseconds) {
    // 1500 ms becomes 1 second and 500,000,000 nanoseconds.
    timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into pause, so a signal only resumes the wait.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

namespace {

volatile std::sig_atomic_t interrupted = 0;

void NoteInterruption(int) { interrupted = 1; }

} // namespace

void CatchInterruptions() {
    struct sigaction action = {};
    action.sa_handler = NoteInterruption;
    // sa_flags stays zero, so blocking calls see EINTR, which the read, write and sleep loops
    // retry.
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // With SIGPIPE ignored, a closed pipe becomes a failed write that NoteOutputFailure records
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interrupted != 0; }

// The signal handler never waits for the undo, so there is nothing to release.
void InterruptionsHandled() {}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
    // Resetting to -1 lets Release, Dissolve and the destructor all run without closing twice.
    handle_ = -1;
}

void FolderLock::Dissolve() {
    // Unlinked while still locked, so no other run can lock this name in between; a waiter that
    // already opened it sees the identity check fail and reopens.
    if (handle_ >= 0)
        unlink(path_.c_str());
    Release();
}

// An open file description lock, unlike a process's fcntl lock, is not lost when the process
// closes another descriptor of the same file; it meets Wine's and Samba's locks all the same.
std::string FolderLock::Take(const std::string& folder, bool& busy, std::string& holder) {
    busy = false;
    path_ = JoinPath(folder.empty() ? "." : folder, ".ticket.lock");
    for (;;) {
        // As the umask allows: a lock file that others may write, others may hold for ever.
        int file = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (file < 0)
            return std::strerror(errno);
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = kFolderLockByte;
        range.l_len = 1;
        // F_OFD_SETLK does not wait: a held byte fails at once with EAGAIN or EACCES.
        if (fcntl(file, F_OFD_SETLK, &range) != 0) {
            // Saved before pread and close can overwrite errno.
            int error = errno;
            if (error == EAGAIN || error == EACCES) {
                busy = true;
                char text[512];
                ssize_t got = pread(file, text, sizeof text - 1, 0);
                holder = HolderLine(std::string_view(text, got > 0 ? static_cast<std::size_t>(got) : 0));
            }
            close(file);
            return std::strerror(error);
        }
        struct stat held;
        struct stat named;
        // Matching device and inode proves the locked file is still the one the name leads to.
        if (fstat(file, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            handle_ = file;
            break;
        }
        // Removed, with its folder perhaps, by the run that held it while this one waited.
        close(file);
    }
    // Who holds it is only for others to tell: a failure to write it changes nothing.
    std::string line = ThisProcess() + "\n";
    // Truncating first stops a longer earlier holder line from leaving a tail.
    if (ftruncate(static_cast<int>(handle_), 0) == 0) {
        ssize_t written = pwrite(static_cast<int>(handle_), line.data(), line.size(), 0);
        static_cast<void>(written);
    }
    return {};
}
