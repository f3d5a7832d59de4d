#include "tools/ticket/ticket_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

namespace {

// The first failed write to standard output or standard error, for OutputFailure.
std::string outputFailure;

void NoteOutputFailure(const char* stream) {
    if (outputFailure.empty())
        outputFailure = std::string("cannot write to ") + stream + ": " + std::strerror(errno);
}

} // namespace

void PrintOut(std::string_view text) {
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
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string FolderPart(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string FolderEntries(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
    if (entries == nullptr)
        return errno == ENOENT ? std::string() : std::strerror(errno);
    std::string failure;
    for (;;) {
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

std::string WriteNewFile(const std::string& path, std::string_view bytes, bool program) {
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, program ? 0755 : 0644);
    if (out < 0)
        return std::strerror(errno);
    std::string failure;
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put = write(out, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            failure = std::strerror(errno);
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    if (close(out) != 0 && failure.empty())
        failure = std::strerror(errno);
    if (!failure.empty())
        unlink(path.c_str());
    return failure;
}

std::string RenamePath(const std::string& from, const std::string& to) {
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
    std::string parent = path.substr(0, path.find_last_of('/', end == std::string::npos ? 0 : end) + 1);
    if (!parent.empty() && parent != path) {
        std::string failure = MakeFolders(parent, created);
        if (!failure.empty())
            return failure;
    }
    if (mkdir(path.c_str(), 0777) == 0) {
        created.push_back(path);
    } else if (errno != EEXIST) {
        return std::strerror(errno);
    }
    return {};
}

std::string MakeTemporaryFolder(const std::string& folder, std::string& made) {
    std::string pattern = JoinPath(folder.empty() ? "." : folder, ".ticket-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        return std::strerror(errno);
    made = pattern;
    return {};
}
