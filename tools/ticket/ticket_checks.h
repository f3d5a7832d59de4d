#pragma once

#include "launcher/product_catalogue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The checks behind the ticket tool. Its texts are UTF-8, as on Linux; the launcher sees its name
// in Windows-1251, the ANSI code page of Russian Windows.

// Windows allows 255 characters in a file name. Past 160, a deep download folder can push the path
// over the 260 characters that the launcher reads its own path with, and cut the ticket.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kSafeNameLength = 160;

bool IsUtf8(std::string_view text);

// Characters as Windows counts them in a file name: UTF-16 code units. utf8 must be valid.
std::size_t Utf16Length(std::string_view utf8);

// The text as the ANSI API hands it to the launcher: each character that Windows-1251 lacks
// becomes "?". utf8 must be valid.
std::string ToWindows1251(std::string_view utf8);
std::string FromWindows1251(std::string_view cp1251);

// What "ticket make" would name the copy, and why it must not or should not.
struct TicketPlan {
    std::string fileName;              // PRODUCT$USER$PASSWORD$.exe
    std::vector<std::string> refusals; // any of these: no copy
    std::vector<std::string> warnings; // the copy is still made
};

TicketPlan PlanTicket(std::string_view product, std::string_view user, std::string_view password);

// What the launcher makes of a file name, for "ticket check".
struct TicketFinding {
    std::string shownName;   // the name as the launcher sees it, the password as "***"
    std::string productCode; // the fields as the launcher sees them, back in UTF-8
    std::string userName;
    bool hasPassword = false;
    ConnectionProfile profile; // Windows-1251 texts, as in the catalogue
    const ConnectionProfile* followUp = nullptr;
    std::vector<std::string> failures; // why the launcher shows the rename notice; none: accepted
    std::vector<std::string> notes;    // accepted or not, worth knowing
};

// path may be a Linux or a Windows path; only its file name counts. It must be valid UTF-8.
TicketFinding CheckTicketName(std::string_view path);
