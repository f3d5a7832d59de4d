// Prints what the ticket tool reads of each file's signatures, in a fixed form: built for Linux and
// for Windows from this one source, so that the tests can set the two library edges side by side.
// Usage: read_signatures FILE...
// Exits with 1 when a file cannot be read.
#include "tools/ticket/ticket_signature.h"
#include "tools/ticket/ticket_system.h"

namespace {

std::string Describe(const Signer& signer) {
    return signer.name + ", " + signer.thumbprint + ", not after " + std::to_string(signer.notAfter) +
           (signer.timeStamped ? ", time-stamped\n" : ", no time stamp\n");
}

} // namespace

int main(int argc, char** argv) {
    for (const std::string& path : CommandLineArguments(argc, argv)) {
        std::string bytes;
        std::string problem = ReadWholeFile(path, bytes);
        if (!problem.empty()) {
            PrintError(path + ": " + problem + "\n");
            return 1;
        }
        FileSignatures found = ReadSignatures(bytes);
        std::string out = "sha256 " + ShortSha256(bytes) + "\n";
        switch (found.executable) {
        case SignatureState::kUnsigned: out += "executable: unsigned\n"; break;
        case SignatureState::kSigned:
            out += "executable: signed by " + Describe(found.executableSigner);
            break;
        case SignatureState::kUnreadable:
            out += "executable: unreadable: " + found.executableProblem + "\n";
            break;
        }
        out += "connection files: " + std::to_string(found.connectionFiles) + "\n";
        for (const Signer& signer : found.connectionFileSigners)
            out += "connection files signed by " + Describe(signer);
        if (!found.connectionFilesProblem.empty())
            out += "connection files unreadable: " + found.connectionFilesProblem + "\n";
        PrintOut(out);
    }
    return OutputFailure().empty() ? 0 : 1;
}
