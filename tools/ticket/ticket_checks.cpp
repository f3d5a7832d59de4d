/*
 * Checks the parts of a launcher ticket before the tool builds its file name, and later checks an
 * existing launcher file's name and bytes. PlanTicket runs CheckProduct and CheckField on each
 * input and collects refusals. Only when there are none does it join product, user and password
 * with "$" and weigh the name's UTF-16 length. CheckTicketName trims a path to what Windows would
 * hand the launcher, parses the name with the launcher's own ParseLaunchTicket and
 * IsTicketAccepted, explains any refusal, and adds doubts about invisible or odd blank characters.
 * CheckLauncher and ProgramProblem inspect a launcher's bytes for the built host names and a
 * complete windowed PE image.
 */
#include "tools/ticket/ticket_checks.h"

#include "common/windows_1251.h"
#include "launcher/launch_ticket.h"
#include "server_hosts.h"
#include "tools/ticket/ticket_system.h"
#include "tools/ticket/ticket_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// The catalogue key that code spells in other letter case, if any.
const ProductRow* KeyInOtherCase(std::string_view code) {
    // Both sides are upper-cased before comparing, and the first match in catalogue order wins, so
    // "abc" finds a key spelled "ABC".
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row) {
        if (AsciiUpper(row->key) == AsciiUpper(code))
            return row;
    }
    return nullptr;
}

bool IsProductCode(std::string_view code) {
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    // A code counts as known when LookUpProduct fills in a display name; the follow-up profile it
    // may set is not needed here.
    LookUpProduct(code, profile, followUp);
    return !profile.displayName.empty();
}

void CheckProduct(std::string_view product, TicketPlan& plan) {
    if (product.empty()) {
        plan.refusals.push_back("PRODUCT is empty");
    } else if (!IsProductCode(product)) {
        const ProductRow* row = KeyInOtherCase(product);
        // With a case match the message reads, for example, PRODUCT "abc" is not a product code:
        // letter case matters, the code is ABC.
        std::string message = "PRODUCT \"" + std::string(product) + "\" is not a product code";
        if (row != nullptr)
            message += ": letter case matters, the code is " + std::string(row->key);
        plan.refusals.push_back(message);
        // unknownProduct flags this refusal apart from the message text.
        plan.unknownProduct = true;
    }
}

// The characters no one sees in a name: DEL, the C1 controls, and the format characters (the soft
// hyphen, zero-width and direction marks, the byte-order mark, ...) and separators of lines.
bool IsInvisible(char32_t code) {
    return (code >= 0x7F && code <= 0x9F) || code == 0x00AD || (code >= 0x0600 && code <= 0x0605) ||
           code == 0x061C || code == 0x06DD || code == 0x070F || code == 0x180E ||
           (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB) ||
           code == 0x110BD || (code >= 0x1D173 && code <= 0x1D17A) || (code >= 0xE0000 && code <= 0xE007F);
}

std::string CodePoint(char32_t code) {
    char shown[16];
    // "%04X" pads to at least four hex digits, so 0xAD shows as U+00AD and 0xE0001 as U+E0001; 16
    // bytes hold the longest unsigned value with "U+" and the null.
    std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(code));
    std::string text = shown;
    if (code == 0x7F)
        text += " (DEL)";
    else if (code == 0xA0)
        text += " (no-break space)";
    else if (code == 0xAD)
        text += " (soft hyphen)";
    else if (code == 0x200B)
        text += " (zero-width space)";
    else if (code == 0x202F)
        text += " (narrow no-break space)";
    else if (code == 0xFEFF)
        text += " (byte-order mark)";
    return text;
}

// The first blank in text that is not the space, as "U+00A0 (no-break space) at character 6", or
// empty. text must be UTF-8.
std::string OtherBlank(std::string_view text) {
    // position counts characters from 1, not bytes: each pass adds one while NextUtf8 advances at
    // over a whole character. BlankLength is asked at the same offset before decoding, so it tests
    // the character that starts there.
    std::size_t position = 1;
    for (std::size_t at = 0; at < text.size(); ++position) {
        std::size_t blank = BlankLength(text, at);
        char32_t code = 0;
        // Text that stops decoding yields an empty result, the same as text with no odd blank.
        if (!NextUtf8(text, at, code))
            return {};
        if (blank > 0 && code != U' ')
            return CodePoint(code) + " at character " + std::to_string(position);
    }
    return {};
}

// The password stays off the screen, even in part: its messages never show its characters.
void CheckField(const char* field, std::string_view value, TicketPlan& plan) {
    std::string name = field;
    // For the password, the messages name only the kind of problem, never the character, and odd
    // blanks become notes instead of refusals.
    bool secret = name == "PASSWORD";
    // Invalid UTF-8 ends this field's checks here, because the character loop and OtherBlank both
    // decode the value.
    if (!IsUtf8(value)) {
        plan.refusals.push_back(name + " is not UTF-8 text");
        return;
    }
    if (value.empty())
        plan.refusals.push_back(name + " is empty");
    // The ticket name joins the fields with "$", so a "$" inside a value would shift where the
    // launcher splits it.
    if (value.find('$') != std::string_view::npos)
        plan.refusals.push_back(name + " contains \"$\", which separates the fields of the ticket");
    // Each forbidden or invisible character once, however often it occurs.
    constexpr std::string_view kForbidden = "<>:\"/\\|?*";
    // seen collects the UTF-8 bytes of each character already reported, so "a<b<c" yields one
    // refusal for "<".
    std::string seen;
    bool secretForbidden = false;
    bool secretInvisible = false;
    for (std::size_t at = 0; at < value.size();) {
        std::size_t start = at;
        char32_t code;
        if (!NextUtf8(value, at, code))
            break;
        std::string_view bytes = value.substr(start, at - start);
        // Characters below U+0020 count as forbidden together with the nine marks. Only a one-byte
        // character is compared with kForbidden, so a byte inside a longer character never
        // matches.
        bool control = code < 0x20;
        bool forbidden =
            control || (bytes.size() == 1 && kForbidden.find(bytes[0]) != std::string_view::npos);
        bool invisible = IsInvisible(code);
        if ((!forbidden && !invisible) || seen.find(bytes) != std::string::npos)
            continue;
        seen.append(bytes);
        // The password gets at most one forbidden and one invisible refusal, whatever it holds;
        // the user name gets one message per distinct character.
        if (secret && forbidden && !secretForbidden) {
            secretForbidden = true;
            plan.refusals.push_back(name + " contains a control character or one of < > : \" / \\ | ? *, "
                                           "which Windows does not allow in file names");
        } else if (secret && invisible && !secretInvisible) {
            secretInvisible = true;
            plan.refusals.push_back(name +
                                    " contains an invisible character (such as DEL or the soft hyphen), "
                                    "which no one can see or type: remove it");
        } else if (!secret && invisible) {
            plan.refusals.push_back(name + " contains the invisible character " + CodePoint(code) +
                                    ", which no one can see or type: remove it");
        } else if (!secret) {
            // A control character is shown by its code point, since it cannot be printed; any
            // other is quoted as typed, as "<".
            std::string shown =
                control ? "the control character " + CodePoint(code) : "\"" + std::string(bytes) + "\"";
            plan.refusals.push_back(name + " contains " + shown +
                                    ", which Windows does not allow in file names");
        }
    }
    // A blank other than the space was pasted, not typed: no account's name has one, and a
    // password keeps it.
    if (std::string blank = OtherBlank(value); !blank.empty() && secret)
        plan.notes.push_back(
            name + " holds a blank other than the space, such as the no-break space, which is kept as "
                   "part of it");
    else if (!blank.empty())
        plan.refusals.push_back(name + " holds the blank " + blank +
                                ", which looks like a space but is another character: type a space there");
    // A leading or trailing blank follows the same split: a note for the password, a refusal for
    // the user name.
    bool edgeBlank = HasEdgeBlank(value);
    if (edgeBlank && secret)
        plan.notes.push_back(name + " starts or ends with a blank, which is kept as part of it");
    else if (edgeBlank)
        plan.refusals.push_back(name +
                                " starts or ends with a blank, which no one sees in the name: remove it");
}

// Whether host is in bytes as a whole name, in the single-byte or the UTF-16 little-endian form:
// not part of a longer name, as "rdp1.example.com" is of "rdp1.example.com.cn".
bool ContainsHost(std::string_view bytes, std::string_view host) {
    auto isHostChar = [](char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    };
    // The host is tried first as plain bytes, then as UTF-16 little-endian, each character
    // followed by a zero byte, so "ab" becomes 'a',0,'b',0.
    for (std::size_t width : {1, 2}) {
        std::string encoded;
        for (char c : host) {
            encoded += c;
            if (width == 2)
                encoded += '\0';
        }
        // unitAt reads one byte, or two bytes as one little-endian unit, so the neighbours of a
        // match are judged in the same width as the match.
        auto unitAt = [&](std::size_t at) {
            return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                         (width == 2 ? static_cast<unsigned char>(bytes[at + 1]) << 8 : 0));
        };
        // Each later occurrence is also tried, so a partial match in "xrdp1.example.com" does not
        // hide a whole one further on.
        for (std::size_t at = bytes.find(encoded); at != std::string_view::npos;
             at = bytes.find(encoded, at + 1)) {
            std::size_t end = at + encoded.size();
            // At the start or end of bytes there is no neighbour; otherwise the unit before and
            // after must not be a host character.
            bool wholeBefore = at < width || !isHostChar(unitAt(at - width));
            bool wholeAfter = end + width > bytes.size() || !isHostChar(unitAt(end));
            if (wholeBefore && wholeAfter)
                return true;
        }
    }
    return false;
}

bool Contains(std::string_view bytes, std::string_view piece) {
    return std::search(bytes.begin(), bytes.end(), piece.begin(), piece.end()) != bytes.end();
}

constexpr std::string_view kReservedDomain = ".invalid";

// The host names the ticket tool was built with, which CheckLauncher looks for in a launcher and
// HostNamesSource inspects.
const std::string_view kBuiltHosts[] = {LAUNCHER_HOST_A, LAUNCHER_HOST_B, LAUNCHER_HOST_C, LAUNCHER_HOST_D,
                                        LAUNCHER_HOST_E};

// A name with fewer than three "$" has lost one, and then the password may stand anywhere after
// the first.
std::string MaskForCheck(std::string_view name) {
    // With three or more "$" the normal masking applies; otherwise everything after the first "$"
    // is hidden, so "P$user" shows as "P$***", while "P$" and "abc" stay as they are.
    if (std::count(name.begin(), name.end(), '$') >= 3)
        return MaskPasswordInFileName(name);
    std::size_t first = name.find('$');
    if (first == std::string_view::npos || first + 1 == name.size())
        return std::string(name);
    return std::string(name.substr(0, first + 1)) + "***";
}

// Gives "1 character" or "3 characters", for the excess lengths in messages.
std::string Characters(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " character" : " characters");
}

} // namespace

// Everything after the second "$" up to the last one may be the password, however many "$" the
// name has. Only a non-empty part is hidden: an empty password is what support has to see.
std::string MaskPasswordInFileName(std::string_view name) {
    std::size_t first = name.find('$');
    // The guard keeps find from starting at npos + 1, which wraps to 0 and would find the first
    // "$" again.
    std::size_t second = first == std::string_view::npos ? first : name.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::string(name);
    std::size_t last = name.rfind('$');
    // With only two "$", everything after the second is hidden: "P$u$pw" becomes "P$u$***".
    std::size_t end = last > second ? last : name.size();
    // "P$u$$.exe" stays as it is, and "P$u$a$b$.exe" becomes "P$u$***$.exe", since the last "$"
    // ends the hidden part.
    if (end == second + 1)
        return std::string(name);
    return std::string(name.substr(0, second + 1)) + "***" + std::string(name.substr(end));
}

std::string ShownPath(const std::string& path) {
    // The folder part, as FolderPart measures it, is kept unmasked, so a "$" in a folder name does
    // not move the mask.
    std::size_t name = FolderPart(path).size();
    return path.substr(0, name) + MaskPasswordInFileName(std::string_view(path).substr(name));
}

std::string ProductCodeList() {
    std::string list;
    // Keys are joined in catalogue order, as "A, B, C".
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row)
        list += (list.empty() ? "" : ", ") + std::string(row->key);
    return list;
}

TicketPlan PlanTicket(std::string_view product, std::string_view user, std::string_view password) {
    TicketPlan plan;
    // All three checks run before any return, so one run reports every problem at once.
    CheckProduct(product, plan);
    CheckField("USER", user, plan);
    CheckField("PASSWORD", password, plan);
    if (!plan.refusals.empty())
        return plan;
    // For example "P", "bob" and "pw" give "P$bob$pw$.exe".
    plan.fileName = std::string(product) + "$" + std::string(user) + "$" + std::string(password) + "$.exe";
    // Lengths only as excesses: the name's own length would tell the password's.
    std::size_t length = Utf16Length(plan.fileName);
    // Utf16Length counts units as Windows does, so a character past U+FFFF counts as two. Past
    // kMaxNameLength is a refusal; past kSafeNameLength only a warning.
    if (length > kMaxNameLength)
        plan.refusals.push_back("the name is " + Characters(length - kMaxNameLength) + " over the " +
                                std::to_string(kMaxNameLength) +
                                " that Windows allows: shorten the user name or the password");
    else if (length > kSafeNameLength)
        plan.warnings.push_back("the name is " + Characters(length - kSafeNameLength) + " over " +
                                std::to_string(kSafeNameLength) +
                                ": a deep download folder can cut the 260-character path the launcher "
                                "reads it from");
    return plan;
}

std::vector<std::string> CheckLauncher(std::string_view launcher, bool allowUnconfigured) {
    // A launcher still holding the ".invalid" defaults is turned down at once unless
    // allowUnconfigured; otherwise the host check runs.
    if (!allowUnconfigured && Contains(launcher, kReservedDomain))
        return {"it was built without server host names (it still carries the reserved .invalid ones), so "
                "no copy of it can connect: build it with -DLAUNCHER_HOST_A=... to -DLAUNCHER_HOST_E=..., "
                "or add --allow-unconfigured for a copy to test with"};
    std::string missing;
    // Each built host missing from the launcher is listed, comma-separated; an empty result means
    // every host was found.
    for (std::string_view host : kBuiltHosts) {
        if (!ContainsHost(launcher, host))
            missing += (missing.empty() ? "" : ", ") + std::string(host);
    }
    if (missing.empty())
        return {};
    return {"it was not built for the servers this ticket was built for (it lacks " + missing +
            "), so its copies would not connect where this ticket says: use the ticket built beside it"};
}

namespace {

// A little-endian number of size bytes at, or 0 past the end.
std::uint32_t Number(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    // Bytes are read from the highest down, each shifted in, so 0x34 0x12 gives 0x1234. The bound
    // does not change between passes, so a read past the end yields 0 whole.
    for (std::size_t i = size; i-- > 0 && at + size <= bytes.size();)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::string ProgramProblem(std::string_view bytes) {
    constexpr std::uint32_t kGui = 2;
    constexpr std::uint32_t kConsole = 3;
    // The PE header offset sits at 0x3C; the optional header starts 24 bytes later, after the
    // 4-byte signature and the 20-byte file header.
    std::size_t pe = Number(bytes, 0x3C, 4);
    std::size_t optional = pe + 24;
    std::uint32_t magic = Number(bytes, optional, 2);
    // Reads before this check are harmless, since Number gives 0 past the end. pe below 0x40 would
    // lie inside the DOS header, and optional + 96 covers the fields read next.
    if (bytes.substr(0, 2) != "MZ" || pe < 0x40 || optional + 96 > bytes.size() ||
        bytes.substr(pe, 4) != std::string_view("PE\0\0", 4) || (magic != 0x10B && magic != 0x20B))
        return "it is not a Windows program";
    // The subsystem field is at offset 68 of the optional header in both PE32 (0x10B) and PE32+
    // (0x20B).
    std::uint32_t subsystem = Number(bytes, optional + 68, 2);
    if (subsystem == kConsole)
        return "it is a console program, such as ticket.exe, not the launcher";
    if (subsystem != kGui)
        return "it is not a Windows program with windows, as the launcher is";
    // Where its parts end: the last section's data, and a signature, which follows everything.
    std::size_t sections = optional + Number(bytes, pe + 20, 2);
    std::size_t end = 0;
    // pe + 6 holds the section count. Each 40-byte section header keeps its raw data size at 16
    // and its file offset at 20, and end becomes their largest sum.
    for (std::size_t i = 0; i < Number(bytes, pe + 6, 2); ++i) {
        std::size_t section = sections + 40 * i;
        end = std::max<std::size_t>(end, std::size_t{Number(bytes, section + 20, 4)} +
                                             Number(bytes, section + 16, 4));
    }
    // Data directories start at 96 (PE32) or 112 (PE32+), 8 bytes each; entry 4 is the certificate
    // table, whose address is a file offset.
    std::size_t security = optional + (magic == 0x10B ? 96 : 112) + 4 * 8;
    // The count of directories, at 92 or 108, must exceed 4 for entry 4 to exist.
    if (Number(bytes, optional + (magic == 0x10B ? 92 : 108), 4) > 4)
        end = std::max<std::size_t>(end,
                                    std::size_t{Number(bytes, security, 4)} + Number(bytes, security + 4, 4));
    // A file shorter than its section table, or than any part's end, was cut short.
    if (sections + 40 * Number(bytes, pe + 6, 2) > bytes.size() || end > bytes.size())
        return "it is cut short, as a download that did not finish";
    return {};
}

std::string HostNamesSource() {
    // One built host ending in ".invalid" is enough to tell that the build kept its defaults.
    for (std::string_view host : kBuiltHosts) {
        if (host.size() >= kReservedDomain.size() &&
            host.substr(host.size() - kReservedDomain.size()) == kReservedDomain)
            return "the reserved .invalid defaults of this ticket's build, which has no servers configured: "
                   "use the ticket built beside your launcher.exe";
    }
    return "those this ticket was built with; a launcher.exe built for other servers uses its own";
}

TicketFinding CheckTicketName(std::string_view path) {
    TicketFinding finding;
    // A path with "\" or a drive letter is a Windows path, which Windows hands the launcher with
    // "\" throughout; any other path with "/" is a Linux one, of which only the file name counts.
    bool drive = path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    std::string windowsPath(path);
    // "C:/a/P$u$p$.exe" becomes "C:\a\P$u$p$.exe" and "/home/a/P$u$p$.exe" becomes "P$u$p$.exe". A
    // path with no "/" is kept whole, since npos + 1 is 0.
    if (drive || path.find('\\') != std::string_view::npos)
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    else
        windowsPath = windowsPath.substr(windowsPath.find_last_of('/') + 1);

    std::string fullName(FileNameOf(windowsPath));
    // The last four characters are compared upper-cased, so ".Exe" passes as well.
    std::string extension = fullName.size() >= 4 ? AsciiUpper(fullName.substr(fullName.size() - 4)) : "";
    if (extension != ".EXE") {
        finding.shownName = MaskForCheck(fullName);
        finding.launcherName = false;
        finding.failures.push_back("the name does not end in .exe, so Windows does not run it: a download "
                                   "that has not finished, or a renamed copy; download the copy again");
        return finding;
    }

    // The launcher reads its path into kModulePathSize characters, UTF-16 units as Windows counts
    // them; Windows Vista and later cut a longer one to one less, for the terminating null
    // (Windows XP keeps that one more).
    std::size_t fullLength = Utf16Length(windowsPath);
    // A path of kModulePathSize units or more is cut, since one unit goes to the terminating null.
    bool cut = fullLength >= kModulePathSize;
    if (cut) {
        std::size_t keep = 0;
        char32_t code;
        // keep advances only over whole characters whose units still fit in kModulePathSize - 1. A
        // character needing two units where one remains is dropped whole.
        for (std::size_t units = 0, at = 0; at < windowsPath.size() && NextUtf8(windowsPath, at, code);) {
            units += code >= 0x10000 ? 2 : 1;
            if (units > kModulePathSize - 1)
                break;
            keep = at;
        }
        windowsPath.resize(keep);
    }
    // The name is taken after the cut, so a cut can remove the end of the ticket.
    std::string name(FileNameOf(windowsPath));

    // The launcher's own steps, on the name as it would see it.
    LaunchTicket ticket = ParseLaunchTicket(name);
    finding.productCode = std::string(ticket.productCode);
    finding.userName = std::string(ticket.userName);
    finding.hasPassword = !ticket.password.empty();
    finding.shownName = MaskForCheck(name);
    std::string_view code = ticket.productCode;
    LookUpProduct(ticket.productCode, finding.profile, finding.followUp);

    // Used only when cut, where fullLength is at least kModulePathSize and the excess is at least
    // one.
    std::string cutText = "the full path is " + Characters(fullLength - (kModulePathSize - 1)) +
                          " over the " + std::to_string(kModulePathSize - 1) + " that the launcher reads";
    if (!IsTicketAccepted(ticket, finding.profile)) {
        if (cut)
            finding.failures.push_back(cutText + ": move the copy to a shorter folder, such as C:\\Launch");
        // With fewer than three "$" the split itself failed, so no reasons are given field by
        // field.
        if (std::count(name.begin(), name.end(), '$') < 3) {
            finding.failures.push_back("fewer than three \"$\"");
        } else {
            if (code.empty())
                finding.failures.push_back("empty product code");
            if (ticket.userName.empty())
                finding.failures.push_back("empty user name");
            if (ticket.password.empty())
                finding.failures.push_back("empty password");
            if (!code.empty() && finding.profile.displayName.empty()) {
                std::string failure = "unknown product code \"" + finding.productCode + "\"";
                if (const ProductRow* row = KeyInOtherCase(code))
                    failure += ": letter case differs from " + std::string(row->key);
                finding.failures.push_back(failure);
            }
        }
    } else if (cut) {
        // A cut path that still holds the whole ticket only earns a note.
        finding.notes.push_back(cutText + ", yet the part it reads holds the whole ticket");
    }

    // What no one sees was never typed on purpose: the account will not have it.
    const std::pair<const char*, std::string_view> fields[] = {{"user name", ticket.userName},
                                                               {"password", ticket.password}};
    // At most one doubt per field, from its first invisible character; the password's doubt does
    // not name the code point.
    for (const auto& [field, value] : fields) {
        char32_t character;
        for (std::size_t at = 0; at < value.size() && NextUtf8(value, at, character);) {
            if (!IsInvisible(character))
                continue;
            bool secret = std::string_view(field) == "password";
            finding.doubts.push_back(
                std::string("the ") + field + " holds " +
                (secret ? "an invisible character" : "the invisible character " + CodePoint(character)) +
                ", which no one can see or type, so it is hardly the account's own");
            break;
        }
    }
    // Only the user name is checked for odd blanks, since a password keeps them.
    if (std::string blank = OtherBlank(ticket.userName); !blank.empty())
        finding.doubts.push_back("the user name holds the blank " + blank +
                                 ", which looks like a space but is another character, so it is hardly the "
                                 "account's own");
    if (HasEdgeBlank(ticket.userName))
        finding.doubts.push_back(
            "the user name starts or ends with a blank, which no one sees in the name, so "
            "it is hardly the account's own");
    // The length is measured on the name before any cut, as the file is actually named.
    std::size_t length = Utf16Length(fullName);
    if (length > kSafeNameLength)
        finding.notes.push_back("the name is " + Characters(length - kSafeNameLength) + " over " +
                                std::to_string(kSafeNameLength) +
                                ": a deep download folder can cut the path the launcher reads it from");
    return finding;
}
