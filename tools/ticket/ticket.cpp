// ticket: makes personal copies of launcher.exe under their ticket names, one or a whole list at
// once, and tells support what the launcher makes of a name.

#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_list.h"
#include "tools/ticket/ticket_system.h"
#include "tools/ticket/ticket_text.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kDone = 0;
constexpr int kNoTicket = 1;
constexpr int kBadInput = 2;
constexpr int kRollbackIncomplete = 3;

const char kUsage[] =
    "usage: ticket make PRODUCT USER PASSWORD [--exe PATH] [--out DIR] [--force] [--allow-unconfigured]\n"
    "       ticket batch LIST [--exe PATH] [--out DIR] [--force] [--report FILE] [--allow-unconfigured]\n"
    "                         [--encoding utf-8|utf-16|windows-1251]\n"
    "       ticket check FILENAME\n"
    "       ticket --help\n"
    "\n"
    "make   copies the launcher (--exe, default ./launcher.exe) into DIR (--out, default the\n"
    "       current folder, made if missing) as PRODUCT$USER$PASSWORD$.exe and prints its path,\n"
    "       the password as ***.\n"
    "       The three fields come first and are always fields, even \"-h\" or \"--force\".\n"
    "       --force replaces an existing file.\n"
    "batch  makes a copy for every row of LIST, a CSV file with the columns product, user and\n"
    "       password, or none if any row is refused or any step fails. --report writes product,\n"
    "       user, masked password and file name of each copy to FILE, never over the list, the\n"
    "       launcher or a copy, and over an existing file only with --force. It says which\n"
    "       encoding it read LIST in, and why; --encoding names it. A workbook is refused: save\n"
    "       it as text. Blanks dropped around a field are noted by row and field.\n"
    "check  tells whether a file name, or a full path, is a ticket the launcher accepts, and\n"
    "       what it opens. The password is never shown.\n"
    "\n"
    "make and batch refuse a launcher built without server host names, unless --allow-unconfigured\n"
    "(for test copies), and one built for other servers than this ticket, and an output folder\n"
    "they cannot list.\n"
    "\n"
    "Exit codes: 0 made or accepted, 1 not a launcher name, not a ticket or not to be trusted, 2 bad\n"
    "usage or input (nothing made) or output that could not be written (what was made stays), 3 failed\n"
    "and could not undo every step: the files it names are still on disk.\n";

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

// A path as messages show it: its file name with the password as "***".
std::string ShownPath(const std::string& path) {
    std::size_t name = FolderPart(path).size();
    return path.substr(0, name) + MaskPassword(std::string_view(path).substr(name));
}

// One copy to make: its file name, that name as Windows compares names, and in a batch the
// list's row that asks for it, as RowPlace names it.
struct Copy {
    std::string fileName;
    std::string folded;
    std::string place;
};

// Where a message about a row points: the list and its row, in a batch.
std::string Where(const std::string& shownList, const std::string& place) {
    return place.empty() ? "" : shownList + " " + place + ": ";
}

// A rename done on disk.
struct Step {
    std::string from;
    std::string to;
    bool placesNew = false; // a new copy or report put in place; else an existing file set aside
    std::string where;      // as Where gives it
    std::string what;       // "copy PATH" or "report PATH", as messages show it
};

// What MakeCopies did on disk: undone when it cannot finish, tidied away when it has.
struct Rollback {
    std::vector<std::string> createdFolders; // outermost first
    std::vector<std::string> temporaries;    // temporary folders
    std::vector<std::string> staged;         // written into a temporary folder, not yet in place
    std::vector<Step> steps;                 // in order
};

void RemoveFolders(const std::vector<std::string>& folders, const std::string& what,
                   std::vector<std::string>& left) {
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        std::string failure = RemoveFolder(*folder);
        if (!failure.empty())
            left.push_back("could not remove " + what + ShownPath(*folder) + " (" + failure + ")");
    }
}

// Puts the folder back as it was. Every step is tried, whatever failed before it, and what cannot
// be undone is named: an original that cannot be put back stays where it was set aside.
std::vector<std::string> Undo(const Rollback& rollback) {
    std::vector<std::string> left;
    for (auto step = rollback.steps.rbegin(); step != rollback.steps.rend(); ++step) {
        if (step->placesNew) {
            std::string failure = RemoveFile(step->to);
            if (!failure.empty())
                left.push_back(step->where + "could not remove the new " + step->what + " (" + failure + ")");
        } else {
            std::string failure = RenamePath(step->to, step->from);
            if (!failure.empty())
                left.push_back(step->where + "could not put back the replaced " + step->what +
                               "; it is still at " + step->to + " (" + failure + ")");
        }
    }
    for (const std::string& file : rollback.staged) {
        std::string failure = RemoveFile(file);
        if (!failure.empty())
            left.push_back("could not remove the temporary file " + file + " (" + failure + ")");
    }
    RemoveFolders(rollback.temporaries, "the temporary folder ", left);
    RemoveFolders(rollback.createdFolders, "the new folder ", left);
    return left;
}

// After success: the replaced files, set aside until now, and the temporary folders go.
std::vector<std::string> Tidy(const Rollback& rollback) {
    std::vector<std::string> left;
    for (const Step& step : rollback.steps) {
        if (step.placesNew)
            continue;
        std::string failure = RemoveFile(step.to);
        if (!failure.empty())
            left.push_back(step.where + "could not remove the replaced " + step.what + ", set aside at " +
                           step.to + " (" + failure + ")");
    }
    RemoveFolders(rollback.temporaries, "the temporary folder ", left);
    return left;
}

// A report cell; one that a spreadsheet would take for a formula gets the usual leading
// apostrophe, which makes it text.
std::string ReportCell(const std::string& text, char separator) {
    bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    return CsvField(formula ? "'" + text : text, separator);
}

// Why the report cannot go where --report says; empty: it can. It never replaces the list, the
// launcher or a copy, and an existing file only with --force.
std::string ReportRefusal(const std::vector<Copy>& copies, const Options& options, const std::string& list) {
    const std::string& report = options.report;
    std::string shown = "the report " + ShownPath(report);
    if (IsFolder(report))
        return shown + " is a folder";
    bool exists = PathExists(report);
    if (exists && IsSameFile(report, list))
        return shown + " is the list; name another file";
    if (exists && IsSameFile(report, options.exe))
        return shown + " is the launcher; name another file";
    std::string folder = FolderPart(report);
    if (IsSameFile(folder.empty() ? "." : folder, options.outDir.empty() ? "." : options.outDir)) {
        std::string name = FoldCase(report.substr(folder.size()));
        for (const Copy& copy : copies) {
            if (copy.folded == name)
                return shown + " is the path of the copy of " + copy.place + "; name another file";
        }
    }
    if (exists && !options.force)
        return shown + " already exists; add --force to replace it";
    return {};
}

// A copy's target, and the file already there under a name that Windows takes for the same.
struct Target {
    std::string path;
    std::string shown;
    std::string where;
    std::string existing;
};

// All or nothing: every copy is written into a temporary folder inside the target folder, then
// renamed into place, an existing file first moved aside; the report is written beside its place
// first and renamed into place last. On any failure every step is undone, so the folders are left
// as they were; the files set aside are deleted only once everything is in place.
int MakeCopies(const std::vector<Copy>& copies, const Options& options, const std::string& list,
               const std::string& report) {
    std::string shownExe = ShownPath(options.exe);
    if (IsFolder(options.exe))
        return Refuse("the launcher " + shownExe + " is not a file");
    std::string launcher;
    std::string failure = ReadWholeFile(options.exe, launcher);
    if (!failure.empty())
        return Refuse("cannot read the launcher " + shownExe + ": " + failure);
    std::vector<std::string> launcherProblems = CheckLauncher(launcher, options.allowUnconfigured);
    for (const std::string& problem : launcherProblems)
        PrintError("ticket: the launcher " + shownExe + ": " + problem + "\n");
    if (!launcherProblems.empty())
        return kBadInput;

    // One look at the folder rather than one per copy: the names on disk, by the name Windows
    // takes them for, so that on Linux too a name that differs only in letter case is found.
    std::vector<std::string> names;
    failure = FolderEntries(options.outDir, names);
    if (!failure.empty())
        return Refuse("cannot list the folder " + (options.outDir.empty() ? "." : ShownPath(options.outDir)) +
                      ", so its names cannot be compared with the new ones: " + failure);
    std::unordered_map<std::string, std::vector<std::string>> present;
    for (std::string& name : names)
        present[FoldCase(name)].push_back(std::move(name));
    const std::string shownList = ShownPath(list);
    std::vector<Target> targets;
    bool refused = false;
    for (const Copy& copy : copies) {
        Target& target = targets.emplace_back();
        target.path = JoinPath(options.outDir, copy.fileName);
        target.shown = ShownPath(target.path);
        target.where = Where(shownList, copy.place);
        auto found = present.empty() ? present.end() : present.find(copy.folded);
        if (found == present.end())
            continue;
        std::string refusal;
        if (found->second.size() > 1) {
            refusal = target.shown + " differs only in letter case from " +
                      std::to_string(found->second.size()) +
                      " files in its folder, which Windows would take for one: keep one of them";
        } else if (std::string existing = JoinPath(options.outDir, found->second.front());
                   PathExists(existing)) {
            std::string shown = ShownPath(existing);
            if (IsSameFile(options.exe, existing))
                refusal = shown + " is the launcher itself";
            else if (!list.empty() && IsSameFile(list, existing))
                refusal = shown + " is the list itself";
            else if (IsFolder(existing))
                refusal = shown + " is a folder";
            else if (!options.force && existing == target.path)
                refusal = shown + " already exists; add --force to replace it";
            else if (!options.force)
                refusal = target.shown + " differs only in letter case from " + shown +
                          ", which Windows takes for the same file; add --force to replace it";
            target.existing = existing;
        }
        if (!refusal.empty()) {
            refused = true;
            PrintError("ticket: " + target.where + refusal + "\n");
        }
    }
    if (!report.empty()) {
        std::string refusal = ReportRefusal(copies, options, list);
        if (!refusal.empty()) {
            refused = true;
            PrintError("ticket: " + refusal + "\n");
        }
    }
    if (refused)
        return kBadInput;

    Rollback rollback;
    failure = MakeFolders(options.outDir, rollback.createdFolders);
    if (!failure.empty())
        failure = "cannot create the folder " + ShownPath(options.outDir) + ": " + failure;
    std::string temporary;
    if (failure.empty()) {
        failure = MakeTemporaryFolder(options.outDir, temporary);
        if (failure.empty())
            rollback.temporaries.push_back(temporary);
        else
            failure = "cannot create a temporary folder in " +
                      (options.outDir.empty() ? "." : ShownPath(options.outDir)) + ": " + failure;
    }
    // The report is written first, into a temporary folder beside it, so that a full disk stops
    // the batch before any copy is made.
    const std::string reportWhat = "report " + ShownPath(options.report);
    std::string reportFolder;
    std::string newReport;
    if (failure.empty() && !report.empty()) {
        failure = MakeTemporaryFolder(FolderPart(options.report), reportFolder);
        if (failure.empty()) {
            rollback.temporaries.push_back(reportFolder);
            newReport = JoinPath(reportFolder, "report");
            failure = WriteNewFile(newReport, report, false);
        }
        if (failure.empty())
            rollback.staged.push_back(newReport);
        else
            failure = "cannot write the " + reportWhat + ": " + failure;
    }
    // Each copy is renamed into place as soon as it is written: a temporary folder that never holds
    // more than one copy keeps each rename cheap. Numbered names there: no clash of names that
    // differ only in letter case.
    for (std::size_t i = 0; i < targets.size() && failure.empty(); ++i) {
        const Target& target = targets[i];
        std::string staged = JoinPath(temporary, std::to_string(i));
        failure = WriteNewFile(staged, launcher, true);
        if (!failure.empty()) {
            failure = target.where + "cannot write " + target.shown + ": " + failure;
            break;
        }
        rollback.staged.push_back(staged);
        if (!target.existing.empty()) {
            std::string aside = JoinPath(temporary, "old-" + std::to_string(i));
            failure = RenamePath(target.existing, aside);
            if (!failure.empty()) {
                failure = target.where + "cannot replace " + ShownPath(target.existing) + ": " + failure;
                break;
            }
            rollback.steps.push_back(
                {target.existing, aside, false, target.where, "copy " + ShownPath(target.existing)});
        }
        failure = RenamePath(staged, target.path);
        if (!failure.empty()) {
            failure = target.where + "cannot create " + target.shown + ": " + failure;
            break;
        }
        rollback.staged.pop_back();
        rollback.steps.push_back({staged, target.path, true, target.where, "copy " + target.shown});
    }
    if (failure.empty() && !report.empty()) {
        if (PathExists(options.report)) {
            std::string aside = JoinPath(reportFolder, "old");
            failure = RenamePath(options.report, aside);
            if (failure.empty())
                rollback.steps.push_back({options.report, aside, false, "", reportWhat});
        }
        if (failure.empty())
            failure = RenamePath(newReport, options.report);
        if (failure.empty()) {
            rollback.staged.pop_back();
            rollback.steps.push_back({newReport, options.report, true, "", reportWhat});
        } else {
            failure = "cannot write the " + reportWhat + ": " + failure;
        }
    }
    if (!failure.empty()) {
        std::vector<std::string> left = Undo(rollback);
        if (left.empty())
            return Refuse(failure + (targets.size() > 1 ? "; no copy was made" : ""));
        std::string messages = "ticket: " + failure + "\n";
        for (const std::string& line : left)
            messages += "ticket: " + line + "\n";
        PrintError(messages + "ticket: the rollback is incomplete: put back or remove by hand what is "
                              "named above; every other change was undone\n");
        return kRollbackIncomplete;
    }

    std::string made;
    for (std::size_t i = 0; i < targets.size(); ++i)
        made += (copies[i].place.empty() ? "" : copies[i].place + ": ") + targets[i].shown + "\n";
    PrintOut(made);
    std::string warnings;
    for (const std::string& line : Tidy(rollback))
        warnings += "ticket: warning: " + line + "; delete it yourself\n";
    PrintError(warnings);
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
    return MakeCopies({{plan.fileName, FoldCase(plan.fileName), ""}}, options, "", "");
}

int Batch(const std::vector<std::string>& args) {
    if (args.empty())
        return BadUsage("batch takes LIST");
    Options options;
    std::string error;
    if (!ParseOptions(args, 1, true, options, error))
        return BadUsage(error);
    const std::string& listPath = args[0];
    const std::string shownList = ShownPath(listPath);
    std::string bytes;
    std::string failure = IsFolder(listPath) ? "it is a folder" : ReadWholeFile(listPath, bytes);
    if (!failure.empty())
        return Refuse("cannot read the list " + shownList + ": " + failure);
    TicketList list = ReadTicketList(bytes, options.encoding);
    if (!list.encoding.empty())
        PrintOut(shownList + ": read as " + list.encoding + ", " + list.why + "\n");
    if (!list.error.empty())
        return Refuse("the list " + shownList + ": " + list.error);
    if (list.rows.empty())
        return Refuse("the list " + shownList + " has no rows below its header");

    std::vector<Copy> copies;
    std::unordered_map<std::string, std::string> rowOfName; // folded file name: the row that makes it
    std::string messages;
    bool refused = false;
    bool unknownProduct = false;
    std::string report = "\xEF\xBB\xBF" + CsvField("product", list.separator) + list.separator + "user" +
                         list.separator + "password" + list.separator + "file name\r\n";
    for (const ListRow& row : list.rows) {
        TicketPlan plan = PlanTicket(row.product, row.user, row.password);
        std::string place = RowPlace(row);
        std::string folded;
        if (plan.refusals.empty()) {
            folded = FoldCase(plan.fileName);
            auto [earlier, added] = rowOfName.emplace(folded, place);
            if (!added)
                plan.refusals.push_back("makes the same file name as " + earlier->second +
                                        " (Windows ignores letter case in names)");
        }
        plan.notes.insert(plan.notes.begin(), row.notes.begin(), row.notes.end());
        std::string where = "ticket: " + Where(shownList, place);
        for (const std::string& refusal : plan.refusals)
            messages += where + refusal + "\n";
        for (const std::string& warning : plan.warnings)
            messages += where + "warning: " + warning + "\n";
        for (const std::string& note : plan.notes)
            messages += where + "note: " + note + "\n";
        refused = refused || !plan.refusals.empty();
        unknownProduct = unknownProduct || plan.unknownProduct;
        if (!refused) {
            copies.push_back({plan.fileName, std::move(folded), place});
            if (options.report.empty())
                continue;
            const std::string fields[] = {row.product, row.user, "***", MaskPassword(plan.fileName)};
            for (std::size_t f = 0; f < 4; ++f)
                report +=
                    (f == 0 ? "" : std::string(1, list.separator)) + ReportCell(fields[f], list.separator);
            report += "\r\n";
        }
    }
    if (unknownProduct)
        messages += "ticket: the product codes are " + ProductCodeList() + "\n";
    for (const std::string& note : list.notes)
        messages += "ticket: the list " + shownList + ": note: " + note + "\n";
    if (refused)
        messages += "ticket: no copy was made\n";
    PrintError(messages);
    if (refused)
        return kBadInput;

    int result = MakeCopies(copies, options, listPath, options.report.empty() ? "" : report);
    if (result == kDone)
        PrintOut(std::to_string(copies.size()) + (copies.size() == 1 ? " copy" : " copies") + " made\n");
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

int Run(std::vector<std::string> args) {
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

} // namespace

// Output that could not be written, a full disk or a closed pipe, makes a failure of any success.
int main(int argc, char** argv) {
    int result = Run(CommandLineArguments(argc, argv));
    std::string failure = OutputFailure();
    if (failure.empty())
        return result;
    PrintError("ticket: " + failure + "\n");
    return result == kDone ? kBadInput : result;
}
