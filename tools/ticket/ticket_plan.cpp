#include "tools/ticket/ticket_plan.h"

#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_system.h"
#include "tools/ticket/ticket_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Where a message about a row points: the list and its row, in a batch.
std::string Where(const std::string& shownList, const std::string& place) {
    return place.empty() ? "" : shownList + " " + place + ": ";
}

// A report cell; one that a spreadsheet would take for a formula gets the usual leading
// apostrophe, which makes it text.
std::string ReportCell(const std::string& text, char separator) {
    bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    return CsvField(formula ? "'" + text : text, separator);
}

// The files that no copy may replace, each looked at once rather than once per copy.
struct Untouchable {
    FileIdentity launcher;
    FileIdentity list;
};

// Why a copy cannot go to target's place; empty: it can, and replaces target.existing, if any.
std::string TargetRefusal(const Target& target, bool force, const Untouchable& untouchable) {
    FileIdentity existing = target.existing.empty() ? FileIdentity() : Identify(target.existing);
    if (!existing.exists)
        return {};
    std::string shown = ShownPath(target.existing);
    if (IsSameFile(untouchable.launcher, existing))
        return shown + " is the launcher itself";
    if (IsSameFile(untouchable.list, existing))
        return shown + " is the list itself";
    if (existing.folder)
        return shown + " is a folder";
    if (force)
        return {};
    // Masked, the two names are often alike: the earlier one is named only where they differ.
    if (target.reissue)
        return target.shown + " re-issues the copy made under an earlier password" +
               (shown == target.shown ? "" : " (" + shown + ")") + "; add --force to replace it";
    if (target.existing == target.path)
        return shown + " already exists; add --force to replace it";
    return target.shown + " differs only in letter case from " + shown +
           ", which Windows takes for the same file; add --force to replace it";
}

} // namespace

std::string ProductAndUser(const std::string& folded) {
    std::size_t first = folded.find('$');
    std::size_t second = first == std::string::npos ? first : folded.find('$', first + 1);
    static const std::string end = FoldCase("$.exe");
    if (second == std::string::npos || folded.size() < second + 1 + end.size() + 1 ||
        folded.compare(folded.size() - end.size(), end.size(), end) != 0)
        return {};
    return folded.substr(0, second + 1);
}

RowsPlan PlanRows(const TicketList& list, const std::string& shownList, bool report) {
    RowsPlan planned;
    std::unordered_map<std::string, std::string> rowOfName;    // folded file name: the row that makes it
    std::unordered_map<std::string, std::string> rowOfProduct; // product and user: the row that has them
    bool unknownProduct = false;
    const std::string separator(1, list.separator);
    for (const ListRow& row : list.rows) {
        TicketPlan plan = PlanTicket(row.product, row.user, row.password);
        std::string place = RowPlace(row);
        std::string folded;
        if (plan.refusals.empty()) {
            folded = FoldCase(plan.fileName);
            auto [earlier, added] = rowOfName.emplace(folded, place);
            auto [holder, first] = rowOfProduct.emplace(ProductAndUser(folded), place);
            if (!added)
                plan.refusals.push_back("makes the same file name as " + earlier->second +
                                        " (Windows ignores letter case in names)");
            else if (!first)
                plan.refusals.push_back("is for the same product and user as " + holder->second +
                                        ", under another password: a folder holds one copy for each");
        }
        plan.notes.insert(plan.notes.begin(), row.notes.begin(), row.notes.end());
        std::string where = "ticket: " + Where(shownList, place);
        for (const std::string& refusal : plan.refusals)
            planned.messages += where + refusal + "\n";
        for (const std::string& warning : plan.warnings)
            planned.messages += where + "warning: " + warning + "\n";
        for (const std::string& note : plan.notes)
            planned.messages += where + "note: " + note + "\n";
        planned.refused = planned.refused || !plan.refusals.empty();
        unknownProduct = unknownProduct || plan.unknownProduct;
        if (!planned.refused) {
            std::string reportRow;
            const std::string fields[] = {row.product, row.user, "***",
                                          MaskPasswordInFileName(plan.fileName)};
            for (std::size_t f = 0; f < 4 && report; ++f)
                reportRow += (f == 0 ? "" : separator) + ReportCell(fields[f], list.separator);
            planned.copies.push_back({plan.fileName, std::move(folded), place, std::move(reportRow)});
        }
    }
    if (unknownProduct)
        planned.messages += "ticket: the product codes are " + ProductCodeList() + "\n";
    for (const std::string& note : list.notes)
        planned.messages += "ticket: the list " + shownList + ": note: " + note + "\n";
    return planned;
}

// One look at the folder rather than one per copy: the names on disk, by the name Windows takes
// them for, so that on Linux too a name that differs only in letter case is found, and by the
// product and user they are for.
std::vector<std::string> PlanTargets(const std::vector<Copy>& copies, const std::vector<std::string>& names,
                                     const RunFiles& files, std::vector<Target>& targets) {
    std::unordered_map<std::string, std::vector<std::string>> present;
    std::unordered_map<std::string, std::vector<std::string>> products;
    for (const std::string& name : names) {
        std::string folded = FoldCase(name);
        if (std::string product = ProductAndUser(folded); !product.empty())
            products[product].push_back(name);
        present[folded].push_back(name);
    }
    const std::string shownList = ShownPath(files.list);
    const Untouchable untouchable = {Identify(files.exe),
                                     files.list.empty() ? FileIdentity() : Identify(files.list)};
    std::vector<std::string> refusals;
    for (const Copy& copy : copies) {
        Target& target = targets.emplace_back();
        target.path = JoinPath(files.outDir, copy.fileName);
        target.shown = ShownPath(target.path);
        target.where = Where(shownList, copy.place);
        auto found = present.find(copy.folded);
        auto product = products.find(ProductAndUser(copy.folded));
        std::size_t same = found == present.end() ? 0 : found->second.size();
        std::size_t others = (product == products.end() ? 0 : product->second.size()) - same;
        std::string refusal;
        if (same > 1) {
            refusal = target.shown + " differs only in letter case from " + std::to_string(same) +
                      " files in its folder, which Windows would take for one: keep one of them";
        } else if (others > 1 || (others == 1 && same == 1)) {
            refusal = target.shown + ": its folder holds " + std::to_string(same + others) +
                      " copies for the same product and user under different passwords: keep one of them";
        } else if (same == 1) {
            target.existing = JoinPath(files.outDir, found->second.front());
        } else if (others == 1) {
            target.existing = JoinPath(files.outDir, product->second.front());
            target.reissue = true;
        }
        if (refusal.empty())
            refusal = TargetRefusal(target, files.force, untouchable);
        if (!refusal.empty())
            refusals.push_back(target.where + refusal);
    }
    return refusals;
}

std::string ReportRefusal(const std::vector<Copy>& copies, const RunFiles& files) {
    const std::string& report = files.report;
    std::string shown = "the report " + ShownPath(report);
    if (IsFolder(report))
        return shown + " is a folder";
    bool exists = PathExists(report);
    if (exists && IsSameFile(report, files.list))
        return shown + " is the list; name another file";
    if (exists && IsSameFile(report, files.exe))
        return shown + " is the launcher; name another file";
    std::string folder = FolderPart(report);
    if (IsSameFile(folder.empty() ? "." : folder, files.outDir.empty() ? "." : files.outDir)) {
        std::string name = FoldCase(report.substr(folder.size()));
        for (const Copy& copy : copies) {
            if (copy.folded == name)
                return shown + " is the path of the copy of " + copy.place + "; name another file";
        }
    }
    if (exists && !files.force)
        return shown + " already exists; add --force to replace it";
    return {};
}

std::string ReportBytes(const std::vector<Copy>& copies, const std::vector<Target>& targets,
                        const std::string& header, char separator) {
    bool reissues = false;
    for (const Target& target : targets)
        reissues = reissues || target.reissue;
    std::string bytes =
        "\xEF\xBB\xBF" + header + (reissues ? separator + std::string("replaces") : "") + "\r\n";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        bytes += copies[i].reportRow;
        if (reissues)
            bytes += separator + std::string(targets[i].reissue ? "the copy under an earlier password" : "");
        bytes += "\r\n";
    }
    return bytes;
}

bool IsTicketName(const std::string& name) {
    return name.find('$') != std::string::npos && name.size() > 4 &&
           AsciiUpper(name.substr(name.size() - 4)) == ".EXE";
}

Renewal PlanRenewal(const std::string& folder, const std::vector<std::string>& names,
                    const std::string& launcher) {
    Renewal renewal;
    for (const std::string& name : names) {
        std::string path = JoinPath(folder, name);
        // The lock, the journal and temporary folders are ticket's own.
        if (name.compare(0, 7, ".ticket") == 0)
            continue;
        if (IsFolder(path)) {
            renewal.folders.push_back(name);
            continue;
        }
        if (!IsTicketName(name))
            continue;
        std::string shown = ShownPath(path) + ": ";
        TicketFinding finding = CheckTicketName(name);
        if (!finding.failures.empty() || !finding.doubts.empty()) {
            const std::string& reason =
                finding.failures.empty() ? finding.doubts.front() : finding.failures.front();
            renewal.refusals.push_back(shown +
                                       (finding.failures.empty() ? "cannot be trusted to work: "
                                                                 : "the launcher would refuse it: ") +
                                       reason);
            continue;
        }
        std::string bytes;
        std::string failure = ReadWholeFile(path, bytes);
        if (failure.empty())
            failure = ProgramProblem(bytes);
        if (!failure.empty())
            renewal.refusals.push_back(shown + "not a copy of the launcher, so never replaced: " + failure);
        else
            (bytes == launcher ? renewal.current : renewal.renewed).push_back(name);
    }
    return renewal;
}

std::string RenewalReport(const Renewal& renewal) {
    std::string bytes = "\xEF\xBB\xBFproduct;user;password;file name;renewal\r\n";
    for (const auto& [names, what] :
         {std::pair{&renewal.renewed, "renewed"}, std::pair{&renewal.current, "already current"}}) {
        for (const std::string& name : *names) {
            TicketFinding finding = CheckTicketName(name);
            bytes += ReportCell(finding.productCode, ';') + ";" + ReportCell(finding.userName, ';') +
                     ";***;" + ReportCell(MaskPasswordInFileName(name), ';') + ";" + what + "\r\n";
        }
    }
    return bytes;
}

const char kStatusReportHeader[] = "\xEF\xBB\xBFproduct;user;password;file name;build;state\r\n";

namespace {

// Names as one line, between commas.
std::string Listed(const std::vector<std::string>& names) {
    std::string line;
    for (const std::string& name : names)
        line += (line.empty() ? "" : ", ") + name;
    return line;
}

// A line of a status report.
std::string StatusRow(const std::string& name, const std::string& build, const std::string& state) {
    TicketFinding finding = CheckTicketName(name);
    return ReportCell(finding.productCode, ';') + ";" + ReportCell(finding.userName, ';') + ";***;" +
           ReportCell(MaskPasswordInFileName(name), ';') + ";" + build + ";" + ReportCell(state, ';') +
           "\r\n";
}

} // namespace

Survey SurveyFolder(const std::string& folder, const std::vector<std::string>& names,
                    const std::string& current) {
    Survey survey;
    std::map<std::string, std::vector<std::string>> byName;    // folded name: names
    std::map<std::string, std::vector<std::string>> byProduct; // product and user: folded names
    std::map<std::string, std::size_t> builds;                 // sha: index in survey.builds
    const std::string currentSha = current.empty() ? "" : ShortSha256(current);
    for (const std::string& name : names) {
        std::string path = JoinPath(folder, name);
        std::string shown = ShownPath(path);
        if (name == ".ticket.journal") {
            survey.journal = true;
        } else if (name.compare(0, 8, ".ticket-") == 0) {
            survey.temporary.push_back(shown);
        } else if (name.compare(0, 7, ".ticket") == 0) {
            continue; // the lock, and the mark of a batch that was done
        } else if (IsFolder(path)) {
            survey.folders.push_back(shown);
        } else if (!IsTicketName(name)) {
            survey.others.push_back(shown);
        } else if (TicketFinding finding = CheckTicketName(name); !finding.failures.empty()) {
            survey.refused.push_back(shown + ": " + finding.failures.front());
            survey.report += StatusRow(name, "", "refused by the launcher: " + finding.failures.front());
        } else {
            std::string bytes;
            std::string problem = ReadWholeFile(path, bytes);
            if (problem.empty())
                problem = ProgramProblem(bytes);
            if (!problem.empty()) {
                survey.notLaunchers.push_back(shown + ": " + problem);
                survey.report += StatusRow(name, "", "not a launcher: " + problem);
                continue;
            }
            ++survey.copies;
            ++survey.perProduct[finding.productCode];
            std::string folded = FoldCase(name);
            byName[folded].push_back(shown);
            byProduct[ProductAndUser(folded)].push_back(folded);
            std::string sha = ShortSha256(bytes);
            auto [build, added] = builds.emplace(sha, survey.builds.size());
            if (added)
                survey.builds.push_back({sha, 0, sha == currentSha, ReadSignatures(bytes)});
            ++survey.builds[build->second].copies;
            survey.report += StatusRow(name, sha,
                                       current.empty()     ? "copy"
                                       : sha == currentSha ? "current"
                                                           : "another build");
        }
    }
    for (const auto& [folded, shown] : byName) {
        if (shown.size() > 1)
            survey.twins.push_back(Listed(shown));
    }
    // Copies for one product and user under different passwords; twins are named above.
    for (auto& [product, folded] : byProduct) {
        std::sort(folded.begin(), folded.end());
        folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
        if (folded.size() < 2)
            continue;
        std::vector<std::string> shown;
        for (const std::string& name : folded)
            shown.push_back(byName[name].front());
        survey.duplicates.push_back(Listed(shown));
    }
    std::stable_sort(survey.builds.begin(), survey.builds.end(),
                     [](const Build& a, const Build& b) { return a.copies > b.copies; });
    return survey;
}
