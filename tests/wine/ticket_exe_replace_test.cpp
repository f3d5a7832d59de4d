// ticket.exe under Wine where Windows is strict: read-only files, which DeleteFileW refuses;
// paths of 260 characters or more, which need the \\?\ form; and console output larger than the
// 64 KB that Windows 7 prints of one WriteConsoleW call.

#include "ticket_exe_harness.h"

#include "tests/ticket/ticket_test_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

const std::string kCopy = "(a copy of launcher.exe)";

class TicketExeReplace : public TicketExeTest {
  protected:
    void SetUp() override {
        TicketExeTest::SetUp();
        launcher_ = ReadBytes(LAUNCHER_EXE);
    }

    // Runs C:\ticket.exe with args and the launcher to copy.
    ProgramRun Ticket(std::vector<std::string> args) {
        args.insert(args.end(), {"--exe", "C:\\launch\\launcher.exe", "--allow-unconfigured"});
        return TicketExeTest::Ticket(args);
    }

    // Made(), with the copies of the launcher as kCopy.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files = Made();
        for (auto& file : files) {
            if (file.second == launcher_)
                file.second = kCopy;
        }
        return files;
    }

    std::string launcher_;
};

// Wine shows a file without write permission as read-only, as attrib +r makes it on Windows.
void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST_F(TicketExeReplace, ReplacesReadOnlyCopiesAndReportUnderForceAndLeavesNothingBehind) {
    WriteBytes(Launch() + "/list.csv",
               "product;user;password\r\nVALMO_8;ivan;S3cret\r\nVALMO_PK;анна;pw\r\n");
    const std::vector<std::string> batch = {
        "batch", "C:\\launch\\list.csv", "--out", "C:\\launch\\copies", "--report", "C:\\launch\\report.csv"};
    ProgramRun first = Ticket(batch);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::map<std::string, std::string> made = Files();
    ASSERT_EQ(made.size(), 5u);
    for (const char* file :
         {"/copies/VALMO_8$ivan$S3cret$.exe", "/copies/VALMO_PK$анна$pw$.exe", "/report.csv"}) {
        WriteBytes(Launch() + file, "earlier");
        MakeReadOnly(Launch() + file);
    }

    ProgramRun kept = Ticket(batch);
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_EQ(kept.err,
              "ticket: C:\\launch\\list.csv line 2: C:\\launch\\copies\\VALMO_8$ivan$***$.exe already "
              "exists; add --force to replace it\n"
              "ticket: C:\\launch\\list.csv line 3: C:\\launch\\copies\\VALMO_PK$анна$***$.exe already "
              "exists; add --force to replace it\n"
              "ticket: the report C:\\launch\\report.csv already exists; add --force to replace it\n"
              "ticket: no copy was made\n");

    ProgramRun forced = Ticket({batch[0], batch[1], batch[2], batch[3], batch[4], batch[5], "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out,
              "C:\\launch\\list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 "
              "list, give --encoding windows-1251)\n"
              "line 2: C:\\launch\\copies\\VALMO_8$ivan$***$.exe\n"
              "line 3: C:\\launch\\copies\\VALMO_PK$анна$***$.exe\n2 copies made\n");
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(Files(), made) << "the same files as the first batch made, and no temporary folder";

    // make too.
    MakeReadOnly(Launch() + "/copies/VALMO_8$ivan$S3cret$.exe");
    ProgramRun one = Ticket({"make", "VALMO_8", "ivan", "S3cret", "--out", "C:\\launch\\copies", "--force"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(Files(), made);
}

TEST_F(TicketExeReplace, MakesAndReplacesCopiesInAFolderPathOfMoreThan260Characters) {
    // 251 characters of folder, so 273 with the copy's name.
    const std::string deep = "C:\\launch\\" + std::string(120, 'a') + "\\" + std::string(120, 'b');
    const std::string deepLinux = std::string(120, 'a') + "/" + std::string(120, 'b');
    ProgramRun made = Ticket({"make", "VALMO_8", "ivan", "S3cret", "--out", deep});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, deep + "\\VALMO_8$ivan$***$.exe\n");
    EXPECT_EQ(made.err, "");
    std::map<std::string, std::string> expected = {
        {std::string(120, 'a'), "/"}, {deepLinux, "/"}, {deepLinux + "/VALMO_8$ivan$S3cret$.exe", kCopy}};
    EXPECT_EQ(Files(), expected);

    // A batch replacing it, with its report there too.
    WriteBytes(Launch() + "/list.csv", "product;user;password\r\nVALMO_8;ivan;S3cret\r\nVALMO_8;anna;pw\r\n");
    WriteBytes(Launch() + "/" + deepLinux + "/VALMO_8$ivan$S3cret$.exe", "earlier");
    ProgramRun replaced = Ticket(
        {"batch", "C:\\launch\\list.csv", "--out", deep, "--force", "--report", deep + "\\report.csv"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.err, "");
    expected["list.csv"] = ReadBytes(Launch() + "/list.csv");
    expected[deepLinux + "/VALMO_8$anna$pw$.exe"] = kCopy;
    expected[deepLinux + "/report.csv"] = "\xEF\xBB\xBFproduct;user;password;file name\r\n"
                                          "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe\r\n"
                                          "VALMO_8;anna;***;VALMO_8$anna$***$.exe\r\n";
    EXPECT_EQ(Files(), expected);
}

// Under a pseudo-terminal, Wine gives ticket.exe a real console, which it writes to in pieces; Wine
// itself has no 64 KB limit, so this shows that the pieces add up to the whole text, in order.
TEST_F(TicketExeReplace, PrintsALargeOutputWholeToAConsole) {
    std::string list = "product;user;password\r\n";
    std::string expected = "C:\\launch\\list.csv: read as UTF-8, as it is UTF-8 throughout (for a "
                           "Windows-1251 list, give --encoding windows-1251)\n";
    for (int i = 1; i <= 2000; ++i) {
        char user[32];
        std::snprintf(user, sizeof user, "пользователь.%05d", i);
        list += "VALMO_8;" + std::string(user) + ";S3cret-" + std::to_string(i) + "\r\n";
        expected += "line " + std::to_string(i + 1) + ": C:\\launch\\copies\\VALMO_8$" + user + "$***$.exe\n";
    }
    expected += "2000 copies made\n";
    ASSERT_GT(expected.size(), 100000u);
    WriteBytes(Launch() + "/list.csv", list);
    // Wide enough that no line wraps.
    WriteBytes(runDir_ + "/console.sh", "stty cols 250 rows 50\nexec '" WINE_SESSION_SCRIPT "' run '" +
                                            runDir_ +
                                            "' 'C:\\ticket.exe' batch 'C:\\launch\\list.csv' --exe "
                                            "'C:\\launch\\launcher.exe' --out 'C:\\launch\\copies' "
                                            "--allow-unconfigured\n");
    int status = std::system(("timeout 300 script -qec 'sh " + runDir_ + "/console.sh' /dev/null >'" +
                              runDir_ + "/console' 2>&1 </dev/null")
                                 .c_str());
    EXPECT_EQ(status, 0);
    // What the console showed at the end, without the terminal's control sequences, the progress
    // line that a batch of more than a second shows and clears, and carriage returns.
    std::string shown = std::regex_replace(
        std::regex_replace(ReadBytes(runDir_ + "/console"), std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), ""),
        std::regex("[0-9]+ of [0-9]+ [a-z ]+\r| +\r|\r"), "");
    std::size_t same =
        std::mismatch(shown.begin(), shown.end(), expected.begin(), expected.end()).first - shown.begin();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_EQ(same, expected.size()) << "from byte " << same << ": " << shown.substr(same, 200);
}

// A folder of copies of an older build, renewed by ticket.exe: status says so and then that nothing
// needs doing, in the same lines as the Linux ticket on the same folder, and renew changes only the
// bytes, never a name.
TEST_F(TicketExeReplace, RenewsAFolderOfAnOlderBuildAndStatusAgreesWithTheLinuxTicket) {
    std::string older = launcher_;
    older.back() = static_cast<char>(older.back() ^ 1);
    fs::create_directories(Launch() + "/copies");
    for (const char* name :
         {"VALMO_8$ivan$S3cret-1$.exe", "VALMO_PK$анна$S3cret-2$.exe", "VALMO_ORN$Қанат$S3cret-3$.exe"})
        WriteBytes(Launch() + "/copies/" + name, older);
    WriteBytes(Launch() + "/copies/VALMO_8$petr$S3cret-4$.exe", launcher_);
    WriteBytes(Launch() + "/copies/notes.txt", "notes");
    // Both name the folder from C:\launch, so their lines agree but for the separator.
    auto statusOfBoth = [&](int exitCode) {
        ProgramRun windows = TicketExeTest::Ticket({"status", "copies", "--exe", "launcher.exe"});
        int linux = RunProgram(TICKET_PROGRAM, Launch(), {"status", "copies", "--exe", "launcher.exe"},
                               runDir_ + "/native-out", runDir_ + "/native-err");
        EXPECT_EQ(windows.exitCode, exitCode) << windows.out << windows.err;
        EXPECT_EQ(linux, exitCode);
        std::string native = ReadBytes(runDir_ + "/native-out");
        std::replace(windows.out.begin(), windows.out.end(), '\\', '/');
        EXPECT_EQ(windows.out, native);
        EXPECT_EQ((windows.out + windows.err).find("S3cret"), std::string::npos);
        return native;
    };
    std::string before = statusOfBoth(1);
    EXPECT_NE(before.find(": 3 copies; not signed\n"), std::string::npos) << before;
    EXPECT_NE(before.find("    copies/notes.txt\n"), std::string::npos) << before;

    std::map<std::string, std::string> files = Files();
    ProgramRun renewed = Ticket({"renew", "C:\\launch\\copies"});
    EXPECT_EQ(renewed.exitCode, 0) << renewed.err;
    EXPECT_NE(renewed.out.find("3 copies renewed, 1 already current\n"), std::string::npos) << renewed.out;
    for (auto& [name, bytes] : files)
        bytes = name == "copies/notes.txt" || bytes == "/" ? bytes : kCopy;
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(Ticket({"renew", "C:\\launch\\copies"}).out, "0 copies renewed, 4 already current\n");
    EXPECT_NE(statusOfBoth(0).find("\nnothing needs doing\n"), std::string::npos);
}

} // namespace
