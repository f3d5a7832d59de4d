// ticket.exe's signature reading (crypt32, under Wine) reads what the Linux ticket's (libcrypto)
// reads, from the same files: read_signatures, built for both, prints it in one fixed form.

#include "wine_harness.h"

#include "tests/ticket/damaged_signatures.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using ReadSignaturesExe = WineLauncherTest;

TEST_F(ReadSignaturesExe, ReadsWhatTheLinuxEdgeReads) {
    const std::string launcher = ReadBytes(LAUNCHER_SIGNED_EXE);
    std::vector<std::pair<std::string, std::string>> files = {
        {"signed.exe", launcher},
        {"ticket.exe", ReadBytes(SIGNED_TICKET_EXE)},
        {"plain.exe", ReadBytes(LAUNCHER_EXE)},
        {"VALMO_8.rdp", ReadBytes(SIGNED_FILES_DIR "/VALMO_8.rdp")},
        {"text.txt", "not a program\r\n"},
    };
    for (const DamagedCopy& copy : DamagedCopies(launcher))
        files.emplace_back("damaged-" + std::to_string(files.size()) + ".exe", copy.bytes);

    const std::string folder = runDir_ + "/prefix/drive_c/launch";
    std::string linuxCommand = "'" READ_SIGNATURES_PROGRAM "'";
    std::vector<std::string> windowsCommand = {"C:\\launch\\read_signatures.exe"};
    WriteBytes(folder + "/read_signatures.exe", ReadBytes(READ_SIGNATURES_EXE));
    for (const auto& [name, bytes] : files) {
        ASSERT_FALSE(bytes.empty()) << name;
        WriteBytes(folder + "/" + name, bytes);
        linuxCommand += " '" + folder + "/" + name + "'";
        windowsCommand.push_back("C:\\launch\\" + name);
    }

    const std::string linuxOutFile = runDir_ + "/read-linux-out";
    EXPECT_EQ(std::system((linuxCommand + " >'" + linuxOutFile + "'").c_str()), 0);
    const std::string linuxOut = ReadBytes(linuxOutFile);

    ConsoleFiles console = {folder, runDir_ + "/read-out", runDir_ + "/read-err"};
    EXPECT_EQ(RunConsoleProgram(runDir_, windowsCommand, console), 0) << ReadBytes(console.err);
    EXPECT_EQ(ReadBytes(console.out), linuxOut);
    // Each file told, the signed ones with their signer.
    std::size_t told = 0;
    for (std::size_t at = linuxOut.find("sha256 "); at != std::string::npos;
         at = linuxOut.find("sha256 ", at + 1))
        ++told;
    EXPECT_EQ(told, files.size()) << linuxOut;
    EXPECT_NE(linuxOut.find("executable: signed by "), std::string::npos) << linuxOut;
    EXPECT_NE(linuxOut.find("connection files signed by "), std::string::npos) << linuxOut;
}

} // namespace
