// What ticket promises on disk: nothing an administrator had is lost, whichever file operation
// fails; the report never takes the place of another file; names are compared as Windows compares
// them; output that cannot be written is a failure.

#include "server_hosts.h"
#include "tools/ticket/ticket_test_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

const std::string kLauncher = std::string("MZ\x90") + std::string(1, '\0') + "launcher " + LAUNCHER_HOST_A +
                              " " + LAUNCHER_HOST_B + " " + LAUNCHER_HOST_C + " " + LAUNCHER_HOST_D + " " +
                              LAUNCHER_HOST_E;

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
};

const std::string kAllow = "--allow-unconfigured";
// What batch says first of the lists here, which are plain ASCII.
const std::string kReadAsAscii =
    "list.csv: read as UTF-8, as it holds only ASCII characters, which Windows-1251 reads alike\n";

// A batch that replaces files under --force, its report included, and one that makes its folder,
// run once for every rename, delete, write and folder creation it does, with that one failing,
// and once more with every call of its kind failing from that one on.
TEST_F(TicketFiles, NoOriginalIsLostWhicheverFileOperationFails) {
    struct Scenario {
        const char* what;
        Files files;
        std::vector<std::string> args;
        Files done; // what a run that succeeds leaves, besides files it names
    };
    const std::string list = "product;user;password\nVALMO_8;ivan;S3cret-1\nVALMO_8;anna;S3cret-2\n"
                             "VALMO_8;petr;S3cret-3\n";
    const std::string report = "\xEF\xBB\xBFproduct;user;password;file name\r\n"
                               "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe\r\n"
                               "VALMO_8;anna;***;VALMO_8$anna$***$.exe\r\n"
                               "VALMO_8;petr;***;VALMO_8$petr$***$.exe\r\n";
    const Scenario scenarios[] = {
        {"replacing two copies, one in other letter case, and the report",
         {{"launcher.exe", kLauncher},
          {"list.csv", list},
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
          {"reports/report.csv", report}}},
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
    for (const Scenario& scenario : scenarios) {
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
                    Result result = Run(folder, scenario.args,
                                        {{"LD_PRELOAD", FAULT_INJECTION},
                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                         {"TICKET_FAULT", kind},
                                         {"TICKET_FAULT_AT", std::to_string(at)},
                                         {"TICKET_FAULT_ONWARD", onward ? "1" : "0"},
                                         {"TICKET_FAULT_LOG", log.string()}});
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
                        EXPECT_EQ(result.out, kReadAsAscii);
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
        EXPECT_EQ(result.err, c.err);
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
              "which Windows takes for the same file; add --force to replace it\n");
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
    EXPECT_EQ(ambiguous.err, "ticket: VALMO_8$ivan$***$.exe differs only in letter case from 2 files in its "
                             "folder, which Windows would take for one: keep one of them\n");
}

TEST_F(TicketFiles, OutputThatCannotBeWrittenIsAFailure) {
    struct OutputCase {
        std::vector<std::string> args;
        bool toStdout; // else standard error goes to the full disk
        int exitCode;
    };
    const OutputCase cases[] = {
        {{"make", "VALMO_8", "ivan", "S3cret", kAllow}, true, 2},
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
}

} // namespace
