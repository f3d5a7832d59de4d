#pragma once

// What the ticket tests share: running a ticket program in a folder, and reading what it left.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/ticket/windows_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lock file that ticket leaves in every folder it writes into, for good: no part of what it made.
inline bool IsLockFile(const std::filesystem::path& path) { return path.filename() == ".ticket.lock"; }

// The files below folder but lock files, relative path to bytes; a folder's bytes are "/".
inline std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(folder)) {
        if (!IsLockFile(entry.path()))
            files[std::filesystem::relative(entry.path(), folder).string()] =
                entry.is_regular_file() ? ReadFile(entry.path()) : "/";
    }
    return files;
}

// A path as ticket shows it: its file name's text between the second "$" and the last as "***".
inline std::string Shown(const std::string& path) {
    std::size_t name = path.find_last_of('/') + 1;
    std::size_t first = path.find('$', name);
    std::size_t second = first == std::string::npos ? first : path.find('$', first + 1);
    std::size_t last = path.rfind('$');
    if (second == std::string::npos || last == second)
        return path;
    return path.substr(0, second + 1) + "***" + path.substr(last);
}

// Starts program with args in folder, with environment added, its standard output and error going
// to the files out and err.
inline pid_t StartProgram(const char* program, const std::filesystem::path& folder,
                          const std::vector<std::string>& args, const std::filesystem::path& out,
                          const std::filesystem::path& err,
                          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    pid_t child = fork();
    if (child == 0) {
        int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFile < 0 || errFile < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(outFile, 1);
        dup2(errFile, 2);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(program)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    return child;
}

// The exit code of a program that StartProgram started, or -1 when it did not exit.
inline int WaitProgram(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

// Runs program with args in folder, with environment added, its standard output and error going
// to the files out and err; its exit code, or -1 when it did not exit.
inline int RunProgram(const char* program, const std::filesystem::path& folder,
                      const std::vector<std::string>& args, const std::filesystem::path& out,
                      const std::filesystem::path& err,
                      const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return WaitProgram(StartProgram(program, folder, args, out, err, environment));
}

// A fixture with a fresh folder of its own, removed after the test, and ticket run in folders below it.
class TicketTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ticket-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Folders that others cannot list, as an administrator keeps them: ticket warns of others.
        umask(027);
    }

    void TearDown() override { std::filesystem::remove_all(root_); }

    // Runs program in folder with the environment added; out and err are where its output goes,
    // read back into the result only when left empty.
    Result Run(const std::filesystem::path& folder, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment = {},
               const std::string& out = "", const std::string& err = "",
               const char* program = TICKET_PROGRAM) {
        std::filesystem::path outFile = out.empty() ? root_ / "stdout" : std::filesystem::path(out);
        std::filesystem::path errFile = err.empty() ? root_ / "stderr" : std::filesystem::path(err);
        Result result;
        result.exitCode = RunProgram(program, folder, args, outFile, errFile, environment);
        // A full disk reads as endless zeros: only the files of this test are read back.
        result.out = out.empty() ? ReadFile(outFile) : "";
        result.err = err.empty() ? ReadFile(errFile) : "";
        return result;
    }

    std::filesystem::path root_;
    int cases_ = 0;
};
