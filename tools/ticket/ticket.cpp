// ticket: makes personal copies of launcher.exe under their ticket names, one or a whole list at
// once, and tells support what the launcher makes of a name.

#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_list.h"
#include "tools/ticket/ticket_plan.h"
#include "tools/ticket/ticket_signature.h"
#include "tools/ticket/ticket_system.h"
#include "tools/ticket/ticket_text.h"
#include "tools/ticket/ticket_transaction.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kDone = 0;
constexpr int kNoTicket = 1;
constexpr int kBadInput = 2;
constexpr int kRollbackIncomplete = 3;
constexpr int kOutputLost = 4;
constexpr int kBusy = 5;
constexpr int kBadUsage = -1;   // kBadInput, once the usage is shown
constexpr int kFolderGone = -2; // the folder to lock was removed meanwhile; nothing was said

const char kUsage[] =
    "usage: ticket make PRODUCT USER PASSWORD [--exe PATH] [--out DIR] [--force] [--wait SECONDS]\n"
    "                  [--allow-unconfigured]\n"
    "       ticket batch LIST [--exe PATH] [--out DIR] [--force] [--report FILE] [--wait SECONDS]\n"
    "                         [--allow-unconfigured] [--encoding utf-8|utf-16|windows-1251]\n"
    "       ticket recover DIR [--verbose]\n"
    "       ticket check FILENAME [--exe PATH]\n"
    "       ticket renew DIR [--exe PATH] [--dry-run] [--report FILE] [--force] [--wait SECONDS]\n"
    "                        [--allow-unconfigured]\n"
    "       ticket status DIR [--exe PATH] [--report FILE] [--wait SECONDS]\n"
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
    "recover puts DIR back as it was before a batch that was killed there; make and batch do\n"
    "       that first too. It names the first files it removes or puts back, and each with\n"
    "       --verbose. A journal that is damaged or not DIR's own is never acted on.\n"
    "check  tells whether a file name, or a full path, is a ticket the launcher accepts, and\n"
    "       what it opens; of a copy on disk, also its build and who signed it until when, and\n"
    "       whether it is the build --exe names. The password is never shown.\n"
    "renew  replaces every copy in DIR that is not the launcher (--exe) byte for byte by it, under\n"
    "       its own name, as one transaction; --dry-run says what it would do.\n"
    "status says what DIR holds: copies per product and build, signatures that expire, and what\n"
    "       needs doing (exit code 1), such as copies of another build than --exe.\n"
    "\n"
    "make and batch refuse a launcher built without server host names, unless --allow-unconfigured\n"
    "(for test copies), one built for other servers than this ticket, and an output folder they\n"
    "cannot list. One ticket at a time changes a folder: another one finds it busy, or waits for\n"
    "it up to --wait SECONDS.\n"
    "\n"
    "Exit codes: 0 made, renewed or accepted, or nothing needs doing; 1 not a launcher name, not a\n"
    "ticket or not to be trusted, or something needs doing;\n"
    "2 bad usage or input, or a failure that was undone: nothing made; 3 failed and could not undo\n"
    "every step: the files it names are still on disk; 4 made, but the output could not be written;\n"
    "5 the folder is busy with another ticket: nothing changed.\n";

struct Options {
    std::string exe = "launcher.exe";
    std::string outDir;
    std::string report;
    bool force = false;
    bool allowUnconfigured = false;
    bool dryRun = false;
    int waitSeconds = 0;
    ListEncoding encoding = ListEncoding::kGuess;
};

int Refuse(const std::string& message) {
    PrintError("ticket: " + message + "\n");
    return kBadInput;
}

int BadUsage(const std::string& message) {
    PrintError("ticket: " + message + "\n\n" + kUsage);
    return kBadUsage;
}

bool ParseSeconds(const std::string& text, int& seconds) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    seconds = std::stoi(text);
    return true;
}

// Options follow the positional arguments. Only option names are ever shown back: anything else
// in their place may be a password typed one field too late.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from, const std::string& verb,
                  Options& options, std::string& error) {
    const bool batch = verb == "batch";
    const bool renew = verb == "renew";
    const bool status = verb == "status";
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* value = arg == "--exe" ? &options.exe : nullptr;
        if (!renew && !status && arg == "--out")
            value = &options.outDir;
        if ((batch || renew || status) && arg == "--report")
            value = &options.report;
        if (value != nullptr) {
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return false;
            }
            *value = args[++i];
        } else if (!status && arg == "--force") {
            options.force = true;
        } else if (!status && arg == "--allow-unconfigured") {
            options.allowUnconfigured = true;
        } else if (renew && arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--wait") {
            if (i + 1 == args.size() || !ParseSeconds(args[++i], options.waitSeconds)) {
                error = arg + " takes a number of seconds";
                return false;
            }
        } else if (batch && arg == "--encoding") {
            if (i + 1 == args.size() || !ParseListEncoding(args[++i], options.encoding)) {
                error = arg + " takes utf-8, utf-16 or windows-1251";
                return false;
            }
        } else {
            error = "argument " + std::to_string(i + 2) + " is not an option of " + verb;
            return false;
        }
    }
    return true;
}

// The folders make and batch change, locked in path order, so that two runs that each need the
// same two cannot wait for each other for ever; and the folder of an earlier run's report.
struct Locks {
    std::vector<std::string> folders;
    FolderLock locks[3];
    std::size_t out = 0; // the output folder's
};

// Takes the lock of folder, the next in held, waiting up to waitSeconds; kDone, or the exit code to
// stop with.
int LockFolder(const std::string& folder, int waitSeconds, Locks& held) {
    FolderLock& lock = held.locks[held.folders.size()];
    held.folders.push_back(folder);
    bool busy = false;
    std::string holder;
    std::string failure;
    for (int tries = waitSeconds * 10;; --tries) {
        failure = lock.Take(folder, busy, holder);
        if (!busy || tries <= 0 || Interrupted())
            break;
        SleepMilliseconds(100);
    }
    if (busy) {
        PrintError("ticket: the folder " + ShownPath(folder) + " is in use by " +
                   (holder.empty() ? "another ticket" : holder) +
                   ": nothing was changed; run again once it has finished, or give --wait SECONDS\n");
        return kBusy;
    }
    if (!failure.empty() && !IsFolder(folder))
        return kFolderGone;
    if (!failure.empty())
        return Refuse("cannot lock the folder " + ShownPath(folder) + ": " + failure);
    return kDone;
}

// The output folder, made with the folders above it where missing, and the report's: created gets
// the folders this run made, outermost first. Takes their locks; kDone, or the exit code to stop with.
int LockFolders(const Options& options, std::vector<std::string>& created, Locks& held) {
    std::string out = options.outDir.empty() ? "." : options.outDir;
    std::vector<std::string> folders = {out};
    if (!options.report.empty()) {
        std::string folder = FolderPart(options.report);
        folder = folder.empty() ? "." : folder;
        if (!IsSameFile(folder, out))
            folders.push_back(folder);
    }
    if (folders.size() == 2 && FullPath(folders[1]) < FullPath(folders[0])) {
        std::swap(folders[0], folders[1]);
        held.out = 1;
    }
    // A run that made the output folder and was refused removes it again: one that waited for its
    // lock meanwhile makes it anew.
    for (int tries = 0;; ++tries) {
        std::vector<std::string> made;
        std::string failure = MakeFolders(options.outDir, made);
        created.insert(created.end(), made.begin(), made.end());
        if (!failure.empty())
            return Refuse("cannot create the folder " + ShownPath(options.outDir) + ": " + failure);
        held.folders.clear();
        int result = kDone;
        for (std::size_t i = 0; i < folders.size() && result == kDone; ++i)
            result = LockFolder(folders[i], options.waitSeconds, held);
        if (result != kFolderGone)
            return result;
        // Only the output folder is made anew: the report's must be there already.
        const std::string& gone = held.folders.back();
        if (held.folders.size() - 1 != held.out || tries == 100)
            return Refuse("cannot lock the folder " + ShownPath(gone) + ": it does not exist, or no longer");
        for (FolderLock& lock : held.locks)
            lock.Release();
    }
}

// Finishes what an earlier run left in the folder held at index, locking the other folder its
// report is in too, while it does. found: there was such a run, which recovered gets. The result
// is what could not be done; busy: the report's folder is another run's now, as printed.
std::vector<std::string> RecoverFolder(Locks& held, std::size_t index, bool verbose, Transaction& recovered,
                                       bool& found, bool& busy) {
    std::vector<std::string> left = FindJournal(held.folders[index], recovered, found);
    busy = false;
    if (!found || !left.empty())
        return left;
    std::string reportFolder = FolderPart(recovered.report);
    reportFolder = reportFolder.empty() ? "." : reportFolder;
    bool locked = recovered.report.empty() || !IsFolder(reportFolder);
    for (const std::string& folder : held.folders)
        locked = locked || IsSameFile(folder, reportFolder);
    // A report folder removed meanwhile is what Recover names as left.
    int result = locked ? kDone : LockFolder(reportFolder, 0, held);
    busy = result != kDone && result != kFolderGone;
    return busy ? left : Recover(recovered, verbose);
}

// RecoverFolder for every folder held: true when each is as it was before the earlier run, else
// false with the exit code to stop with.
bool RecoverFolders(Locks& held, int& exit) {
    for (std::size_t i = 0, folders = held.folders.size(); i < folders; ++i) {
        Transaction recovered;
        bool found = false;
        bool busy = false;
        std::vector<std::string> left = RecoverFolder(held, i, false, recovered, found, busy);
        exit = busy ? kBusy : left.empty() ? kDone : kRollbackIncomplete;
        if (exit == kDone)
            continue;
        std::string messages;
        for (const std::string& line : left)
            messages += "ticket: " + line + "\n";
        if (!busy)
            PrintError(messages + "ticket: an earlier batch in " + ShownPath(held.folders[i]) +
                       " could not be undone: put back or remove by hand what is named above; nothing else "
                       "was changed\n");
        return false;
    }
    return true;
}

// The folders this run made for its output. The lock file goes first, while the lock is held: a
// run that waited for it finds it gone and makes the folder anew. A folder that is not empty is
// another run's by now, or holds what is named already, and stays.
void RemoveCreatedFolders(const std::vector<std::string>& created, FolderLock& lock,
                          std::vector<std::string>& left) {
    if (created.empty())
        return;
    lock.Dissolve();
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
        std::vector<std::string> names;
        std::string failure = RemoveFolder(*folder);
        if (!failure.empty() && IsFolder(*folder) && FolderEntries(*folder, names).empty() && names.empty())
            left.push_back("could not remove the new folder " + ShownPath(*folder) + " (" + failure + ")");
    }
}

const auto kStarted = std::chrono::steady_clock::now();

// The progress of a run that takes more than a second, on a terminal: one line, updated in place
// at most ten times a second, and cleared when a step is done.
void ShowProgress(const char* what, std::size_t count, std::size_t of) {
    static long shown = 0;
    long tenths = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStarted)
            .count() /
        100);
    if (tenths < 10 || (tenths == shown && count != of))
        return;
    shown = tenths;
    std::string line = std::to_string(count) + " of " + std::to_string(of) + " " + what;
    PrintError("\r" + line + (count == of ? "\r" + std::string(line.size(), ' ') + "\r" : ""));
}

// The launcher's bytes, once it is known to be one built for this ticket's servers; kDone, or
// the exit code to stop with.
int ReadLauncher(const Options& options, std::string& launcher) {
    std::string shownExe = ShownPath(options.exe);
    if (IsFolder(options.exe))
        return Refuse("the launcher " + shownExe + " is not a file");
    std::string failure = ReadWholeFile(options.exe, launcher);
    if (!failure.empty())
        return Refuse("cannot read the launcher " + shownExe + ": " + failure);
    if (std::string problem = ProgramProblem(launcher); !problem.empty())
        return Refuse("the launcher " + shownExe + ": " + problem +
                      "; give the launcher.exe of your build with --exe");
    std::vector<std::string> problems = CheckLauncher(launcher, options.allowUnconfigured);
    for (const std::string& problem : problems)
        PrintError("ticket: the launcher " + shownExe + ": " + problem + "\n");
    return problems.empty() ? kDone : kBadInput;
}

// Journals, applies and commits the transaction, or undoes it; the exit code.
int Carry(Transaction& transaction, FolderLock& outLock) {
    std::string failure = WriteJournal(transaction);
    if (failure.empty())
        failure = Apply(transaction, StandardErrorIsTerminal() ? ShowProgress : nullptr);
    if (failure.empty())
        failure = Commit(transaction);
    if (failure.empty())
        return kDone;
    Undone done;
    std::vector<std::string> left = Undo(transaction, done);
    if (left.empty())
        RemoveCreatedFolders(transaction.createdFolders, outLock, left);
    if (left.empty())
        return Refuse(failure);
    std::string messages = "ticket: " + failure + "\n";
    for (const std::string& line : left)
        messages += "ticket: " + line + "\n";
    PrintError(messages + "ticket: the rollback is incomplete: put back or remove by hand what is "
                          "named above; every other change was undone\n");
    return kRollbackIncomplete;
}

// The start of every transaction: the launcher read and checked, the folders made where missing and
// locked from the first look to the last change, and an earlier run's unfinished batch finished;
// kDone, or the exit code to stop with.
int Prepare(const Options& options, Transaction& transaction, Locks& held) {
    int result = ReadLauncher(options, transaction.launcher);
    if (result != kDone)
        return result;
    transaction.folder = options.outDir;
    result = LockFolders(options, transaction.createdFolders, held);
    if (result == kDone && !RecoverFolders(held, result))
        return result;
    if (result != kDone) {
        std::vector<std::string> left;
        RemoveCreatedFolders(transaction.createdFolders, held.locks[held.out], left);
        return result;
    }
    if (std::string advice = transaction.createdFolders.empty() ? OpenToOthers(options.outDir) : "";
        !advice.empty())
        PrintError("ticket: warning: other users of this machine can list " +
                   ShownPath(options.outDir.empty() ? "." : options.outDir) +
                   ", and so read the passwords in the names of the copies; to close it: " + advice + "\n");
    return kDone;
}

// Stops a prepared transaction that refuses, printing why; kBadInput.
int Refused(const std::vector<std::string>& refusals, const Transaction& transaction, Locks& held) {
    std::string messages;
    for (const std::string& refusal : refusals)
        messages += "ticket: " + refusal + "\n";
    PrintError(messages);
    std::vector<std::string> left;
    RemoveCreatedFolders(transaction.createdFolders, held.locks[held.out], left);
    return kBadInput;
}

// The names in the output folder, or why they cannot be read, as a refusal.
std::string OutputNames(const Options& options, std::vector<std::string>& names) {
    std::string failure = FolderEntries(options.outDir, names);
    if (failure.empty())
        return {};
    return "cannot list the folder " + ShownPath(options.outDir.empty() ? "." : options.outDir) +
           ", so its names cannot be compared with the new ones: " + failure;
}

// Carries out a prepared and planned transaction, then prints done and tidies; the exit code.
int Transact(Transaction& transaction, Locks& held, const std::string& done) {
    PlanPlaces(transaction);
    int result = Carry(transaction, held.locks[held.out]);
    if (result != kDone)
        return result;
    PrintOut(done);
    std::string warnings;
    std::vector<std::string> untidy = Tidy(transaction, StandardErrorIsTerminal() ? ShowProgress : nullptr);
    for (const std::string& line : untidy)
        warnings += "ticket: warning: " + line + "; delete it yourself\n";
    if (!untidy.empty())
        warnings += "ticket: warning: " + KeptJournal(transaction) + "\n";
    PrintError(warnings);
    return kDone;
}

// One transaction: every copy is made, or none. reportHeader: the report's first row, empty for no
// report.
int MakeCopies(const std::vector<Copy>& copies, const Options& options, const std::string& list,
               const std::string& reportHeader, char separator) {
    Transaction transaction;
    Locks held;
    int result = Prepare(options, transaction, held);
    if (result != kDone)
        return result;

    const RunFiles files = {options.exe, options.outDir, list, options.report, options.force};
    std::vector<std::string> names;
    std::vector<Target> targets;
    std::vector<std::string> refusals;
    if (std::string failure = OutputNames(options, names); !failure.empty())
        refusals.push_back(failure);
    else
        refusals = PlanTargets(copies, names, files, targets);
    if (std::string refusal = reportHeader.empty() ? "" : ReportRefusal(copies, files); !refusal.empty())
        refusals.push_back(refusal);
    if (!refusals.empty())
        return Refused(refusals, transaction, held);

    for (const Target& target : targets)
        transaction.copies.push_back({target.path, target.existing, "", target.where});
    if (!reportHeader.empty()) {
        transaction.report = options.report;
        transaction.reportBytes = ReportBytes(copies, targets, reportHeader, separator);
    }
    std::string made;
    for (std::size_t i = 0; i < targets.size(); ++i)
        made += (copies[i].place.empty() ? "" : copies[i].place + ": ") + targets[i].shown +
                (targets[i].reissue ? " (re-issued: the copy under the earlier password is removed)" : "") +
                "\n";
    return Transact(transaction, held, made);
}

int Make(std::vector<std::string> args) {
    // A leading "--" is still taken, as earlier versions asked for it before option-like fields.
    if (!args.empty() && args.front() == "--")
        args.erase(args.begin());
    if (args.size() < 3)
        return BadUsage("make takes PRODUCT, USER and PASSWORD");
    Options options;
    std::string error;
    if (!ParseOptions(args, 3, "make", options, error))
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
    return MakeCopies({{plan.fileName, FoldCase(plan.fileName), "", ""}}, options, "", "", ';');
}

int Batch(const std::vector<std::string>& args) {
    if (args.empty())
        return BadUsage("batch takes LIST");
    Options options;
    std::string error;
    if (!ParseOptions(args, 1, "batch", options, error))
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

    const std::string separator(1, list.separator);
    std::string reportHeader = options.report.empty()
                                   ? ""
                                   : CsvField("product", list.separator) + separator + "user" + separator +
                                         "password" + separator + "file name";
    RowsPlan planned = PlanRows(list, shownList, !options.report.empty());
    PrintError(planned.messages);
    if (planned.refused)
        return kBadInput;

    const std::vector<Copy>& copies = planned.copies;
    int result = MakeCopies(copies, options, listPath, reportHeader, list.separator);
    if (result == kDone)
        PrintOut(Count(copies.size(), "copy", "copies") + " made\n");
    return result;
}

// Replaces every copy in DIR that is not the new build's by the new build, under its own name.
int Renew(const std::vector<std::string>& args) {
    if (args.empty())
        return BadUsage("renew takes DIR");
    Options options;
    std::string error;
    if (!ParseOptions(args, 1, "renew", options, error))
        return BadUsage(error);
    options.outDir = args[0];
    if (!IsFolder(options.outDir))
        return Refuse(ShownPath(options.outDir) + " is not a folder");
    // A trial says what would be done to the folder as it stands, which an unfinished batch is not.
    if (options.dryRun && PathExists(JoinPath(options.outDir, ".ticket.journal")))
        return Refuse(ShownPath(options.outDir) + " holds an unfinished batch: run ticket recover DIR first");
    Transaction transaction;
    Locks held;
    int result = Prepare(options, transaction, held);
    if (result != kDone)
        return result;

    std::vector<std::string> names;
    if (std::string failure = OutputNames(options, names); !failure.empty())
        return Refused({failure}, transaction, held);
    std::sort(names.begin(), names.end());
    Renewal renewal = PlanRenewal(options.outDir, names, transaction.launcher);
    std::string notes;
    for (const std::string& folder : renewal.folders)
        notes += "ticket: note: " + ShownPath(JoinPath(options.outDir, folder)) +
                 " is a folder, which renew does not enter: renew it on its own\n";
    PrintError(notes);
    // The report may not take the place of a copy, renewed or current.
    std::vector<Copy> copies;
    for (const auto* kind : {&renewal.renewed, &renewal.current}) {
        for (const std::string& name : *kind)
            copies.push_back({name, FoldCase(name), MaskPasswordInFileName(name), ""});
    }
    const RunFiles files = {options.exe, options.outDir, "", options.report, options.force};
    if (std::string refusal = options.report.empty() ? "" : ReportRefusal(copies, files); !refusal.empty())
        renewal.refusals.push_back(refusal);
    if (!renewal.refusals.empty())
        return Refused(renewal.refusals, transaction, held);

    std::string done;
    for (const std::string& name : renewal.renewed)
        done += (options.dryRun ? "would renew " : "") + ShownPath(JoinPath(options.outDir, name)) + "\n";
    done += Count(renewal.renewed.size(), "copy", "copies") +
            (options.dryRun ? " would be renewed, " : " renewed, ") + std::to_string(renewal.current.size()) +
            " already current\n";
    if (options.dryRun) {
        PrintOut(done);
        return kDone;
    }
    transaction.made = "copies renewed";
    for (const std::string& name : renewal.renewed) {
        std::string path = JoinPath(options.outDir, name);
        transaction.copies.push_back({path, path, "", ""});
    }
    if (!options.report.empty()) {
        transaction.report = options.report;
        transaction.reportBytes = RenewalReport(renewal);
    }
    return Transact(transaction, held, done);
}

// A signer as status and check name it: who, which certificate, and until when.
std::string DescribeSigner(const Signer& signer, std::time_t now) {
    return signer.name + " (thumbprint " + signer.thumbprint + "), " + Expiry(signer.notAfter, now) +
           (signer.timeStamped ? ", time-stamped" : "");
}

// Whether a signer's certificate has expired or expires within the warning's days.
bool ExpiresSoon(const Signer& signer, std::time_t now) {
    return signer.notAfter < now + kExpiryWarningDays * 24 * 60 * 60;
}

// What DIR holds, never a password; exit 0 when nothing in it needs doing, else 1.
int Status(const std::vector<std::string>& args) {
    if (args.empty())
        return BadUsage("status takes DIR");
    Options options;
    options.exe.clear();
    std::string error;
    if (!ParseOptions(args, 1, "status", options, error))
        return BadUsage(error);
    const std::string& folder = args[0];
    if (!IsFolder(folder))
        return Refuse(ShownPath(folder) + " is not a folder");
    std::string current;
    if (!options.exe.empty()) {
        std::string failure = ReadWholeFile(options.exe, current);
        if (failure.empty())
            failure = ProgramProblem(current);
        if (!failure.empty())
            return Refuse("the launcher " + ShownPath(options.exe) + ": " + failure);
    }
    if (!options.report.empty() && PathExists(options.report))
        return Refuse("the report " + ShownPath(options.report) + " already exists; name another file");
    Locks held;
    int result = LockFolder(folder, options.waitSeconds, held);
    if (result == kFolderGone)
        return Refuse(ShownPath(folder) + " is not a folder");
    if (result != kDone)
        return result;
    std::vector<std::string> names;
    if (std::string failure = FolderEntries(folder, names); !failure.empty())
        return Refuse("cannot list the folder " + ShownPath(folder) + ": " + failure);
    std::sort(names.begin(), names.end());
    Survey survey = SurveyFolder(folder, names, current);

    const std::time_t now = std::time(nullptr);
    std::string out = ShownPath(folder) + ": " + Count(survey.copies, "copy", "copies") + "\n";
    for (const auto& [product, count] : survey.perProduct)
        out += "  " + product + ": " + std::to_string(count) + "\n";
    std::vector<std::string> todo;
    auto section = [&](const std::string& title, const std::vector<std::string>& lines, bool needsDoing) {
        if (lines.empty())
            return;
        out += "  " + title + ":\n";
        for (const std::string& line : lines)
            out += "    " + line + "\n";
        if (needsDoing)
            todo.push_back(title);
    };
    std::vector<std::string> builds;
    std::vector<std::string> expiring;
    for (const Build& build : survey.builds) {
        std::string line = "build " + build.sha256 + ": " + Count(build.copies, "copy", "copies") +
                           (build.current ? ", the one given with --exe" : "");
        const FileSignatures& s = build.signatures;
        if (s.executable == SignatureState::kSigned)
            line += "; signed by " + DescribeSigner(s.executableSigner, now);
        else if (s.executable == SignatureState::kUnreadable)
            line += "; its signature cannot be read: " + s.executableProblem;
        else
            line += "; not signed";
        for (const Signer& signer : s.connectionFileSigners)
            line += "; connection files signed by " + DescribeSigner(signer, now);
        builds.push_back(line);
        std::vector<const Signer*> signers;
        if (s.executable == SignatureState::kSigned && !s.executableSigner.timeStamped)
            signers.push_back(&s.executableSigner);
        for (const Signer& signer : s.connectionFileSigners)
            signers.push_back(&signer);
        for (std::size_t i = 0; i < signers.size(); ++i) {
            const Signer* signer = signers[i];
            // One certificate often signs both kinds: it is named once.
            bool named = false;
            for (std::size_t j = 0; j < i; ++j)
                named = named || signers[j]->thumbprint == signer->thumbprint;
            if (!named && ExpiresSoon(*signer, now))
                expiring.push_back("build " + build.sha256 + ": " + signer->name + " " +
                                   Expiry(signer->notAfter, now));
        }
    }
    bool stale = !current.empty() &&
                 (survey.builds.size() > 1 || (survey.builds.size() == 1 && !survey.builds[0].current));
    section(current.empty() ? "builds" : "builds (renew those not given with ticket renew DIR --exe)", builds,
            stale);
    section("signatures expired or expiring within " + std::to_string(kExpiryWarningDays) +
                " days: build and sign anew, then ticket renew",
            expiring, true);
    section("copies for one product and user under different passwords (a re-issue left behind): keep one",
            survey.duplicates, true);
    section("names that Windows takes for one (they differ only in letter case): keep one", survey.twins,
            true);
    section("names the launcher refuses, with why", survey.refused, true);
    section("files under a ticket name that are no launcher, with why", survey.notLaunchers, true);
    if (survey.journal)
        survey.temporary.insert(survey.temporary.begin(), ShownPath(JoinPath(folder, ".ticket.journal")));
    section("an unfinished batch's files: run ticket recover DIR", survey.temporary, true);
    section("names that are no ticket", survey.others, false);
    section("folders, not looked into", survey.folders, false);
    out += todo.empty() ? "nothing needs doing\n"
                        : Count(todo.size(), "thing needs", "things need") + " doing\n";
    if (!options.report.empty()) {
        // On disk whole before its name is given out; status changes nothing else.
        bool created = false;
        if (std::string failure =
                WriteNewFile(options.report, kStatusReportHeader + survey.report, false, created);
            !failure.empty()) {
            if (created)
                RemoveFile(options.report);
            return Refuse("cannot write the report " + ShownPath(options.report) + ": " + failure);
        }
    }
    PrintOut(out);
    return todo.empty() ? kDone : kNoTicket;
}

// Finishes what a batch that was killed left in DIR, without making anything.
int RecoverCommand(const std::vector<std::string>& args) {
    bool verbose = args.size() == 2 && args[1] == "--verbose";
    if (args.size() != 1 && !verbose)
        return BadUsage("recover takes one DIR, and --verbose");
    const std::string& folder = args[0];
    if (!IsFolder(folder))
        return Refuse(ShownPath(folder) + " is not a folder");
    Locks held;
    int result = LockFolder(folder, 0, held);
    if (result == kFolderGone)
        return Refuse(ShownPath(folder) + " is not a folder");
    if (result != kDone)
        return result;
    Transaction recovered;
    bool found = false;
    bool busy = false;
    std::vector<std::string> left = RecoverFolder(held, 0, verbose, recovered, found, busy);
    if (busy)
        return kBusy;
    // Folders that the killed batch made, and nothing has been put in since but the lock.
    std::vector<std::string> names;
    if (left.empty() && found && !recovered.createdFolders.empty() &&
        IsSameFile(recovered.createdFolders.back(), folder) && FolderEntries(folder, names).empty() &&
        names.size() == 1) {
        RemoveCreatedFolders(recovered.createdFolders, held.locks[0], left);
        if (left.empty())
            PrintError("ticket:   removed the folders it made\n");
    }
    if (left.empty()) {
        PrintOut(found ? "" : ShownPath(folder) + ": no unfinished batch\n");
        return kDone;
    }
    std::string messages;
    for (const std::string& line : left)
        messages += "ticket: " + line + "\n";
    PrintError(messages + "ticket: the recovery is incomplete: put back or remove by hand what is named "
                          "above\n");
    return kRollbackIncomplete;
}

// What a copy on disk is: its size and build, and who signed it and its connection files until
// when, with what that means for its user; current: the bytes of the build it should be, or empty.
std::string DescribeCopy(const std::string& bytes, const std::string& current) {
    const std::time_t now = std::time(nullptr);
    std::string sha = ShortSha256(bytes);
    std::string out = "  file:          " + std::to_string(bytes.size()) + " bytes, build " + sha;
    if (!current.empty())
        out +=
            bytes == current ? ", the build given with --exe" : ", not the build given with --exe: renew it";
    out += "\n";
    if (std::string problem = ProgramProblem(bytes); !problem.empty())
        return out + "  not a copy of the launcher: " + problem + "\n";
    FileSignatures s = ReadSignatures(bytes);
    if (s.executable == SignatureState::kUnsigned) {
        out += "  publisher:     not signed: Windows names no publisher (\"Unknown publisher\" when the user "
               "opens "
               "it), and SmartScreen may warn\n";
    } else if (s.executable == SignatureState::kUnreadable) {
        out += "  publisher:     a signature that cannot be read (" + s.executableProblem +
               "): Windows takes the copy for damaged or unsigned\n";
    } else {
        const Signer& signer = s.executableSigner;
        out += "  publisher:     " + DescribeSigner(signer, now) + "\n";
        if (signer.notAfter < now && !signer.timeStamped)
            out += "                 expired without a time stamp: Windows treats the copy as unsigned "
                   "(\"Unknown "
                   "publisher\", SmartScreen warns): renew the copies from a new build\n";
        else if (ExpiresSoon(signer, now) && !signer.timeStamped)
            out +=
                "                 after that Windows treats the copy as unsigned: renew the copies before\n";
    }
    if (s.executable != SignatureState::kUnsigned || s.connectionFiles != 0)
        out += "  note: signatures read here, not verified: Windows and the client check them on the user's "
               "computer\n";
    if (s.connectionFiles == 0) {
        out += "  connection files: not signed: the Remote Desktop client names no publisher for them\n";
    } else {
        out += "  connection files: " + std::to_string(s.connectionFiles) + " signed";
        for (const Signer& signer : s.connectionFileSigners)
            out += ", by " + DescribeSigner(signer, now);
        out += "\n";
        if (!s.connectionFilesProblem.empty())
            out += "                 one cannot be read: " + s.connectionFilesProblem + "\n";
        for (const Signer& signer : s.connectionFileSigners) {
            if (ExpiresSoon(signer, now))
                out +=
                    "                 once its certificate has expired, Microsoft documents no rule for how "
                    "the client treats the files: expect its publisher warning, and renew the copies\n";
        }
    }
    return out;
}

int Check(const std::vector<std::string>& args) {
    bool withExe = args.size() == 3 && args[1] == "--exe";
    if (args.size() != 1 && !withExe)
        return BadUsage("check takes one FILENAME, and --exe PATH");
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
    // Read aloud, a name loses the extension that Windows hides.
    if (!finding.launcherName && !PathExists(args[0]))
        out += "  note: if Windows hides extensions, the copy's name ends in .exe, which the user does not "
               "see\n";
    std::string bytes;
    std::string current;
    if (withExe) {
        std::string failure = ReadWholeFile(args[2], current);
        if (!failure.empty())
            return Refuse("cannot read the launcher " + ShownPath(args[2]) + ": " + failure);
    }
    if (!IsFolder(args[0]) && PathExists(args[0])) {
        if (std::string failure = ReadWholeFile(args[0], bytes); !failure.empty())
            out += "  file:          cannot be read: " + failure + "\n";
        else
            out += DescribeCopy(bytes, current);
    }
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
    if (verb == "renew") {
        int result = Renew(args);
        if (result == kBadInput)
            PrintError("ticket: no copy was renewed\n");
        return result;
    }
    if (verb == "make" || verb == "batch") {
        int result = verb == "make" ? Make(args) : Batch(args);
        // Whatever refused it, its last word says that the folder is as it was.
        if (result == kBadInput)
            PrintError("ticket: no copy was made\n");
        return result;
    }
    if (verb == "check")
        return Check(args);
    if (verb == "status")
        return Status(args);
    if (verb == "recover")
        return RecoverCommand(args);
    return BadUsage("unknown verb \"" + verb + "\"");
}

} // namespace

// Output that could not be written, a full disk or a closed pipe, makes a failure of any success:
// for make and batch, one whose copies stay.
int main(int argc, char** argv) {
    // From the first moment: a Ctrl+C while a list is still being read changes nothing either.
    CatchInterruptions();
    std::vector<std::string> args = CommandLineArguments(argc, argv);
    int result = Run(args);
    result = result == kBadUsage ? kBadInput : result;
    InterruptionsHandled();
    std::string failure = OutputFailure();
    if (failure.empty())
        return result;
    PrintError("ticket: " + failure + "\n");
    if (result != kDone)
        return result;
    return args.front() == "make" || args.front() == "batch" ? kOutputLost : kBadInput;
}
