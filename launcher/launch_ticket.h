#pragma once

#include "fixed_text.h"
#include "product_catalogue.h"

#include <string_view>

// What a personal copy's file name carries: "product$user$password$" and then anything.
// The fields view the file name; they contain no "$" and are never decoded or trimmed.
struct LaunchTicket {
    std::string_view productCode; // after the catalogue lookup, the application's alias
    std::string_view userName;
    std::string_view password;
};

// Windows-1251 texts, defined beside the code that is built with that execution character set.
extern const char kRenameNotice[];
extern const char kNoticeCaption[];

// The part of a path after its last "\" or ":".
std::string_view FileNameOf(std::string_view path);

LaunchTicket ParseLaunchTicket(std::string_view fileName);

// Everything a session needs is there: the lookup matched and no field is empty.
bool IsTicketAccepted(const LaunchTicket& ticket, const ConnectionProfile& profile);

// The length of the module path that Windows wrote into chars, given the count it returned.
// Cutting the path, Windows Vista and later write a null as its last character and count it;
// Windows XP writes none.
std::size_t ModulePathLength(const char* chars, std::size_t count);

// The running executable's full path, cut if longer than kModulePathSize characters (at one
// character less on Windows Vista and later); empty if it cannot be read.
FixedText<kModulePathSize> ReadModulePath();

// The program's one message box for its own messages; returns when the user closes it.
void ShowNotice(const char* text);
