#pragma once

#include "wine_harness.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What a console program left: its exit code, standard output and error.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// ticket.exe in C:\ and launcher.exe in C:\launch, where the programs start.
class TicketExeTest : public WineLauncherTest {
  protected:
    void SetUp() override {
        WineLauncherTest::SetUp();
        std::filesystem::copy_file(TICKET_EXE, Drive() + "/ticket.exe",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(LAUNCHER_EXE, Launch() + "/launcher.exe");
    }

    std::string Drive() const { return runDir_ + "/prefix/drive_c"; }
    std::string Launch() const { return Drive() + "/launch"; }

    // Runs a Windows console program from C:\launch, its output in files.
    ProgramRun Run(const std::vector<std::string>& command) {
        ConsoleFiles console = {Launch(), runDir_ + "/ticket-out", runDir_ + "/ticket-err"};
        ProgramRun run;
        run.exitCode = RunConsoleProgram(runDir_, command, console);
        EXPECT_NE(run.exitCode, -1) << command[0] << " did not end";
        run.out = ReadBytes(console.out);
        run.err = ReadBytes(console.err);
        return run;
    }

    // Runs C:\ticket.exe with args.
    ProgramRun Ticket(const std::vector<std::string>& args) {
        std::vector<std::string> command = {"C:\\ticket.exe"};
        command.insert(command.end(), args.begin(), args.end());
        return Run(command);
    }

    // The files below C:\launch other than launcher.exe and the lock files that ticket.exe leaves in
    // the folders it writes into, by their names on disk (UTF-8 under Wine); folders as "/".
    std::map<std::string, std::string> Made() const {
        std::map<std::string, std::string> files;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::recursive_directory_iterator(Launch())) {
            std::string name = std::filesystem::relative(entry.path(), Launch()).string();
            if (name != "launcher.exe" && entry.path().filename() != ".ticket.lock")
                files[name] = entry.is_regular_file() ? ReadBytes(entry.path().string()) : "/";
        }
        return files;
    }
};
