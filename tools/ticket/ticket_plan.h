#pragma once

// What make and batch plan before they change anything: the copies a list asks for, where each
// goes in the folder and what it replaces there, and the report. Each returns what it refuses; the
// commands print it.

#include "tools/ticket/ticket_list.h"
#include "tools/ticket/ticket_signature.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One copy to make: its file name, that name as Windows compares names, and in a batch the
// list's row that asks for it, as RowPlace names it.
struct Copy {
    std::string fileName;
    std::string folded;
    std::string place;
    std::string reportRow; // its report's cells, in a batch with a report
};

// A copy's place, and the file already there that it replaces: one under a name that Windows takes
// for the same, or a re-issue: the copy of the same product and user under another password.
struct Target {
    std::string path;
    std::string shown;
    std::string where;
    std::string existing;
    bool reissue = false;
};

// The files a run is given.
struct RunFiles {
    std::string exe;
    std::string outDir;
    std::string list;   // empty in make
    std::string report; // empty: no report
    bool force = false;
};

// What a folded ticket name is for: its product and user, "VALMO_8$IVAN$"; empty for a name that
// is no ticket.
std::string ProductAndUser(const std::string& folded);

// The copies the rows of a list ask for, with the report's cells when report; messages: what to say
// of the rows, a line each, refusals, warnings and notes; refused: some row was.
struct RowsPlan {
    std::vector<Copy> copies;
    std::string messages;
    bool refused = false;
};
RowsPlan PlanRows(const TicketList& list, const std::string& shownList, bool report);

// Where each copy goes in the output folder, whose names are given, and what it replaces there; the
// refusal of each that cannot be made, with where it comes from.
std::vector<std::string> PlanTargets(const std::vector<Copy>& copies, const std::vector<std::string>& names,
                                     const RunFiles& files, std::vector<Target>& targets);

// Why the report cannot go where --report says; empty: it can. It never replaces the list, the
// launcher or a copy, and an existing file only with --force.
std::string ReportRefusal(const std::vector<Copy>& copies, const RunFiles& files);

// The report's bytes: a column more, which says so, when a copy replaces one under another password.
std::string ReportBytes(const std::vector<Copy>& copies, const std::vector<Target>& targets,
                        const std::string& header, char separator);

// What renewing a folder of copies with a new build does to each name in it: a copy whose bytes
// differ from the new build's is renewed, one that is the new build already is left; a name the
// new build would refuse, or a file under a ticket name that is no launcher, refuses the renewal.
struct Renewal {
    std::vector<std::string> renewed;  // names
    std::vector<std::string> current;  // names
    std::vector<std::string> refusals; // each with the name it is about, its password masked
    std::vector<std::string> folders;  // names of sub-folders, which renew does not enter
};
Renewal PlanRenewal(const std::string& folder, const std::vector<std::string>& names,
                    const std::string& launcher);

// The report of a renewal: product, user, the password as "***", the file name so masked, and
// whether the copy was renewed or already current.
std::string RenewalReport(const Renewal& renewal);

// Whether a name is one of a copy's: one with a "$" that Windows runs.
bool IsTicketName(const std::string& name);

// One build of the launcher among a folder's copies, told by its bytes.
struct Build {
    std::string sha256; // short, as ShortSha256 gives it
    std::size_t copies = 0;
    bool current = false; // the build status was given
    FileSignatures signatures;
};

// What a folder of copies holds, and what in it needs doing.
struct Survey {
    std::size_t copies = 0;
    std::map<std::string, std::size_t> perProduct;
    std::vector<Build> builds;             // most copies first
    std::vector<std::string> twins;        // names that Windows takes for one, each group a line
    std::vector<std::string> duplicates;   // copies for one product and user, each group a line
    std::vector<std::string> refused;      // names the launcher would refuse, with why
    std::vector<std::string> notLaunchers; // files under a ticket name that are no launcher, with why
    std::vector<std::string> others;       // names that are no ticket
    std::vector<std::string> folders;      // sub-folders, not looked into
    bool journal = false;                  // an unfinished batch's
    std::vector<std::string> temporary;    // leftover temporary folders
    std::string report; // a line for each file under a ticket name, in kStatusReportHeader's columns
};
// The first line of a status report, with its columns.
extern const char kStatusReportHeader[];

// current: the bytes of the build the copies should be, or empty for none given.
Survey SurveyFolder(const std::string& folder, const std::vector<std::string>& names,
                    const std::string& current);
