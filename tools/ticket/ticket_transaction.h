#pragma once

// make and batch as one transaction: planned, written to a journal in the output folder and flushed
// before the first change, applied, then committed or undone. A run that was killed is undone by
// the next run, from its journal, whichever system that run is on.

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
    // Where replaced copies wait and the journal is written before it goes in place. Its name is
    // the run's own, so that a journal that is not the folder's own is known by its absence.
    std::string temporary;
    std::vector<Placement> copies;
    const char* made = "copies made"; // what the progress line calls the copies as they are written
    std::string launcher;             // its bytes: every new copy's, or a beginning of them
    std::string report;               // its path; empty: no report
    std::string reportBytes;
    std::uint64_t reportHash = 0; // of reportBytes, which a journal does not hold
    std::string reportTemporary;  // where the report is written before it goes in place
    std::string reportReplaced;   // where the report it replaces waits; empty when none
    std::string writer;           // the run that wrote the journal, as ThisProcess() says
    std::string writerFolder;     // the folder, as that run named it
    bool committed = false;
};

// Names the temporary folders and the places set aside, none of which exists yet.
void PlanPlaces(Transaction& transaction);

// Writes the journal, on disk and whole under its name before this returns.
std::string WriteJournal(const Transaction& transaction);

// Told how far a long step is: count of of, and what they are ("copies made"); or none.
using Progress = void (*)(const char* what, std::size_t count, std::size_t of);

// Makes every change; the failure, with the row it concerns. Stops at an interruption.
std::string Apply(Transaction& transaction, Progress progress);

// Flushes the copies to disk and marks the journal committed: from here on the batch is done.
std::string Commit(Transaction& transaction);

// After the commit: the replaced files, the journal and the temporary folders go. What cannot be
// removed is named, and then the journal stays, as KeptJournal says.
std::vector<std::string> Tidy(const Transaction& transaction, Progress progress);
std::string KeptJournal(const Transaction& transaction);

// What an undo did: a line for each file, and how many copies it removed and put back; and
// whether the journal stays, as the last line of what it could not do says.
struct Undone {
    std::vector<std::string> lines;
    std::size_t removed = 0;
    std::size_t putBack = 0;
    bool journalKept = false;
};

// Puts everything back as it was, from what is on disk: every step is tried, whatever failed before
// it. The result names what could not be put back or removed, every file left behind included.
std::vector<std::string> Undo(const Transaction& transaction, Undone& done);

// Finds the journal of a run that did not finish in folder: found says whether there is one, which
// recovered gets. The result is why it cannot be acted on: it is damaged, or not this folder's;
// every file in the folder's temporary folders is named then, with the name it came from where the
// journal tells. With none, what a run that stopped before its journal was in place left goes.
std::vector<std::string> FindJournal(const std::string& folder, Transaction& recovered, bool& found);

// Finishes that run's transaction: undone, or tidied when it had committed. Prints what it did,
// counted, each file only when verbose or among the first few; the result is what could not be done.
std::vector<std::string> Recover(const Transaction& recovered, bool verbose);
