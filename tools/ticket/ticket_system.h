#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The ticket tool's edges with the system, beside each other in ticket_system_posix.cpp and
// ticket_system_win.cpp. Texts and paths are UTF-8. Each function that can fail returns an empty
// text when done, else the system's reason.

// The arguments after the program's name.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

void PrintOut(std::string_view text);
void PrintError(std::string_view text);
// Why some output could not be written, once all of it is out; empty: it was all written.
std::string OutputFailure();

std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part of path, with its last separator; empty for a bare file name.
std::string FolderPart(const std::string& path);
bool IsFolder(const std::string& path);
bool PathExists(const std::string& path);

// What one look at a path tells: whether something is there, a folder or not, and which file it
// is, so that two paths to one file compare equal.
struct FileIdentity {
    bool exists = false;
    bool folder = false;
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
};
FileIdentity Identify(const std::string& path);
bool IsSameFile(const FileIdentity& a, const FileIdentity& b);
bool IsSameFile(const std::string& a, const std::string& b);

// The names in a folder ("" for the current one) but "." and ".."; none for a folder that does
// not exist. Fails when the folder cannot be listed: an unlistable folder is not an empty one.
std::string FolderEntries(const std::string& folder, std::vector<std::string>& names);

std::string ReadWholeFile(const std::string& path, std::string& bytes);
// Fails when path exists. Only a program is made executable, where files have that permission; any
// other file is on disk before this returns, so that renaming it into place never shows it empty.
// created says whether path was made, in full or in part: a file that failed part way is left for
// the caller to remove. On Windows each file is flushed to disk before it is closed, as no one call
// flushes a whole folder there.
std::string WriteNewFile(const std::string& path, std::string_view bytes, bool program, bool& created);
// A new file, on disk with its name when this returns.
std::string WriteDurableFile(const std::string& path, std::string_view bytes);
// Every file written into folder so far, on disk (Linux: the whole file system, one syncfs).
std::string FlushFolder(const std::string& folder);
// The names made in folder so far, on disk (Windows keeps them so by itself).
std::string FlushFolderNames(const std::string& folder);
// Fails when to exists.
std::string RenamePath(const std::string& from, const std::string& to);
std::string RemoveFile(const std::string& path);
std::string RemoveFolder(const std::string& path); // an empty one

// Makes path and any missing folders above it; created lists the ones made, outermost first,
// also when it fails part way.
std::string MakeFolders(const std::string& path, std::vector<std::string>& created);

// path made absolute, as a later run from another folder finds it.
std::string FullPath(const std::string& path);

// How to keep other users of this machine from listing folder, whose names hold passwords;
// empty when they cannot, or where a folder's permissions are not told by its mode (Windows).
std::string OpenToOthers(const std::string& folder);

// "ticket process PID of user USER on HOST, since TIME": who this run is, for another run to tell.
std::string ThisProcess();
// ThisProcess's words, from what each system tells of the process (in ticket_system.cpp).
std::string DescribeProcess(unsigned long id, const std::string& user, const std::string& host,
                            const std::tm& utc);

void SleepMilliseconds(int milliseconds);

// Whether standard error is a terminal or console, where a progress line may update in place.
bool StandardErrorIsTerminal();

// Ctrl+C, SIGTERM and SIGHUP (Ctrl+Break and closing the console window on Windows) set a flag
// instead of ending the program, so that a batch can undo what it did first. A closed pipe is a
// failed write, not the end of the program.
void CatchInterruptions();
bool Interrupted();
// Tells a console that is being closed that the program has finished what it had to do.
void InterruptionsHandled();

// An exclusive lock on a folder: one byte-range lock on its permanent .ticket.lock, which the
// holder's ThisProcess() is written into outside the locked range. The system releases it when
// the process ends, however it ends.
// The locked byte lies far past the holder's line, which others read while it is locked; that line
// is the file's first (HolderLine).
constexpr std::uint32_t kFolderLockByte = 1 << 20;
std::string HolderLine(std::string_view lockFileStart);
class FolderLock {
  public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    // Takes the lock, or says why not; busy: another process holds it, and holder says which. The
    // lock is on the file at the folder's lock path once it is taken: a file that a run removed
    // while this one waited for it is let go, and the new one taken.
    std::string Take(const std::string& folder, bool& busy, std::string& holder);
    void Release();
    // Removes the lock file and releases the lock: the name goes first, while the lock is held, so
    // that no run can take a lock on a file that is about to go. For a folder about to be removed.
    void Dissolve();
    bool Held() const { return handle_ != -1; }

  private:
    std::intptr_t handle_ = -1;
    std::string path_;
};
