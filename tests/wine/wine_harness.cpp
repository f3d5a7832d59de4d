#include "wine_harness.h"

#include "tests/cp1251.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPath = 260; // MAX_PATH, the terminating null included

// Longer than the watcher's own limit of 60 s, so that it normally reports a hang itself.
constexpr auto kWineTimeout = std::chrono::seconds(120);

// Starts a Windows program under the session's Wine in the given Unix locale, in a process group of
// its own. A console program may be given a folder to start in and files for its output.
pid_t StartWine(const std::string& runDir, const std::string& locale, const std::vector<std::string>& args,
                const std::string& mstscStayMs, const ConsoleFiles& console = {}) {
    std::vector<std::string> command = {"/bin/bash", WINE_SESSION_SCRIPT, "run", runDir};
    command.insert(command.end(), args.begin(), args.end());
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        setenv("MSTSC_DOUBLE_STAY_MS", mstscStayMs.c_str(), 1);
        setenv("LAUNCHER_TEST_LOCALE", locale.c_str(), 1);
        if (!console.out.empty()) {
            int out = open(console.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(console.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || chdir(console.workDir.c_str()) != 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
        }
        std::vector<char*> argv;
        for (std::string& arg : command)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// The exit code of a program that StartWine started, or -1 after the time limit.
int WaitWine(pid_t child) {
    auto deadline = std::chrono::steady_clock::now() + kWineTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

int RunWine(const std::string& runDir, const std::string& locale, const std::vector<std::string>& args,
            const std::string& mstscStayMs) {
    return WaitWine(StartWine(runDir, locale, args, mstscStayMs));
}

std::string FromHex(const std::string& hex) {
    if (hex == "-")
        return "";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Windows-1251 bytes of a UTF-8 text, "?" for each character that code page lacks.
std::string Windows1251Form(const std::string& utf8) {
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 1;
        while (at + length < utf8.size() && (utf8[at + length] & 0xC0) == 0x80)
            ++length;
        std::string converted;
        bytes += Recode("CP1251", "UTF-8", utf8.substr(at, length), converted) ? converted : "?";
        at += length;
    }
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string UnixUserName() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

std::string ErrorBoxStart(const std::string& maskedFileName) {
    return "Exception EInOutError in module " + maskedFileName + " at ";
}

} // namespace

int RunConsoleProgram(const std::string& runDir, const std::vector<std::string>& args,
                      const ConsoleFiles& console) {
    return WaitWine(StartWine(runDir, kRussianLocale, args, "0", console));
}

pid_t StartConsoleProgram(const std::string& runDir, const std::vector<std::string>& args,
                          const ConsoleFiles& console) {
    return StartWine(runDir, kRussianLocale, args, "0", console);
}

int WaitConsoleProgram(pid_t program) { return WaitWine(program); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Readable(const std::string& cp1251) {
    std::string escaped;
    for (char c : FromCp1251(cp1251))
        escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return escaped;
}

std::string Describe(const LaunchOutcome& outcome) {
    std::string text =
        "exit code " + std::to_string(outcome.exitCode) + (outcome.timedOut ? " (timed out)" : "");
    for (const SeenBox& box : outcome.boxes)
        text += "\n  box [" + Readable(box.caption) + "] \"" + Readable(box.text) + "\" icon " + box.icon +
                " (UTF-8: [" + box.captionUtf8 + "] \"" + box.textUtf8 + "\")";
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The error box names an eight-digit offset and then the message; both forms of its text are checked.
void ExpectErrorBox(const LaunchOutcome& outcome, const std::string& maskedFileName,
                    const std::string& message) {
    ASSERT_FALSE(outcome.boxes.empty()) << Describe(outcome);
    const SeenBox& box = outcome.boxes.back();
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.captionUtf8, "Application Error");
    EXPECT_EQ(box.icon, "error");
    std::string start = ErrorBoxStart(maskedFileName);
    ASSERT_EQ(box.textUtf8.substr(0, start.size()), start) << Describe(outcome);
    std::string rest = box.textUtf8.substr(start.size());
    ASSERT_EQ(rest.size(), 8 + 3 + message.size() + 2) << Describe(outcome);
    EXPECT_EQ(rest.find_first_not_of("0123456789ABCDEF"), 8u) << Describe(outcome);
    EXPECT_EQ(rest.substr(8), ".\r\n" + message + "\r\n") << Describe(outcome);
    EXPECT_EQ(box.text, Cp1251(start) + rest) << Describe(outcome);
    EXPECT_EQ(outcome.exitCode, 1) << Describe(outcome);
}

void WineLauncherTest::SetUp() {
    ASSERT_TRUE(fs::exists(runDir_ + "/prefix/drive_c/tools/watch_boxes.exe"))
        << "the Wine prefix was not made";
    for (const std::string& dir :
         {Desktop(), runDir_ + "/prefix/drive_c/records", runDir_ + "/prefix/drive_c/launch"}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

LaunchOutcome WineLauncherTest::Launch(const std::string& fileName, int mstscStayMs, const std::string& exe,
                                       const std::string& folder) {
    std::string windowsFolder = folder.empty() ? "C:\\launch" : "C:\\launch\\" + folder;
    std::string linuxFolder = runDir_ + "/prefix/drive_c/launch/" + folder;
    std::replace(linuxFolder.begin(), linuxFolder.end(), '\\', '/');
    fs::create_directories(linuxFolder);
    fs::copy_file(exe, linuxFolder + "/" + fileName, fs::copy_options::overwrite_existing);
    std::string windowsPath = windowsFolder + "\\" + fileName;
    LaunchOutcome outcome;
    if (windowsPath.size() < kMaxPath) {
        int code =
            RunWine(runDir_, locale_, {"C:\\tools\\watch_boxes.exe", "C:\\records\\boxes.txt", windowsPath},
                    std::to_string(mstscStayMs));
        outcome.timedOut = code == -1;
    } else {
        // Wine's CreateProcess takes no longer path, so wine itself starts the launcher, and the
        // watcher only watches; the launcher cannot end before its boxes are answered.
        pid_t watcher = StartWine(
            runDir_, locale_,
            {"C:\\tools\\watch_boxes.exe", "C:\\records\\boxes.txt", "--until", "C:\\records\\ended"}, "0");
        outcome.exitCode = RunWine(runDir_, locale_, {windowsPath}, std::to_string(mstscStayMs));
        WriteBytes(runDir_ + "/prefix/drive_c/records/ended", "");
        outcome.timedOut = WaitWine(watcher) == -1 || outcome.exitCode == -1;
    }
    for (const std::string& line : Lines(ReadBytes(runDir_ + "/prefix/drive_c/records/boxes.txt"))) {
        std::istringstream fields(line);
        std::string kind, caption, text, icon;
        fields >> kind;
        if (kind == "box") {
            fields >> caption >> text >> icon;
            std::string captionUtf8 = FromHex(caption);
            std::string textUtf8 = FromHex(text);
            outcome.boxes.push_back(
                {Windows1251Form(captionUtf8), Windows1251Form(textUtf8), icon, captionUtf8, textUtf8});
        } else if (kind == "exit") {
            fields >> outcome.exitCode;
        } else if (kind == "timeout") {
            outcome.timedOut = true;
        }
    }
    return outcome;
}

std::string WineLauncherTest::Desktop() const { return runDir_ + "/home/Desktop"; }

std::string WineLauncherTest::DesktopWindows() const { return "C:\\users\\" + UnixUserName() + "\\Desktop"; }

std::string WineLauncherTest::SystemDir() const { return runDir_ + "/prefix/drive_c/windows/system32"; }

std::vector<DoubleCall> WineLauncherTest::Calls(const std::string& program) const {
    std::vector<DoubleCall> calls;
    for (const std::string& line :
         Lines(ReadBytes(runDir_ + "/prefix/drive_c/records/" + program + ".txt"))) {
        size_t blank = line.find(' ');
        std::string name = line.substr(0, blank);
        std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (name == "call")
            calls.emplace_back();
        else if (calls.empty())
            continue;
        else if (name == "raw") {
            calls.back().raw = Windows1251Form(value);
            calls.back().rawUtf8 = value;
        } else if (name == "arg") {
            calls.back().args.push_back(Windows1251Form(value));
            calls.back().argsUtf8.push_back(value);
        } else
            calls.back().facts[name] = value;
    }
    return calls;
}

std::string WineLauncherTest::ClientCopy() const {
    return ReadBytes(runDir_ + "/prefix/drive_c/records/mstsc-file.rdp");
}

StoredCredential WineLauncherTest::ReadCredential(const std::string& target) {
    RunWine(runDir_, locale_, {"C:\\tools\\read_credential.exe", target, "C:\\records\\credential.txt"}, "0");
    StoredCredential credential;
    for (const std::string& line : Lines(ReadBytes(runDir_ + "/prefix/drive_c/records/credential.txt"))) {
        if (line.rfind("user ", 0) == 0) {
            credential.found = true;
            credential.userNameUtf8 = line.substr(5);
            credential.userName = Windows1251Form(credential.userNameUtf8);
        } else if (line.rfind("password ", 0) == 0) {
            credential.passwordUtf8 = line.substr(9);
            credential.password = Windows1251Form(credential.passwordUtf8);
        }
    }
    return credential;
}

std::vector<std::string> WineLauncherTest::DesktopEntries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Desktop()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WineLauncherTest::ReportWindowsXpTo(const std::string& fileName) {
    windowsXpKey_ = "HKCU\\Software\\Wine\\AppDefaults\\" + fileName;
    ASSERT_EQ(
        RunWine(runDir_, locale_, {"reg", "add", windowsXpKey_, "/v", "Version", "/d", "winxp", "/f"}, "0"),
        0);
}

void WineLauncherTest::TearDown() {
    // Braces: EXPECT_EQ is an if-else of its own.
    if (!windowsXpKey_.empty()) {
        EXPECT_EQ(RunWine(runDir_, locale_, {"reg", "delete", windowsXpKey_, "/f"}, "0"), 0);
    }
}
