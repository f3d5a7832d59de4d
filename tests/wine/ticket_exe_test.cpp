// ticket.exe, the administrators' tool built beside launcher.exe, run end to end under Wine: its
// arguments through the wide command line, its copies through the wide file functions, its output
// redirected to files (and so UTF-8).

#include "server_hosts.h"
#include "ticket_exe_harness.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using TicketExe = TicketExeTest;

const std::string kAllow = "--allow-unconfigured";
const std::string kExe = "C:\\launch\\launcher.exe";

TEST_F(TicketExe, IsAThirtyTwoBitConsoleProgramImportingOnlySystemDlls) {
    FILE* pipe = popen("i686-w64-mingw32-objdump -p '" TICKET_EXE "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        dump.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(dump.find("file format pei-i386"), std::string::npos);
    EXPECT_NE(dump.find("(Windows CUI)"), std::string::npos);
    std::vector<std::string> dlls;
    for (std::size_t at = dump.find("DLL Name: "); at != std::string::npos;
         at = dump.find("DLL Name: ", at + 1))
        dlls.push_back(dump.substr(at + 10, dump.find('\n', at) - at - 10));
    EXPECT_EQ(dlls, (std::vector<std::string>{"CRYPT32.dll", "KERNEL32.dll", "msvcrt.dll", "SHELL32.dll"}));
}

TEST_F(TicketExe, MakesACopyUnderACyrillicNameInANewFolder) {
    const std::string name = "VALMO_ORN$иван петров$пароль 1$.exe";
    ProgramRun run = Ticket({"make", "VALMO_ORN", "иван петров", "пароль 1", "--exe", kExe, "--out",
                             "C:\\launch\\выдача\\new", kAllow});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "C:\\launch\\выдача\\new\\VALMO_ORN$иван петров$***$.exe\n");
    EXPECT_EQ(run.err, "");
    // The name on disk byte for byte: Wine keeps the wide name as UTF-8.
    std::map<std::string, std::string> expected = {
        {"выдача", "/"}, {"выдача/new", "/"}, {"выдача/new/" + name, ReadBytes(LAUNCHER_EXE)}};
    EXPECT_EQ(Made(), expected);

    // An option-like password in its place is a password.
    ProgramRun dash = Ticket({"make", "VALMO_8", "ivan", "-h", "--exe", kExe, kAllow});
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(dash.out, "VALMO_8$ivan$***$.exe\n");
    EXPECT_TRUE(fs::exists(Launch() + "/VALMO_8$ivan$-h$.exe"));
}

TEST_F(TicketExe, RefusesWithExitCodeTwoAndNeverShowsThePassword) {
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Refused> cases = {
        {{"make", "VALMO_PK", "Қанат\xC2\xAD", "S3cret", "--exe", kExe, kAllow},
         "ticket: USER contains the invisible character U+00AD (soft hyphen), which no one can see or type: "
         "remove it\n"},
        {{"make", "VALMO_PK", "ivan", "S3cret", "S3cret-again", "--exe", kExe, kAllow},
         "ticket: argument 5 is not an option of make\n"},
        {{"make", "VALMO_8", "ivan", "S3cret", "--exe", "C:\\launch\\none.exe", kAllow},
         "ticket: cannot read the launcher C:\\launch\\none.exe: "},
    };
    if (std::string(LAUNCHER_HOST_A).find(".invalid") != std::string::npos)
        cases.push_back(
            {{"make", "VALMO_8", "ivan", "S3cret", "--exe", kExe},
             "ticket: the launcher C:\\launch\\launcher.exe: it was built without server host names"});
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramRun run = Ticket(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(run.err.find("S3cret"), std::string::npos);
        EXPECT_EQ(Made(), (std::map<std::string, std::string>{}));
    }
}

TEST_F(TicketExe, ChecksAFullWindowsPathWithTheHostNamesOfItsBuild) {
    ProgramRun accepted =
        Ticket({"check", "C:\\Users\\иван\\Downloads\\VALMO_ORN$иван петров$S3cret$ (1).exe"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_EQ(accepted.out.substr(0, accepted.out.find("  host names:")),
              "VALMO_ORN$иван петров$***$ (1).exe: accepted\n"
              "  product code:  VALMO_ORN\n"
              "  user name:     иван петров\n"
              "  password:      ***\n"
              "  display name:  ВАЛМО ОРН 2016\n"
              "  alias:         ВАЛМО ОРН2016\n"
              "  server:        " LAUNCHER_HOST_B " port 3395\n"
              "  follow-up:     none\n");

    const std::string deep = "C:\\Users\\ivan\\" + std::string(230, 'd') + "\\VALMO_8$ivan$S3cret$.exe";
    ProgramRun cut = Ticket({"check", deep});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(
        cut.out.find(
            ": not a ticket; the launcher shows the rename notice\n  the full path is 9 characters over "
            "the 260 that the launcher reads: move the copy to a shorter folder"),
        std::string::npos)
        << cut.out;
    EXPECT_EQ(cut.out.find("S3cret"), std::string::npos);
}

TEST_F(TicketExe, MakesAWindows1251ListAllOrNothing) {
    // As a Russian spreadsheet saves it: Windows-1251, semicolons, CRLF.
    WriteBytes(Launch() + "/list.csv",
               "product;user;password\r\nVALMO_PK;\xE8\xE2\xE0\xED;\xEF\xE0\xF0\xEE\xEB\xFC\r\n"
               "VALMO_8;\"petrov; ivan\";S3cret\r\n");
    ProgramRun made = Ticket({"batch", "C:\\launch\\list.csv", "--exe", kExe, "--out", "C:\\launch\\copies",
                              "--report", "C:\\launch\\report.csv", kAllow});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out,
              "C:\\launch\\list.csv: read as Windows-1251, as it is not UTF-8 (line 2, byte 33 of the "
              "file, 0xE8) and holds no UTF-8 text\n"
              "line 2: C:\\launch\\copies\\VALMO_PK$иван$***$.exe\n"
              "line 3: C:\\launch\\copies\\VALMO_8$petrov; ivan$***$.exe\n2 copies made\n");
    std::string launcher = ReadBytes(LAUNCHER_EXE);
    std::map<std::string, std::string> expected = {
        {"list.csv", ReadBytes(Launch() + "/list.csv")},
        {"copies", "/"},
        {"copies/VALMO_PK$иван$пароль$.exe", launcher},
        {"copies/VALMO_8$petrov; ivan$S3cret$.exe", launcher},
        {"report.csv",
         "\xEF\xBB\xBFproduct;user;password;file name\r\nVALMO_PK;иван;***;VALMO_PK$иван$***$.exe\r\n"
         "VALMO_8;\"petrov; ivan\";***;\"VALMO_8$petrov; ivan$***$.exe\"\r\n"}};
    EXPECT_EQ(Made(), expected);

    // A row that Windows would take for the same file, letter case aside: nothing more is made.
    WriteBytes(Launch() + "/list.csv",
               "product;user;password\r\nVALMO_8;anna;S3cret\r\nVALMO_8;ANNA;S3cret\r\n");
    expected["list.csv"] = ReadBytes(Launch() + "/list.csv");
    ProgramRun refused =
        Ticket({"batch", "C:\\launch\\list.csv", "--exe", kExe, "--out", "C:\\launch\\copies", kAllow});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "ticket: C:\\launch\\list.csv line 3: makes the same file name as line 2 (Windows "
                           "ignores letter case in names)\nticket: no copy was made\n");
    EXPECT_EQ(Made(), expected);

    // An existing copy is refused unless --force, and nothing else is made either.
    WriteBytes(Launch() + "/list.csv",
               "product;user;password\r\nVALMO_8;anna;S3cret\r\nVALMO_PK;иван;пароль\r\n");
    expected["list.csv"] = ReadBytes(Launch() + "/list.csv");
    ProgramRun existing =
        Ticket({"batch", "C:\\launch\\list.csv", "--exe", kExe, "--out", "C:\\launch\\copies", kAllow});
    EXPECT_EQ(existing.exitCode, 2);
    EXPECT_EQ(
        existing.err,
        "ticket: C:\\launch\\list.csv line 3: C:\\launch\\copies\\VALMO_PK$иван$***$.exe already exists; "
        "add --force to replace it\nticket: no copy was made\n");
    EXPECT_EQ(Made(), expected);
}

} // namespace
