#pragma once

// make and batch as one transaction: planned, written to a journal in the output folder and flushed
// before the first change, applied, then committed or undone. A run that was killed is undone by
// the next run, from its journal.

#include <cstdint>
#include <string>
#include <vector>

// One copy to make, and the file it replaces: the same name, one in other letter case, or the same
// user's copy under another password. That file waits at aside until the commit.
struct Placement {
    std::string path;
    std::string replaced;
    std::string aside;
    std::string where;    // the list's line, as messages begin with it; empty in make
    bool started = false; // this run created the file at path, whole or in part
};

struct Transaction {
    std::string folder;                      // the output folder, which holds the journal
    std::vector<std::string> createdFolders; // made for this run, outermost first
    std::string temporary;                   // where replaced copies wait; empty when none is
    std::vector<Placement> copies;
    std::string launcherPath;
    std::string launcher;      // its bytes: every new copy's, or a beginning of them
    bool launcherKnown = true; // false: the journal's launcher is gone or has changed
    std::string report;        // its path; empty: no report
    std::string reportBytes;
    std::uint64_t reportHash = 0; // of reportBytes, which a journal does not hold
    std::string reportTemporary;  // where the report is written before it goes in place
    std::string reportReplaced;   // where the report it replaces waits; empty when none
    std::string writer;           // the run that wrote the journal, as ThisProcess() says
    bool committed = false;
};

// Names the temporary folders and the places set aside, none of which exists yet.
void PlanPlaces(Transaction& transaction);

// Writes the journal, on disk before this returns.
std::string WriteJournal(const Transaction& transaction);

// Told how far a long step is: count of of, and what they are ("copies made"); or none.
using Progress = void (*)(const char* what, std::size_t count, std::size_t of);

// Makes every change; the failure, with the row it concerns. Stops at an interruption.
std::string Apply(Transaction& transaction, Progress progress);

// Flushes the copies to disk and marks the journal committed: from here on the batch is done.
std::string Commit(Transaction& transaction);

// After the commit: the replaced files, the temporary folders and the journal go. What cannot be
// removed is named, and then the journal stays, as KeptJournal says.
std::vector<std::string> Tidy(const Transaction& transaction, Progress progress);
std::string KeptJournal(const Transaction& transaction);

// Puts everything back as it was, from what is on disk: every step is tried, whatever failed before
// it. done gets what was put back or removed; the result names what could not be, every file left
// behind included.
std::vector<std::string> Undo(const Transaction& transaction, std::vector<std::string>& done);

// Finishes the transaction of a run that left its journal in folder: undone, or tidied when it had
// committed. found: there was one, which recovered gets. Prints what it did; the result is what
// could not be done.
std::vector<std::string> Recover(const std::string& folder, Transaction& recovered, bool& found);

// A path as messages show it: its file name with the password as "***".
std::string ShownPath(const std::string& path);
