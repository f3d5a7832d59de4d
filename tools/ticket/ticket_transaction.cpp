#include "tools/ticket/ticket_transaction.h"

#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_system.h"
#include "tools/ticket/ticket_text.h"

#include <cstdlib>
#include <string_view>

namespace {

const char kJournal[] = ".ticket.journal";
const char kCommitted[] = ".ticket.done";

std::string JournalPath(const std::string& folder, bool committed) {
    return JoinPath(folder.empty() ? "." : folder, committed ? kCommitted : kJournal);
}

std::uint64_t Hash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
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

std::string Absolute(const std::string& path) { return path.empty() ? path : FullPath(path); }

// The journal names what is in its own folder relative to it, so that the next run finds it
// whatever that run calls the folder: another current folder, or another drive letter for a share.
std::string Inside(const std::string& folder, const std::string& path) {
    return path.empty() ? path : path.substr(folder.empty() ? 0 : JoinPath(folder, "").size());
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return name.empty() ? name : JoinPath(folder, name);
}

// A name in folder that is not there yet, nor among taken.
std::string FreeName(const std::string& folder, const std::string& stem,
                     const std::vector<std::string>& taken) {
    for (int n = 1;; ++n) {
        std::string path = JoinPath(folder.empty() ? "." : folder, stem + std::to_string(n));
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

void RemoveEmptyFolder(const std::string& folder, const std::string& what, std::vector<std::string>& left) {
    if (folder.empty() || !PathExists(folder))
        return;
    std::string failure = RemoveFolder(folder);
    if (!failure.empty())
        left.push_back("could not remove " + what + ShownPath(folder) + " (" + failure + ")");
}

} // namespace

std::string ShownPath(const std::string& path) {
    std::size_t name = FolderPart(path).size();
    return path.substr(0, name) + MaskPasswordInFileName(std::string_view(path).substr(name));
}

void PlanPlaces(Transaction& transaction) {
    transaction.reportHash = Hash(transaction.reportBytes);
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < transaction.copies.size(); ++i) {
        Placement& copy = transaction.copies[i];
        if (copy.replaced.empty())
            continue;
        if (transaction.temporary.empty()) {
            transaction.temporary = FreeName(transaction.folder, ".ticket-", taken);
            taken.push_back(transaction.temporary);
        }
        copy.aside = JoinPath(transaction.temporary, "old-" + std::to_string(i + 1));
    }
    if (transaction.report.empty())
        return;
    transaction.reportTemporary = FreeName(FolderPart(transaction.report), ".ticket-", taken);
    if (PathExists(transaction.report))
        transaction.reportReplaced = JoinPath(transaction.reportTemporary, "old");
}

std::string WriteJournal(const Transaction& transaction) {
    const Transaction& t = transaction;
    std::string journal = "ticket journal\n" + Line({"writer", ThisProcess()});
    for (const std::string& folder : t.createdFolders)
        journal += Line({"made", Absolute(folder)});
    journal += Line({"temporary", Inside(t.folder, t.temporary)});
    journal += Line({"launcher", Absolute(t.launcherPath), std::to_string(Hash(t.launcher))});
    if (!t.report.empty())
        journal += Line({"report", Absolute(t.report), Absolute(t.reportTemporary),
                         Absolute(t.reportReplaced), std::to_string(t.reportHash)});
    for (const Placement& copy : t.copies)
        journal += Line({"copy", Inside(t.folder, copy.path), Inside(t.folder, copy.replaced),
                         Inside(t.folder, copy.aside)});
    journal += "end\n";
    std::string failure = WriteDurableFile(JournalPath(t.folder, false), journal);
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
    if (!t.temporary.empty()) {
        std::vector<std::string> made;
        failure = MakeFolders(t.temporary, made);
        if (!failure.empty())
            return "cannot create a temporary folder in " + ShownPath(t.folder.empty() ? "." : t.folder) +
                   ": " + failure;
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
            progress("copies made", i + 1, t.copies.size());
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
        if (copy.aside.empty() || !PathExists(copy.aside))
            continue;
        if (progress != nullptr)
            progress("replaced copies removed", ++removed, replaced);
        std::string failure = RemoveFile(copy.aside);
        if (!failure.empty())
            left.push_back(copy.where + "could not remove the replaced copy " + ShownPath(copy.replaced) +
                           ", set aside at " + copy.aside + " (" + failure + ")");
    }
    if (!t.reportReplaced.empty() && PathExists(t.reportReplaced)) {
        std::string failure = RemoveFile(t.reportReplaced);
        if (!failure.empty())
            left.push_back("could not remove the replaced report " + ShownPath(t.report) + ", set aside at " +
                           t.reportReplaced + " (" + failure + ")");
    }
    RemoveEmptyFolder(t.temporary, "the temporary folder ", left);
    RemoveEmptyFolder(t.reportTemporary, "the temporary folder ", left);
    for (bool committed : {false, true}) {
        std::string journal = JournalPath(t.folder, committed);
        std::string failure = left.empty() && PathExists(journal) ? RemoveFile(journal) : "";
        if (!failure.empty())
            left.push_back("could not remove the journal " + journal + " (" + failure + ")");
    }
    return left;
}

std::string KeptJournal(const Transaction& transaction) {
    return "the journal " + JournalPath(transaction.folder, false) + " and " +
           JournalPath(transaction.folder, true) +
           " stay, so that the next run in the folder removes what is named above, or you do";
}

std::vector<std::string> Undo(const Transaction& transaction, std::vector<std::string>& done) {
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
                done.push_back("removed the new report " + shown);
            else
                left.push_back("could not remove the new report " + shown + " (" + failure + ")");
        }
        if (asideExists) {
            std::string failure = RenamePath(t.reportReplaced, t.report);
            if (failure.empty())
                done.push_back("put back the report " + shown);
            else
                left.push_back("could not put back the replaced report " + shown + "; it is still at " +
                               t.reportReplaced + " (" + failure + ")");
        }
        if (PathExists(staged)) {
            std::string failure = RemoveFile(staged);
            if (!failure.empty())
                left.push_back("could not remove the temporary file " + staged + " (" + failure + ")");
        }
        RemoveEmptyFolder(t.reportTemporary, "the temporary folder ", left);
    }
    for (auto copy = t.copies.rbegin(); copy != t.copies.rend(); ++copy) {
        std::string shown = ShownPath(copy->path);
        bool asideExists = !copy->aside.empty() && PathExists(copy->aside);
        // Until its original is set aside, a name it replaces, in any letter case, is the original's.
        bool samePlace = !copy->replaced.empty() && FoldCase(copy->path) == FoldCase(copy->replaced);
        if (copy->started && (!samePlace || asideExists) && PathExists(copy->path)) {
            if (!t.launcherKnown || !IsOurs(copy->path, t.launcher)) {
                left.push_back(copy->where + "left " + shown +
                               ", which is not a copy of the launcher this batch made, where it is");
            } else if (std::string failure = RemoveFile(copy->path); failure.empty()) {
                done.push_back("removed the new copy " + shown);
            } else {
                left.push_back(copy->where + "could not remove the new copy " + shown + " (" + failure + ")");
            }
        }
        if (asideExists) {
            std::string failure = RenamePath(copy->aside, copy->replaced);
            if (failure.empty())
                done.push_back("put back " + ShownPath(copy->replaced));
            else
                left.push_back(copy->where + "could not put back the replaced copy " +
                               ShownPath(copy->replaced) + "; it is still at " + copy->aside + " (" +
                               failure + ")");
        }
    }
    RemoveEmptyFolder(t.temporary, "the temporary folder ", left);
    std::string journal = JournalPath(t.folder, false);
    if (!PathExists(journal))
        return left;
    if (!left.empty()) {
        left.push_back("the journal " + journal + " stays, so that the next run finishes the undo");
        return left;
    }
    std::string failure = RemoveFile(journal);
    if (!failure.empty())
        left.push_back("could not remove the journal " + journal + " (" + failure + ")");
    return left;
}

namespace {

// The transaction a journal describes; false when it was cut short while being written.
bool ReadJournal(const std::string& text, Transaction& t) {
    std::vector<std::vector<std::string>> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false;
        lines.push_back(Fields(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front().front() != "ticket journal" || lines.back().front() != "end")
        return false;
    std::uint64_t launcherHash = 0;
    for (const std::vector<std::string>& f : lines) {
        if (f[0] == "writer" && f.size() == 2) {
            t.writer = f[1];
        } else if (f[0] == "made" && f.size() == 2) {
            t.createdFolders.push_back(f[1]);
        } else if (f[0] == "temporary" && f.size() == 2) {
            t.temporary = InFolder(t.folder, f[1]);
        } else if (f[0] == "launcher" && f.size() == 3) {
            t.launcherPath = f[1];
            launcherHash = std::strtoull(f[2].c_str(), nullptr, 10);
        } else if (f[0] == "report" && f.size() == 5) {
            t.report = f[1];
            t.reportTemporary = f[2];
            t.reportReplaced = f[3];
            t.reportHash = std::strtoull(f[4].c_str(), nullptr, 10);
        } else if (f[0] == "copy" && f.size() == 4) {
            Placement& copy = t.copies.emplace_back();
            copy.path = InFolder(t.folder, f[1]);
            copy.replaced = InFolder(t.folder, f[2]);
            copy.aside = InFolder(t.folder, f[3]);
            copy.started = true;
        }
    }
    t.launcherKnown = ReadWholeFile(t.launcherPath, t.launcher).empty() && Hash(t.launcher) == launcherHash;
    return true;
}

} // namespace

std::vector<std::string> Recover(const std::string& folder, Transaction& recovered, bool& found) {
    std::string journal = JournalPath(folder, false);
    std::string committed = JournalPath(folder, true);
    found = PathExists(journal);
    if (!found) {
        // The last step of a batch that was done.
        if (PathExists(committed) && !RemoveFile(committed).empty())
            return {"could not remove " + committed};
        return {};
    }
    std::string shownFolder = folder.empty() ? "." : folder;
    std::string text;
    std::string failure = ReadWholeFile(journal, text);
    if (!failure.empty())
        return {"cannot read the journal " + journal + ": " + failure};
    recovered = Transaction();
    recovered.folder = folder;
    std::string messages;
    std::vector<std::string> left;
    if (!ReadJournal(text, recovered)) {
        // Cut short while it was written: nothing had been changed yet.
        failure = RemoveFile(journal);
        if (!failure.empty())
            return {"could not remove the unfinished journal " + journal + " (" + failure + ")"};
        PrintError("ticket: " + shownFolder +
                   ": removed the journal of a batch that had changed nothing yet\n");
        return {};
    }
    recovered.committed = PathExists(committed);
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
    std::vector<std::string> done;
    left = Undo(recovered, done);
    for (const std::string& line : done)
        messages += "ticket:   " + line + "\n";
    if (left.empty())
        messages += "ticket: " + shownFolder + " is as it was before that batch\n";
    PrintError(messages);
    return left;
}
