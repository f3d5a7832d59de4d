// Runs the built ticket program in a fresh folder per case, with a small fake launcher.exe.

#include "tests/cp1251.h"
#include "tests/expected_catalogue.h"
#include "tests/ticket/ticket_test_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One run of the ticket program and what it must show: Expect passes args to Run unchanged,
// compares exitCode exactly, and searches both streams for hidden.
struct Case {
    std::vector<std::string> args;
    // Compared exactly with what WaitProgram returns, which is -1 when the program was killed
    // instead of exiting.
    int exitCode;
    // Each entry must match a whole line of stdout, newline included, so the last expected line
    // needs stdout to end in a newline.
    std::vector<std::string> out;      // lines stdout must hold
    // Each entry may match anywhere in stderr and in any order, so a prefix of a long message is
    // enough.
    std::vector<std::string> err = {}; // pieces stderr must hold; none: stderr stays empty
    // The refused-make test puts the case's own password here when it is longer than two bytes.
    std::string hidden = "S3cret";     // a password that no output may show
};

// Binary mode keeps NULs and CR bytes as given. The temporary stream closes at the end of the
// statement, so the file is complete before the next call reads or runs it.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives an empty string for a count of zero or less. Counts are in pieces, not bytes: Repeat("ж",
// 123) is 246 bytes of UTF-8.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The fake launcher's body holds 3000 filler bytes, then each host name followed by a NUL and
// three 0x90 bytes, in the order given. The whole body goes to WindowsProgram.
std::string Launcher(const std::vector<std::string>& hosts) {
    std::string body;
    // 7 and 256 share no factor, so each run of 256 steps yields every byte value. The 3000 steps
    // therefore hold NUL and every other byte several times; for example i = 37 gives 259 % 256 =
    // 3.
    for (int i = 0; i < 3000; ++i)
        body += static_cast<char>(i * 7 % 256);
    // The NUL ends each host name where a C-string reader stops, and the 0x90 bytes keep the next
    // name from starting right after it.
    for (const std::string& host : hosts)
        body += host + std::string(1, '\0') + Repeat("\x90", 3);
    return WindowsProgram(body);
}

// Brackets keep empty and space-holding arguments visible in a failure trace: {"make", ""} reads
// as "ticket [make] []".
std::string Joined(const std::vector<std::string>& args) {
    std::string text = "ticket";
    for (const std::string& arg : args)
        text += " [" + arg + "]";
    return text;
}

// Adds the fake launcher and a per-case folder to TicketTest. Each Expect call runs in its own
// folder below root_, which TearDown removes, so cases within one test never see each other's
// files.
class TicketTool : public TicketTest {
  protected:
    // Each test's fixture builds launcher_ once, and FreshFolder writes the same bytes into every
    // case folder.
    void SetUp() override {
        // Runs first for the temporary root folder and the 027 umask that every later run and
        // permission check depends on.
        TicketTest::SetUp();
        // Every byte value, NULs and all, so that a text-mode or short copy shows; and the host
        // names of the tests' build, between other bytes as in a real launcher.
        launcher_ =
            Launcher({LAUNCHER_HOST_A, LAUNCHER_HOST_B, LAUNCHER_HOST_C, LAUNCHER_HOST_D, LAUNCHER_HOST_E});
    }

    // A fresh working folder holding only launcher.exe.
    fs::path FreshFolder() {
        // The counter only grows within one fixture object, so the names case1, case2, … never
        // repeat. create_directory then always makes a new folder, and it throws if that fails.
        fs::path folder = root_ / ("case" + std::to_string(++cases_));
        fs::create_directory(folder);
        // Every case starts with launcher.exe as its only file; Expect's file count of 1 or 2
        // depends on this.
        WriteFile(folder / "launcher.exe", launcher_);
        return folder;
    }

    // Runs one case; made is the copy it must leave (as printed, relative to the folder), or "".
    void Expect(const Case& c, const std::string& made = "") {
        // Every failure inside this call is reported with the arguments, as Joined writes them.
        SCOPED_TRACE(Joined(c.args));
        fs::path folder = FreshFolder();
        // Uses the default stdout and stderr files under root_ and TICKET_PROGRAM, so both streams
        // are read back into result.
        Result result = Run(folder, c.args);
        // Both streams are printed on a mismatch, since the exit code alone rarely says which
        // check failed.
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        // Checks the two streams joined, so the password must appear in neither. With hidden
        // empty, find would always return 0 and fail; the refused-make loop avoids this.
        EXPECT_EQ((result.out + result.err).find(c.hidden), std::string::npos) << result.out << result.err;
        // The "\n" put before stdout lets the first line match like the rest. The one after the
        // expected line keeps "…: accepted" from matching a longer line that only starts with it.
        for (const std::string& line : c.out)
            EXPECT_NE(("\n" + result.out).find("\n" + line + "\n"), std::string::npos)
                << "no line: " << line << "\nin:\n"
                << result.out;
        // Pieces are plain substrings, so a case can pin the start of a message and leave the
        // usage text after it unchecked.
        for (const std::string& piece : c.err)
            EXPECT_NE(result.err.find(piece), std::string::npos) << "missing: " << piece << "\nin:\n"
                                                                 << result.err;
        // An empty list is not "anything goes": stderr must then be empty, so any warning a case
        // expects has to be listed.
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "");
        }

        // Counts regular files at every depth, skipping the lock file; folders such as in/ or
        // copies/ add nothing.
        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            files += entry.is_regular_file() && !IsLockFile(entry.path()) ? 1 : 0;
        // 1 is launcher.exe alone; 2 is launcher.exe and the one copy. A refused run that left a
        // partial copy or a temporary file would make this 2 or more.
        EXPECT_EQ(files, made.empty() ? 1u : 2u) << "a refused make must leave nothing behind";
        // made holds the real password, and Shown masks it. stdout must then be exactly the masked
        // name and one newline, and the copy must be byte-equal to the launcher.
        if (!made.empty()) {
            EXPECT_EQ(result.out, Shown(made) + "\n");
            EXPECT_EQ(ReadFile(folder / made), launcher_) << "the copy differs from the launcher";
        }
    }

    // Written only in SetUp. Tests that put another launcher.exe into a folder do not change it,
    // so it still names the default launcher's bytes.
    std::string launcher_;
};

// Matched as exact text where ticket lists the codes after a product it does not know, so the
// order and separators must stay as ticket prints them.
const std::string kCodes = "the product codes are VALMO_8, VALMO_8_Online, VALMO_8_CP_Online, VALMO_ORN, "
                           "VALMO_ORN_Online, VALMO_PK, VALMO_PK_Free, VALMO_PK_Online, VALMO_PK_CP_Online, "
                           "VALMO_TEF_UA, VALMO_TEF_RK, VALMO_TEF_RU";

// Appended to make and batch runs so the tests' unconfigured launcher is accepted. Without it,
// make exits 2 with the "built without server host names" message.
const std::string kAllow = "--allow-unconfigured";

TEST_F(TicketTool, MakeCopiesTheLauncherUnderTheTicketName) {
    // made is the real file name, password included. warnings are stderr pieces, and an empty list
    // means stderr stays empty.
    struct MakeCase {
        std::vector<std::string> args;
        std::string made;
        std::vector<std::string> warnings;
    };
    // "VALMO_8$" + user + "$pw$.exe" is 16 characters besides the user name.
    const MakeCase cases[] = {
        {{"VALMO_8", "ivan.petrov", "S3cret"}, "VALMO_8$ivan.petrov$S3cret$.exe", {}},
        {{"VALMO_ORN", "иван петров", "пароль 1"}, "VALMO_ORN$иван петров$пароль 1$.exe", {}},
        {{"VALMO_8", "-ivan", "-x"}, "VALMO_8$-ivan$-x$.exe", {}},
        // The fields are positional: what looks like an option in their place is a field.
        {{"VALMO_8", "ivan", "-h"}, "VALMO_8$ivan$-h$.exe", {}},
        {{"VALMO_8", "--help", "--force"}, "VALMO_8$--help$--force$.exe", {}},
        {{"VALMO_8", "ivan", "--allow-unconfigured"}, "VALMO_8$ivan$--allow-unconfigured$.exe", {}},
        {{"--", "VALMO_8", "ivan", "--force"}, "VALMO_8$ivan$--force$.exe", {}},
        {{"VALMO_8", Repeat("a", 144), "pw"}, "VALMO_8$" + Repeat("a", 144) + "$pw$.exe", {}},
        // 220 bytes but 116 characters: no warning.
        {{"VALMO_8", Repeat("ж", 100), "pw"}, "VALMO_8$" + Repeat("ж", 100) + "$pw$.exe", {}},
        {{"VALMO_8", Repeat("a", 145), "pw"},
         "VALMO_8$" + Repeat("a", 145) + "$pw$.exe",
         {"ticket: warning: the name is 1 character over 160: a deep download folder can cut"}},
        {{"VALMO_8", Repeat("a", 239), "pw"},
         "VALMO_8$" + Repeat("a", 239) + "$pw$.exe",
         {"ticket: warning: the name is 95 characters over 160"}},
        // Letters beyond Windows-1251 reach cmdkey intact through the launcher's wide functions.
        {{"VALMO_PK", "Қанат Әлиев", "Secretł✓"}, "VALMO_PK$Қанат Әлиев$Secretł✓$.exe", {}},
        {{"VALMO_PK", "łukasz", "ңөүұһғ"}, "VALMO_PK$łukasz$ңөүұһғ$.exe", {}},
    };
    // With 16 characters besides the user name: 144 a's make 160, no warning; 145 make 161, "1
    // character over 160"; 239 make 255, 95 over. Counting is in characters: 100 ж's are 200 bytes
    // but 100 characters, 116 in all.
    for (const MakeCase& c : cases) {
        // The fields come right after the verb, in order, so a field that looks like an option,
        // such as "--force" or "-h", still lands in its place.
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Goes after the three fields, so even the case whose password is "--allow-unconfigured"
        // gets the real option after it.
        args.push_back(kAllow);
        // Exit 0, the masked name as a stdout line, and the warnings as the only stderr. Passing
        // made makes Expect also demand the exact stdout, the file count of 2 and a byte-equal
        // copy.
        Expect({args, 0, {Shown(c.made)}, c.warnings}, c.made);
    }
}

TEST_F(TicketTool, MakeRefusesWhatWouldNotWorkAndNeverShowsThePassword) {
    // fields always holds product, user and password in that order; the hidden password is taken
    // from fields[2].
    struct RefusedCase {
        std::vector<std::string> fields;
        std::vector<std::string> messages;
    };
    // One message for every forbidden password character, tab included, and it never quotes the
    // character, unlike the USER messages built below.
    const std::string forbiddenInPassword =
        "ticket: PASSWORD contains a control character or one of < > : \" / "
        "\\ | ? *, which Windows does not allow in file names\n";
    // Not const, so the loop below can append. "VALMO_8$" + 240 a's + "$pw$.exe" is 256
    // characters, 1 over 255. For the emoji case, "VALMO_8$ivan$" + 130 emoji + "$.exe" is 148
    // characters but 13 + 260 + 5 = 278 UTF-16 units, 23 over.
    std::vector<RefusedCase> cases = {
        {{"VALMO_9", "ivan", "pw"},
         {"ticket: PRODUCT \"VALMO_9\" is not a product code\n", "ticket: " + kCodes + "\n"}},
        {{"valmo_pk_online", "ivan", "pw"},
         {"ticket: PRODUCT \"valmo_pk_online\" is not a product code: letter case matters, the code is "
          "VALMO_PK_Online\n",
          kCodes}},
        {{"", "ivan", "pw"}, {"ticket: PRODUCT is empty\n"}},
        {{"VALMO_8", "", "pw"}, {"ticket: USER is empty\n"}},
        {{"VALMO_8", "ivan", ""}, {"ticket: PASSWORD is empty\n"}},
        {{"VALMO_8", "iv$an", "pw"},
         {"ticket: USER contains \"$\", which separates the fields of the ticket\n"}},
        {{"VALMO_8", "ivan", "Se$cret"}, {"ticket: PASSWORD contains \"$\", which separates the fields"}},
        {{"VALMO_8", "ivan", "Se\tcr\tet"}, {forbiddenInPassword}},
        {{"VALMO_8", "ivan", "Sec<ret>"}, {forbiddenInPassword}},
        {{"VALMO_8", "ivan\xFF", "pw"}, {"ticket: USER is not UTF-8 text\n"}},
        {{"VALMO_8", "", "Se$cret"}, {"ticket: USER is empty\n", "ticket: PASSWORD contains \"$\""}},
        // Only by how much: the length would tell the password's.
        {{"VALMO_8", Repeat("a", 240), "pw"},
         {"ticket: the name is 1 character over the 255 that Windows allows: shorten the user name or the "
          "password\n"}},
        // 148 characters but 278 UTF-16 code units, as Windows counts them.
        {{"VALMO_8", "ivan", Repeat("😀", 130)}, {"ticket: the name is 23 characters over the 255"}},
    };
    // The string holds nine characters, and each gets its own case inside the user name. The
    // expected message quotes that character back, as only USER messages do.
    for (char forbidden : std::string("<>:\"/\\|?*"))
        cases.push_back({{"VALMO_8", std::string("iv") + forbidden + "an", "pw"},
                         {"ticket: USER contains \"" + std::string(1, forbidden) +
                          "\", which Windows does not allow in file names\n"}});
    // Each case needs exit 2, no stdout lines and only launcher.exe left, since Expect gets no
    // made name.
    for (const RefusedCase& c : cases) {
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        args.push_back(kAllow);
        // Passwords of one or two bytes, and the empty one, fall back to "S3cret". An empty hidden
        // would match any output, and "pw" is too short to stand for a password in the search.
        Expect({args, 2, {}, c.messages, c.fields[2].size() > 2 ? c.fields[2] : "S3cret"});
    }
}

// Failures to read the launcher or create the copy, the path options, and what existing files do
// with and without --force, all in one folder for the runs after the refused cases.
TEST_F(TicketTool, MakeReportsFilesItCannotReadWriteOrReplace) {
    const std::string name = "VALMO_8$ivan$pw$.exe";
    // Under 255 characters for Windows, but 262 bytes: over what Linux file systems allow.
    const std::string longName = "VALMO_8$" + Repeat("ж", 123) + "$***$.exe";
    // Each refused case runs in its own fresh folder through Expect, so only launcher.exe may
    // remain afterwards.
    const Case refused[] = {
        {{"make", "VALMO_8", "ivan", "pw", "--exe", "none.exe", kAllow},
         2,
         {},
         {"ticket: cannot read the launcher none.exe: No such file or directory\n"}},
        {{"make", "VALMO_8", Repeat("ж", 123), "pw", kAllow},
         2,
         {},
         {"ticket: cannot create " + longName + ": File name too long\n"}},
        {{"make", "VALMO_8", "ivan", "pw", "--exe", ".", kAllow},
         2,
         {},
         {"ticket: the launcher . is not a file\n"}},
    };
    for (const Case& c : refused)
        Expect(c);

    // Another launcher, and an output folder that does not exist yet.
    fs::path folder = FreshFolder();
    // Only in/ exists. The output folder in/new/out/ below it does not, so make has to create both
    // levels.
    fs::create_directories(folder / "in");
    // The trailing "other" sets this launcher apart from launcher.exe, so the copy's bytes show
    // which launcher --exe read.
    WriteFile(folder / "in" / "other.exe", launcher_ + "other");
    Result made = Run(
        folder, {"make", "VALMO_8", "ivan", "pw", "--exe", "in/other.exe", "--out", "in/new/out/", kAllow});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // The output folder is printed as given, trailing slash included, before the masked name.
    EXPECT_EQ(made.out, "in/new/out/" + Shown(name) + "\n");
    EXPECT_EQ(ReadFile(folder / "in" / "new" / "out" / name), launcher_ + "other");

    // An existing copy stays unless --force, and --force never truncates the launcher itself.
    WriteFile(folder / name, "old");
    // Without --force an existing copy is refused with two stderr lines, and its bytes stay "old".
    Result kept = Run(folder, {"make", "VALMO_8", "ivan", "pw", kAllow});
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_EQ(kept.err, "ticket: " + Shown(name) +
                            " already exists; add --force to replace it\nticket: no copy was made\n");
    EXPECT_EQ(ReadFile(folder / name), "old");

    // With --force the copy is overwritten with the bytes of launcher.exe, the default --exe.
    Result replaced = Run(folder, {"make", "VALMO_8", "ivan", "pw", "--force", kAllow});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.out, Shown(name) + "\n");
    EXPECT_EQ(ReadFile(folder / name), launcher_);

    // --exe names the very file the copy would replace. Even with --force ticket refuses, and the
    // file keeps the launcher bytes written by the run before.
    Result itself = Run(folder, {"make", "VALMO_8", "ivan", "pw", "--force", "--exe", name, kAllow});
    EXPECT_EQ(itself.exitCode, 2);
    EXPECT_EQ(itself.err, "ticket: " + Shown(name) + " is the launcher itself\nticket: no copy was made\n");
    EXPECT_EQ(ReadFile(folder / name), launcher_);

    // Nothing is left behind by a make that failed, not even the folder it made.
    Result failed = Run(folder, {"make", "VALMO_8", Repeat("ж", 123), "pw", "--out", "fresh/deeper", kAllow});
    // The 262-byte file name fails only when the file is created, after fresh/deeper would have
    // been made; both levels must be gone again.
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_FALSE(fs::exists(folder / "fresh"));
}

// Launchers told apart by the host names they carry, against a ticket of the tests' unconfigured
// build and one built for named servers.
TEST_F(TicketTool, MakeRefusesALauncherThatCannotReachItsServers) {
    // Host names of the named build, split from NAMED_HOSTS at whitespace.
    std::vector<std::string> named;
    std::istringstream hosts(NAMED_HOSTS);
    for (std::string host; hosts >> host;)
        named.push_back(host);
    // Expected as the start of stderr whenever an unconfigured launcher is refused, whichever
    // ticket build runs it.
    const std::string unconfigured =
        "ticket: the launcher launcher.exe: it was built without server host names (it still carries the "
        "reserved .invalid ones), so no copy of it can connect: build it with -DLAUNCHER_HOST_A=... to "
        "-DLAUNCHER_HOST_E=..., or add --allow-unconfigured for a copy to test with\n";
    // Only the start of the message: each case appends the first host the launcher lacks, then ",
    // " when more follow or the closing text when it is the only one.
    const std::string otherServers =
        "ticket: the launcher launcher.exe: it was not built for the servers this "
        "ticket was built for (it lacks ";
    // The named hosts without the third one; NAMED_HOSTS must hold at least three names for this
    // erase.
    std::vector<std::string> missingOne = named;
    missingOne.erase(missingOne.begin() + 2);
    struct LauncherCase {
        const char* program;
        std::string launcher;
        bool allow;
        int exitCode;
        std::string message;
    };
    // Traced by build: the unconfigured ticket accepts its own launcher only with
    // --allow-unconfigured, and refuses a named launcher even with it, as lacking LAUNCHER_HOST_A.
    // The named ticket accepts a named launcher either way, and refuses the unconfigured one with
    // the unconfigured message, or with --allow-unconfigured as lacking named[0]. A launcher
    // lacking only named[2] gets the full message ending in ")".
    const LauncherCase cases[] = {
        {TICKET_PROGRAM, launcher_, false, 2, unconfigured},
        {TICKET_PROGRAM, launcher_, true, 0, ""},
        {TICKET_PROGRAM, Launcher(named), true, 2, otherServers + LAUNCHER_HOST_A + ", "},
        {TICKET_NAMED_PROGRAM, Launcher(named), false, 0, ""},
        {TICKET_NAMED_PROGRAM, Launcher(named), true, 0, ""},
        {TICKET_NAMED_PROGRAM, launcher_, false, 2, unconfigured},
        {TICKET_NAMED_PROGRAM, launcher_, true, 2, otherServers + named[0] + ", "},
        {TICKET_NAMED_PROGRAM, Launcher(missingOne), false, 2,
         otherServers + named[2] +
             "), so its copies would not connect where this ticket says: use the ticket "
             "built beside it\n"},
    };
    // The copy each accepted case must leave; stdout is not compared here.
    const std::string name = "VALMO_8$ivan$S3cret$.exe";
    for (const LauncherCase& c : cases) {
        // The trace names the build, whether --allow-unconfigured was given, and the expected
        // message.
        SCOPED_TRACE(std::string(c.program) + (c.allow ? " --allow-unconfigured " : " ") + c.message);
        fs::path folder = FreshFolder();
        // Replaces the launcher.exe that FreshFolder wrote with this case's launcher.
        WriteFile(folder / "launcher.exe", c.launcher);
        std::vector<std::string> args = {"make", "VALMO_8", "ivan", "S3cret"};
        if (c.allow)
            args.push_back(kAllow);
        // The empty out and err strings keep the default files, so both streams are read back for
        // the chosen program.
        Result result = Run(folder, args, {}, "", "", c.program);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // A prefix match; an empty message always matches, because substr(0, 0) is "", so accepted
        // cases only need the exit code and the copy.
        EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
        // A copy exists exactly when make exited 0, so no refused case may leave one.
        EXPECT_EQ(fs::exists(folder / name), c.exitCode == 0);
    }
}

TEST_F(TicketTool, CheckShowsWhatEveryProductOpens) {
    // One check per catalogue row, each against the whole stdout, so the nine lines, their order
    // and their padding are all fixed.
    for (const ExpectedRow& row : kExpectedRows) {
        // Rows whose followUpHost is null print "none"; the others print the MSProject line with
        // that host and port 3397.
        std::string followUp = "none";
        if (row.followUpHost != nullptr)
            followUp = std::string("MSProject Online (MSProj on ") + row.followUpHost +
                       " port 3397), written after the session";
        std::string name = std::string(row.key) + "$ivan.petrov$S3cret$.exe";
        // check reads only the name given, which here is no path at all; the folder just holds
        // launcher.exe.
        Result result = Run(FreshFolder(), {"check", name});
        EXPECT_EQ(result.exitCode, 0);
        // The password field is shown as *** both in the name line and in its own line.
        std::string expected = std::string(row.key) + "$ivan.petrov$***$.exe: accepted\n";
        expected += "  product code:  " + std::string(row.key) + "\n";
        expected += "  user name:     ivan.petrov\n";
        expected += "  password:      ***\n";
        expected += "  display name:  " + std::string(row.displayName) + "\n";
        expected += "  alias:         " + std::string(row.appAlias) + "\n";
        expected += "  server:        " + std::string(row.serverHost) + " port " + row.serverPort + "\n";
        expected += "  follow-up:     " + followUp + "\n";
        // The unconfigured build always ends with this line, pointing to the ticket built beside
        // the launcher.
        expected += "  host names:    the reserved .invalid defaults of this ticket's build, which has no "
                    "servers configured: use the ticket built beside your launcher.exe\n";
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
    }
    // The named build, checked with one product; only the server, follow-up and host-name lines
    // are compared, as a substring.
    Result named =
        Run(FreshFolder(), {"check", "VALMO_PK$ivan$S3cret$.exe"}, {}, "", "", TICKET_NAMED_PROGRAM);
    EXPECT_NE(named.out.find("  server:        rdp4.ticket-test.example port 3395\n  follow-up:     none\n"
                             "  host names:    those this ticket was built with; a launcher.exe built for "
                             "other servers uses its own\n"),
              std::string::npos)
        << named.out;
}

TEST_F(TicketTool, CheckNamesTheFailingCheckAndNeverThePassword) {
    // The suffix for every name that parses as no ticket, after the masked part of the name.
    const std::string notTicket = ": not a ticket; the launcher shows the rename notice";
    // 8 + 150 + 12 = 170 characters, 10 over 160, which check reports as a note with exit 0.
    const std::string longName = "VALMO_8$" + Repeat("a", 150) + "$S3cret$.exe";
    // Full paths of 260 characters and more: the launcher reads the first 260.
    const std::string folder = "C:\\Users\\ivan\\" + Repeat("d", 200) + "\\";
    // 215 + 19 + 40 + 5 = 279, 19 over 260. The first 260 end inside the x's, before the third
    // "$", so the cut name has fewer than three.
    const std::string cutInPassword = folder + "VALMO_8$ivan$S3cret" + Repeat("x", 40) + "$.exe";
    // 215 + 20 + 50 + 4 = 289, 29 over. The first 260 stop after 25 of the spaces, and the three
    // "$" already lie within them, so the ticket is whole.
    const std::string cutInTail = folder + "VALMO_8$ivan$S3cret$" + Repeat(" ", 50) + ".exe";
    // 215 + 20 + 21 + 4 = 260, right at the limit, so nothing is cut and no note is given.
    const std::string exactly260 = folder + "VALMO_8$ivan$S3cret$" + Repeat("(", 21) + ".exe";
    const std::string readsOnly = " over the 260 that the launcher reads";
    // Exit 0 for accepted names, notes included; 1 for a name that fails a check; the masked name
    // starts each report.
    const Case cases[] = {
        {{"check", "/home/ivan/Downloads/VALMO_8$ivan$S3cret$ (2).exe"},
         0,
         {"VALMO_8$ivan$***$ (2).exe: accepted", "  user name:     ivan"}},
        {{"check", "C:\\Users\\ivan\\Downloads\\VALMO_TEF_RK$ivan$S3cret$.exe"},
         0,
         {"VALMO_TEF_RK$ivan$***$.exe: accepted"}},
        {{"check", "VALMO_ORN$иван петров$S3cretпароль$.exe"},
         0,
         {"VALMO_ORN$иван петров$***$.exe: accepted", "  user name:     иван петров"}},
        {{"check", "VALMO_8$łukasz$S3cret✓$.exe"},
         0,
         {"VALMO_8$łukasz$***$.exe: accepted", "  user name:     łukasz"}},
        {{"check", "C:\\Users\\Қанат\\VALMO_PK$Қанат Әлиев$S3cret$.exe"},
         0,
         {"VALMO_PK$Қанат Әлиев$***$.exe: accepted", "  user name:     Қанат Әлиев"}},
        {{"check", longName},
         0,
         {"  note: the name is 10 characters over 160: a deep download folder can cut the path the launcher "
          "reads it from"}},
        {{"check", cutInPassword},
         1,
         {"VALMO_8$***" + notTicket,
          "  the full path is 19 characters" + readsOnly +
              ": move the copy to a shorter folder, such as C:\\Launch",
          "  fewer than three \"$\""}},
        {{"check", cutInTail},
         0,
         {"VALMO_8$ivan$***$" + Repeat(" ", 25) + ": accepted",
          "  note: the full path is 29 characters" + readsOnly +
              ", yet the part it reads holds the whole ticket"}},
        {{"check", exactly260}, 0, {"VALMO_8$ivan$***$" + Repeat("(", 21) + ".exe: accepted"}},
        {{"check", "VALMO_8$ivan$S3cret.exe"}, 1, {"VALMO_8$***" + notTicket, "  fewer than three \"$\""}},
        {{"check", "launcher.exe"}, 1, {"launcher.exe" + notTicket, "  fewer than three \"$\""}},
        {{"check", "$ivan$S3cret$.exe"}, 1, {"$ivan$***$.exe" + notTicket, "  empty product code"}},
        {{"check", "VALMO_8$$S3cret$.exe"}, 1, {"  empty user name"}},
        {{"check", "VALMO_8$ivan$$.exe"}, 1, {"VALMO_8$ivan$$.exe" + notTicket, "  empty password"}},
        {{"check", "$$$.exe"}, 1, {"  empty product code", "  empty user name", "  empty password"}},
        {{"check", "VALMO_9$ivan$S3cret$.exe"}, 1, {"  unknown product code \"VALMO_9\""}},
        {{"check", "valmo_pk_online$ivan$S3cret$.exe"},
         1,
         {"  unknown product code \"valmo_pk_online\": letter case differs from VALMO_PK_Online"}},
        // A Cyrillic "А" that looks Latin.
        {{"check", "VАLMO_8$ivan$S3cret$.exe"}, 1, {"  unknown product code \"VАLMO_8\""}},
    };
    // Guards the arithmetic behind exactly260 before any case runs; a changed folder or name would
    // otherwise test a different boundary.
    ASSERT_EQ(exactly260.size(), 260u);
    for (const Case& c : cases)
        Expect(c);
}

TEST_F(TicketTool, AnswersBadUsageWithExitCodeTwoAndNeverEchoesAField) {
    // Help exits 0 and prints usage on stdout; every other case exits 2 with its message on stderr
    // and nothing made.
    std::vector<Case> cases = {
        {{"--help"},
         0,
         {"usage: ticket make PRODUCT USER PASSWORD [--exe PATH] [--out DIR] [--force] [--wait SECONDS]",
          "5 the folder is busy with another ticket: nothing changed."}},
        {{"-h"}, 0, {"       ticket check FILENAME [--exe PATH]", "       ticket recover DIR [--verbose]"}},
        {{"recover"}, 2, {}, {"ticket: recover takes one DIR"}},
        {{"recover", "nowhere"}, 2, {}, {"ticket: nowhere is not a folder\n"}},
        {{"make", "VALMO_8", "ivan", "pw", "--wait", "soon"},
         2,
         {},
         {"ticket: --wait takes a number of seconds"}},
        {{"make", "-h"}, 2, {}, {"ticket: make takes PRODUCT, USER and PASSWORD\n\nusage: ticket make"}},
        {{"make", "VALMO_8", "--help"}, 2, {}, {"ticket: make takes PRODUCT, USER and PASSWORD"}},
        {{}, 2, {}, {"ticket: no verb\n\nusage: ticket make"}},
        {{"sign", "x"}, 2, {}, {"ticket: unknown verb \"sign\""}},
        {{"make", "VALMO_8", "ivan"}, 2, {}, {"ticket: make takes PRODUCT, USER and PASSWORD"}},
        {{"make", "VALMO_8", "ivan", "pw", "--bogus"},
         2,
         {},
         {"ticket: argument 5 is not an option of make\n"}},
        {{"make", "VALMO_8", "ivan", "pw", "-h"}, 2, {}, {"ticket: argument 5 is not an option of make\n"}},
        {{"make", "VALMO_8", "ivan", "pw", "--out"}, 2, {}, {"ticket: --out needs a value"}},
        {{"make", "VALMO_8", "ivan", "pw", "--report", "r.csv"},
         2,
         {},
         {"ticket: argument 5 is not an option"}},
        {{"batch"}, 2, {}, {"ticket: batch takes LIST"}},
        {{"check"}, 2, {}, {"ticket: check takes one FILENAME, and --exe PATH"}},
        {{"check", "a", "b"}, 2, {}, {"ticket: check takes one FILENAME, and --exe PATH"}},
        {{"check", "--force", "VALMO_8$ivan$pw$.exe"}, 2, {}, {"ticket: check takes one FILENAME, and --exe PATH"}},
        {{"check", "VALMO_8$iv\xC3$pw$.exe"}, 2, {}, {"ticket: FILENAME is not UTF-8 text\n"}},
    };
    // A password typed one place too late, or twice, is never shown back.
    cases.push_back(
        {{"make", "VALMO_8", "ivan", "S3cret", "--S3cret-too"}, 2, {}, {"is not an option of make"}});
    // A fifth argument that holds the password is named by its position only. The default hidden
    // "S3cret" then proves it is not echoed.
    cases.push_back({{"make", "VALMO_8", "ivan", "pw", "S3cret-too"}, 2, {}, {"is not an option of make"}});
    for (const Case& c : cases)
        Expect(c);
}

TEST_F(TicketTool, BatchMakesACopyForEveryRowOfASpreadsheetList) {
    struct ListCase {
        const char* what;
        std::string list;
        std::vector<std::string> made;
        std::vector<int> lines;
        std::string encoding; // what it says it read the list as
    };
    // Byte positions are counted from 1. In the second list, 22 header bytes, the blank line and
    // "VALMO_PK," make 32, so the first non-UTF-8 byte is byte 33.
    const ListCase cases[] = {
        {"semicolons, CRLF, byte-order mark, quoted fields, columns in another order",
         "\xEF\xBB\xBFNote;PASSWORD;User;Product\r\n\"a; b\";S3cret;иван петров;VALMO_ORN\r\n"
         "x;\"Pa;ss\";\"ivan\";VALMO_8\r\n\r\n\"say \"\"hi\"\"\r\ntwice\";pw;\"anna\";VALMO_PK\r\n",
         {"VALMO_ORN$иван петров$S3cret$.exe", "VALMO_8$ivan$Pa;ss$.exe", "VALMO_PK$anna$pw$.exe"},
         {2, 3, 5},
         "UTF-8, as its byte-order mark says"},
        {"commas, LF, Windows-1251, blank lines",
         "product,user,password\n\nVALMO_PK,\xE8\xE2\xE0\xED,\xEF\xE0\xF0\xEE\xEB\xFC\n"
         "VALMO_8,\"petrov, ivan\",pw\n\n",
         {"VALMO_PK$иван$пароль$.exe", "VALMO_8$petrov, ivan$pw$.exe"},
         {3, 4},
         "Windows-1251, as it is not UTF-8 (line 3, byte 33 of the file, 0xE8) and holds no UTF-8 text"},
        {"UTF-8 without a byte-order mark, a last line without its end",
         "user;product;password\nanna;VALMO_8_Online;pw 1",
         {"VALMO_8_Online$anna$pw 1$.exe"},
         {2},
         "UTF-8, as it holds only ASCII characters, which Windows-1251 reads alike"},
    };
    // Each list runs in its own fresh folder, with the copies going to copies/ below it.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = FreshFolder();
        WriteFile(folder / "list.csv", c.list);
        Result result = Run(folder, {"batch", "list.csv", "--out", "copies", kAllow});
        std::string out;
        // One "line N: copies/<masked name>" line per row, pairing made with lines by index.
        for (std::size_t i = 0; i < c.made.size(); ++i)
            out += "line " + std::to_string(c.lines[i]) + ": copies/" + Shown(c.made[i]) + "\n";
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The whole stdout: the encoding line, the row lines, then the count, with "copy" only
        // when it is 1.
        EXPECT_EQ(result.out, "list.csv: read as " + c.encoding + "\n" + out + std::to_string(c.made.size()) +
                                  (c.made.size() == 1 ? " copy" : " copies") + " made\n");
        EXPECT_EQ(result.err, "");
        // The folder must hold exactly these after the run: the list untouched, copies/ as a
        // folder entry, and one launcher-equal copy per row, with no report and no other file left
        // behind.
        std::map<std::string, std::string> expected = {
            {"launcher.exe", launcher_}, {"list.csv", c.list}, {"copies", "/"}};
        for (const std::string& name : c.made)
            expected["copies/" + name] = launcher_;
        EXPECT_EQ(FolderFiles(folder), expected);
    }
}

TEST_F(TicketTool, BatchReportsEveryRefusedRowAndMakesNothing) {
    // The encoding line for an all-ASCII list, which ticket prints even when it refuses the list.
    const std::string ascii =
        "list.csv: read as UTF-8, as it holds only ASCII characters, which Windows-1251 reads alike\n";
    struct RefusedList {
        std::string list;
        std::string err;
        std::string out;
    };
    // Every bad row is named in row order, and the code list follows once after all of them. The
    // Қанат row draws no message, and the IVAN row matches the ivan row's name only when letter
    // case is ignored.
    const RefusedList cases[] = {
        {"product;user;password\nVALMO_8;ivan;S3cret-1\nVALMO_9;anna;S3cret-2\nVALMO_8;;S3cret-3\n"
         "VALMO_8;\"iv\"\"an\";S3cret-4\nVALMO_PK;Қанат;S3cret-5\nVALMO_8;IVAN;S3cret-1\n"
         "VALMO_8;petr;S3cret<6>\n",
         "ticket: list.csv line 3: PRODUCT \"VALMO_9\" is not a product code\n"
         "ticket: list.csv line 4: USER is empty\n"
         "ticket: list.csv line 5: USER contains \"\"\", which Windows does not allow in file names\n"
         "ticket: list.csv line 7: makes the same file name as line 2 (Windows ignores letter case in "
         "names)\n"
         "ticket: list.csv line 8: PASSWORD contains a control character or one of < > : \" / \\ | ? *, "
         "which "
         "Windows does not allow in file names\n"
         "ticket: " +
             kCodes + "\nticket: no copy was made\n",
         "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, give --encoding "
         "windows-1251)\n"},
        // Cyrillic letters differ in case too; after a cell that holds a line break, the spreadsheet's
        // row and the file's line where the row starts.
        {"product,user,password,note\nVALMO_8,иван,S3cret,\"two\nlines\"\nVALMO_8,ИВАН,S3cret,\n",
         "ticket: list.csv row 3 (line 4 of the file): makes the same file name as line 2 (Windows ignores "
         "letter case in names)\n"
         "ticket: no copy was made\n",
         "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, give --encoding "
         "windows-1251)\n"},
        {"product;user\nVALMO_8;ivan\n",
         "ticket: the list list.csv: its first row must name the columns product, user and password, "
         "separated by \";\", \",\" or a tab\nticket: no copy was made\n",
         ascii},
        {"product;user;password\nVALMO_8;ivan;S3cret\nVALMO_8;\"anna;S3cret\n",
         "ticket: the list list.csv: line 3: a quoted field is never closed\nticket: no copy was made\n",
         ascii},
        {"product;user;password\r\n\r\n;;\r\n",
         "ticket: the list list.csv has no rows below its header\nticket: no copy was made\n", ascii},
    };
    // Each list runs with --out and --report, so a refused batch must write neither the copies
    // folder nor the report.
    for (const RefusedList& c : cases) {
        SCOPED_TRACE(c.list);
        fs::path folder = FreshFolder();
        WriteFile(folder / "list.csv", c.list);
        // Snapshot taken right after the list is written: launcher.exe and list.csv only.
        std::map<std::string, std::string> before = FolderFiles(folder);
        Result result =
            Run(folder, {"batch", "list.csv", "--out", "copies", "--report", "report.csv", kAllow});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // Several rows hold passwords starting with S3cret, and none of them may reach stderr.
        EXPECT_EQ(result.err.find("S3cret"), std::string::npos);
        // Unchanged down to the bytes: no copies/ folder and no report.csv.
        EXPECT_EQ(FolderFiles(folder), before);
    }
}

TEST_F(TicketTool, BatchLeavesTheFolderAsItWasWhenACopyFails) {
    fs::path folder = FreshFolder();
    // copies/ exists with a stale copy and an unrelated file, and both must come through every
    // failed run unchanged.
    fs::create_directory(folder / "copies");
    WriteFile(folder / "copies" / "VALMO_8$anna$pw$.exe", "old");
    WriteFile(folder / "copies" / "other.txt", "other");
    // The third name is 262 bytes: over what Linux file systems allow, so it fails after the others.
    WriteFile(folder / "list.csv", "product;user;password\nVALMO_8;ivan;pw\nVALMO_8;anna;pw\nVALMO_8;" +
                                       Repeat("ж", 123) + ";pw\n");
    // Snapshot that all three runs below must leave exactly as it is.
    std::map<std::string, std::string> before = FolderFiles(folder);

    Result kept = Run(folder, {"batch", "list.csv", "--out", "copies", kAllow});
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_EQ(
        kept.err,
        "ticket: list.csv line 3: copies/VALMO_8$anna$***$.exe already exists; add --force to replace it\n"
        "ticket: no copy was made\n");
    EXPECT_EQ(FolderFiles(folder), before);

    Result failed =
        Run(folder, {"batch", "list.csv", "--out", "copies", "--force", "--report", "r.csv", kAllow});
    EXPECT_EQ(failed.exitCode, 2);
    // Only the encoding line: rows written before the failure are not reported as made.
    EXPECT_EQ(failed.out, "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, give "
                          "--encoding windows-1251)\n");
    // Names the file line of the failing row and masks its password as ***.
    EXPECT_EQ(failed.err, "ticket: list.csv line 4: cannot create copies/VALMO_8$" + Repeat("ж", 123) +
                              "$***$.exe: File name too long\nticket: no copy was made\n");
    // The stale copy holds "old" again, other.txt is untouched, and neither the ivan copy nor
    // r.csv exists.
    EXPECT_EQ(FolderFiles(folder), before);

    // A folder it had to make goes too.
    Result fresh = Run(folder, {"batch", "list.csv", "--out", "new/copies", kAllow});
    // Here new/ and new/copies/ did not exist before the run, so both must be removed again when
    // the batch fails.
    EXPECT_EQ(fresh.exitCode, 2);
    EXPECT_EQ(FolderFiles(folder), before);
}

TEST_F(TicketTool, BatchReplacesWithForceAndWritesAReport) {
    // A folder with one stale copy that --force must replace.
    fs::path folder = FreshFolder();
    fs::create_directory(folder / "copies");
    WriteFile(folder / "copies" / "VALMO_8$anna$pw$.exe", "old");
    // The third row's user name holds a ";", so it must be quoted in the report.
    WriteFile(folder / "list.csv", "product;user;password\nVALMO_8;ivan;S3cret\nVALMO_8;anna;pw\n"
                                   "VALMO_ORN;\"петров; иван\";Пароль\n");
    Result result =
        Run(folder, {"batch", "list.csv", "--out", "copies", "--force", "--report", "report.csv", kAllow});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Rows are reported by their file line, with passwords masked in the copy names.
    EXPECT_EQ(result.out, "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, give "
                          "--encoding windows-1251)\n"
                          "line 2: copies/VALMO_8$ivan$***$.exe\nline 3: copies/VALMO_8$anna$***$.exe\n"
                          "line 4: copies/VALMO_ORN$петров; иван$***$.exe\n3 copies made\n");
    // The report goes to the working folder, not into copies/. It starts with a UTF-8 byte-order
    // mark, ends lines in CRLF, masks the password in both its own column and the file name, and
    // quotes any field holding ";".
    std::map<std::string, std::string> expected = {
        {"launcher.exe", launcher_},
        {"list.csv", ReadFile(folder / "list.csv")},
        {"copies", "/"},
        {"copies/VALMO_8$ivan$S3cret$.exe", launcher_},
        {"copies/VALMO_8$anna$pw$.exe", launcher_},
        {"copies/VALMO_ORN$петров; иван$Пароль$.exe", launcher_},
        {"report.csv", "\xEF\xBB\xBFproduct;user;password;file name\r\n"
                       "VALMO_8;ivan;***;VALMO_8$ivan$***$.exe\r\nVALMO_8;anna;***;VALMO_8$anna$***$.exe\r\n"
                       "VALMO_ORN;\"петров; иван\";***;\"VALMO_ORN$петров; иван$***$.exe\"\r\n"}};
    EXPECT_EQ(FolderFiles(folder), expected);
    // The copies are programs; the report is an ordinary file: each as a file this test creates
    // with 0755 or 0644, under the same umask.
    auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
    // Reference files made with the same umask 027 as the run: 0755 becomes 0750 and 0644 becomes
    // 0640. O_EXCL means they are made here and not found.
    for (const auto& [name, permissions] : {std::pair("program", 0755), std::pair("ordinary", 0644)})
        close(open((root_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, permissions));
    // The report must carry the mode of an ordinary file made under this umask.
    EXPECT_EQ(mode(folder / "report.csv"), mode(root_ / "ordinary"));
    // Each copy must carry the mode of a program made under this umask.
    EXPECT_EQ(mode(folder / "copies" / "VALMO_8$ivan$S3cret$.exe"), mode(root_ / "program"));
    // Keeps the two checks above from passing when both modes came out the same.
    EXPECT_NE(mode(root_ / "ordinary"), mode(root_ / "program"));
}

TEST_F(TicketTool, MakeRefusesBlanksAroundTheUserNameAndInvisibleCharacters) {
    // Blanks at the ends and invisible characters in USER are named with their code point, while
    // those in PASSWORD are described without naming one.
    const Case refused[] = {
        {{"make", "VALMO_8", " ivan", "pw", kAllow},
         2,
         {},
         {"ticket: USER starts or ends with a blank, which no one sees in the name: remove it\n"}},
        {{"make", "VALMO_8", "ivan\xC2\xA0", "pw", kAllow},
         2,
         {},
         {"ticket: USER starts or ends with a blank, which no one sees in the name: remove it\n"}},
        {{"make", "VALMO_8",
          "iv\x7F"
          "an",
          "pw", kAllow},
         2,
         {},
         {"ticket: USER contains the invisible character U+007F (DEL), which no one can see or type: remove "
          "it\n"}},
        {{"make", "VALMO_8",
          "iv\xC2\xAD"
          "an\xE2\x80\x8B",
          "pw", kAllow},
         2,
         {},
         {"ticket: USER contains the invisible character U+00AD (soft hyphen), which no one can see or type: "
          "remove it\nticket: USER contains the invisible character U+200B (zero-width space),"}},
        {{"make", "VALMO_8", "ivan", "S3cret\xC2\xAD", kAllow},
         2,
         {},
         {"ticket: PASSWORD contains an invisible character (such as DEL or the soft hyphen), which no one "
          "can "
          "see or type: remove it\n"}},
        {{"make", "VALMO_8", "ivan", "S3cret\xC2\x9C", kAllow},
         2,
         {},
         {"ticket: PASSWORD contains an invisible"}},
    };
    // After these refused cases, a password with blanks at both ends is accepted: the copy keeps
    // them, and stderr carries only the note.
    for (const Case& c : refused)
        Expect(c);
    // A password may start or end with a blank: it is kept, and the output says so.
    Expect({{"make", "VALMO_8", "ivan", " pw ", kAllow},
            0,
            {"VALMO_8$ivan$***$.exe"},
            {"ticket: note: PASSWORD starts or ends with a blank, which is kept as part of it\n"}},
           "VALMO_8$ivan$ pw $.exe");
}

TEST_F(TicketTool, CheckAnswersNotALauncherNameAndReadsWindowsPathsWithEitherSlash) {
    // The name does not end in .exe, matched case-insensitively, as the .EXE and .Exe cases show.
    const std::string notLauncher =
        ": not a launcher name\n  the name does not end in .exe, so Windows does "
        "not run it: a download that has not finished, or a renamed copy; download "
        "the copy again";
    // Exit 1 for names check rejects, 0 for accepted ones. Backslashes separate folders, so only
    // the last part is judged.
    const Case cases[] = {
        {{"check", "VALMO_8$ivan$S3cret$ (1).exe.crdownload"},
         1,
         {"VALMO_8$ivan$***$ (1).exe.crdownload" + notLauncher}},
        {{"check", "C:\\Users\\ivan\\VALMO_8$ivan$S3cret$"}, 1, {"VALMO_8$ivan$***$" + notLauncher}},
        {{"check", "VALMO_8$ivan$S3cret$.ex"}, 1, {"VALMO_8$ivan$***$.ex" + notLauncher}},
        {{"check", "VALMO_8$ivan$S3cret$.EXE"}, 0, {"VALMO_8$ivan$***$.EXE: accepted"}},
        {{"check", "VALMO_8$ivan$S3cret$.Exe"}, 0, {"VALMO_8$ivan$***$.Exe: accepted"}},
        // However many "$": nothing after the second one is shown, up to the last.
        {{"check", "VALMO_8$ivan$$S3cret$.exe"},
         1,
         {"VALMO_8$ivan$***$.exe: not a ticket; the launcher shows "
          "the rename notice",
          "  empty password"}},
        {{"check", "VALMO_8$ivan$S3$cret$.exe"}, 0, {"VALMO_8$ivan$***$.exe: accepted"}},
        // With a "$" lost, the password may stand anywhere after the first.
        {{"check", "VALMO_8$S3cret.exe"},
         1,
         {"VALMO_8$***: not a ticket; the launcher shows the rename notice"}},
        {{"check", "VALMO_8$S3cret$.exe"},
         1,
         {"VALMO_8$***: not a ticket; the launcher shows the rename notice"}},
        // An invisible character is no part of any account's name.
        {{"check", "VALMO_8$iv\xC2\xAD"
                   "an$S3cret$.exe"},
         1,
         {"VALMO_8$iv\xC2\xAD"
          "an$***$.exe: cannot be trusted to work; re-issue it",
          "  the user name holds the invisible character U+00AD (soft hyphen), which no one can see or type, "
          "so "
          "it is hardly the account's own"}},
        {{"check", "VALMO_8$ ivan$ S3cret$.exe"},
         1,
         {"VALMO_8$ ivan$***$.exe: cannot be trusted to work; re-issue it",
          "  the user name starts or ends with a blank, which no one sees in the name, so it is hardly the "
          "account's own"}},
        // A no-break space pasted into the user name: no account has one.
        {{"check", "VALMO_8$Ольга\xC2\xA0Сидорова$S3cret$.exe"},
         1,
         {"VALMO_8$Ольга\xC2\xA0Сидорова$***$.exe: cannot be trusted to work; re-issue it",
          "  the user name holds the blank U+00A0 (no-break space) at character 6, which looks like a space "
          "but is another character, so it is hardly the account's own"}},
        {{"check", "VALMO_8$ivan$S3cret\xE2\x80\x8B$.exe"},
         1,
         {"  the password holds an invisible character, which no one can see or type, so it is hardly the "
          "account's own"}},
    };
    // Each case runs twice, each time in its own fresh folder.
    for (const Case& c : cases) {
        Expect(c);
        // Stricter than the hidden check: no "S3" at all in stdout. This catches a password split
        // by an extra "$", such as "S3$cret", where "S3cret" never appears whole.
        EXPECT_EQ(Run(FreshFolder(), c.args).out.find("S3"), std::string::npos);
    }
    // Windows hands the launcher "\" for "/", and cuts a path of drive or share as it cuts any other.
    const std::string deep = "/Users/ivan/" + Repeat("d", 230) + "/VALMO_8$ivan$S3cret$.exe";
    // "/Users/ivan/" + 230 d's + "/VALMO_8$ivan$S3cret$.exe" is 267 characters, with 2 or 14 more
    // for the drive or share. The first 260 of the "C:" path end at "…$ivan$S3", so only two "$"
    // remain.
    for (const std::string& path : {"C:" + deep, "d:" + deep, "\\\\server\\share" + deep}) {
        SCOPED_TRACE(path);
        Result result = Run(FreshFolder(), {"check", path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find(": not a ticket; the launcher shows the rename notice\n  the full path is"),
                  std::string::npos)
            << result.out;
    }
    // The same 272-character path without a drive or share is not cut, so the ticket is whole and
    // accepted.
    Result linux = Run(FreshFolder(), {"check", "/home" + deep});
    EXPECT_EQ(linux.exitCode, 0) << linux.out;
}

// Windows counts a path in UTF-16 units: a character beyond the Basic Multilingual Plane, such as an
// emoji in a folder's name, takes two. Counted as one, each of these would get another answer.
TEST_F(TicketTool, CheckCountsThePathInUtf16UnitsAsWindowsDoes) {
    // 3 + 2 units for the emoji + letters + 1 + 24 = 30 + letters UTF-16 units.
    auto path = [](int letters) {
        return "C:\\\xF0\x9F\x98\x80" + Repeat("d", letters) + "\\VALMO_8$ivan$S3cret$.exe";
    };
    // path(235) is 265 units and path(231) is 261. Counted as one unit, the emoji would make them
    // 264 and 260, and the second would draw no note.
    const Case cases[] = {
        // 265 units: the last five, "$.exe", are cut, and with them the third "$".
        {{"check", path(235)},
         1,
         {"VALMO_8$***: not a ticket; the launcher shows the rename notice",
          "  the full path is 5 characters over the 260 that the launcher reads: move the copy to a shorter "
          "folder, such as C:\\Launch",
          "  fewer than three \"$\""}},
        // 261 units: one is cut, and the ticket is whole.
        {{"check", path(231)},
         0,
         {"VALMO_8$ivan$***$.ex: accepted",
          "  note: the full path is 1 character over the 260 that the launcher reads, yet the part it reads "
          "holds the whole ticket"}},
    };
    for (const Case& c : cases)
        Expect(c);
}

TEST_F(TicketTool, BatchSaysWhichEncodingItReadAndTakesItFromTheCommandLine) {
    // out holds only the first line of stdout, and err only the start of stderr; made is the copy
    // expected in the folder itself, or empty.
    struct EncodingCase {
        std::string list;
        std::vector<std::string> options;
        int exitCode;
        std::string out; // its first line
        std::string err;
        std::string made;
    };
    // Windows-1251 bytes that are valid UTF-8 too: "Рё1" reads as "и1" unless --encoding says.
    const std::string ambiguous = "product;user;password\r\nVALMO_8;ivan;\xD0\xB8"
                                  "1\r\n";
    // Excel's "Unicode text": UTF-16 little-endian with a byte-order mark, tabs, CRLF, empty rows.
    const std::string excel =
        "\xFF\xFE" + Utf16le("product\tuser\tpassword\r\n\t\t\r\nVALMO_8\t\"petrov; ivan\"\tpw\r\n");
    // The first two lists are the same bytes: only --encoding makes them read differently, and so
    // makes a different copy name.
    const EncodingCase cases[] = {
        {ambiguous,
         {},
         0,
         "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, give --encoding "
         "windows-1251)",
         "",
         "VALMO_8$ivan$и1$.exe"},
        {ambiguous,
         {"--encoding", "windows-1251"},
         0,
         "list.csv: read as Windows-1251, as --encoding says",
         "",
         "VALMO_8$ivan$Рё1$.exe"},
        {excel,
         {},
         0,
         "list.csv: read as UTF-16 little-endian, as its byte-order mark says",
         "",
         "VALMO_8$petrov; ivan$pw$.exe"},
        {"product;user;password\nVALMO_8; ivan ; pw \n;;\n ; ; \n",
         {},
         0,
         "list.csv: read as UTF-8, as it holds only ASCII characters, which Windows-1251 reads alike",
         "",
         "VALMO_8$ivan$pw$.exe"},
        // A UTF-8 list with one stray byte in a column of no interest: refused, not guessed.
        {"product;user;password;note\nVALMO_8;анна;S3cret;\xE9\n",
         {},
         2,
         "",
         "ticket: the list list.csv: it is not UTF-8 throughout (line 2, byte 52 of the file, 0xE9, is not "
         "UTF-8), yet it holds UTF-8 text (line 2): save it again in one encoding, or give --encoding to say "
         "which one it is in\n",
         ""},
        {"product;user;password\nVALMO_8;\xE8\xE2\xE0\xED;S3cret\x98\n",
         {},
         2,
         "",
         "ticket: the list list.csv: line 2: byte 0x98 (byte 42 of the file), which Windows-1251 leaves "
         "undefined: it is not a Windows-1251 text there\n",
         ""},
        {"product;user;password\nVALMO_8;ivan;\"S3cret\xC2\xAD\"\nVALMO_8;\"iv\x7F"
         "an\";pw\n",
         {},
         2,
         "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, give --encoding "
         "windows-1251)",
         "ticket: list.csv line 2: PASSWORD contains an invisible character (such as DEL or the soft "
         "hyphen), "
         "which no one can see or type: remove it\nticket: list.csv line 3: USER contains the invisible "
         "character U+007F (DEL), which no one can see or type: remove it\nticket: no copy was made\n",
         ""},
        {"product;user;password\nVALMO_8;ivan;pw\n",
         {"--encoding", "cp1251"},
         2,
         "",
         "ticket: --encoding takes utf-8, utf-16 or windows-1251\n\nusage: ",
         ""},
    };
    // Each case runs in its own fresh folder without --out, so a copy lands beside list.csv.
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.out + c.err);
        fs::path folder = FreshFolder();
        WriteFile(folder / "list.csv", c.list);
        // The options go after kAllow, so the list is still the first argument after the verb.
        std::vector<std::string> args = {"batch", "list.csv", kAllow};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result result = Run(folder, args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // When stdout is empty, find returns npos and the whole empty string is compared, so
        // refused cases expect "".
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.out);
        // The usage follows a bad option.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        // Several lists hold S3cret as a password, and none may show it in stderr.
        EXPECT_EQ(result.err.find("S3cret"), std::string::npos);
        // 2 is launcher.exe and list.csv alone; 3 adds the one copy. A refused list must leave no
        // partial copy.
        EXPECT_EQ(FolderFiles(folder).size(), c.made.empty() ? 2u : 3u);
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::exists(folder / c.made));
        }
    }
}

// What spreadsheet exports get wrong: a workbook instead of text, letters that Windows-1251 could
// not store, a list read in an encoding it plainly is not, blanks the reader drops or a pasted
// no-break space; and what the reader changed is told.
TEST_F(TicketTool, BatchRefusesWhatAnExportGotWrongAndNotesWhatItChanged) {
    // The export choices ticket suggests, compared as part of several messages.
    const std::string formats = "\"CSV UTF-8\" in Excel, \"Text CSV\" with the character set UTF-8 in "
                                "LibreOffice, or \"Unicode text\"";
    // The encoding line of a list that is UTF-8 throughout, printed before the rows.
    const std::string utf8 = "list.csv: read as UTF-8, as it is UTF-8 throughout (for a Windows-1251 list, "
                             "give --encoding windows-1251)\n";
    struct ExportCase {
        const char* what;
        std::string file;
        std::string bytes;
        std::vector<std::string> options;
        int exitCode;
        std::string out;
        std::string err;
        std::string made; // the copy it makes, or none
    };
    // Byte positions are counted from 1, and file names keep the given extension. The workbook
    // cases are refused even with --encoding, before any row is read.
    const ExportCase cases[] = {
        {"an .xlsx workbook, which --encoding does not make text",
         "list.xlsx",
         std::string("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 14) + "[Content_Types].xml",
         {"--encoding", "utf-16"},
         2,
         "",
         "ticket: the list list.xlsx: it is a workbook (.xlsx or .ods), not a list saved as text: open it "
         "and "
         "save it as " +
             formats + "\nticket: no copy was made\n",
         ""},
        {"an .xls workbook",
         "list.xls",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00\x00\x00", 12),
         {},
         2,
         "",
         "ticket: the list list.xls: it is a workbook (.xls), not a list saved as text: open it and save it "
         "as " +
             formats + "\nticket: no copy was made\n",
         ""},
        {"Kazakh letters that a Windows-1251 export made \"?\"",
         "list.csv",
         "product;user;password\nVALMO_PK;?\xE0\xED\xE0\xF2 ?\xEB\xE8\xE5\xE2;S3cret\n",
         {},
         2,
         "list.csv: read as Windows-1251, as it is not UTF-8 (line 2, byte 33 of the file, 0xE0) and holds "
         "no "
         "UTF-8 text\n",
         "ticket: list.csv line 2: USER contains \"?\", which Windows does not allow in file names\n"
         "ticket: the list list.csv: note: a \"?\" in USER or PASSWORD (line 2) is often a letter that "
         "Windows-1251 cannot store, such as the Kazakh Қ, Ә, Ғ, Ұ or Һ, replaced when the list was saved: "
         "save it again as " +
             formats + ", which keep every letter\nticket: no copy was made\n",
         ""},
        {"a UTF-8 list read as Windows-1251",
         "list.csv",
         "product;user;password\nVALMO_8;Анна;S3cret\n",
         {"--encoding", "windows-1251"},
         2,
         "",
         "ticket: the list list.csv: line 2: the list is UTF-8 text, not Windows-1251 as --encoding says: "
         "read "
         "so, the user name \"Анна\" would become \"РђРЅРЅР°\": leave --encoding out, or give --encoding "
         "utf-8\nticket: no copy was made\n",
         ""},
        {"a password cell with a trailing blank",
         "list.csv",
         "product;user;password\nVALMO_8;ivan;пароль \n",
         {},
         0,
         utf8 + "line 2: VALMO_8$ivan$***$.exe\n1 copy made\n",
         "ticket: list.csv line 2: note: blanks before or after PASSWORD were dropped, as they stood outside "
         "quotes\n",
         "VALMO_8$ivan$пароль$.exe"},
        {"a no-break space pasted into a user name, after a cell holding a line break",
         "list.csv",
         "product;user;password;note\nVALMO_8;ivan;S3cret;\"a\nb\"\nVALMO_8;Ольга\xC2\xA0Сидорова;S3cret;\n",
         {},
         2,
         utf8,
         "ticket: list.csv row 3 (line 4 of the file): USER holds the blank U+00A0 (no-break space) at "
         "character 6, which looks like a space but is another character: type a space there\nticket: no "
         "copy "
         "was made\n",
         ""},
        {"a no-break space in a password, kept",
         "list.csv",
         "product;user;password\nVALMO_8;ivan;S3\xE2\x80\xAF"
         "cret\n",
         {},
         0,
         utf8 + "line 2: VALMO_8$ivan$***$.exe\n1 copy made\n",
         "ticket: list.csv line 2: note: PASSWORD holds a blank other than the space, such as the no-break "
         "space, which is kept as part of it\n",
         "VALMO_8$ivan$S3\xE2\x80\xAF"
         "cret$.exe"},
    };
    // Each export runs in its own fresh folder with no --out option.
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = FreshFolder();
        // Written under the case's own file name, so the workbook cases run with .xlsx and .xls
        // names.
        WriteFile(folder / c.file, c.bytes);
        std::vector<std::string> args = {"batch", c.file, kAllow};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result result = Run(folder, args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // 2 is launcher.exe and the list; 3 adds the one copy, which only the accepted cases make.
        EXPECT_EQ(FolderFiles(folder).size(), c.made.empty() ? 2u : 3u);
        if (!c.made.empty()) {
            // The copy's name holds the password as the reader kept it, so finding it shows what
            // was dropped or kept.
            EXPECT_EQ(ReadFile(folder / c.made), launcher_);
        }
    }
    // make takes the same care of its fields as batch.
    Expect({{"make", "VALMO_8", "Ольга\xE2\x80\x87Сидорова", "pw", kAllow},
            2,
            {},
            {"ticket: USER holds the blank U+2007 at character 6, which looks like a space but is another "
             "character: type a space there\n"}});
}

// Windows ignores letter case in names for every letter, Cyrillic ones with their own capitals
// included: ё and Ё, і and І, and the Kazakh letters.
TEST_F(TicketTool, BatchRefusesNamesThatDifferOnlyInLetterCase) {
    // Each pair is one name in two letter cases; both rows use the same product and password, so
    // their file names differ only in case.
    const std::pair<const char*, const char*> pairs[] = {
        {"ёлкин", "ЁЛКИН"}, {"іван", "ІВАН"}, {"Їжак", "їжак"}, {"қанат", "ҚАНАТ"}, {"łukasz", "Łukasz"}};
    // Each pair runs in its own fresh folder.
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first);
        fs::path folder = FreshFolder();
        WriteFile(folder / "list.csv", std::string("product;user;password\nVALMO_8;") + first +
                                           ";pw\nVALMO_8;" + second + ";pw\n");
        // No --out: a wrongly accepted list would put its copies beside list.csv.
        Result result = Run(folder, {"batch", "list.csv", kAllow});
        EXPECT_EQ(result.exitCode, 2);
        // The whole stderr: only the duplicate line, then the closing line.
        EXPECT_EQ(result.err, "ticket: list.csv line 3: makes the same file name as line 2 (Windows ignores "
                              "letter case in names)\nticket: no copy was made\n");
    }
    // Letters that only look alike are different letters.
    fs::path folder = FreshFolder();
    // ё and е, and і and и, are different letters, not one letter in two cases, so all four rows
    // are accepted.
    WriteFile(folder / "list.csv", "product;user;password\nVALMO_8;ёлкин;pw\nVALMO_8;елкин;pw\n"
                                   "VALMO_8;іван;pw\nVALMO_8;иван;pw\n");
    Result result = Run(folder, {"batch", "list.csv", "--out", "copies", kAllow});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Four rows, four copies: none was taken for another's duplicate.
    EXPECT_EQ(FolderFiles(folder / "copies").size(), 4u);
}

} // namespace
