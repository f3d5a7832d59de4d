// Runs the built ticket program in a fresh folder per case, with a small fake launcher.exe.

#include "tests/expected_catalogue.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out;      // lines stdout must hold
    std::vector<std::string> err = {}; // pieces stderr must hold; none: stderr stays empty
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text = "ticket";
    for (const std::string& arg : args)
        text += " [" + arg + "]";
    return text;
}

class TicketTool : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ticket-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Every byte value, NULs and all, so that a text-mode or short copy shows.
        launcher_ = "MZ";
        for (int i = 0; i < 3000; ++i)
            launcher_ += static_cast<char>(i * 7 % 256);
    }

    void TearDown() override { fs::remove_all(root_); }

    // A fresh working folder holding only launcher.exe.
    fs::path FreshFolder() {
        fs::path folder = root_ / ("case" + std::to_string(++cases_));
        fs::create_directory(folder);
        WriteFile(folder / "launcher.exe", launcher_);
        return folder;
    }

    Result Run(const fs::path& folder, const std::vector<std::string>& args) {
        fs::path outFile = root_ / "stdout";
        fs::path errFile = root_ / "stderr";
        pid_t child = fork();
        if (child == 0) {
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || chdir(folder.c_str()) != 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv = {const_cast<char*>(TICKET_PROGRAM)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(TICKET_PROGRAM, argv.data());
            _exit(127);
        }
        Result result;
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        result.out = ReadFile(outFile);
        result.err = ReadFile(errFile);
        return result;
    }

    // Runs one case; made is the copy it must leave (as printed, relative to the folder), or "".
    void Expect(const Case& c, const std::string& made = "") {
        SCOPED_TRACE(Joined(c.args));
        fs::path folder = FreshFolder();
        Result result = Run(folder, c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        for (const std::string& line : c.out)
            EXPECT_NE(("\n" + result.out).find("\n" + line + "\n"), std::string::npos)
                << "no line: " << line << "\nin:\n"
                << result.out;
        for (const std::string& piece : c.err)
            EXPECT_NE(result.err.find(piece), std::string::npos) << "missing: " << piece << "\nin:\n"
                                                                 << result.err;
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "");
        }

        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, made.empty() ? 1u : 2u) << "a refused make must leave nothing behind";
        if (!made.empty()) {
            EXPECT_EQ(result.out, made + "\n");
            EXPECT_EQ(ReadFile(folder / made), launcher_) << "the copy differs from the launcher";
        }
    }

    fs::path root_;
    std::string launcher_;
    int cases_ = 0;
};

const std::string kCodes = "the product codes are VALMO_8, VALMO_8_Online, VALMO_8_CP_Online, VALMO_ORN, "
                           "VALMO_ORN_Online, VALMO_PK, VALMO_PK_Free, VALMO_PK_Online, VALMO_PK_CP_Online, "
                           "VALMO_TEF_UA, VALMO_TEF_RK, VALMO_TEF_RU";

TEST_F(TicketTool, MakeCopiesTheLauncherUnderTheTicketName) {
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
        {{"--", "VALMO_8", "ivan", "--force"}, "VALMO_8$ivan$--force$.exe", {}},
        {{"VALMO_8", Repeat("a", 144), "pw"}, "VALMO_8$" + Repeat("a", 144) + "$pw$.exe", {}},
        // 220 bytes but 116 characters: no warning.
        {{"VALMO_8", Repeat("ж", 100), "pw"}, "VALMO_8$" + Repeat("ж", 100) + "$pw$.exe", {}},
        {{"VALMO_8", Repeat("a", 145), "pw"},
         "VALMO_8$" + Repeat("a", 145) + "$pw$.exe",
         {"ticket: warning: the name is 161 characters long; over 160, a deep download folder can cut"}},
        {{"VALMO_8", Repeat("a", 239), "pw"},
         "VALMO_8$" + Repeat("a", 239) + "$pw$.exe",
         {"ticket: warning: the name is 255 characters long"}},
        {{"VALMO_PK", "łukasz", "pw"},
         "VALMO_PK$łukasz$pw$.exe",
         {"ticket: warning: USER has characters that Windows-1251 cannot represent (ł); the launcher will "
          "see \"?\" in their place, so the user name it uses will be wrong"}},
        {{"VALMO_PK", "ivan", "pw✓"},
         "VALMO_PK$ivan$pw✓$.exe",
         {"ticket: warning: PASSWORD has characters that Windows-1251 cannot represent; the launcher will "
          "see \"?\" in their place, so the password it uses will be wrong"}},
    };
    for (const MakeCase& c : cases) {
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Expect({args, 0, {c.made}, c.warnings}, c.made);
    }
}

TEST_F(TicketTool, MakeRefusesWhatWouldNotWork) {
    struct RefusedCase {
        std::vector<std::string> fields;
        std::vector<std::string> messages;
    };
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
        {{"VALMO_8", "ivan", "p$w"}, {"ticket: PASSWORD contains \"$\", which separates the fields"}},
        {{"VALMO_8", "ivan", "p\tw\t"},
         {"ticket: PASSWORD contains the control character U+0009, which Windows does not allow"}},
        {{"VALMO_8", "ivan\xFF", "pw"}, {"ticket: USER is not UTF-8 text\n"}},
        {{"VALMO_8", "", "p$w"}, {"ticket: USER is empty\n", "ticket: PASSWORD contains \"$\""}},
        {{"VALMO_8", Repeat("a", 240), "pw"},
         {"ticket: the name is 256 characters long; Windows allows at most 255\n"}},
        // 148 characters but 278 UTF-16 code units, as Windows counts them.
        {{"VALMO_8", "ivan", Repeat("😀", 130)}, {"ticket: the name is 278 characters long"}},
    };
    for (char forbidden : std::string("<>:\"/\\|?*"))
        cases.push_back({{"VALMO_8", std::string("iv") + forbidden + "an", "pw"},
                         {"ticket: USER contains \"" + std::string(1, forbidden) +
                          "\", which Windows does not allow in file names\n"}});
    for (const RefusedCase& c : cases) {
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        Expect({args, 2, {}, c.messages});
    }
}

TEST_F(TicketTool, MakeReportsFilesItCannotReadWriteOrReplace) {
    const std::string name = "VALMO_8$ivan$pw$.exe";
    // Under 255 characters for Windows, but 262 bytes: over what Linux file systems allow.
    const std::string longName = "VALMO_8$" + Repeat("ж", 123) + "$pw$.exe";
    const Case refused[] = {
        {{"make", "VALMO_8", "ivan", "pw", "--exe", "none.exe"},
         2,
         {},
         {"ticket: cannot read the launcher none.exe: No such file or directory\n"}},
        {{"make", "VALMO_8", "ivan", "pw", "--out", "none"},
         2,
         {},
         {"ticket: cannot create none/" + name + ": No such file or directory\n"}},
        {{"make", "VALMO_8", Repeat("ж", 123), "pw"},
         2,
         {},
         {"ticket: cannot create " + longName + ": File name too long\n"}},
        {{"make", "VALMO_8", "ivan", "pw", "--exe", "."}, 2, {}, {"ticket: the launcher . is not a file\n"}},
    };
    for (const Case& c : refused)
        Expect(c);

    // Another launcher and another folder.
    fs::path folder = FreshFolder();
    fs::create_directories(folder / "in" / "out");
    WriteFile(folder / "in" / "other.exe", launcher_ + "other");
    Result made = Run(folder, {"make", "VALMO_8", "ivan", "pw", "--exe", "in/other.exe", "--out", "in/out/"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "in/out/" + name + "\n");
    EXPECT_EQ(ReadFile(folder / "in" / "out" / name), launcher_ + "other");

    // An existing copy stays unless --force, and --force never truncates the launcher itself.
    WriteFile(folder / name, "old");
    Result kept = Run(folder, {"make", "VALMO_8", "ivan", "pw"});
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_EQ(kept.err, "ticket: " + name + " already exists; add --force to replace it\n");
    EXPECT_EQ(ReadFile(folder / name), "old");

    Result replaced = Run(folder, {"make", "VALMO_8", "ivan", "pw", "--force"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.out, name + "\n");
    EXPECT_EQ(ReadFile(folder / name), launcher_);

    Result itself = Run(folder, {"make", "VALMO_8", "ivan", "pw", "--force", "--exe", name});
    EXPECT_EQ(itself.exitCode, 2);
    EXPECT_EQ(itself.err, "ticket: " + name + " is the launcher itself\n");
    EXPECT_EQ(ReadFile(folder / name), launcher_);
}

TEST_F(TicketTool, CheckShowsWhatEveryProductOpens) {
    for (const ExpectedRow& row : kExpectedRows) {
        std::string followUp = "none";
        if (row.followUpHost != nullptr)
            followUp = std::string("MSProject Online (MSProj on ") + row.followUpHost +
                       " port 3397), written after the session";
        std::string name = std::string(row.key) + "$ivan.petrov$S3cret$.exe";
        Result result = Run(FreshFolder(), {"check", name});
        EXPECT_EQ(result.exitCode, 0);
        std::string expected = std::string(row.key) + "$ivan.petrov$***$.exe: accepted\n";
        expected += "  product code:  " + std::string(row.key) + "\n";
        expected += "  user name:     ivan.petrov\n";
        expected += "  password:      ***\n";
        expected += "  display name:  " + std::string(row.displayName) + "\n";
        expected += "  alias:         " + std::string(row.appAlias) + "\n";
        expected += "  server:        " + std::string(row.serverHost) + " port " + row.serverPort + "\n";
        expected += "  follow-up:     " + followUp + "\n";
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(TicketTool, CheckNamesTheFailingCheckAndNeverThePassword) {
    const std::string notTicket = ": not a ticket; the launcher shows the rename notice";
    const std::string lost = "has characters that Windows-1251 cannot represent; the launcher sees \"?\" in "
                             "their place";
    const std::string longName = "VALMO_8$" + Repeat("a", 150) + "$S3cret$.exe";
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
         {"VALMO_8$?ukasz$***$.exe: accepted", "  user name:     ?ukasz", "  note: the user name " + lost,
          "  note: the password " + lost}},
        {{"check", longName},
         0,
         {"  note: the name is 170 characters long; over 160, a deep download folder can cut the path the "
          "launcher reads it from"}},
        {{"check", "VALMO_8$ivan$S3cret.exe"},
         1,
         {"VALMO_8$ivan$***" + notTicket, "  fewer than three \"$\""}},
        {{"check", "launcher.exe"}, 1, {"launcher.exe" + notTicket, "  fewer than three \"$\""}},
        {{"check", "$ivan$S3cret$.exe"}, 1, {"$ivan$***$.exe" + notTicket, "  empty product code"}},
        {{"check", "VALMO_8$$S3cret$.exe"}, 1, {"  empty user name"}},
        {{"check", "VALMO_8$ivan$$.exe"}, 1, {"VALMO_8$ivan$$.exe" + notTicket, "  empty password"}},
        {{"check", "$$$"}, 1, {"  empty product code", "  empty user name", "  empty password"}},
        {{"check", "VALMO_9$ivan$S3cret$.exe"}, 1, {"  unknown product code \"VALMO_9\""}},
        {{"check", "valmo_pk_online$ivan$S3cret$.exe"},
         1,
         {"  unknown product code \"valmo_pk_online\": letter case differs from VALMO_PK_Online"}},
        // A Cyrillic "А" that looks Latin.
        {{"check", "VАLMO_8$ivan$S3cret$.exe"}, 1, {"  unknown product code \"VАLMO_8\""}},
    };
    for (const Case& c : cases) {
        Expect(c);
        Result result = Run(FreshFolder(), c.args);
        EXPECT_EQ(result.out.find("S3cret"), std::string::npos) << result.out;
    }
}

TEST_F(TicketTool, AnswersBadUsageWithExitCodeTwo) {
    const Case cases[] = {
        {{"--help"}, 0, {"usage: ticket make PRODUCT USER PASSWORD [--exe PATH] [--out DIR] [--force]"}},
        {{"make", "-h"}, 0, {"       ticket check FILENAME"}},
        {{}, 2, {}, {"ticket: no verb\n\nusage: ticket make"}},
        {{"sign", "x"}, 2, {}, {"ticket: unknown verb \"sign\""}},
        {{"make", "VALMO_8", "ivan"}, 2, {}, {"ticket: make takes PRODUCT, USER and PASSWORD"}},
        {{"make", "VALMO_8", "ivan", "pw", "--bogus"}, 2, {}, {"ticket: unknown option --bogus"}},
        {{"make", "VALMO_8", "ivan", "pw", "--out"}, 2, {}, {"ticket: --out needs a value"}},
        {{"check"}, 2, {}, {"ticket: check takes one FILENAME"}},
        {{"check", "a", "b"}, 2, {}, {"ticket: check takes one FILENAME"}},
        {{"check", "--force", "VALMO_8$ivan$pw$.exe"}, 2, {}, {"ticket: unknown option --force"}},
        {{"check", "VALMO_8$iv\xC3$pw$.exe"}, 2, {}, {"ticket: FILENAME is not UTF-8 text\n"}},
    };
    for (const Case& c : cases)
        Expect(c);
}

} // namespace
