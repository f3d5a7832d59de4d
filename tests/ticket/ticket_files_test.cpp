// What ticket promises on disk: nothing an administrator had is lost, whichever file operation
// fails; the report never takes the place of another file; names are compared as Windows compares
// them; output that cannot be written is a failure.

#include "server_hosts.h"
#include "tests/ticket/ticket_test_run.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

const std::string kLauncher =
    WindowsProgram(std::string("launcher ") + LAUNCHER_HOST_A + " " + LAUNCHER_HOST_B + " " +
                   LAUNCHER_HOST_C + " " + LAUNCHER_HOST_D + " " + LAUNCHER_HOST_E);

class TicketFiles : public TicketTest {
  protected:
    // A fresh folder holding files (relative path to bytes; "/" makes a folder).
    fs::path Folder(const Files& files) {
        fs::path folder = root_ / ("case" + std::to_string(++cases_));
        fs::create_directory(folder);
        for (const auto& [path, bytes] : files) {
            fs::create_directories((folder / path).parent_path());
            if (bytes == "/")
                fs::create_directory(folder / path);
            else
                std::ofstream(folder / path, std::ios::binary) << bytes;
        }
        return folder;
    }

    void ExpectUnlistableFolderStops(bool injected);
};

const std::string kAllow = "--allow-unconfigured";
// The copies of an earlier release, which renew replaces.
const std::string kOlderBuild = WindowsProgram(std::string("an older build ") + LAUNCHER_HOST_A);

// The environment that preloads the fault injector into ticket: the fault (a kind of operation,
// kill or stop) at its at-th operation, and with onward at every one after it too, each noted in
// log when one is given.
std::vector<std::pair<std::string, std::string>> Faults(const std::string& fault, int at, bool onward = false,
                                                        const fs::path& log = {}) {
    std::vector<std::pair<std::string, std::string>> environment = {
        {"LD_PRELOAD", FAULT_INJECTION},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        {"TICKET_FAULT", fault},
        {"TICKET_FAULT_AT", std::to_string(at)},
        {"TICKET_FAULT_ONWARD", onward ? "1" : "0"}};
    if (!log.empty())
        environment.emplace_back("TICKET_FAULT_LOG", log.string());
    return environment;
}
// What batch says first of the lists here, which are plain ASCII.
const std::string kReadAsAscii =
    "list.csv: read as UTF-8, as it holds only ASCII characters, which Windows-1251 reads alike\n";

struct Scenario {
    const char* what;
    Files files;
    std::vector<std::string> args;
    Files done; // what a run that succeeds leaves, besides files it names
};

// A batch that replaces files under --force, one in other letter case, its report included, and
// one that makes its folders.
std::vector<Scenario> Scenarios() {
    const std::string list = "product;user;password\nVALMO_8;ivan;S3cret-1\nVALMO_8;anna;S3cret-2\n"
                             "VALMO_8;petr;S3cret-3\n";
    const std::string report = "\xEF\xBB\xBFproduct;user;password;file name\r\n"
                               "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe\r\n"
                               "VALMO_8;anna;***;VALMO_8$anna$***$.exe\r\n"
                               "VALMO_8;petr;***;VALMO_8$petr$***$.exe\r\n";
    // ivan's copy is re-issued under a new password.
    const std::string reissued =
        "\xEF\xBB\xBFproduct;user;password;file name;replaces\r\n"
        "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe;the copy under an earlier password\r\n"
        "VALMO_8;anna;***;VALMO_8$anna$***$.exe;\r\n"
        "VALMO_8;petr;***;VALMO_8$petr$***$.exe;\r\n";
    return {
        {"replacing two copies, one in other letter case, re-issuing one, and the report",
         {{"launcher.exe", kLauncher},
          {"list.csv", list},
          {"copies/VALMO_8$ivan$S3cret-0$.exe", "ivan's copy under his earlier password"},
          {"copies/VALMO_8$anna$S3cret-2$.exe", "anna's earlier copy"},
          {"copies/VALMO_8$PETR$S3cret-3$.exe", "petr's earlier copy"},
          {"copies/notes.txt", "notes"},
          {"reports/report.csv", "last month's report"}},
         {"batch", "list.csv", "--out", "copies", "--force", "--report", "reports/report.csv", kAllow},
         {{"launcher.exe", kLauncher},
          {"list.csv", list},
          {"copies", "/"},
          {"copies/VALMO_8$ivan$S3cret-1$.exe", kLauncher},
          {"copies/VALMO_8$anna$S3cret-2$.exe", kLauncher},
          {"copies/VALMO_8$petr$S3cret-3$.exe", kLauncher},
          {"copies/notes.txt", "notes"},
          {"reports", "/"},
          {"reports/report.csv", reissued}}},
        {"renewing copies of an older build, one current already",
         {{"launcher.exe", kLauncher},
          {"copies/VALMO_8$ivan$S3cret-1$.exe", kOlderBuild},
          {"copies/VALMO_8$anna$S3cret-2$.exe", kLauncher},
          {"copies/VALMO_8$PETR$S3cret-3$.exe", kOlderBuild},
          {"copies/notes.txt", "notes"}},
         {"renew", "copies", "--exe", "launcher.exe", "--report", "renewal.csv", kAllow},
         {{"launcher.exe", kLauncher},
          {"copies", "/"},
          {"copies/VALMO_8$ivan$S3cret-1$.exe", kLauncher},
          {"copies/VALMO_8$anna$S3cret-2$.exe", kLauncher},
          {"copies/VALMO_8$PETR$S3cret-3$.exe", kLauncher},
          {"copies/notes.txt", "notes"},
          {"renewal.csv", "\xEF\xBB\xBFproduct;user;password;file name;renewal\r\n"
                          "VALMO_8;PETR;***;VALMO_8$PETR$***$.exe;renewed\r\n"
                          "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe;renewed\r\n"
                          "VALMO_8;anna;***;VALMO_8$anna$***$.exe;already current\r\n"}}},
        {"into folders it makes",
         {{"launcher.exe", kLauncher}, {"list.csv", list}},
         {"batch", "list.csv", "--out", "new/copies", "--report", "report.csv", kAllow},
         {{"launcher.exe", kLauncher},
          {"list.csv", list},
          {"new", "/"},
          {"new/copies", "/"},
          {"new/copies/VALMO_8$ivan$S3cret-1$.exe", kLauncher},
          {"new/copies/VALMO_8$anna$S3cret-2$.exe", kLauncher},
          {"new/copies/VALMO_8$petr$S3cret-3$.exe", kLauncher},
          {"report.csv", report}}},
    };
}

// The same batches, run once for every rename, delete, write and folder creation it does, with that one
// failing, and once more with every call of its kind failing from that one on.
TEST_F(TicketFiles, NoOriginalIsLostWhicheverFileOperationFails) {
    for (const Scenario& scenario : Scenarios()) {
        for (const char* kind : {"rename", "delete", "write", "folder"}) {
            for (bool onward : {false, true}) {
                bool injected = true;
                for (int at = 1; injected; ++at) {
                    ASSERT_LT(at, 40) << "more calls than this batch can make";
                    SCOPED_TRACE(std::string(scenario.what) + ": " + kind + " " + std::to_string(at) +
                                 (onward ? " and on" : ""));
                    fs::path folder = Folder(scenario.files);
                    Files before = FolderFiles(folder);
                    fs::path log = root_ / "faults";
                    fs::remove(log);
                    Result result = Run(folder, scenario.args, Faults(kind, at, onward, log));
                    injected = fs::exists(log);
                    Files after = FolderFiles(folder);
                    auto named = [&](const std::string& path) {
                        return result.err.find(Shown(path)) != std::string::npos;
                    };
                    EXPECT_EQ(result.err.find("S3cret"), std::string::npos) << result.err;
                    if (!injected || result.exitCode == 0) {
                        // Done, and what could not be tidied away is named.
                        EXPECT_EQ(result.exitCode, 0) << result.err;
                        for (const auto& [path, bytes] : scenario.done)
                            EXPECT_EQ(after.count(path) ? after[path] : "(none)", bytes) << path;
                        for (const auto& [path, bytes] : after)
                            EXPECT_TRUE(scenario.done.count(path) != 0 || bytes == "/" || named(path))
                                << path << " is left and not named:\n"
                                << result.err;
                    } else if (result.exitCode == 2) {
                        EXPECT_EQ(after, before) << result.err;
                        EXPECT_EQ(result.out, scenario.args[0] == "batch" ? kReadAsAscii : "");
                    } else {
                        EXPECT_EQ(result.exitCode, 3);
                        EXPECT_NE(result.err.find("ticket: the rollback is incomplete"), std::string::npos)
                            << result.err;
                        // Each original where it was, or where the messages say it is.
                        for (const auto& [path, bytes] : before) {
                            if (bytes == "/" || (after.count(path) != 0 && after[path] == bytes))
                                continue;
                            bool kept = std::any_of(after.begin(), after.end(), [&](const auto& file) {
                                return file.second == bytes && named(file.first);
                            });
                            EXPECT_TRUE(kept) << path << " is lost:\n" << result.err;
                        }
                        for (const auto& [path, bytes] : after) {
                            bool unchanged = before.count(path) != 0 && before[path] == bytes;
                            EXPECT_TRUE(unchanged || bytes == "/" || named(path))
                                << path << " is left and not named:\n"
                                << result.err;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(TicketFiles, TheReportNeverTakesTheListTheLauncherOrACopy) {
    const std::string list = "product;user;password\nVALMO_8;ivan;S3cret\n";
    const Files files = {{"launcher.exe", kLauncher},
                         {"list.csv", list},
                         {"copies/old-report.csv", "earlier report"},
                         {"copies/VALMO_8$anna$S3cret-2$.exe", "anna's copy"}};
    struct ReportCase {
        std::vector<std::string> options;
        std::string err; // empty: made
    };
    const ReportCase cases[] = {
        {{"--report", "list.csv", "--force"}, "ticket: the report list.csv is the list; name another file\n"},
        {{"--report", "copies/../list.csv", "--force"},
         "ticket: the report copies/../list.csv is the list; name another file\n"},
        {{"--report", "launcher.exe", "--force"},
         "ticket: the report launcher.exe is the launcher; name another file\n"},
        {{"--report", "copies/VALMO_8$IVAN$S3cret$.exe", "--force"},
         "ticket: the report copies/VALMO_8$IVAN$***$.exe is the path of the copy of line 2; name another "
         "file\n"},
        {{"--report", "copies/old-report.csv"},
         "ticket: the report copies/old-report.csv already exists; add --force to replace it\n"},
        {{"--report", "copies"}, "ticket: the report copies is a folder\n"},
        {{"--report", "copies/VALMO_8$anna$S3cret-2$.exe"},
         "ticket: the report copies/VALMO_8$anna$***$.exe already exists; add --force to replace it\n"},
        {{"--report", "copies/old-report.csv", "--force"}, ""},
        {{"--report", "new-report.csv"}, ""},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.options[1]);
        fs::path folder = Folder(files);
        std::vector<std::string> args = {"batch", "list.csv", "--out", "copies", kAllow};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Files before = FolderFiles(folder);
        Result result = Run(folder, args);
        EXPECT_EQ(result.err, c.err.empty() ? "" : c.err + "ticket: no copy was made\n");
        Files after = FolderFiles(folder);
        if (!c.err.empty()) {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, kReadAsAscii + "line 2: copies/VALMO_8$ivan$***$.exe\n1 copy made\n");
        before[c.options[1]] = "\xEF\xBB\xBFproduct;user;password;file name\r\n"
                               "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe\r\n";
        before.erase("copies/.ticket.journal");
        before["copies/VALMO_8$ivan$S3cret$.exe"] = kLauncher;
        EXPECT_EQ(after, before);
    }
}

TEST_F(TicketFiles, ReportCellsThatASpreadsheetWouldCalculateAreWrittenAsText) {
    fs::path folder = Folder({{"launcher.exe", kLauncher},
                              {"list.csv", "product,user,password\nVALMO_8,=1+2,pw\nVALMO_8,+7 912,pw\n"
                                           "VALMO_8,-ivan,pw\nVALMO_8,@sum,pw\nVALMO_8,\"a=b, c\",pw\n"}});
    Result result = Run(folder, {"batch", "list.csv", "--out", "copies", "--report", "r.csv", kAllow});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(folder / "r.csv"), "\xEF\xBB\xBFproduct,user,password,file name\r\n"
                                          "VALMO_8,'=1+2,***,VALMO_8$=1+2$***$.exe\r\n"
                                          "VALMO_8,'+7 912,***,VALMO_8$+7 912$***$.exe\r\n"
                                          "VALMO_8,'-ivan,***,VALMO_8$-ivan$***$.exe\r\n"
                                          "VALMO_8,'@sum,***,VALMO_8$@sum$***$.exe\r\n"
                                          "VALMO_8,\"a=b, c\",***,\"VALMO_8$a=b, c$***$.exe\"\r\n");
}

// Windows takes names that differ only in letter case for one file: so does ticket on Linux.
TEST_F(TicketFiles, ANameInOtherLetterCaseInTheFolderIsTheSameFile) {
    const Files files = {{"launcher.exe", kLauncher}, {"VALMO_8$ИВАН$S3cret$.exe", "earlier copy"}};
    fs::path folder = Folder(files);
    Result refused = Run(folder, {"make", "VALMO_8", "иван", "S3cret", kAllow});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err,
              "ticket: VALMO_8$иван$***$.exe differs only in letter case from VALMO_8$ИВАН$***$.exe, "
              "which Windows takes for the same file; add --force to replace it\nticket: no copy was made\n");
    EXPECT_EQ(FolderFiles(folder), FolderFiles(Folder(files)));

    Result replaced = Run(folder, {"make", "VALMO_8", "иван", "S3cret", "--force", kAllow});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "VALMO_8$иван$***$.exe\n");
    EXPECT_EQ(FolderFiles(folder),
              (Files{{"launcher.exe", kLauncher}, {"VALMO_8$иван$S3cret$.exe", kLauncher}}));

    // Two such files already: which to replace is the administrator's choice.
    fs::path two = Folder({{"launcher.exe", kLauncher},
                           {"VALMO_8$Ivan$S3cret$.exe", "one"},
                           {"VALMO_8$IVAN$S3cret$.exe", "two"}});
    Result ambiguous = Run(two, {"make", "VALMO_8", "ivan", "S3cret", "--force", kAllow});
    EXPECT_EQ(ambiguous.exitCode, 2);
    EXPECT_EQ(ambiguous.err,
              "ticket: VALMO_8$ivan$***$.exe differs only in letter case from 2 files in its "
              "folder, which Windows would take for one: keep one of them\nticket: no copy was "
              "made\n");
}

// A folder whose names cannot be read is not an empty one: its copies in other letter case would go
// unseen. make and batch stop before any change when the listing fails, injected or denied.
void TicketFiles::ExpectUnlistableFolderStops(bool injected) {
    const Files files = {{"launcher.exe", kLauncher},
                         {"list.csv", "product;user;password\nVALMO_8;ivan;S3cret\n"},
                         {"copies/VALMO_8$IVAN$S3cret$.exe", "earlier copy"}};
    const std::vector<std::string> commands[] = {
        {"make", "VALMO_8", "ivan", "S3cret", "--out", "copies", "--force", kAllow},
        {"batch", "list.csv", "--out", "copies", "--force", "--report", "report.csv", kAllow}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        fs::path folder = Folder(files);
        Files before = FolderFiles(folder);
        std::vector<std::pair<std::string, std::string>> environment;
        if (injected)
            environment = {{"LD_PRELOAD", FAULT_INJECTION},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                           {"TICKET_FAULT", "list"},
                           {"TICKET_FAULT_AT", "1"},
                           {"TICKET_FAULT_ONWARD", "1"}};
        else
            fs::permissions(folder / "copies", fs::perms::owner_write | fs::perms::owner_exec);
        std::vector<std::string> command = args;
        const char* program = TICKET_PROGRAM;
        if (!injected && geteuid() == 0) {
            // Root lists any folder whatever its permissions: the run is nobody's, in nobody's folder.
            const passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
            ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
                ASSERT_EQ(chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            command.insert(command.begin(), {"--reuid=nobody", "--regid=" + std::to_string(nobody->pw_gid),
                                             "--clear-groups", TICKET_PROGRAM});
            program = "/usr/bin/setpriv";
        }
        Result result = Run(folder, command, environment, "", "", program);
        fs::permissions(folder / "copies", fs::perms::owner_all);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err,
                  "ticket: cannot list the folder copies, so its names cannot be compared with the "
                  "new ones: Permission denied\nticket: no copy was made\n");
        EXPECT_EQ(FolderFiles(folder), before);
    }
}

TEST_F(TicketFiles, AnOutputFolderWhoseListingFailsStopsTheRunBeforeAnyChange) {
    ExpectUnlistableFolderStops(true);
}

TEST_F(TicketFiles, AnOutputFolderWithoutReadPermissionStopsTheRunBeforeAnyChange) {
    ExpectUnlistableFolderStops(false);
}

TEST_F(TicketFiles, OutputThatCannotBeWrittenIsAFailure) {
    struct OutputCase {
        std::vector<std::string> args;
        bool toStdout; // else standard error goes to the full disk
        int exitCode;
    };
    const OutputCase cases[] = {
        {{"make", "VALMO_8", "ivan", "S3cret", kAllow}, true, 4},
        {{"check", "VALMO_8$ivan$S3cret$.exe"}, true, 2},
        {{"--help"}, true, 2},
        {{"make", "VALMO_8", "ivan", "S3cret", "--bogus"}, false, 2},
        {{"check", "VALMO_8$ivan$S3cret.exe"}, true, 1},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.toStdout ? " to a full disk" : " with its errors to a full disk"));
        fs::path folder = Folder({{"launcher.exe", kLauncher}});
        Result result = Run(folder, c.args, {}, c.toStdout ? "/dev/full" : "", c.toStdout ? "" : "/dev/full");
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.toStdout) {
            EXPECT_EQ(result.err, "ticket: cannot write to standard output: No space left on device\n");
        }
    }

    // A batch whose output goes to a pipe that was closed, as "| head -1" closes it: its copies stay,
    // its journal goes, and its exit code says the output was lost.
    fs::path folder =
        Folder({{"launcher.exe", kLauncher}, {"list.csv", "product;user;password\nVALMO_8;ivan;pw\n"}});
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    Result closed = Run(folder, {"batch", "list.csv", "--out", "copies", kAllow}, {},
                        "/dev/fd/" + std::to_string(pipeEnds[1]));
    close(pipeEnds[1]);
    EXPECT_EQ(closed.exitCode, 4);
    EXPECT_EQ(closed.err, "ticket: cannot write to standard output: Broken pipe\n");
    EXPECT_EQ(FolderFiles(folder / "copies"), (Files{{"VALMO_8$ivan$pw$.exe", kLauncher}}));
}

// Killed at each file operation in turn, the scenario's batch leaves a journal from which the next
// run puts the folder back as it was before; or, killed after its commit, the next run finishes it.
// Only folders made before the journal was written can stay, empty, for the next batch to use.
TEST_F(TicketFiles, AKilledBatchIsUndoneByTheNextRun) {
    for (const Scenario& scenario : Scenarios()) {
        // The folder it writes into: batch's --out, renew's DIR.
        const std::string out = scenario.args[0] == "renew" ? scenario.args[1] : scenario.args[3];
        bool killed = true;
        for (int at = 1; killed; ++at) {
            ASSERT_LT(at, 60) << "more calls than this batch can make";
            SCOPED_TRACE(std::string(scenario.what) + ": killed at operation " + std::to_string(at));
            fs::path folder = Folder(scenario.files);
            Files before = FolderFiles(folder);
            fs::path log = root_ / "faults";
            fs::remove(log);
            Result result = Run(folder, scenario.args, Faults("kill", at, false, log));
            killed = fs::exists(log);
            EXPECT_EQ(result.exitCode, killed ? -1 : 0) << result.err;
            EXPECT_EQ(result.err.find("S3cret"), std::string::npos) << result.err;
            // From inside the folder: the journal does not depend on what a run calls it.
            if (fs::is_directory(folder / out)) {
                Result recovered = Run(folder / out, {"recover", "."});
                EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
                EXPECT_EQ((recovered.out + recovered.err).find("S3cret"), std::string::npos) << recovered.err;
            }
            Files after = FolderFiles(folder);
            if (after == scenario.done)
                continue;
            for (auto file = after.begin(); file != after.end();)
                file = before.count(file->first) == 0 && file->second == "/" ? after.erase(file) : ++file;
            EXPECT_EQ(after, before);
        }
    }
}

// A copy for the same product and user (as Windows compares names) under another password is
// re-issued only under --force, and then the old one goes in the same transaction.
TEST_F(TicketFiles, ReissuingAfterAPasswordChangeLeavesOneCopyPerUserAndProduct) {
    const Files files = {{"launcher.exe", kLauncher},
                         {"list.csv", "product;user;password\nVALMO_8;anna;S3cret-new\nVALMO_8;petr;pw\n"},
                         {"copies/VALMO_8$Anna$S3cret-old$.exe", "anna's old copy"},
                         {"copies/VALMO_PK$anna$S3cret-pk$.exe", "anna's copy of another product"},
                         {"copies/VALMO_8$ivan$S3cret-old$.exe", "ivan's old copy"}};
    fs::path folder = Folder(files);
    Files before = FolderFiles(folder);
    const std::vector<std::string> batch = {"batch",    "list.csv", "--out", "copies",
                                            "--report", "r.csv",    kAllow};
    Result refused = Run(folder, batch);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(
        refused.err,
        "ticket: list.csv line 2: copies/VALMO_8$anna$***$.exe re-issues the copy made under an earlier "
        "password (copies/VALMO_8$Anna$***$.exe); add --force to replace it\nticket: no copy was made\n");
    EXPECT_EQ(FolderFiles(folder), before);

    std::vector<std::string> forced = batch;
    forced.push_back("--force");
    Result reissued = Run(folder, forced);
    EXPECT_EQ(reissued.exitCode, 0) << reissued.err;
    EXPECT_EQ(reissued.out,
              kReadAsAscii + "line 2: copies/VALMO_8$anna$***$.exe (re-issued: the copy under the earlier "
                             "password is removed)\nline 3: copies/VALMO_8$petr$***$.exe\n2 copies made\n");
    before.erase("copies/VALMO_8$Anna$S3cret-old$.exe");
    before["copies/VALMO_8$anna$S3cret-new$.exe"] = kLauncher;
    before["copies/VALMO_8$petr$pw$.exe"] = kLauncher;
    before["r.csv"] = "\xEF\xBB\xBFproduct;user;password;file name;replaces\r\n"
                      "VALMO_8;anna;***;VALMO_8$anna$***$.exe;the copy under an earlier password\r\n"
                      "VALMO_8;petr;***;VALMO_8$petr$***$.exe;\r\n";
    EXPECT_EQ(FolderFiles(folder), before);

    // make too.
    Result one = Run(folder, {"make", "VALMO_8", "IVAN", "S3cret-new", "--out", "copies", kAllow});
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_EQ(one.err,
              "ticket: copies/VALMO_8$IVAN$***$.exe re-issues the copy made under an earlier password "
              "(copies/VALMO_8$ivan$***$.exe); add --force to replace it\nticket: no copy was made\n");
    one = Run(folder, {"make", "VALMO_8", "IVAN", "S3cret-new", "--out", "copies", "--force", kAllow});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out,
              "copies/VALMO_8$IVAN$***$.exe (re-issued: the copy under the earlier password is removed)\n");
    before.erase("copies/VALMO_8$ivan$S3cret-old$.exe");
    before["copies/VALMO_8$IVAN$S3cret-new$.exe"] = kLauncher;
    EXPECT_EQ(FolderFiles(folder), before);
    // Masked, the earlier name reads as the new one: it is not named twice.
    one = Run(folder, {"make", "VALMO_8", "IVAN", "S3cret-newer", "--out", "copies", kAllow});
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_EQ(one.err,
              "ticket: copies/VALMO_8$IVAN$***$.exe re-issues the copy made under an earlier password; "
              "add --force to replace it\nticket: no copy was made\n");
    EXPECT_EQ(FolderFiles(folder), before);

    // Two copies for one user already, or two rows for one user: which is current is for the
    // administrator to say.
    fs::path two =
        Folder({{"launcher.exe", kLauncher},
                {"list.csv", "product;user;password\nVALMO_8;anna;S3cret-3\nVALMO_8;ANNA;S3cret-4\n"},
                {"VALMO_8$anna$S3cret-1$.exe", "one"},
                {"VALMO_8$anna$S3cret-2$.exe", "two"}});
    before = FolderFiles(two);
    Result ambiguous = Run(two, {"make", "VALMO_8", "anna", "S3cret-2", "--force", kAllow});
    EXPECT_EQ(ambiguous.exitCode, 2);
    EXPECT_EQ(ambiguous.err,
              "ticket: VALMO_8$anna$***$.exe: its folder holds 2 copies for the same product and "
              "user under different passwords: keep one of them\nticket: no copy was made\n");
    Result twoRows = Run(two, {"batch", "list.csv", "--out", "new", kAllow});
    EXPECT_EQ(twoRows.exitCode, 2);
    EXPECT_EQ(twoRows.err,
              "ticket: list.csv line 3: is for the same product and user as line 2, under another "
              "password: a folder holds one copy for each\nticket: no copy was made\n");
    EXPECT_EQ(FolderFiles(two), before);
}

// Recovery removes only files whose bytes are the launcher's or a beginning of them: one that
// someone changed since stays and is named, and the journal with it, until it is dealt with.
TEST_F(TicketFiles, RecoveryLeavesAndNamesANewFileThatIsNotTheLaunchers) {
    const Scenario scenario = Scenarios().front();
    fs::path folder = Folder(scenario.files);
    Files before = FolderFiles(folder);
    // Killed as it sets petr's copy aside: ivan's and anna's are made by then.
    Result killed = Run(folder, scenario.args, Faults("kill", 15));
    EXPECT_EQ(killed.exitCode, -1);
    const fs::path ivan = folder / "copies" / "VALMO_8$ivan$S3cret-1$.exe";
    ASSERT_EQ(ReadFile(ivan), kLauncher);
    std::ofstream(ivan, std::ios::binary) << "changed by hand";

    Result refused = Run(folder, {"recover", "copies"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(
        refused.err.find("ticket: left copies/VALMO_8$ivan$***$.exe, which is not a copy of the launcher "
                         "this batch made, where it is\n"),
        std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("ticket: the recovery is incomplete"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("S3cret"), std::string::npos) << refused.err;
    Files after = FolderFiles(folder);
    EXPECT_EQ(after["copies/VALMO_8$ivan$S3cret-1$.exe"], "changed by hand");
    EXPECT_EQ(after["copies/VALMO_8$anna$S3cret-2$.exe"], "anna's earlier copy");
    EXPECT_EQ(after["copies/VALMO_8$ivan$S3cret-0$.exe"], "ivan's copy under his earlier password");

    // A batch refuses to go on meanwhile; once the file is dealt with, the recovery ends.
    Result batch = Run(folder, scenario.args);
    EXPECT_EQ(batch.exitCode, 3);
    EXPECT_NE(batch.err.find("could not be undone: put back or remove by hand what is named above"),
              std::string::npos)
        << batch.err;
    fs::remove(ivan);
    Result recovered = Run(folder, {"recover", "copies"});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_EQ(FolderFiles(folder), before);
}

// Ctrl+C, SIGTERM or SIGHUP halfway through a batch undo it, and more of them during the undo do
// not cut it short: the batch is stopped at every file operation from its seventh on (some copies
// are made by then) and sent the signal each time.
TEST_F(TicketFiles, AnInterruptedBatchUndoesWhatItDid) {
    const Scenario scenario = Scenarios().front();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::path folder = Folder(scenario.files);
        Files before = FolderFiles(folder);
        pid_t batch = StartProgram(TICKET_PROGRAM, folder, scenario.args, root_ / "out", root_ / "err",
                                   Faults("stop", 7, true));
        int status = 0;
        for (int stops = 0; stops < 100; ++stops) {
            ASSERT_EQ(waitpid(batch, &status, WUNTRACED), batch);
            if (!WIFSTOPPED(status))
                break;
            kill(batch, signal);
            kill(batch, SIGCONT);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(ReadFile(root_ / "err"), "ticket: interrupted\nticket: no copy was made\n");
        EXPECT_EQ(FolderFiles(folder), before);
    }
}

// A batch held stopped at its first file operation holds the lock on its folder.
TEST_F(TicketFiles, ASecondRunIntoALockedFolderSaysWhoHoldsItAndChangesNothing) {
    const Files files = {{"launcher.exe", kLauncher},
                         {"list.csv", "product;user;password\nVALMO_8;ivan;S3cret\n"},
                         {"copies/VALMO_8$anna$S3cret$.exe", "anna's copy"}};
    fs::path folder = Folder(files);
    pid_t first = StartProgram(TICKET_PROGRAM, folder, {"batch", "list.csv", "--out", "copies", kAllow},
                               root_ / "first-out", root_ / "first-err", Faults("stop", 1));
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status));
    Files before = FolderFiles(folder);

    const std::string holder = " is in use by ticket process " + std::to_string(first) + " of user ";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"make", "VALMO_8", "anna", "S3cret", "--out", "copies", "--force", kAllow},
          std::vector<std::string>{"make", "VALMO_8", "petr", "S3cret", "--out", "copies", "--wait", "1",
                                   kAllow},
          std::vector<std::string>{"batch", "list.csv", "--out", "elsewhere", "--report", "copies/r.csv",
                                   kAllow},
          std::vector<std::string>{"recover", "copies"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Result second = Run(folder, args);
        EXPECT_EQ(second.exitCode, 5);
        EXPECT_EQ(second.err.rfind("ticket: the folder copies", 0), 0u) << second.err;
        EXPECT_NE(second.err.find(holder), std::string::npos) << second.err;
        EXPECT_NE(second.err.find(" UTC: nothing was changed; run again once it has finished, or give --wait "
                                  "SECONDS\n"),
                  std::string::npos)
            << second.err;
        EXPECT_EQ(FolderFiles(folder), before);
    }

    // One that waits goes on once the first has finished.
    pid_t waiting =
        StartProgram(TICKET_PROGRAM, folder,
                     {"make", "VALMO_8", "petr", "S3cret", "--out", "copies", "--wait", "60", kAllow},
                     root_ / "waiting-out", root_ / "waiting-err");
    kill(first, SIGCONT);
    EXPECT_EQ(WaitProgram(first), 0) << ReadFile(root_ / "first-err");
    EXPECT_EQ(WaitProgram(waiting), 0) << ReadFile(root_ / "waiting-err");
    before.erase("copies/.ticket.journal");
    before["copies/VALMO_8$ivan$S3cret$.exe"] = kLauncher;
    before["copies/VALMO_8$petr$S3cret$.exe"] = kLauncher;
    EXPECT_EQ(FolderFiles(folder), before);
}

// Two batches started together into one folder, again and again: one makes its copies, the other
// changes nothing and says why, or runs after it; never are there two names that Windows takes
// for one, nor a user without a copy.
TEST_F(TicketFiles, TwoBatchesStartedTogetherNeverBothChangeTheFolder) {
    constexpr int kUsers = 200;
    std::string lower = "product;user;password\n";
    std::string upper = lower;
    Files existing = {{"launcher.exe", kLauncher}};
    for (int i = 0; i < kUsers; ++i) {
        std::string user = "user" + std::to_string(1000 + i);
        std::string shouted = "USER" + std::to_string(1000 + i);
        lower += "VALMO_8;" + user + ";pw\n";
        upper += "VALMO_8;" + shouted + ";pw\n";
        existing["copies/VALMO_8$" + user + "$pw$.exe"] = "an earlier copy";
    }
    struct Shape {
        const char* what;
        Files files;
        std::vector<std::string> options;
    };
    const Shape shapes[] = {
        {"replacing existing copies, one list in other letter case", existing, {"--force"}},
        {"into an empty folder, the lists in other letter case", {{"launcher.exe", kLauncher}}, {}},
    };
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(shape.what) + ", round " + std::to_string(round));
            Files files = shape.files;
            files["lower.csv"] = lower;
            files["upper.csv"] = upper;
            fs::path folder = Folder(files);
            pid_t runs[2];
            const char* lists[2] = {"lower.csv", "upper.csv"};
            for (int i = 0; i < 2; ++i) {
                std::vector<std::string> args = {"batch", lists[i], "--out", "copies", kAllow};
                args.insert(args.end(), shape.options.begin(), shape.options.end());
                runs[i] = StartProgram(TICKET_PROGRAM, folder, args, root_ / ("out" + std::to_string(i)),
                                       root_ / ("err" + std::to_string(i)));
            }
            const int codes[2] = {WaitProgram(runs[0]), WaitProgram(runs[1])};
            std::string errors = ReadFile(root_ / "err0") + ReadFile(root_ / "err1");
            EXPECT_TRUE(codes[0] == 0 || codes[1] == 0) << errors;
            for (int code : codes)
                EXPECT_TRUE(code == 0 || code == 2 || code == 5) << code << errors;
            std::map<std::string, int> perUser;
            for (const auto& [path, bytes] : FolderFiles(folder / "copies")) {
                std::string folded = path;
                for (char& c : folded)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_EQ(bytes, kLauncher) << path << " is not a new copy";
                ++perUser[folded];
            }
            EXPECT_EQ(perUser.size(), static_cast<std::size_t>(kUsers)) << errors;
            for (const auto& [name, count] : perUser)
                EXPECT_EQ(count, 1) << name << errors;
        }
    }
}

// A journal is acted on only when it is whole and its folder's own. Damaged or brought from another
// folder, it stops every run in the folder with exit code 3, changing nothing and naming what the
// killed batch set aside, with where each file came from, as far as the journal still tells.
TEST_F(TicketFiles, AJournalThatIsDamagedOrNotTheFoldersOwnIsNeverActedOn) {
    const Scenario scenario = Scenarios().front();
    const std::string killedWith = "copies/.ticket.journal";
    using Damage = std::string (*)(const std::string&);
    const std::pair<const char*, Damage> damages[] = {
        {"cut to half its length", [](const std::string& j) { return j.substr(0, j.size() / 2); }},
        {"its last line cut", [](const std::string& j) { return j.substr(0, j.rfind("end\t")); }},
        {"emptied", [](const std::string&) { return std::string(); }},
        {"its header changed", [](const std::string& j) { return "ticket journal 1" + j.substr(16); }},
        {"one path edited",
         [](const std::string& j) {
             std::string edited = j;
             edited.replace(edited.find("VALMO_8$anna$"), 13, "VALMO_8$olga$");
             return edited;
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        fs::path folder = Folder(scenario.files);
        ASSERT_EQ(Run(folder, scenario.args, Faults("kill", 15)).exitCode, -1);
        const std::string damaged = damage(ReadFile(folder / killedWith));
        std::ofstream(folder / killedWith, std::ios::binary | std::ios::trunc) << damaged;
        Files before = FolderFiles(folder);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"recover", "copies"}, scenario.args}) {
            Result refused = Run(folder, args);
            EXPECT_EQ(refused.exitCode, 3) << refused.err;
            EXPECT_NE(refused.err.find("ticket: the journal copies/.ticket.journal is damaged"),
                      std::string::npos)
                << refused.err;
            EXPECT_NE(refused.err.find("/old-1"), std::string::npos) << refused.err;
            EXPECT_EQ(refused.err.find("S3cret"), std::string::npos) << refused.err;
            EXPECT_EQ(FolderFiles(folder), before);
        }
    }

    // One path edited still tells where the other set-aside copy came from.
    fs::path edited = root_ / ("case" + std::to_string(cases_));
    Result named = Run(edited, {"recover", "copies"});
    EXPECT_NE(named.err.find("/old-1, set aside from copies/VALMO_8$ivan$***$.exe\n"), std::string::npos)
        << named.err;

    // Copied from a folder where a batch was killed into one of good copies under the same names.
    fs::path killed = Folder(scenario.files);
    ASSERT_EQ(Run(killed, scenario.args, Faults("kill", 15)).exitCode, -1);
    fs::path good = Folder({{"copies/VALMO_8$ivan$S3cret-1$.exe", kLauncher},
                            {"copies/VALMO_8$anna$S3cret-2$.exe", kLauncher},
                            {"copies/VALMO_8$petr$S3cret-3$.exe", kLauncher}});
    fs::copy_file(killed / killedWith, good / killedWith);
    Files before = FolderFiles(good);
    Result foreign = Run(good, {"recover", "copies"});
    EXPECT_EQ(foreign.exitCode, 3);
    EXPECT_NE(foreign.err.find("is not this folder's: its temporary folder"), std::string::npos)
        << foreign.err;
    EXPECT_EQ(FolderFiles(good), before);
}

// recover counts what it did, and names each file only up to ten, or when asked.
TEST_F(TicketFiles, RecoverCountsWhatItDidAndNamesEachFileWhenAsked) {
    std::string list = "product;user;password\n";
    Files files = {{"launcher.exe", kLauncher}};
    for (int i = 10; i < 30; ++i) {
        list += "VALMO_8;user" + std::to_string(i) + ";pw\n";
        if (i % 2 == 0)
            files["copies/VALMO_8$user" + std::to_string(i) + "$pw$.exe"] = "earlier copy";
    }
    files["list.csv"] = list;
    for (bool verbose : {false, true}) {
        fs::path folder = Folder(files);
        Files before = FolderFiles(folder);
        // Killed as it writes the last of its copies.
        ASSERT_EQ(Run(folder, {"batch", "list.csv", "--out", "copies", "--force", kAllow}, Faults("kill", 36))
                      .exitCode,
                  -1);
        std::vector<std::string> args = {"recover", "copies"};
        if (verbose)
            args.push_back("--verbose");
        Result recovered = Run(folder, args);
        EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
        std::size_t named = 0;
        for (std::size_t at = 0; (at = recovered.err.find("\nticket:   ", at + 1)) != std::string::npos;)
            ++named;
        EXPECT_EQ(named, verbose ? 30u : 11u) << recovered.err;
        EXPECT_EQ(recovered.err.find("ticket:   and 20 more (ticket recover DIR --verbose names each)\n") !=
                      std::string::npos,
                  !verbose)
            << recovered.err;
        EXPECT_NE(
            recovered.err.find("ticket: copies is as it was before that batch: 20 new copies removed, 10 "
                               "copies put back\n"),
            std::string::npos)
            << recovered.err;
        EXPECT_EQ(FolderFiles(folder), before);
    }
}

// A run that made the output folder and was refused removes it, its lock file first. A run that
// had opened that lock file and takes it afterwards finds it gone, and takes the folder's new one:
// here a third run holds that, so it finds the folder busy, and never writes beside the third.
TEST_F(TicketFiles, ALockFileRemovedWhileAnotherRunWaitsForItIsNeverHeldByTwo) {
    fs::path folder =
        Folder({{"launcher.exe", kLauncher}, {"list.csv", "product;user;password\nVALMO_8;anna;pw\n"}});
    auto stopped = [](pid_t run) {
        int status = 0;
        return waitpid(run, &status, WUNTRACED) == run && WIFSTOPPED(status);
    };
    // The first makes the folder, locks it and stops at its first look inside.
    pid_t first = StartProgram(TICKET_PROGRAM, folder,
                               {"batch", "list.csv", "--out", "new", "--report", "list.csv", kAllow},
                               root_ / "first-out", root_ / "first-err", Faults("stop", 2));
    ASSERT_TRUE(stopped(first));
    // The second opens the lock file and stops before it tries the lock.
    auto atLock = Faults("stop", 1000);
    atLock.emplace_back("TICKET_STOP_AT_LOCK", "1");
    pid_t second =
        StartProgram(TICKET_PROGRAM, folder, {"make", "VALMO_8", "ivan", "pw", "--out", "new", kAllow},
                     root_ / "second-out", root_ / "second-err", atLock);
    ASSERT_TRUE(stopped(second));
    // The first is refused: the report is the list. It removes the folder it made.
    kill(first, SIGCONT);
    EXPECT_EQ(WaitProgram(first), 2) << ReadFile(root_ / "first-err");
    EXPECT_FALSE(fs::exists(folder / "new"));
    // The third makes the folder anew, locks it and stops.
    pid_t third =
        StartProgram(TICKET_PROGRAM, folder, {"make", "VALMO_8", "petr", "pw", "--out", "new", kAllow},
                     root_ / "third-out", root_ / "third-err", Faults("stop", 2));
    ASSERT_TRUE(stopped(third));
    kill(second, SIGCONT);
    EXPECT_EQ(WaitProgram(second), 5) << ReadFile(root_ / "second-err");
    EXPECT_NE(
        ReadFile(root_ / "second-err").find("is in use by ticket process " + std::to_string(third) + " "),
        std::string::npos)
        << ReadFile(root_ / "second-err");
    kill(third, SIGCONT);
    EXPECT_EQ(WaitProgram(third), 0) << ReadFile(root_ / "third-err");
    EXPECT_EQ(FolderFiles(folder / "new"), (Files{{"VALMO_8$petr$pw$.exe", kLauncher}}));
}

// A Ctrl+C from the program's first moment, here as it opens its list, changes nothing.
TEST_F(TicketFiles, ACtrlCWhileTheListIsReadChangesNothing) {
    fs::path folder =
        Folder({{"launcher.exe", kLauncher}, {"list.csv", "product;user;password\nVALMO_8;anna;pw\n"}});
    Files before = FolderFiles(folder);
    Result result = Run(folder, {"batch", "list.csv", "--out", "copies", kAllow},
                        {{"LD_PRELOAD", FAULT_INJECTION},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                         {"TICKET_INTERRUPT_AT_OPEN", "list.csv"}});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "ticket: interrupted\nticket: no copy was made\n");
    EXPECT_EQ(FolderFiles(folder), before);
}

// The names of copies hold passwords: the folders ticket makes are closed to other users whatever
// the umask, its lock file is no one else's to hold, and a folder others can list is warned of once.
TEST_F(TicketFiles, FoldersOfCopiesAreClosedToOtherUsers) {
    umask(022);
    fs::path folder =
        Folder({{"launcher.exe", kLauncher}, {"list.csv", "product;user;password\nVALMO_8;anna;pw\n"}});
    Result made = Run(folder, {"batch", "list.csv", "--out", "new/copies", "--report", "new/r.csv", kAllow});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    auto mode = [](const fs::path& path) {
        struct stat info = {};
        stat(path.c_str(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(folder / "new"), 0750u);
    EXPECT_EQ(mode(folder / "new/copies"), 0750u);
    EXPECT_EQ(mode(folder / "new/copies/.ticket.lock"), 0644u);
    EXPECT_EQ(mode(folder / "new/r.csv"), 0644u);

    fs::create_directory(folder / "open");
    Result warned = Run(folder, {"make", "VALMO_8", "ivan", "pw", "--out", "open", kAllow});
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.err, "ticket: warning: other users of this machine can list open, and so read the "
                          "passwords in the names of the copies; to close it: chmod o-rwx open\n");
}

// status tells what a folder holds and exits 1 while something needs doing; renew replaces every
// copy of another build by the new one, under its own name, and a second renew has nothing to do.
TEST_F(TicketFiles, RenewBringsEveryCopyToTheNewBuildAndStatusTellsWhenItIsDone) {
    fs::path folder = Folder({{"launcher.exe", kLauncher},
                              {"copies/VALMO_8$ivan$S3cret-1$.exe", kOlderBuild},
                              {"copies/VALMO_8$IVAN$S3cret-9$.exe", kOlderBuild},
                              {"copies/VALMO_ORN$anna$S3cret-2$.exe", kLauncher},
                              {"copies/notes.txt", "notes"},
                              {"copies/older/VALMO_8$olga$S3cret-3$.exe", kOlderBuild}});
    const std::vector<std::string> status = {"status", "copies", "--exe", "launcher.exe"};
    Result before = Run(folder, status);
    EXPECT_EQ(before.exitCode, 1) << before.err;
    for (const char* line :
         {"copies: 3 copies\n  VALMO_8: 2\n  VALMO_ORN: 1\n", "    copies/notes.txt\n",
          "  builds (renew those not given with ticket renew DIR --exe):\n", ": 2 copies; not signed\n",
          ": 1 copy, the one given with --exe; not signed\n",
          "  copies for one product and user under different passwords (a re-issue left behind): keep one:\n"
          "    copies/VALMO_8$ivan$***$.exe, copies/VALMO_8$IVAN$***$.exe\n",
          "  folders, not looked into:\n    copies/older\n", "2 things need doing\n"})
        EXPECT_NE(before.out.find(line), std::string::npos) << line << "\nin:\n" << before.out;
    std::vector<std::string> reported = status;
    reported.insert(reported.end(), {"--report", "status.csv"});
    EXPECT_EQ(Run(folder, reported).exitCode, 1);
    const std::string report = ReadFile(folder / "status.csv");
    EXPECT_EQ(report.substr(0, report.find("\r\n") + 2),
              "\xEF\xBB\xBFproduct;user;password;file name;build;state\r\n");
    EXPECT_NE(report.find("\r\nVALMO_8;ivan;***;VALMO_8$ivan$***$.exe;"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nVALMO_ORN;anna;***;VALMO_ORN$anna$***$.exe;"), std::string::npos) << report;
    auto count = [&](const std::string& state) {
        std::size_t found = 0;
        for (std::size_t at = 0; (at = report.find(";" + state + "\r\n", at)) != std::string::npos; ++at)
            ++found;
        return found;
    };
    EXPECT_EQ(count("another build"), 2u) << report;
    EXPECT_EQ(count("current"), 1u) << report;
    EXPECT_EQ(report.find("S3cret"), std::string::npos);
    fs::remove(folder / "status.csv");
    fs::remove(folder / "copies/VALMO_8$IVAN$S3cret-9$.exe");

    const std::vector<std::string> renew = {"renew", "copies", "--exe", "launcher.exe", kAllow};
    std::vector<std::string> dry = renew;
    dry.push_back("--dry-run");
    Files files = FolderFiles(folder);
    Result tried = Run(folder, dry);
    EXPECT_EQ(tried.exitCode, 0) << tried.err;
    EXPECT_EQ(tried.out,
              "would renew copies/VALMO_8$ivan$***$.exe\n1 copy would be renewed, 1 already current\n");
    EXPECT_EQ(FolderFiles(folder), files);

    // Not over an unfinished batch, which the trial would not show as it will be.
    std::ofstream(folder / "copies/.ticket.journal") << "a batch's journal";
    Result unfinished = Run(folder, dry);
    EXPECT_EQ(unfinished.exitCode, 2);
    EXPECT_EQ(unfinished.err,
              "ticket: copies holds an unfinished batch: run ticket recover DIR first\nticket: no "
              "copy was renewed\n");
    fs::remove(folder / "copies/.ticket.journal");

    Result renewed = Run(folder, renew);
    EXPECT_EQ(renewed.exitCode, 0) << renewed.err;
    EXPECT_EQ(renewed.out, "copies/VALMO_8$ivan$***$.exe\n1 copy renewed, 1 already current\n");
    EXPECT_EQ(renewed.err,
              "ticket: note: copies/older is a folder, which renew does not enter: renew it on its own\n");
    files["copies/VALMO_8$ivan$S3cret-1$.exe"] = kLauncher;
    EXPECT_EQ(FolderFiles(folder), files);
    EXPECT_EQ(Run(folder, renew).out, "0 copies renewed, 2 already current\n");
    Result after = Run(folder, status);
    EXPECT_EQ(after.exitCode, 0) << after.out;
    EXPECT_NE(after.out.find("\nnothing needs doing\n"), std::string::npos) << after.out;
    for (const Result& result : {before, tried, renewed, after})
        EXPECT_EQ((result.out + result.err).find("S3cret"), std::string::npos);
}

// renew never overwrites what is no copy of the launcher, nor a copy the new build would refuse,
// and takes only a launcher as the new build: each stops it, named, with nothing changed.
TEST_F(TicketFiles, RenewChangesNothingWhenAFileOrNameIsNotOneToRenew) {
    struct RefusedCase {
        const char* what;
        Files files;
        std::string exe;
        std::string err;
    };
    const RefusedCase cases[] = {
        {"a list renamed to a ticket name",
         {{"copies/VALMO_8$ivan$S3cret$.exe", "product;user;password\n"}},
         "launcher.exe",
         "ticket: copies/VALMO_8$ivan$***$.exe: not a copy of the launcher, so never replaced: it is not a "
         "Windows "
         "program\n"},
        {"ticket.exe under a ticket name",
         {{"copies/VALMO_8$ivan$S3cret$.exe", WindowsProgram("ticket", 3)}},
         "launcher.exe",
         "ticket: copies/VALMO_8$ivan$***$.exe: not a copy of the launcher, so never replaced: it is a "
         "console "
         "program, such as ticket.exe, not the launcher\n"},
        {"half a download",
         {{"copies/VALMO_8$ivan$S3cret$.exe", WindowsProgram("half", 2, 0x10000)}},
         "launcher.exe",
         "ticket: copies/VALMO_8$ivan$***$.exe: not a copy of the launcher, so never replaced: it is cut "
         "short, as "
         "a download that did not finish\n"},
        {"a product the new build does not have",
         {{"copies/VALMO_9$ivan$S3cret$.exe", kOlderBuild}},
         "launcher.exe",
         "ticket: copies/VALMO_9$ivan$***$.exe: the launcher would refuse it: unknown product code "
         "\"VALMO_9\"\n"},
        {"ticket.exe as the new build",
         {{"ticket.exe", WindowsProgram("ticket", 3)}},
         "ticket.exe",
         "ticket: the launcher ticket.exe: it is a console program, such as ticket.exe, not the launcher; "
         "give the "
         "launcher.exe of your build with --exe\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Files files = c.files;
        files["launcher.exe"] = kLauncher;
        files["copies/VALMO_8$anna$S3cret$.exe"] = kOlderBuild;
        fs::path folder = Folder(files);
        Files before = FolderFiles(folder);
        Result result = Run(folder, {"renew", "copies", "--exe", c.exe, kAllow});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.err + "ticket: no copy was renewed\n");
        EXPECT_EQ(FolderFiles(folder), before);
    }
}

} // namespace
