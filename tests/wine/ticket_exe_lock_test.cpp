// ticket.exe under Wine, whose LockFileEx is the same record lock as Linux's: one ticket.exe holds
// its folder against another and against the native ticket, and the other way round; one killed
// halfway is undone by the next.

#include "ticket_exe_harness.h"

#include "tests/ticket/ticket_test_run.h"

#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 2000;

class TicketExeLock : public TicketExeTest {
  protected:
    // A list of kRows users, and its batch into C:\launch\copies.
    std::vector<std::string> Batch(const std::vector<std::string>& options) {
        std::string list = "product;user;password\r\n";
        for (int i = 1; i <= kRows; ++i)
            list += "VALMO_8;" + User(i) + ";S3cret-" + std::to_string(i) + "\r\n";
        WriteBytes(Launch() + "/list.csv", list);
        std::vector<std::string> command = {
            "C:\\ticket.exe",           "batch", "C:\\launch\\list.csv", "--exe",
            "C:\\launch\\launcher.exe", "--out", "C:\\launch\\copies",   "--allow-unconfigured"};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    }

    static std::string User(int i) {
        char user[32];
        std::snprintf(user, sizeof user, "user%05d", i);
        return user;
    }

    std::string CopyOf(int i) const {
        return Launch() + "/copies/VALMO_8$" + User(i) + "$S3cret-" + std::to_string(i) + "$.exe";
    }

    // Starts command, its output in files of its own, and waits until path exists: the batch is then
    // halfway. False when it never came, or the batch ended first.
    bool StartUntil(const std::vector<std::string>& command, const std::string& path, pid_t& program) {
        program =
            StartConsoleProgram(runDir_, command, {Launch(), runDir_ + "/first-out", runDir_ + "/first-err"});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return fs::exists(path) && fs::exists(Launch() + "/copies/.ticket.journal");
    }
};

TEST_F(TicketExeLock, HoldsItsFolderAgainstASecondTicketExe) {
    pid_t first = -1;
    bool halfway = StartUntil(Batch({}), CopyOf(5), first);
    kill(first, SIGSTOP);
    ASSERT_TRUE(halfway && fs::exists(Launch() + "/copies/.ticket.journal")) << "the batch never was halfway";

    ProgramRun second =
        Run({"C:\\ticket.exe", "make", "VALMO_8", "ivan", "S3cret", "--exe", "C:\\launch\\launcher.exe",
             "--out", "C:\\launch\\copies", "--allow-unconfigured"});
    kill(first, SIGCONT);
    EXPECT_EQ(second.exitCode, 5);
    EXPECT_EQ(second.err.rfind("ticket: the folder C:\\launch\\copies is in use by ticket process ", 0), 0u)
        << second.err;
    EXPECT_NE(second.err.find(" UTC: nothing was changed; run again once it has finished"), std::string::npos)
        << second.err;
    EXPECT_FALSE(fs::exists(Launch() + "/copies/VALMO_8$ivan$S3cret$.exe"));
    int native = RunProgram(TICKET_PROGRAM, Launch(),
                            {"make", "VALMO_8", "ivan", "S3cret", "--out", "copies", "--allow-unconfigured"},
                            runDir_ + "/native-out", runDir_ + "/native-err");
    EXPECT_EQ(native, 5) << ReadBytes(runDir_ + "/native-err");
    EXPECT_NE(ReadBytes(runDir_ + "/native-err").find("is in use by ticket process "), std::string::npos);

    EXPECT_EQ(WaitConsoleProgram(first), 0) << ReadBytes(runDir_ + "/first-err");
    std::size_t copies = 0;
    for (const auto& [name, bytes] : Made())
        copies += bytes == ReadBytes(LAUNCHER_EXE) ? 1 : 0;
    EXPECT_EQ(copies, static_cast<std::size_t>(kRows));
}

// The native ticket stopped at its first file operation, holding the lock.
TEST_F(TicketExeLock, ANativeTicketHoldsItsFolderAgainstTicketExe) {
    WriteBytes(Launch() + "/list.csv", "product;user;password\nVALMO_8;anna;S3cret\n");
    fs::create_directories(Launch() + "/copies");
    pid_t native = StartProgram(TICKET_PROGRAM, Launch(),
                                {"batch", "list.csv", "--out", "copies", "--allow-unconfigured"},
                                runDir_ + "/native-out", runDir_ + "/native-err",
                                {{"LD_PRELOAD", FAULT_INJECTION},
                                 {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                 {"TICKET_FAULT", "stop"},
                                 {"TICKET_FAULT_AT", "1"}});
    int status = 0;
    ASSERT_EQ(waitpid(native, &status, WUNTRACED), native);
    ASSERT_TRUE(WIFSTOPPED(status));

    ProgramRun second =
        Run({"C:\\ticket.exe", "make", "VALMO_8", "ivan", "S3cret", "--exe", "C:\\launch\\launcher.exe",
             "--out", "C:\\launch\\copies", "--allow-unconfigured"});
    kill(native, SIGCONT);
    EXPECT_EQ(second.exitCode, 5) << second.err;
    EXPECT_NE(second.err.find("is in use by ticket process " + std::to_string(native) + " of user "),
              std::string::npos)
        << second.err;
    EXPECT_EQ(WaitProgram(native), 0) << ReadBytes(runDir_ + "/native-err");
    EXPECT_TRUE(fs::exists(Launch() + "/copies/VALMO_8$anna$S3cret$.exe"));
    EXPECT_FALSE(fs::exists(Launch() + "/copies/VALMO_8$ivan$S3cret$.exe"));
}

// A batch killed halfway, on either system, is undone byte for byte by a recovery on either, after
// the launcher it copied has gone: the journal holds what recovery needs.
TEST_F(TicketExeLock, RecoversTheFolderOfOneKilledHalfwayOnEitherSystem) {
    struct Round {
        const char* what;
        bool killedNative;
        bool recoveredNative;
    };
    const Round rounds[] = {{"ticket.exe killed, ticket.exe recovers", false, false},
                            {"ticket.exe killed, the Linux ticket recovers", false, true},
                            {"the Linux ticket killed, ticket.exe recovers", true, false}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        fs::remove_all(Launch() + "/copies");
        fs::create_directories(Launch() + "/copies");
        fs::copy_file(LAUNCHER_EXE, Launch() + "/launcher.exe", fs::copy_options::overwrite_existing);
        for (int i = 1; i <= kRows; i += 2)
            WriteBytes(CopyOf(i), "an earlier copy " + std::to_string(i));
        WriteBytes(Launch() + "/report.csv", "last month's report");
        std::vector<std::string> batch = Batch({"--force", "--report", "C:\\launch\\report.csv"});
        std::map<std::string, std::string> before = Made();

        if (round.killedNative) {
            // Killed at its thousandth file operation: some hundreds of copies in.
            int killed = RunProgram(TICKET_PROGRAM, Launch(),
                                    {"batch", "list.csv", "--out", "copies", "--force", "--report",
                                     "report.csv", "--allow-unconfigured"},
                                    runDir_ + "/native-out", runDir_ + "/native-err",
                                    {{"LD_PRELOAD", FAULT_INJECTION},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                     {"TICKET_FAULT", "kill"},
                                     {"TICKET_FAULT_AT", "1000"}});
            ASSERT_EQ(killed, -1) << ReadBytes(runDir_ + "/native-err");
        } else {
            pid_t first = -1;
            bool halfway = StartUntil(batch, CopyOf(102), first);
            kill(first, SIGKILL);
            WaitConsoleProgram(first);
            ASSERT_TRUE(halfway) << "the batch never was halfway";
        }
        EXPECT_NE(Made(), before);
        fs::remove(Launch() + "/launcher.exe");

        ProgramRun recovered;
        if (round.recoveredNative) {
            recovered.exitCode = RunProgram(TICKET_PROGRAM, Launch(), {"recover", "copies"},
                                            runDir_ + "/native-out", runDir_ + "/native-err");
            recovered.err = ReadBytes(runDir_ + "/native-err");
        } else {
            recovered = Run({"C:\\ticket.exe", "recover", "C:\\launch\\copies"});
        }
        EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
        EXPECT_NE(recovered.err.find(": the batch of ticket process "), std::string::npos) << recovered.err;
        EXPECT_NE(recovered.err.find(" put back\n"), std::string::npos) << recovered.err;
        EXPECT_EQ(recovered.err.find("S3cret"), std::string::npos);
        EXPECT_EQ(Made(), before);
    }
}

// Replacing copies under names in other letter case, on a file system that ignores it: until a
// copy's original is set aside, the name it is to take is the original's, which the undo leaves,
// though its bytes are the launcher's too.
TEST_F(TicketExeLock, RecoveryLeavesTheOriginalsOfCopiesInOtherLetterCase) {
    fs::create_directories(Launch() + "/copies");
    const std::string launcher = ReadBytes(LAUNCHER_EXE);
    for (int i = 1; i <= kRows; ++i) {
        std::string shouted = User(i);
        for (char& c : shouted)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        WriteBytes(Launch() + "/copies/VALMO_8$" + shouted + "$S3cret-" + std::to_string(i) + "$.exe",
                   launcher);
    }
    std::vector<std::string> batch = Batch({"--force"});
    std::map<std::string, std::string> before = Made();
    pid_t first = -1;
    bool halfway = StartUntil(batch, CopyOf(5), first);
    kill(first, SIGKILL);
    WaitConsoleProgram(first);
    ASSERT_TRUE(halfway) << "the batch never was halfway";

    ProgramRun recovered = Run({"C:\\ticket.exe", "recover", "C:\\launch\\copies"});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_EQ(Made(), before);
}

} // namespace
