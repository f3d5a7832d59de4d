// ticket: makes personal copies of launcher.exe under their ticket names, and tells support what
// the launcher makes of a name.

#include "tools/ticket/ticket_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kDone = 0;
constexpr int kNoTicket = 1;
constexpr int kBadInput = 2;

const char kUsage[] =
    "usage: ticket make PRODUCT USER PASSWORD [--exe PATH] [--out DIR] [--force]\n"
    "       ticket check FILENAME\n"
    "       ticket --help\n"
    "\n"
    "make   copies the launcher (--exe, default ./launcher.exe) into DIR (--out, default the\n"
    "       current folder) as PRODUCT$USER$PASSWORD$.exe and prints its path. --force replaces\n"
    "       an existing file. Put \"--\" before the fields if one of them starts with \"--\".\n"
    "check  tells whether a file name, or the name at the end of a path, is a ticket the launcher\n"
    "       accepts, and what it opens. The password is never shown.\n"
    "\n"
    "Exit codes: 0 made or accepted, 1 not a ticket, 2 bad usage or input.\n";

struct Arguments {
    std::vector<std::string> fields;
    std::string exe = "launcher.exe";
    std::string outDir;
    bool force = false;
};

int Refuse(const std::string& message) {
    std::cerr << "ticket: " << message << "\n";
    return kBadInput;
}

int BadUsage(const std::string& message) {
    std::cerr << "ticket: " << message << "\n\n" << kUsage;
    return kBadInput;
}

// Options only for make; after "--" everything is a field, so that a password may look like one.
bool ParseArguments(const std::vector<std::string>& args, bool options, Arguments& parsed,
                    std::string& error) {
    bool fieldsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (fieldsOnly || arg.rfind("--", 0) != 0) {
            parsed.fields.push_back(arg);
        } else if (arg == "--") {
            fieldsOnly = true;
        } else if (options && arg == "--force") {
            parsed.force = true;
        } else if (options && (arg == "--exe" || arg == "--out")) {
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return false;
            }
            (arg == "--exe" ? parsed.exe : parsed.outDir) = args[++i];
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const std::string& path) {
    struct stat b;
    return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies source to target byte for byte; an empty text when done, else why not.
std::string CopyLauncher(const std::string& source, const std::string& target, bool force) {
    int in = open(source.c_str(), O_RDONLY);
    if (in < 0)
        return "cannot read the launcher " + source + ": " + std::strerror(errno);
    struct stat sourceStat;
    if (fstat(in, &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        close(in);
        return "the launcher " + source + " is not a file";
    }
    // Truncating the launcher itself would leave nothing to copy.
    if (SameFile(sourceStat, target)) {
        close(in);
        return target + " is the launcher itself";
    }
    int out =
        open(target.c_str(), O_WRONLY | O_CREAT | (force ? O_TRUNC : O_EXCL), sourceStat.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        close(in);
        if (error == EEXIST)
            return target + " already exists; add --force to replace it";
        return "cannot create " + target + ": " + std::strerror(error);
    }
    std::string failure;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = "cannot read the launcher " + source + ": " + std::strerror(errno);
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got && failure.empty();) {
            ssize_t put = write(out, buffer + done, got - done);
            if (put < 0 && errno != EINTR)
                failure = "cannot write " + target + ": " + std::strerror(errno);
            done += put > 0 ? put : 0;
        }
        if (!failure.empty())
            break;
    }
    if (close(out) != 0 && failure.empty())
        failure = "cannot write " + target + ": " + std::strerror(errno);
    close(in);
    // A half-written copy would look like a good one.
    if (!failure.empty())
        unlink(target.c_str());
    return failure;
}

int Make(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(args, true, parsed, error))
        return BadUsage(error);
    if (parsed.fields.size() != 3)
        return BadUsage("make takes PRODUCT, USER and PASSWORD");

    TicketPlan plan = PlanTicket(parsed.fields[0], parsed.fields[1], parsed.fields[2]);
    for (const std::string& refusal : plan.refusals)
        std::cerr << "ticket: " << refusal << "\n";
    if (!plan.refusals.empty())
        return kBadInput;
    for (const std::string& warning : plan.warnings)
        std::cerr << "ticket: warning: " << warning << "\n";

    std::string target = plan.fileName;
    if (!parsed.outDir.empty())
        target = parsed.outDir + (parsed.outDir.back() == '/' ? "" : "/") + plan.fileName;
    std::string failure = CopyLauncher(parsed.exe, target, parsed.force);
    if (!failure.empty())
        return Refuse(failure);
    std::cout << target << "\n";
    return kDone;
}

int Check(const std::vector<std::string>& args) {
    Arguments parsed;
    std::string error;
    if (!ParseArguments(args, false, parsed, error))
        return BadUsage(error);
    if (parsed.fields.size() != 1)
        return BadUsage("check takes one FILENAME");
    if (!IsUtf8(parsed.fields[0]))
        return Refuse("FILENAME is not UTF-8 text");

    TicketFinding finding = CheckTicketName(parsed.fields[0]);
    if (!finding.failures.empty()) {
        std::cout << finding.shownName << ": not a ticket; the launcher shows the rename notice\n";
        for (const std::string& failure : finding.failures)
            std::cout << "  " << failure << "\n";
    } else {
        const ConnectionProfile& profile = finding.profile;
        std::cout << finding.shownName << ": accepted\n"
                  << "  product code:  " << finding.productCode << "\n"
                  << "  user name:     " << finding.userName << "\n"
                  << "  password:      ***\n"
                  << "  display name:  " << FromWindows1251(profile.displayName) << "\n"
                  << "  alias:         " << FromWindows1251(profile.appAlias) << "\n"
                  << "  server:        " << profile.serverHost << " port " << profile.serverPort << "\n";
        if (finding.followUp == nullptr) {
            std::cout << "  follow-up:     none\n";
        } else {
            const ConnectionProfile& next = *finding.followUp;
            std::cout << "  follow-up:     " << FromWindows1251(next.displayName) << " ("
                      << FromWindows1251(next.appAlias) << " on " << next.serverHost << " port "
                      << next.serverPort << "), written after the session\n";
        }
    }
    for (const std::string& note : finding.notes)
        std::cout << "  note: " << note << "\n";
    return finding.failures.empty() ? kDone : kNoTicket;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kDone;
        }
    }
    if (args.empty())
        return BadUsage("no verb");
    std::string verb = args.front();
    args.erase(args.begin());
    try {
        if (verb == "make")
            return Make(args);
        if (verb == "check")
            return Check(args);
    } catch (const std::exception& e) {
        return Refuse(e.what());
    }
    return BadUsage("unknown verb \"" + verb + "\"");
}
