// Preloaded into ticket by its tests: fails one kind of file operation, its Nth call or every
// call from the Nth on, as a full disk or a file that Windows will not let go of would; or, at the
// Nth file operation of any kind, kills the process (a write then puts half its bytes first, as a
// power loss cuts a copy short) or stops it, holding its locks, until it is continued.
//   TICKET_FAULT         rename, delete, write, folder or list (reading a folder's names); kill or stop
//   TICKET_FAULT_AT      N, counted from 1
//   TICKET_FAULT_ONWARD  1: every call from the Nth on
//   TICKET_FAULT_LOG     a file that gets a line for each call failed, killed or stopped at
// Apart from those, and counting nothing:
//   TICKET_STOP_AT_LOCK       1: stops before the first lock it takes, its lock file open
//   TICKET_INTERRUPT_AT_OPEN  a file name: a Ctrl+C arrives as the program opens that file

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

namespace {

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

ssize_t RealWrite(int fd, const void* data, size_t size) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

enum class Action { kGo, kFail, kKill };

// What this call, of kind, is to do; sets errno to error when it is to fail.
Action At(const char* kind, int error) {
    const char* fault = getenv("TICKET_FAULT");
    if (fault == nullptr)
        return Action::kGo;
    bool anyKind = strcmp(fault, "kill") == 0 || strcmp(fault, "stop") == 0;
    if (!anyKind && strcmp(fault, kind) != 0)
        return Action::kGo;
    static long calls = 0;
    const char* at = getenv("TICKET_FAULT_AT");
    const char* onward = getenv("TICKET_FAULT_ONWARD");
    long nth = at == nullptr ? 0 : atol(at);
    ++calls;
    if (calls != nth && !(onward != nullptr && strcmp(onward, "1") == 0 && calls > nth))
        return Action::kGo;
    if (const char* logPath = getenv("TICKET_FAULT_LOG")) {
        std::string line = std::string(kind) + " " + std::to_string(calls) + "\n";
        int log = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            RealWrite(log, line.data(), line.size());
            close(log);
        }
    }
    if (strcmp(fault, "stop") == 0) {
        raise(SIGSTOP);
        return Action::kGo;
    }
    if (anyKind)
        return Action::kKill;
    errno = error;
    return Action::kFail;
}

// Whether this call, of kind, is to fail; kills the process where it is to die.
bool Fails(const char* kind, int error) {
    Action action = At(kind, error);
    if (action == Action::kKill)
        raise(SIGKILL);
    return action == Action::kFail;
}

} // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept {
    if (Fails("rename", EBUSY))
        return -1;
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    if (Fails("rename", EBUSY))
        return -1;
    static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) noexcept {
    if (Fails("delete", EBUSY))
        return -1;
    static auto real = Next<int (*)(const char*)>("unlink");
    return real(path);
}

int rmdir(const char* path) noexcept {
    if (Fails("delete", EBUSY))
        return -1;
    static auto real = Next<int (*)(const char*)>("rmdir");
    return real(path);
}

int mkdir(const char* path, mode_t mode) noexcept {
    if (Fails("folder", ENOSPC))
        return -1;
    static auto real = Next<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}

DIR* opendir(const char* path) {
    if (Fails("list", EACCES))
        return nullptr;
    static auto real = Next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

int fcntl(int fd, int command, ...) {
    va_list rest;
    va_start(rest, command);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    static bool stopped = false;
    const char* stop = getenv("TICKET_STOP_AT_LOCK");
    if (command == F_OFD_SETLK && !stopped && stop != nullptr && strcmp(stop, "1") == 0) {
        stopped = true;
        raise(SIGSTOP);
    }
    static auto real = Next<int (*)(int, int, void*)>("fcntl");
    return real(fd, command, argument);
}

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    mode_t mode = (flags & O_CREAT) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    const char* name = getenv("TICKET_INTERRUPT_AT_OPEN");
    const char* base = strrchr(path, '/');
    if (name != nullptr && strcmp(base == nullptr ? path : base + 1, name) == 0)
        raise(SIGINT);
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

// Only files: the program's own messages still reach the test.
ssize_t write(int fd, const void* data, size_t size) {
    Action action = fd > 2 ? At("write", ENOSPC) : Action::kGo;
    if (action == Action::kKill) {
        RealWrite(fd, data, size / 2);
        raise(SIGKILL);
    }
    if (action == Action::kFail)
        return -1;
    return RealWrite(fd, data, size);
}
}
