#pragma once

#include "common/fixed_text.h"
#include "product_catalogue.h"

#include <string_view>

// What a personal copy's file name carries: "product$user$password$" and then anything.
// The fields view the file name; they contain no "$" and are never decoded or trimmed. The
// launcher reads its own name in UTF-16 (wchar_t); the ticket tool reads the names it is given
// as bytes (char), by the same rules.
template <typename Char> struct LaunchTicket {
    std::basic_string_view<Char> productCode;
    std::basic_string_view<Char> userName;
    std::basic_string_view<Char> password;
};

extern const wchar_t kRenameNotice[];
extern const wchar_t kNoticeCaption[];

// The part of a path after its last "\" or ":".
template <typename Char> std::basic_string_view<Char> FileNameIn(std::basic_string_view<Char> path) {
    const Char separators[] = {'\\', ':'};
    std::size_t separator = path.find_last_of(separators, std::basic_string_view<Char>::npos, 2);
    if (separator != std::basic_string_view<Char>::npos)
        path.remove_prefix(separator + 1);
    return path;
}

inline std::wstring_view FileNameOf(std::wstring_view path) { return FileNameIn(path); }
inline std::string_view FileNameOf(std::string_view path) { return FileNameIn(path); }

// Cuts the text before the first "$" off rest, dropping the "$"; all of rest when there is none
// gives an empty field and leaves rest as it was.
template <typename Char> std::basic_string_view<Char> TakeField(std::basic_string_view<Char>& rest) {
    std::size_t dollar = rest.find(Char('$'));
    if (dollar == std::basic_string_view<Char>::npos)
        return {};
    // Not substr: its range check would bring the exception machinery into the executable.
    std::basic_string_view<Char> field(rest.data(), dollar);
    rest.remove_prefix(dollar + 1);
    return field;
}

template <typename Char> LaunchTicket<Char> TicketIn(std::basic_string_view<Char> fileName) {
    LaunchTicket<Char> ticket;
    ticket.productCode = TakeField(fileName);
    ticket.userName = TakeField(fileName);
    ticket.password = TakeField(fileName);
    return ticket;
}

inline LaunchTicket<wchar_t> ParseLaunchTicket(std::wstring_view fileName) { return TicketIn(fileName); }
inline LaunchTicket<char> ParseLaunchTicket(std::string_view fileName) { return TicketIn(fileName); }

// Everything a session needs is there: the lookup matched and no field is empty.
template <typename Char>
bool IsTicketAccepted(const LaunchTicket<Char>& ticket, const ConnectionProfile& profile) {
    return !ticket.productCode.empty() && !ticket.userName.empty() && !ticket.password.empty() &&
           !profile.displayName.empty();
}

// The length of the module path that Windows wrote into chars, given the count it returned.
// Cutting the path, Windows Vista and later write a null as its last character and count it;
// Windows XP writes none.
std::size_t ModulePathLength(const wchar_t* chars, std::size_t count);

// The running executable's full path, cut if longer than kModulePathSize characters (at one
// character less on Windows Vista and later); empty if it cannot be read.
FixedText<kModulePathSize> ReadModulePath();

// The program's one message box for its own messages; returns when the user closes it.
void ShowNotice(const wchar_t* text);
