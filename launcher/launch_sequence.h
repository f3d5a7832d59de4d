#pragma once

#include "common/fixed_text.h"
#include "common/io_failure.h"
#include "launch_ticket.h"
#include "product_catalogue.h"

#include <cstdint>
#include <string_view>

LongText FormatCredentialNotice(std::wstring_view userName, std::wstring_view password);

// cmdkey's parameters; they start with a blank, as the shell puts the program name before them.
LongText FormatCmdkeyDeleteParameters(std::string_view serverHost);
LongText FormatCmdkeyGenericParameters(std::string_view serverHost, std::wstring_view userName,
                                       std::wstring_view password);

// The connection file's full path in double quotes.
LongText FormatClientArgument(std::wstring_view connectionFilePath);

// The file name with its password field replaced by "***": it appears in error boxes, and
// screenshots of those are sent to support.
LongText MaskPasswordInTicket(std::wstring_view fileName);

// The error box text for a failed file operation detected imageOffset bytes into the executable.
LongText FormatErrorBoxText(std::uint32_t errorNumber, std::wstring_view fileName, std::uint32_t imageOffset);

// Stores or shows the credentials, writes the connection file, runs the client until it ends,
// writes the follow-up file where the product has one, and ends the process with exit code 0.
[[noreturn]] void RunLaunchSequence(const LaunchTicket<wchar_t>& ticket, ConnectionProfile profile,
                                    const ConnectionProfile* followUp);
