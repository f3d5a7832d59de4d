#pragma once

#include "launcher/product_catalogue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The checks behind the ticket tool. Its texts are UTF-8; the launcher sees its name as Windows
// hands it over, in UTF-16.

// Windows allows 255 characters in a file name. Past 160, a deep download folder can push the path
// over the 260 characters that the launcher reads its own path with, and cut the ticket.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kSafeNameLength = 160;

// The name with what the launcher would read as its password shown as "***", up to the last "$".
std::string MaskPasswordInFileName(std::string_view name);
// A path as messages show it: its file name with the password as "***".
std::string ShownPath(const std::string& path);

// What "ticket make" would name the copy, and why it must not or should not.
struct TicketPlan {
    std::string fileName;              // PRODUCT$USER$PASSWORD$.exe
    std::vector<std::string> refusals; // any of these: no copy
    std::vector<std::string> warnings; // the copy is still made
    std::vector<std::string> notes;    // worth knowing
    bool unknownProduct = false;       // worth listing the product codes
};

TicketPlan PlanTicket(std::string_view product, std::string_view user, std::string_view password);

std::string ProductCodeList();

// Why copies of this launcher, given as its bytes, could never connect; none: they can. A build
// without server host names still carries the reserved .invalid ones; allowUnconfigured lets
// tests and demonstrations copy it.
std::vector<std::string> CheckLauncher(std::string_view launcher, bool allowUnconfigured);

// Why bytes are not a whole Windows GUI program, as every copy of the launcher is: not a Windows
// program at all (a text file renamed), a console program (ticket.exe), or one cut short (half a
// download); empty: they are. Read from the program's headers, which say where every part ends.
std::string ProgramProblem(std::string_view bytes);

// Whose server host names "check" reports: this tool's own build's.
std::string HostNamesSource();

// What the launcher makes of a file name, for "ticket check".
struct TicketFinding {
    bool launcherName = true; // false: not a name Windows runs, and nothing else is told
    std::string shownName;    // the name as the launcher sees it, the password as "***"
    std::string productCode;  // the fields as the launcher sees them
    std::string userName;
    bool hasPassword = false;
    ConnectionProfile profile; // Windows-1251 texts, as in the catalogue
    const ConnectionProfile* followUp = nullptr;
    std::vector<std::string> failures; // why the launcher shows the rename notice; none: accepted
    std::vector<std::string> doubts;   // why the name cannot be trusted to work though accepted
    std::vector<std::string> notes;    // worth knowing either way
};

// path may be a Linux path, of which only the file name counts, or a Windows path or file name,
// which the launcher reads cut as Windows cuts it. It must be valid UTF-8.
TicketFinding CheckTicketName(std::string_view path);
