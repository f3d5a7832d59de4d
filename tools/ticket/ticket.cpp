// ticket: makes personal copies of launcher.exe under their ticket names, one or a whole list at
// once, and tells support what the launcher makes of a name.

#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_list.h"
#include "tools/ticket/ticket_system.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kDone = 0;
constexpr int kNoTicket = 1;
constexpr int kBadInput = 2;

const char kUsage[] =
    "usage: ticket make PRODUCT USER PASSWORD [--exe PATH] [--out DIR] [--force] [--allow-unconfigured]\n"
    "       ticket batch LIST [--exe PATH] [--out DIR] [--force] [--report FILE] [--allow-unconfigured]\n"
    "                         [--encoding utf-8|utf-16|windows-1251]\n"
    "       ticket check FILENAME\n"
    "       ticket --help\n"
    "\n"
    "make   copies the launcher (--exe, default ./launcher.exe) into DIR (--out, default the\n"
    "       current folder, made if missing) as PRODUCT$USER$PASSWORD$.exe and prints its path.\n"
    "       The three fields come first and are always fields, even \"-h\" or \"--force\".\n"
    "       --force replaces an existing file.\n"
    "batch  makes a copy for every row of LIST, a CSV file with the columns product, user and\n"
    "       password, or none if any row is refused. --report writes product, user, masked password\n"
    "       and file name of each copy to FILE. It says which encoding it read LIST in, and why;\n"
    "       --encoding names it.\n"
    "check  tells whether a file name, or a full path, is a ticket the launcher accepts, and\n"
    "       what it opens. The password is never shown.\n"
    "\n"
    "make and batch refuse a launcher built without server host names, unless --allow-unconfigured\n"
    "(for test copies), and one built for other servers than this ticket.\n"
    "\n"
    "Exit codes: 0 made or accepted, 1 not a launcher name, not a ticket or not to be trusted, 2 bad\n"
    "usage or input.\n";

struct Options {
    std::string exe = "launcher.exe";
    std::string outDir;
    std::string report;
    bool force = false;
    bool allowUnconfigured = false;
    ListEncoding encoding = ListEncoding::kGuess;
};

int Refuse(const std::string& message) {
    PrintError("ticket: " + message + "\n");
    return kBadInput;
}

int BadUsage(const std::string& message) {
    PrintError("ticket: " + message + "\n\n" + kUsage);
    return kBadInput;
}

// Options follow the positional arguments. Only option names are ever shown back: anything else
// in their place may be a password typed one field too late.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from, bool batch, Options& options,
                  std::string& error) {
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* value = arg == "--exe" ? &options.exe : arg == "--out" ? &options.outDir : nullptr;
        if (batch && arg == "--report")
            value = &options.report;
        if (value != nullptr) {
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return false;
            }
            *value = args[++i];
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--allow-unconfigured") {
            options.allowUnconfigured = true;
        } else if (batch && arg == "--encoding") {
            if (i + 1 == args.size() || !ParseListEncoding(args[++i], options.encoding)) {
                error = arg + " takes utf-8, utf-16 or windows-1251";
                return false;
            }
        } else {
            error =
                "argument " + std::to_string(i + 2) + " is not an option of " + (batch ? "batch" : "make");
            return false;
        }
    }
    return true;
}

// Undoes what MakeCopies did on disk when it cannot finish.
struct Rollback {
    std::vector<std::string> createdFolders;
    std::string temporary;
    std::vector<std::string> staged;                        // copies in the temporary folder
    std::vector<std::string> replaced;                      // files moved aside into it
    std::vector<std::pair<std::string, std::string>> moved; // renames done, from and to, in order
};

void Undo(const Rollback& rollback) {
    for (auto step = rollback.moved.rbegin(); step != rollback.moved.rend(); ++step)
        RenamePath(step->second, step->first);
    for (const std::string& file : rollback.staged)
        RemoveFile(file);
    for (const std::string& file : rollback.replaced)
        RemoveFile(file);
    if (!rollback.temporary.empty())
        RemoveFolder(rollback.temporary);
    for (auto folder = rollback.createdFolders.rbegin(); folder != rollback.createdFolders.rend(); ++folder)
        RemoveFolder(*folder);
}

// All or nothing: every copy is written into a temporary folder inside the target folder, then
// renamed into place, an existing file first moved aside; on any failure every step is undone, so
// the folder is left as it was. The report, if asked for, is written first and removed with them.
int MakeCopies(const std::vector<std::string>& fileNames, const Options& options, const std::string& report) {
    if (IsFolder(options.exe))
        return Refuse("the launcher " + options.exe + " is not a file");
    std::string launcher;
    std::string failure = ReadWholeFile(options.exe, launcher);
    if (!failure.empty())
        return Refuse("cannot read the launcher " + options.exe + ": " + failure);
    std::vector<std::string> launcherProblems = CheckLauncher(launcher, options.allowUnconfigured);
    for (const std::string& problem : launcherProblems)
        PrintError("ticket: the launcher " + options.exe + ": " + problem + "\n");
    if (!launcherProblems.empty())
        return kBadInput;

    // One look at the folder rather than one per copy; names as Windows compares them, and a match
    // confirmed, where names differ in letter case.
    std::set<std::string> present;
    for (const std::string& name : FolderEntries(options.outDir))
        present.insert(FoldCase(name));
    std::vector<std::string> targets;
    std::vector<bool> existing;
    bool refused = false;
    for (const std::string& fileName : fileNames) {
        const std::string& target = targets.emplace_back(JoinPath(options.outDir, fileName));
        existing.push_back(!present.empty() && present.count(FoldCase(fileName)) != 0 && PathExists(target));
        if (!existing.back())
            continue;
        if (IsSameFile(options.exe, target)) {
            refused = true;
            PrintError("ticket: " + target + " is the launcher itself\n");
        } else if (IsFolder(target)) {
            refused = true;
            PrintError("ticket: " + target + " is a folder\n");
        } else if (!options.force) {
            refused = true;
            PrintError("ticket: " + target + " already exists; add --force to replace it\n");
        }
    }
    if (refused)
        return kBadInput;

    Rollback rollback;
    failure = MakeFolders(options.outDir, rollback.createdFolders);
    if (!failure.empty())
        return Refuse("cannot create the folder " + options.outDir + ": " + failure);
    failure = MakeTemporaryFolder(options.outDir, rollback.temporary);
    if (!failure.empty()) {
        Undo(rollback);
        return Refuse("cannot create a temporary folder in " +
                      (options.outDir.empty() ? "." : options.outDir) + ": " + failure);
    }
    if (!report.empty()) {
        RemoveFile(options.report);
        failure = WriteNewFile(options.report, report);
        if (!failure.empty())
            failure = "cannot write the report " + options.report + ": " + failure;
    }
    // Each copy is renamed into place as soon as it is written: a temporary folder that never holds
    // more than one copy keeps each rename cheap. Numbered names there: no clash of names that
    // differ only in letter case.
    for (std::size_t i = 0; i < targets.size() && failure.empty(); ++i) {
        const std::string& target = targets[i];
        std::string staged = JoinPath(rollback.temporary, std::to_string(i));
        failure = WriteNewFile(staged, launcher);
        if (!failure.empty()) {
            failure = "cannot write " + target + ": " + failure;
            break;
        }
        rollback.staged.push_back(staged);
        if (existing[i]) {
            std::string aside = JoinPath(rollback.temporary, "old-" + std::to_string(i));
            failure = RenamePath(target, aside);
            if (!failure.empty()) {
                failure = "cannot replace " + target + ": " + failure;
                break;
            }
            rollback.moved.push_back({target, aside});
            rollback.replaced.push_back(aside);
        }
        failure = RenamePath(staged, target);
        if (failure.empty())
            rollback.moved.push_back({staged, target});
        else
            failure = "cannot create " + target + ": " + failure;
    }
    if (!failure.empty()) {
        if (!report.empty())
            RemoveFile(options.report);
        Undo(rollback);
        return Refuse(failure + (targets.size() > 1 ? "; no copy was made" : ""));
    }
    // Done: only the replaced files are left in the temporary folder.
    Undo({{}, rollback.temporary, {}, rollback.replaced, {}});

    std::string made;
    for (const std::string& target : targets)
        made += target + "\n";
    PrintOut(made);
    return kDone;
}

int Make(std::vector<std::string> args) {
    // A leading "--" is still taken, as earlier versions asked for it before option-like fields.
    if (!args.empty() && args.front() == "--")
        args.erase(args.begin());
    if (args.size() < 3)
        return BadUsage("make takes PRODUCT, USER and PASSWORD");
    Options options;
    std::string error;
    if (!ParseOptions(args, 3, false, options, error))
        return BadUsage(error);

    TicketPlan plan = PlanTicket(args[0], args[1], args[2]);
    for (const std::string& refusal : plan.refusals)
        PrintError("ticket: " + refusal + "\n");
    if (plan.unknownProduct)
        PrintError("ticket: the product codes are " + ProductCodeList() + "\n");
    if (!plan.refusals.empty())
        return kBadInput;
    for (const std::string& warning : plan.warnings)
        PrintError("ticket: warning: " + warning + "\n");
    for (const std::string& note : plan.notes)
        PrintError("ticket: note: " + note + "\n");
    return MakeCopies({plan.fileName}, options, "");
}

int Batch(const std::vector<std::string>& args) {
    if (args.empty())
        return BadUsage("batch takes LIST");
    Options options;
    std::string error;
    if (!ParseOptions(args, 1, true, options, error))
        return BadUsage(error);
    const std::string& listPath = args[0];
    std::string bytes;
    std::string failure = IsFolder(listPath) ? "it is a folder" : ReadWholeFile(listPath, bytes);
    if (!failure.empty())
        return Refuse("cannot read the list " + listPath + ": " + failure);
    TicketList list = ReadTicketList(bytes, options.encoding);
    if (!list.encoding.empty())
        PrintOut(listPath + ": read as " + list.encoding + ", " + list.why + "\n");
    if (!list.error.empty())
        return Refuse("the list " + listPath + ": " + list.error);
    if (list.rows.empty())
        return Refuse("the list " + listPath + " has no rows below its header");

    std::vector<std::string> fileNames;
    std::unordered_map<std::string, std::size_t> lineOfName; // folded file name: the row that makes it
    std::string messages;
    bool refused = false;
    bool unknownProduct = false;
    std::string report = "\xEF\xBB\xBF" + CsvField("product", list.separator) + list.separator + "user" +
                         list.separator + "password" + list.separator + "file name\r\n";
    for (const ListRow& row : list.rows) {
        TicketPlan plan = PlanTicket(row.product, row.user, row.password);
        if (plan.refusals.empty()) {
            auto [earlier, added] = lineOfName.emplace(FoldCase(plan.fileName), row.line);
            if (!added)
                plan.refusals.push_back("makes the same file name as line " +
                                        std::to_string(earlier->second) +
                                        " (Windows ignores letter case in names)");
        }
        std::string where = "ticket: " + listPath + " line " + std::to_string(row.line) + ": ";
        for (const std::string& refusal : plan.refusals)
            messages += where + refusal + "\n";
        for (const std::string& warning : plan.warnings)
            messages += where + "warning: " + warning + "\n";
        for (const std::string& note : plan.notes)
            messages += where + "note: " + note + "\n";
        refused = refused || !plan.refusals.empty();
        unknownProduct = unknownProduct || plan.unknownProduct;
        if (!refused) {
            fileNames.push_back(plan.fileName);
            if (options.report.empty())
                continue;
            const std::string fields[] = {row.product, row.user, "***", MaskPassword(plan.fileName)};
            for (std::size_t f = 0; f < 4; ++f)
                report +=
                    (f == 0 ? "" : std::string(1, list.separator)) + CsvField(fields[f], list.separator);
            report += "\r\n";
        }
    }
    if (unknownProduct)
        messages += "ticket: the product codes are " + ProductCodeList() + "\n";
    if (refused)
        messages += "ticket: no copy was made\n";
    PrintError(messages);
    if (refused)
        return kBadInput;

    int result = MakeCopies(fileNames, options, options.report.empty() ? "" : report);
    if (result == kDone)
        PrintOut(std::to_string(fileNames.size()) + (fileNames.size() == 1 ? " copy" : " copies") +
                 " made\n");
    return result;
}

int Check(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return BadUsage("check takes one FILENAME");
    if (!IsUtf8(args[0]))
        return Refuse("FILENAME is not UTF-8 text");

    TicketFinding finding = CheckTicketName(args[0]);
    std::string out;
    if (!finding.launcherName) {
        out += finding.shownName + ": not a launcher name\n  " + finding.failures.front() + "\n";
    } else if (!finding.failures.empty()) {
        out += finding.shownName + ": not a ticket; the launcher shows the rename notice\n";
        for (const std::string& failure : finding.failures)
            out += "  " + failure + "\n";
    } else if (!finding.doubts.empty()) {
        out += finding.shownName + ": cannot be trusted to work; re-issue it\n";
        for (const std::string& doubt : finding.doubts)
            out += "  " + doubt + "\n";
    } else {
        const ConnectionProfile& profile = finding.profile;
        out += finding.shownName + ": accepted\n";
        out += "  product code:  " + finding.productCode + "\n";
        out += "  user name:     " + finding.userName + "\n";
        out += "  password:      ***\n";
        out += "  display name:  " + FromWindows1251(profile.displayName) + "\n";
        out += "  alias:         " + FromWindows1251(profile.appAlias) + "\n";
        out += "  server:        " + std::string(profile.serverHost) + " port " +
               std::string(profile.serverPort) + "\n";
        if (finding.followUp == nullptr) {
            out += "  follow-up:     none\n";
        } else {
            const ConnectionProfile& next = *finding.followUp;
            out += "  follow-up:     " + FromWindows1251(next.displayName) + " (" +
                   FromWindows1251(next.appAlias) + " on " + std::string(next.serverHost) + " port " +
                   std::string(next.serverPort) + "), written after the session\n";
        }
        out += "  host names:    " + HostNamesSource() + "\n";
    }
    for (const std::string& note : finding.notes)
        out += "  note: " + note + "\n";
    PrintOut(out);
    return finding.failures.empty() && finding.doubts.empty() ? kDone : kNoTicket;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = CommandLineArguments(argc, argv);
    if (args.empty())
        return BadUsage("no verb");
    std::string verb = args.front();
    args.erase(args.begin());
    if ((verb == "--help" || verb == "-h") && args.empty()) {
        PrintOut(kUsage);
        return kDone;
    }
    if (verb == "make")
        return Make(args);
    if (verb == "batch")
        return Batch(args);
    if (verb == "check")
        return Check(args);
    return BadUsage("unknown verb \"" + verb + "\"");
}
