#include "tools/ticket/ticket_transaction.h"

#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_system.h"
#include "tools/ticket/ticket_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

const char kJournal[] = ".ticket.journal";
const char kCommitted[] = ".ticket.done";
const char kTemporaryStem[] = ".ticket-";
const char kJournalStart[] = "ticket journal 2\n";
// A journal's last line, with the check of every byte before it.
const char kJournalEnd[] = "end\t";
// Each file a recovery removes or puts back is named up to here, unless asked for all.
constexpr std::size_t kShownFiles = 10;

std::string InFolder(const std::string& folder, const std::string& name) {
    return name.empty() ? name : JoinPath(folder.empty() ? "." : folder, name);
}

std::string JournalPath(const std::string& folder, bool committed) {
    return InFolder(folder, committed ? kCommitted : kJournal);
}

std::uint64_t Hash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

bool FromHex(std::string_view hex, std::string& bytes) {
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return true;
}

// A journal field: a path may hold any character but NUL on Linux.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text)
        escaped += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    return escaped;
}

std::string Unescaped(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        char next = text[++i];
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return plain;
}

std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        std::size_t end = line.find('\t', start);
        fields.push_back(Unescaped(line.substr(start, end - start)));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

std::string Line(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "\t") + Escaped(field);
    return line + "\n";
}

// The separator JoinPath puts between names on this system.
char NativeSeparator() { return JoinPath("a", "b")[1]; }

// The journal names what is in a folder relative to it, with "/" between names, so that the next
// run finds it whatever that run calls the folder and whichever system it runs on: another current
// folder, another drive letter for a share, or a Linux mount of it.
std::string Portable(const std::string& folder, const std::string& path) {
    if (path.empty())
        return path;
    std::string inside = path.substr(folder.empty() ? 0 : JoinPath(folder, "").size());
    const char separator = NativeSeparator();
    for (char& c : inside)
        c = c == separator ? '/' : c;
    return inside;
}

std::string Native(const std::string& folder, const std::string& portable) {
    if (portable.empty())
        return portable;
    std::string path = folder;
    for (std::size_t start = 0;;) {
        std::size_t end = portable.find('/', start);
        std::string name = portable.substr(start, end - start);
        path = name == "." ? path : JoinPath(path, name);
        if (end == std::string::npos)
            return path;
        start = end + 1;
    }
}

// The names a full path is made of, split at either separator where the system takes both.
std::vector<std::string> Names(const std::string& path) {
    const std::string separators = {NativeSeparator(), '/'};
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        std::size_t end = path.find_first_of(separators, start);
        names.push_back(path.substr(start, end - start));
        if (end == std::string::npos)
            return names;
        start = end + 1;
    }
}

// Where folder to is from folder from, both made full, in the journal's form and starting with
// ".": "./../reports". On another drive, to in full, which no path relative to from reaches.
std::string Reach(const std::string& from, const std::string& to) {
    std::vector<std::string> a = Names(FullPath(from.empty() ? "." : from));
    std::vector<std::string> b = Names(FullPath(to.empty() ? "." : to));
    while (!a.empty() && a.back().empty())
        a.pop_back();
    while (!b.empty() && b.back().empty())
        b.pop_back();
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common])
        ++common;
    if (common == 0)
        return FullPath(to);
    std::string path = ".";
    for (std::size_t i = common; i < a.size(); ++i)
        path += "/..";
    for (std::size_t i = common; i < b.size(); ++i)
        path += "/" + b[i];
    return path;
}

// A name in folder that is not there yet, nor among taken, that no other run is likely to have
// chosen: a journal copied from another folder names a temporary folder that is not here.
std::string FreeName(const std::string& folder, const std::vector<std::string>& taken) {
    static std::uint64_t seed =
        Hash(ThisProcess() + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
    for (;;) {
        seed = Hash(std::to_string(seed));
        std::string path =
            JoinPath(folder, kTemporaryStem + Hex(std::string_view(reinterpret_cast<const char*>(&seed), 4)));
        bool used = PathExists(path);
        for (const std::string& other : taken)
            used = used || other == path;
        if (!used)
            return path;
    }
}

// Whether the file at path is what this transaction wrote there, whole or cut short.
bool IsOurs(const std::string& path, const std::string& bytes) {
    std::string found;
    return ReadWholeFile(path, found).empty() && found.size() <= bytes.size() &&
           std::string_view(bytes).substr(0, found.size()) == found;
}

bool HashIs(const std::string& path, std::uint64_t hash) {
    std::string found;
    return ReadWholeFile(path, found).empty() && Hash(found) == hash;
}

// A file that may be gone already: removed, or why not.
std::string RemoveIfThere(const std::string& path) {
    std::string failure = RemoveFile(path);
    return failure.empty() || !PathExists(path) ? std::string() : failure;
}

void RemoveEmptyFolder(const std::string& folder, std::vector<std::string>& left) {
    if (folder.empty() || !PathExists(folder))
        return;
    std::string failure = RemoveFolder(folder);
    if (!failure.empty())
        left.push_back("could not remove the temporary folder " + ShownPath(folder) + " (" + failure + ")");
}

// The folder above path, without its last separator.
std::string Parent(const std::string& path) {
    std::string folder = FolderPart(path.substr(0, path.find_last_not_of("\\/") + 1));
    std::size_t end = folder.find_last_not_of("\\/");
    return end == std::string::npos ? folder : folder.substr(0, end + 1);
}

// Whether name is that of a temporary folder, going by its name.
bool IsTemporaryName(const std::string& name) {
    return name.compare(0, sizeof kTemporaryStem - 1, kTemporaryStem) == 0;
}

} // namespace

void PlanPlaces(Transaction& transaction) {
    transaction.reportHash = Hash(transaction.reportBytes);
    transaction.temporary = FreeName(transaction.folder, {});
    for (std::size_t i = 0; i < transaction.copies.size(); ++i) {
        Placement& copy = transaction.copies[i];
        if (!copy.replaced.empty())
            copy.aside = JoinPath(transaction.temporary, "old-" + std::to_string(i + 1));
    }
    if (transaction.report.empty())
        return;
    transaction.reportTemporary = FreeName(FolderPart(transaction.report), {transaction.temporary});
    if (PathExists(transaction.report))
        transaction.reportReplaced = JoinPath(transaction.reportTemporary, "old");
}

std::string WriteJournal(const Transaction& transaction) {
    const Transaction& t = transaction;
    const std::string folder = t.folder.empty() ? "." : t.folder;
    std::string journal =
        kJournalStart + Line({"writer", ThisProcess()}) + Line({"folder", FullPath(folder)});
    journal += Line({"made", std::to_string(t.createdFolders.size())});
    journal += Line({"temporary", Portable(t.folder, t.temporary)});
    journal += Line({"launcher", Hex(t.launcher)});
    if (!t.report.empty()) {
        // Its folder from the output folder, so that a run on the other system reaches it too.
        std::string named = FolderPart(t.report);
        journal += Line({"report", Reach(folder, named), Portable(named, t.report),
                         Portable(named, t.reportTemporary), Portable(named, t.reportReplaced),
                         std::to_string(t.reportHash)});
    }
    for (const Placement& copy : t.copies)
        journal += Line({"copy", Portable(t.folder, copy.path), Portable(t.folder, copy.replaced),
                         Portable(t.folder, copy.aside)});
    journal += kJournalEnd + std::to_string(Hash(journal)) + "\n";
    // Whole under its name or not there: written in the run's own temporary folder, then moved.
    std::vector<std::string> made;
    std::string staged = JoinPath(t.temporary, "journal");
    std::string failure = MakeFolders(t.temporary, made);
    if (failure.empty())
        failure = WriteDurableFile(staged, journal);
    if (failure.empty())
        failure = RenamePath(staged, JournalPath(t.folder, false));
    if (failure.empty())
        failure = FlushFolderNames(folder);
    if (!failure.empty())
        return "cannot write the journal " + JournalPath(t.folder, false) + ": " + failure;
    return {};
}

std::string Apply(Transaction& transaction, Progress progress) {
    Transaction& t = transaction;
    const std::string interrupted = "interrupted";
    std::string failure;
    // The report first, beside its place: a full disk stops the batch before any copy is made.
    if (!t.report.empty()) {
        std::vector<std::string> made;
        failure = MakeFolders(t.reportTemporary, made);
        if (failure.empty()) {
            bool created = false;
            failure = WriteNewFile(JoinPath(t.reportTemporary, "report"), t.reportBytes, false, created);
        }
        if (!failure.empty())
            return "cannot write the report " + ShownPath(t.report) + ": " + failure;
    }
    for (std::size_t i = 0; i < t.copies.size(); ++i) {
        if (Interrupted())
            return interrupted;
        Placement& copy = t.copies[i];
        if (!copy.replaced.empty()) {
            failure = RenamePath(copy.replaced, copy.aside);
            if (!failure.empty())
                return copy.where + "cannot replace " + ShownPath(copy.replaced) + ": " + failure;
        }
        failure = WriteNewFile(copy.path, t.launcher, true, copy.started);
        if (!failure.empty())
            return copy.where + "cannot create " + ShownPath(copy.path) + ": " + failure;
        if (progress != nullptr)
            progress(t.made, i + 1, t.copies.size());
    }
    if (Interrupted())
        return interrupted;
    if (!t.report.empty()) {
        if (!t.reportReplaced.empty())
            failure = RenamePath(t.report, t.reportReplaced);
        if (failure.empty())
            failure = RenamePath(JoinPath(t.reportTemporary, "report"), t.report);
        if (!failure.empty())
            return "cannot write the report " + ShownPath(t.report) + ": " + failure;
    }
    return {};
}

std::string Commit(Transaction& transaction) {
    const Transaction& t = transaction;
    std::string failure = FlushFolder(t.folder);
    std::string reportFolder = FolderPart(t.report);
    if (failure.empty() && !t.report.empty() &&
        !IsSameFile(reportFolder.empty() ? "." : reportFolder, t.folder.empty() ? "." : t.folder))
        failure = FlushFolder(reportFolder);
    if (failure.empty())
        failure = WriteDurableFile(JournalPath(t.folder, true), "");
    if (!failure.empty())
        return "cannot flush the copies to disk: " + failure;
    transaction.committed = true;
    return {};
}

std::vector<std::string> Tidy(const Transaction& transaction, Progress progress) {
    const Transaction& t = transaction;
    std::vector<std::string> left;
    std::size_t replaced = 0;
    std::size_t removed = 0;
    for (const Placement& copy : t.copies)
        replaced += copy.aside.empty() ? 0 : 1;
    for (const Placement& copy : t.copies) {
        if (copy.aside.empty())
            continue;
        if (progress != nullptr)
            progress("replaced copies removed", ++removed, replaced);
        std::string failure = RemoveIfThere(copy.aside);
        if (!failure.empty())
            left.push_back(copy.where + "could not remove the replaced copy " + ShownPath(copy.replaced) +
                           ", set aside at " + copy.aside + " (" + failure + ")");
    }
    if (!t.reportReplaced.empty()) {
        std::string failure = RemoveIfThere(t.reportReplaced);
        if (!failure.empty())
            left.push_back("could not remove the replaced report " + ShownPath(t.report) + ", set aside at " +
                           t.reportReplaced + " (" + failure + ")");
    }
    RemoveEmptyFolder(t.reportTemporary, left);
    // The journal before the folder it names: a journal whose temporary folder is gone is not
    // this folder's.
    for (bool committed : {false, true}) {
        std::string journal = JournalPath(t.folder, committed);
        std::string failure = left.empty() ? RemoveIfThere(journal) : "";
        if (!failure.empty())
            left.push_back("could not remove the journal " + journal + " (" + failure + ")");
    }
    if (left.empty())
        RemoveEmptyFolder(t.temporary, left);
    return left;
}

std::string KeptJournal(const Transaction& transaction) {
    return "the journal " + JournalPath(transaction.folder, false) + " and " +
           JournalPath(transaction.folder, true) +
           " stay, so that the next run in the folder removes what is named above, or you do";
}

std::vector<std::string> Undo(const Transaction& transaction, Undone& done) {
    const Transaction& t = transaction;
    std::vector<std::string> left;
    if (!t.report.empty()) {
        std::string shown = ShownPath(t.report);
        std::string staged = JoinPath(t.reportTemporary, "report");
        bool asideExists = !t.reportReplaced.empty() && PathExists(t.reportReplaced);
        // Renamed into place whole: a report of its bytes there is this run's.
        if ((t.reportReplaced.empty() || asideExists) && !PathExists(staged) && PathExists(t.report) &&
            HashIs(t.report, t.reportHash)) {
            std::string failure = RemoveFile(t.report);
            if (failure.empty())
                done.lines.push_back("removed the new report " + shown);
            else
                left.push_back("could not remove the new report " + shown + " (" + failure + ")");
        }
        if (asideExists) {
            std::string failure = RenamePath(t.reportReplaced, t.report);
            if (failure.empty())
                done.lines.push_back("put back the report " + shown);
            else
                left.push_back("could not put back the replaced report " + shown + "; it is still at " +
                               t.reportReplaced + " (" + failure + ")");
        }
        std::string failure = RemoveIfThere(staged);
        if (!failure.empty())
            left.push_back("could not remove the temporary file " + staged + " (" + failure + ")");
        RemoveEmptyFolder(t.reportTemporary, left);
    }
    for (auto copy = t.copies.rbegin(); copy != t.copies.rend(); ++copy) {
        std::string shown = ShownPath(copy->path);
        bool asideExists = !copy->aside.empty() && PathExists(copy->aside);
        // Until its original is set aside, a name it replaces, in any letter case, is the original's.
        bool samePlace = !copy->replaced.empty() && FoldCase(copy->path) == FoldCase(copy->replaced);
        if (copy->started && (!samePlace || asideExists) && PathExists(copy->path)) {
            if (!IsOurs(copy->path, t.launcher)) {
                left.push_back(copy->where + "left " + shown +
                               ", which is not a copy of the launcher this batch made, where it is");
            } else if (std::string failure = RemoveFile(copy->path); failure.empty()) {
                done.lines.push_back("removed the new copy " + shown);
                ++done.removed;
            } else {
                left.push_back(copy->where + "could not remove the new copy " + shown + " (" + failure + ")");
            }
        }
        if (asideExists) {
            std::string failure = RenamePath(copy->aside, copy->replaced);
            if (failure.empty()) {
                done.lines.push_back("put back " + ShownPath(copy->replaced));
                ++done.putBack;
            } else {
                left.push_back(copy->where + "could not put back the replaced copy " +
                               ShownPath(copy->replaced) + "; it is still at " + copy->aside + " (" +
                               failure + ")");
            }
        }
    }
    std::string journal = JournalPath(t.folder, false);
    if (!left.empty()) {
        done.journalKept = PathExists(journal);
        if (done.journalKept)
            left.push_back("the journal " + journal + " stays, so that the next run finishes the undo");
        return left;
    }
    // The journal before the folder it names, as in Tidy; what may be left in that folder is the
    // journal's staged copy, of a run that stopped before its journal was in place.
    std::string failure = RemoveIfThere(journal);
    if (!failure.empty()) {
        left.push_back("could not remove the journal " + journal + " (" + failure + ")");
        return left;
    }
    failure = RemoveIfThere(JoinPath(t.temporary, "journal"));
    if (!failure.empty())
        left.push_back("could not remove the temporary file " + JoinPath(t.temporary, "journal") + " (" +
                       failure + ")");
    RemoveEmptyFolder(t.temporary, left);
    return left;
}

namespace {

// The transaction a journal describes, read into t; why it cannot be trusted, or nothing. A
// journal is in place only once written whole, so one that is not whole was damaged since.
std::string ReadJournal(const std::string& text, Transaction& t) {
    std::size_t endLine = text.rfind(kJournalEnd);
    if (text.compare(0, sizeof kJournalStart - 1, kJournalStart) != 0 || endLine == std::string::npos ||
        text[endLine - 1] != '\n' ||
        text.compare(endLine + sizeof kJournalEnd - 1, std::string::npos,
                     std::to_string(Hash(std::string_view(text).substr(0, endLine))) + "\n") != 0)
        return "is damaged: its contents do not match its check (cut short, emptied or changed since it was "
               "written, or written by an earlier version of ticket)";
    const std::string folder = t.folder.empty() ? "." : t.folder;
    std::size_t made = 0;
    for (std::size_t start = sizeof kJournalStart - 1; start < endLine;) {
        std::size_t end = text.find('\n', start);
        std::vector<std::string> f = Fields(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (f[0] == "writer" && f.size() == 2) {
            t.writer = f[1];
        } else if (f[0] == "folder" && f.size() == 2) {
            t.writerFolder = f[1];
        } else if (f[0] == "made" && f.size() == 2) {
            made = std::strtoul(f[1].c_str(), nullptr, 10);
        } else if (f[0] == "temporary" && f.size() == 2) {
            t.temporary = Native(t.folder, f[1]);
        } else if (f[0] == "launcher" && f.size() == 2) {
            if (!FromHex(f[1], t.launcher))
                return "is damaged: its launcher cannot be read";
        } else if (f[0] == "report" && f.size() == 6) {
            // A folder named in full as another system names it cannot be reached from here.
            bool relative = f[1].compare(0, 1, ".") == 0;
            if (!relative && FullPath(f[1]) != f[1])
                return "names its report in " + f[1] + ", which this system cannot reach";
            std::string base = relative ? Native(folder, f[1]) : f[1];
            t.report = Native(base, f[2]);
            t.reportTemporary = Native(base, f[3]);
            t.reportReplaced = Native(base, f[4]);
            t.reportHash = std::strtoull(f[5].c_str(), nullptr, 10);
        } else if (f[0] == "copy" && f.size() == 4) {
            Placement& copy = t.copies.emplace_back();
            copy.path = Native(t.folder, f[1]);
            copy.replaced = Native(t.folder, f[2]);
            copy.aside = Native(t.folder, f[3]);
            copy.started = true;
        } else {
            return "is damaged: it holds a line that ticket does not write";
        }
    }
    if (t.temporary.empty() || !IsFolder(t.temporary))
        return "is not this folder's: its temporary folder " + t.temporary +
               " is not here (a journal copied from another folder, or its temporary folder removed by hand)";
    // The output folder and those above it that the run made, outermost first.
    std::string above = FullPath(folder);
    for (std::size_t i = 0; i < made; ++i, above = Parent(above))
        t.createdFolders.insert(t.createdFolders.begin(), above);
    return {};
}

// The folder's temporary folders, by name.
std::vector<std::string> TemporaryFolders(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<std::string> temporary;
    FolderEntries(folder, names);
    for (const std::string& name : names) {
        if (IsTemporaryName(name) && IsFolder(JoinPath(folder, name)))
            temporary.push_back(JoinPath(folder, name));
    }
    return temporary;
}

// What stands in the folder's temporary folders, for a journal that cannot be trusted: each file
// with the name it was set aside from, where the journal, read as far as it goes, tells.
std::vector<std::string> SetAsideFiles(const std::string& folder, const std::string& text) {
    std::vector<std::pair<std::string, std::string>> from; // aside, replaced, as the journal has them
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::vector<std::string> f = Fields(std::string_view(text).substr(start, end - start));
        if (f.size() == 4 && f[0] == "copy" && !f[3].empty())
            from.emplace_back(Native(folder, f[3]), Native(folder, f[2]));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::vector<std::string> lines;
    for (const std::string& temporary : TemporaryFolders(folder)) {
        std::vector<std::string> files;
        FolderEntries(temporary, files);
        for (const std::string& file : files) {
            std::string path = JoinPath(temporary, file);
            std::string line = path;
            for (const auto& [aside, replaced] : from) {
                if (aside == path)
                    line += ", set aside from " + ShownPath(replaced);
            }
            lines.push_back(line);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

std::vector<std::string> FindJournal(const std::string& folder, Transaction& recovered, bool& found) {
    const std::string journal = JournalPath(folder, false);
    found = PathExists(journal);
    if (!found) {
        // What a run left that ended before its journal was in place, or in its last steps: its
        // mark of a batch that was done, and its temporary folder, empty or holding the journal it
        // had not yet moved into place.
        std::vector<std::string> left;
        std::string failure = RemoveIfThere(JournalPath(folder, true));
        if (!failure.empty())
            left.push_back("could not remove " + JournalPath(folder, true) + " (" + failure + ")");
        for (const std::string& temporary : TemporaryFolders(folder.empty() ? "." : folder)) {
            std::vector<std::string> files;
            if (FolderEntries(temporary, files).empty() &&
                (files.empty() || (files.size() == 1 && files[0] == "journal"))) {
                RemoveIfThere(JoinPath(temporary, "journal"));
                RemoveFolder(temporary);
            }
        }
        return left;
    }
    std::string text;
    std::string failure = ReadWholeFile(journal, text);
    if (!failure.empty())
        return {"cannot read the journal " + journal + ": " + failure};
    recovered = Transaction();
    recovered.folder = folder;
    std::string distrust = ReadJournal(text, recovered);
    if (distrust.empty()) {
        recovered.committed = PathExists(JournalPath(folder, true));
        return {};
    }
    std::vector<std::string> left = {"the journal " + journal + " " + distrust +
                                     ": nothing was changed. What stands in the folder's temporary folders:"};
    std::vector<std::string> files = SetAsideFiles(folder.empty() ? "." : folder, text);
    for (const std::string& file : files)
        left.push_back("  " + file);
    if (files.empty())
        left.push_back("  nothing");
    left.push_back("put back each file named above that was set aside under the name it came from, then "
                   "delete the journal (\"A journal that cannot be trusted\" in docs/ticket.md)");
    return left;
}

std::vector<std::string> Recover(const Transaction& recovered, bool verbose) {
    const std::string shownFolder = recovered.folder.empty() ? "." : recovered.folder;
    std::string messages;
    if (recovered.committed) {
        // Its copies are made: what cannot be tidied away yet is no reason to stop.
        messages = "ticket: " + shownFolder + ": the batch of " + recovered.writer +
                   " had made its copies but did not finish: removing the copies they replaced\n";
        std::vector<std::string> untidy = Tidy(recovered, nullptr);
        if (!untidy.empty())
            untidy.push_back(KeptJournal(recovered));
        for (const std::string& line : untidy)
            messages += "ticket: warning: " + line + "\n";
        PrintError(messages);
        return {};
    }
    messages = "ticket: " + shownFolder + ": the batch of " + recovered.writer +
               " did not finish: putting the folder back as it was before it\n";
    Undone done;
    std::vector<std::string> left = Undo(recovered, done);
    for (std::size_t i = 0; i < done.lines.size() && (verbose || i < kShownFiles); ++i)
        messages += "ticket:   " + done.lines[i] + "\n";
    if (!verbose && done.lines.size() > kShownFiles)
        messages += "ticket:   and " + std::to_string(done.lines.size() - kShownFiles) +
                    " more (ticket recover DIR --verbose names each)\n";
    std::string counts = Count(done.removed, "new copy", "new copies") + " removed, " +
                         Count(done.putBack, "copy", "copies") + " put back";
    if (left.empty())
        messages += "ticket: " + shownFolder + " is as it was before that batch: " + counts + "\n";
    else
        messages += "ticket: " + counts + ", " +
                    Count(left.size() - (done.journalKept ? 1 : 0), "file", "files") + " left\n";
    PrintError(messages);
    return left;
}
