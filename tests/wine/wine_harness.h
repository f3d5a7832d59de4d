#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// The Unix locales that make Wine's ANSI code page 1251 (Russian Windows) and 1252 (English Windows).
inline constexpr char kRussianLocale[] = "ru_RU.UTF-8";
inline constexpr char kEnglishLocale[] = "en_US.UTF-8";

// The records are UTF-8, as the watcher and the stand-ins read everything in Unicode. The harness
// gives each text twice: in Windows-1251 bytes, as the tests of Russian Windows compare them ("?"
// for a character that code page lacks), and whole in UTF-8.

// A message box as the watcher saw it.
struct SeenBox {
    std::string caption;
    std::string text;
    std::string icon; // information, error, warning, question or none
    std::string captionUtf8;
    std::string textUtf8;
};

struct LaunchOutcome {
    int exitCode = -1;
    bool timedOut = false;
    std::vector<SeenBox> boxes;
};

// One call of a double: its raw command line and the arguments as the C runtime parsed them.
struct DoubleCall {
    std::string raw;
    std::vector<std::string> args;
    std::map<std::string, std::string> facts; // other "name value" lines it wrote
    std::string rawUtf8;
    std::vector<std::string> argsUtf8;
};

struct StoredCredential {
    bool found = false;
    std::string userName;
    std::string password;
    std::string userNameUtf8;
    std::string passwordUtf8;
};

// Runs launcher copies in the shared prefix. Every case starts with an empty desktop and no records.
// Its Windows programs run in the Russian locale (ANSI code page 1251) unless the case sets locale_.
class WineLauncherTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the launcher to C:\launch, or to its subfolder folder ("a\b"), under fileName (UTF-8, as
    // Wine shows Linux names) and runs it, answering every message box with OK. mstscStayMs keeps
    // the client double alive that long.
    LaunchOutcome Launch(const std::string& fileName, int mstscStayMs = 0,
                         const std::string& exe = LAUNCHER_EXE, const std::string& folder = "");

    std::string Desktop() const;        // the Linux path of the user's desktop
    std::string DesktopWindows() const; // the same as the launcher sees it, in Windows-1251
    std::string SystemDir() const;      // where the doubles are installed
    std::vector<DoubleCall> Calls(const std::string& program) const; // "cmdkey" or "mstsc"
    std::string ClientCopy() const; // the file the mstsc double was given, as it was then
    StoredCredential ReadCredential(const std::string& target);
    std::vector<std::string> DesktopEntries() const;
    // Makes Wine report Windows XP to programs of this file name, until the case ends.
    void ReportWindowsXpTo(const std::string& fileName);

    std::string runDir_ = WINE_RUN_DIR;
    std::string locale_ = kRussianLocale;
    std::string windowsXpKey_;
};

// Where a console program run by RunConsoleProgram starts and writes its output: Linux paths.
struct ConsoleFiles {
    std::string workDir;
    std::string out;
    std::string err;
};

// Runs a Windows console program in the prefix of runDir, in the Russian locale; its exit code, or
// -1 after the time limit.
int RunConsoleProgram(const std::string& runDir, const std::vector<std::string>& args,
                      const ConsoleFiles& console);
// The same without waiting for it: the process id, which is the program's own process under Wine,
// for WaitConsoleProgram.
pid_t StartConsoleProgram(const std::string& runDir, const std::vector<std::string>& args,
                          const ConsoleFiles& console);
int WaitConsoleProgram(pid_t program);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Formats bytes for a failure message, so that a Windows-1251 text reads in UTF-8.
std::string Readable(const std::string& cp1251);
std::string Describe(const LaunchOutcome& outcome);
bool EndsWith(const std::string& text, const std::string& end);
// Expects the last box to be the error box for maskedFileName (UTF-8, the password masked, as the box
// names the file) and message, and the program to have ended with exit code 1.
void ExpectErrorBox(const LaunchOutcome& outcome, const std::string& maskedFileName,
                    const std::string& message);
