// What the ticket tool reads of the signatures of the Windows builds' real files: the signed build's
// launcher.exe and ticket.exe, the plain build's launcher.exe, and damaged copies. What it reads is
// set against what openssl says of the certificates the signed build was given.

#include "tests/ticket/damaged_signatures.h"
#include "tools/ticket/ticket_plan.h"
#include "tools/ticket/ticket_signature.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, which the
// tests assert against.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What openssl says of the first certificate in a PEM file.
Signer OpensslSays(const std::string& pem) {
    // The path is put in single quotes for the shell; the fields asked for are printed one per
    // line, as the field lookup below relies on.
    std::string command = "openssl x509 -in '" + pem +
                          "' -noout -fingerprint -sha1 -enddate -subject -nameopt RFC2253 -dateopt iso_8601";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads until fread returns 0, in 4096-byte pieces; a failed popen skips the loop and leaves
    // out empty.
    for (std::size_t got; pipe != nullptr && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    // A nonzero exit status of openssl, or a failed popen, fails the test with the command shown.
    EXPECT_EQ(pipe == nullptr ? -1 : pclose(pipe), 0) << command;
    // Returns the rest of the line after the first occurrence of name, or an empty string when it
    // is absent; on a last line with no newline, substr simply stops at the end.
    auto field = [&out](const std::string& name) {
        std::size_t at = out.find(name);
        return at == std::string::npos ? ""
                                       : out.substr(at + name.size(), out.find('\n', at) - at - name.size());
    };
    Signer signer;
    signer.name = field("subject=CN=");
    // Only the common name is kept: text up to the first comma, or all of it when there is none.
    signer.name = signer.name.substr(0, signer.name.find(','));
    // The fingerprint comes as colon-separated hex pairs; dropping the colons gives the 40 hex
    // digits checked below.
    for (char character : field("sha1 Fingerprint="))
        if (character != ':')
            signer.thumbprint += character;
    std::tm utc = {};
    EXPECT_NE(strptime(field("notAfter=").c_str(), "%Y-%m-%d %H:%M:%SZ", &utc), nullptr) << out;
    // timegm reads the parsed fields as UTC, which matches the "Z" in the format.
    signer.notAfter = timegm(&utc);
    EXPECT_EQ(signer.thumbprint.size(), 40u) << out;
    return signer;
}

void ExpectSigner(const Signer& read, const Signer& expected, const std::string& what) {
    EXPECT_EQ(read.name, expected.name) << what;
    EXPECT_EQ(read.thumbprint, expected.thumbprint) << what;
    EXPECT_EQ(read.notAfter, expected.notAfter) << what;
    // None of the certificates compared here is expected to carry a time stamp.
    EXPECT_FALSE(read.timeStamped) << what;
}

// The distinct connection files the signed build wrote beside its launcher: one per profile.
int DistinctSignedFiles() {
    std::set<std::string> files;
    // Files are kept by content in a set, so connection files with identical bytes count once.
    for (const auto& entry : std::filesystem::directory_iterator(SIGNED_BUILD "/signed-files"))
        files.insert(ReadFile(entry.path()));
    return static_cast<int>(files.size());
}

TEST(ReadSignaturesOfBuilds, TellsTheCertificatesOfEachFile) {
    const Signer code = OpensslSays(CODE_SIGNING_CERT);
    const Signer rdp = OpensslSays(RDP_SIGNING_CERT);
    const int connectionFiles = DistinctSignedFiles();
    // At least two distinct files are needed, or the counts below could not tell one connection
    // file from several.
    ASSERT_GT(connectionFiles, 1);
    const struct {
        std::string path;
        bool signedExecutable;
        // The number of connection files ReadSignatures should report; the unsigned launcher
        // carries as many as the signed one, while ticket.exe and the plain build's launcher carry
        // none.
        int connectionFiles;
    } cases[] = {
        {SIGNED_BUILD "/launcher.exe", true, connectionFiles},
        {SIGNED_BUILD "/unsigned/launcher_unsigned.exe", false, connectionFiles},
        {SIGNED_BUILD "/ticket.exe", true, 0},
        {PLAIN_LAUNCHER, false, 0},
    };
    for (const auto& c : cases) {
        std::string bytes = ReadFile(c.path);
        ASSERT_FALSE(bytes.empty()) << c.path;
        FileSignatures found = ReadSignatures(bytes);
        EXPECT_EQ(found.executable, c.signedExecutable ? SignatureState::kSigned : SignatureState::kUnsigned)
            << c.path << ": " << found.executableProblem;
        EXPECT_EQ(found.executableProblem, "") << c.path;
        if (c.signedExecutable)
            ExpectSigner(found.executableSigner, code, c.path);
        EXPECT_EQ(found.connectionFiles, c.connectionFiles) << c.path;
        // Expects one signer whenever a file carries connection files, however many it carries.
        EXPECT_EQ(found.connectionFileSigners.size(), c.connectionFiles > 0 ? 1u : 0u) << c.path;
        for (const Signer& signer : found.connectionFileSigners)
            ExpectSigner(signer, rdp, c.path);
        EXPECT_EQ(found.connectionFilesProblem, "") << c.path;
    }
}

// A connection file on its own is no program, but its signature reads.
TEST(ReadSignaturesOfBuilds, ReadsTheSignatureOfAConnectionFileOnItsOwn) {
    FileSignatures found = ReadSignatures(ReadFile(SIGNED_BUILD "/signed-files/VALMO_8.rdp"));
    // The executable's state is unreadable, not unsigned, since the bytes are no program at all.
    EXPECT_EQ(found.executable, SignatureState::kUnreadable);
    EXPECT_EQ(found.executableProblem, "not a Windows program");
    EXPECT_EQ(found.connectionFiles, 1);
    ASSERT_EQ(found.connectionFileSigners.size(), 1u);
    ExpectSigner(found.connectionFileSigners[0], OpensslSays(RDP_SIGNING_CERT), "VALMO_8.rdp");
}

// Each damaged copy must read either as signed with no problem or as unreadable with the copy's
// expected problem; kUnsigned is never accepted.
TEST(ReadSignaturesOfBuilds, ADamagedSignatureIsUnreadableNeverUnsigned) {
    const std::string intact = ReadFile(SIGNED_BUILD "/launcher.exe");
    ASSERT_FALSE(intact.empty()) << "no signed build's launcher.exe to damage";
    const FileSignatures whole = ReadSignatures(intact);
    for (const DamagedCopy& copy : DamagedCopies(intact)) {
        FileSignatures found = ReadSignatures(copy.bytes);
        EXPECT_EQ(found.executable,
                  copy.executableProblem.empty() ? SignatureState::kSigned : SignatureState::kUnreadable)
            << copy.name;
        EXPECT_EQ(found.executableProblem, copy.executableProblem) << copy.name;
        // Copies that keep their connection files must report as many as the intact launcher does.
        EXPECT_EQ(found.connectionFiles, copy.keepsConnectionFiles ? whole.connectionFiles : 0) << copy.name;
        // The other connection files still tell their signer.
        EXPECT_EQ(found.connectionFileSigners.size(), copy.keepsConnectionFiles ? 1u : 0u) << copy.name;
        EXPECT_EQ(found.connectionFilesProblem, copy.connectionFilesProblem) << copy.name;
    }
}

// status groups a folder's copies by build, each with its signer: here one of the signed build,
// which is the current one, and one of the plain build, another build and unsigned.
TEST(SurveyFolder, GroupsCopiesByBuildWithEachBuildsSigner) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ticket-survey-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::string signedLauncher = ReadFile(SIGNED_BUILD "/launcher.exe");
    // Two copies of the signed build's launcher and one of the plain build's.
    std::ofstream(folder / "VALMO_8$anna$pw$.exe", std::ios::binary) << signedLauncher;
    std::ofstream(folder / "VALMO_8$ivan$pw$.exe", std::ios::binary) << ReadFile(PLAIN_LAUNCHER);
    std::ofstream(folder / "VALMO_8$olga$pw$.exe", std::ios::binary) << signedLauncher;
    // The third argument is the signed launcher, which is what makes its build the current one.
    Survey survey = SurveyFolder(folder.string(),
                                 {"VALMO_8$anna$pw$.exe", "VALMO_8$ivan$pw$.exe", "VALMO_8$olga$pw$.exe"},
                                 signedLauncher);
    EXPECT_EQ(survey.copies, 3u);
    ASSERT_EQ(survey.builds.size(), 2u);
    // The build with two copies is expected first, with its short SHA-256 and the code-signing
    // certificate openssl reads.
    EXPECT_EQ(survey.builds[0].copies, 2u);
    EXPECT_TRUE(survey.builds[0].current);
    EXPECT_EQ(survey.builds[0].sha256, ShortSha256(signedLauncher));
    ASSERT_EQ(survey.builds[0].signatures.executable, SignatureState::kSigned);
    ExpectSigner(survey.builds[0].signatures.executableSigner, OpensslSays(CODE_SIGNING_CERT),
                 "the signed build");
    EXPECT_EQ(survey.builds[1].copies, 1u);
    EXPECT_FALSE(survey.builds[1].current);
    EXPECT_EQ(survey.builds[1].signatures.executable, SignatureState::kUnsigned);
    // Removes the temporary folder with its three copies.
    std::filesystem::remove_all(folder);
}

} // namespace
