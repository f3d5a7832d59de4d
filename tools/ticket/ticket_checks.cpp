#include "tools/ticket/ticket_checks.h"

#include "common/windows_1251.h"
#include "launcher/launch_ticket.h"
#include "server_hosts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

struct Utf8Char {
    std::string_view bytes;
    char32_t code;
};

// Reads the character at text[at] and moves at past it; false for anything that is not UTF-8
// (stray or cut sequences, overlong forms, surrogates). No allocation: the batch runs it on
// every field of every row.
bool NextChar(std::string_view text, std::size_t& at, Utf8Char& c) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        c = {std::string_view(text.data() + at, 1), lead};
        ++at;
        return true;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else {
        return false;
    }
    if (text.size() - at < length)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        code = code << 6 | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    c = {std::string_view(text.data() + at, length), code};
    at += length;
    return true;
}

// The catalogue key that code spells in other letter case, if any.
const ProductRow* KeyInOtherCase(std::string_view code) {
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row) {
        if (AsciiUpper(row->key) == AsciiUpper(code))
            return row;
    }
    return nullptr;
}

bool IsProductCode(std::string_view code) {
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(code, profile, followUp);
    return !profile.displayName.empty();
}

void CheckProduct(std::string_view product, TicketPlan& plan) {
    if (product.empty()) {
        plan.refusals.push_back("PRODUCT is empty");
    } else if (!IsProductCode(product)) {
        const ProductRow* row = KeyInOtherCase(product);
        std::string message = "PRODUCT \"" + std::string(product) + "\" is not a product code";
        if (row != nullptr)
            message += ": letter case matters, the code is " + std::string(row->key);
        plan.refusals.push_back(message);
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
    std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(code));
    std::string text = shown;
    if (code == 0x7F)
        text += " (DEL)";
    else if (code == 0xAD)
        text += " (soft hyphen)";
    else if (code == 0x200B)
        text += " (zero-width space)";
    else if (code == 0xFEFF)
        text += " (byte-order mark)";
    return text;
}

// The password stays off the screen, even in part: its messages never show its characters.
void CheckField(const char* field, std::string_view value, TicketPlan& plan) {
    std::string name = field;
    bool secret = name == "PASSWORD";
    if (!IsUtf8(value)) {
        plan.refusals.push_back(name + " is not UTF-8 text");
        return;
    }
    if (value.empty())
        plan.refusals.push_back(name + " is empty");
    if (value.find('$') != std::string_view::npos)
        plan.refusals.push_back(name + " contains \"$\", which separates the fields of the ticket");
    // Each forbidden or invisible character once, however often it occurs.
    constexpr std::string_view kForbidden = "<>:\"/\\|?*";
    std::string seen;
    bool secretForbidden = false;
    bool secretInvisible = false;
    Utf8Char c;
    for (std::size_t at = 0; at < value.size() && NextChar(value, at, c);) {
        bool control = c.code < 0x20;
        bool forbidden =
            control || (c.bytes.size() == 1 && kForbidden.find(c.bytes[0]) != std::string_view::npos);
        bool invisible = IsInvisible(c.code);
        if ((!forbidden && !invisible) || seen.find(c.bytes) != std::string::npos)
            continue;
        seen.append(c.bytes);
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
            plan.refusals.push_back(name + " contains the invisible character " + CodePoint(c.code) +
                                    ", which no one can see or type: remove it");
        } else if (!secret) {
            std::string shown =
                control ? "the control character " + CodePoint(c.code) : "\"" + std::string(c.bytes) + "\"";
            plan.refusals.push_back(name + " contains " + shown +
                                    ", which Windows does not allow in file names");
        }
    }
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
    for (std::size_t width : {1, 2}) {
        std::string encoded;
        for (char c : host) {
            encoded += c;
            if (width == 2)
                encoded += '\0';
        }
        auto unitAt = [&](std::size_t at) {
            return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                         (width == 2 ? static_cast<unsigned char>(bytes[at + 1]) << 8 : 0));
        };
        for (std::size_t at = bytes.find(encoded); at != std::string_view::npos;
             at = bytes.find(encoded, at + 1)) {
            std::size_t end = at + encoded.size();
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

const std::string_view kBuiltHosts[] = {LAUNCHER_HOST_A, LAUNCHER_HOST_B, LAUNCHER_HOST_C, LAUNCHER_HOST_D,
                                        LAUNCHER_HOST_E};

// The capital letter Windows compares a letter as, for the scripts of users' names: Latin with
// the letters of European languages, Greek, Cyrillic (Ukrainian and Kazakh letters included) and
// Armenian. Others compare as they are.
char32_t Capital(char32_t code) {
    auto pairs = [code](char32_t first, char32_t last, bool capitalEven) {
        return code >= first && code <= last && (code % 2 == 0) != capitalEven;
    };
    if (code >= U'a' && code <= U'z')
        return code - 0x20;
    if (code < 0x80)
        return code;
    if ((code >= 0x00E0 && code <= 0x00FE && code != 0x00F7) ||
        (code >= 0x03B1 && code <= 0x03CB && code != 0x03C2) || (code >= 0x0430 && code <= 0x044F) ||
        (code >= 0xFF41 && code <= 0xFF5A))
        return code - 0x20;
    if (code == 0x00FF)
        return 0x0178;
    if (code == 0x03C2) // final sigma
        return 0x03A3;
    if (code == 0x03AC || code == 0x03CC) // ά, ό
        return code == 0x03AC ? 0x0386 : 0x038C;
    if (code >= 0x03AD && code <= 0x03AF) // έ, ή, ί
        return code - 0x25;
    if (code == 0x03CD || code == 0x03CE) // ύ, ώ
        return code - 0x3F;
    if (code >= 0x0450 && code <= 0x045F) // ѐ to џ, ё and і among them
        return code - 0x50;
    if (code >= 0x0561 && code <= 0x0586)
        return code - 0x30;
    if (code == 0x04CF)
        return 0x04C0;
    if ((pairs(0x0100, 0x0137, true) && code != 0x0131) || pairs(0x0139, 0x0148, false) ||
        pairs(0x014A, 0x0177, true) || pairs(0x0179, 0x017E, false) || pairs(0x0460, 0x0481, true) ||
        pairs(0x048A, 0x04BF, true) || pairs(0x04C1, 0x04CE, false) || pairs(0x04D0, 0x052F, true) ||
        pairs(0x1E00, 0x1E95, true) || pairs(0x1EA0, 0x1EFF, true))
        return code - 1;
    return code;
}

// A name with fewer than three "$" has lost one, and then the password may stand anywhere after
// the first.
std::string MaskForCheck(std::string_view name) {
    if (std::count(name.begin(), name.end(), '$') >= 3)
        return MaskPassword(name);
    std::size_t first = name.find('$');
    if (first == std::string_view::npos || first + 1 == name.size())
        return std::string(name);
    return std::string(name.substr(0, first + 1)) + "***";
}

std::string Characters(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " character" : " characters");
}

} // namespace

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool NextUtf8(std::string_view text, std::size_t& at, char32_t& code) {
    Utf8Char c;
    if (!NextChar(text, at, c))
        return false;
    code = c.code;
    return true;
}

void AppendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::size_t BlankLength(std::string_view text, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead == ' ')
        return 1;
    if (lead < 0xC2)
        return 0;
    std::size_t next = at;
    Utf8Char c;
    if (!NextChar(text, next, c))
        return 0;
    bool blank = c.code == 0x00A0 || c.code == 0x1680 || (c.code >= 0x2000 && c.code <= 0x200A) ||
                 c.code == 0x202F || c.code == 0x205F || c.code == 0x3000;
    return blank ? next - at : 0;
}

bool HasEdgeBlank(std::string_view text) {
    return !text.empty() && (BlankLength(text, 0) > 0 || TrailingBlankLength(text) > 0);
}

std::size_t TrailingBlankLength(std::string_view text) {
    // A blank takes at most three bytes.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (BlankLength(text, text.size() - length) == length)
            return length;
    }
    return 0;
}

bool IsUtf8(std::string_view text) {
    Utf8Char c;
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80)
            ++at;
        else if (!NextChar(text, at, c))
            return false;
    }
    return true;
}

std::size_t Utf16Length(std::string_view utf8) {
    // Every byte but a continuation byte starts a character; a four-byte one takes two units.
    std::size_t length = 0;
    for (char byte : utf8) {
        unsigned char b = static_cast<unsigned char>(byte);
        length += ((b & 0xC0) != 0x80 ? 1 : 0) + (b >= 0xF0 ? 1 : 0);
    }
    return length;
}

std::string FromWindows1251(std::string_view cp1251) {
    std::string utf8;
    for (char byte : cp1251)
        AppendUtf8(utf8, byte == '\x98' ? U'?' : Windows1251Character(byte));
    return utf8;
}

std::string FoldCase(std::string_view utf8) {
    std::string folded;
    folded.reserve(utf8.size());
    Utf8Char c;
    for (std::size_t at = 0; at < utf8.size() && NextChar(utf8, at, c);) {
        if (c.code < 0x80)
            folded += static_cast<char>(Capital(c.code));
        else
            AppendUtf8(folded, Capital(c.code));
    }
    return folded;
}

// Everything after the second "$" up to the last one may be the password, however many "$" the
// name has. Only a non-empty part is hidden: an empty password is what support has to see.
std::string MaskPassword(std::string_view name) {
    std::size_t first = name.find('$');
    std::size_t second = first == std::string_view::npos ? first : name.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::string(name);
    std::size_t last = name.rfind('$');
    std::size_t end = last > second ? last : name.size();
    if (end == second + 1)
        return std::string(name);
    return std::string(name.substr(0, second + 1)) + "***" + std::string(name.substr(end));
}

std::string ProductCodeList() {
    std::string list;
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row)
        list += (list.empty() ? "" : ", ") + std::string(row->key);
    return list;
}

TicketPlan PlanTicket(std::string_view product, std::string_view user, std::string_view password) {
    TicketPlan plan;
    CheckProduct(product, plan);
    CheckField("USER", user, plan);
    CheckField("PASSWORD", password, plan);
    if (!plan.refusals.empty())
        return plan;
    plan.fileName = std::string(product) + "$" + std::string(user) + "$" + std::string(password) + "$.exe";
    // Lengths only as excesses: the name's own length would tell the password's.
    std::size_t length = Utf16Length(plan.fileName);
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
    if (!allowUnconfigured && Contains(launcher, kReservedDomain))
        return {"it was built without server host names (it still carries the reserved .invalid ones), so "
                "no copy of it can connect: build it with -DLAUNCHER_HOST_A=... to -DLAUNCHER_HOST_E=..., "
                "or add --allow-unconfigured for a copy to test with"};
    std::string missing;
    for (std::string_view host : kBuiltHosts) {
        if (!ContainsHost(launcher, host))
            missing += (missing.empty() ? "" : ", ") + std::string(host);
    }
    if (missing.empty())
        return {};
    return {"it was not built for the servers this ticket was built for (it lacks " + missing +
            "), so its copies would not connect where this ticket says: use the ticket built beside it"};
}

std::string HostNamesSource() {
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
    if (drive || path.find('\\') != std::string_view::npos)
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    else
        windowsPath = windowsPath.substr(windowsPath.find_last_of('/') + 1);

    std::string fullName(FileNameOf(windowsPath));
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
    bool cut = fullLength >= kModulePathSize;
    if (cut) {
        std::size_t keep = 0;
        Utf8Char c;
        for (std::size_t units = 0, at = 0; at < windowsPath.size() && NextChar(windowsPath, at, c);) {
            units += c.code >= 0x10000 ? 2 : 1;
            if (units > kModulePathSize - 1)
                break;
            keep = at;
        }
        windowsPath.resize(keep);
    }
    std::string name(FileNameOf(windowsPath));

    // The launcher's own steps, on the name as it would see it.
    LaunchTicket ticket = ParseLaunchTicket(name);
    finding.productCode = std::string(ticket.productCode);
    finding.userName = std::string(ticket.userName);
    finding.hasPassword = !ticket.password.empty();
    finding.shownName = MaskForCheck(name);
    std::string_view code = ticket.productCode;
    LookUpProduct(ticket.productCode, finding.profile, finding.followUp);

    std::string cutText = "the full path is " + Characters(fullLength - (kModulePathSize - 1)) +
                          " over the " + std::to_string(kModulePathSize - 1) + " that the launcher reads";
    if (!IsTicketAccepted(ticket, finding.profile)) {
        if (cut)
            finding.failures.push_back(cutText + ": move the copy to a shorter folder, such as C:\\Launch");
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
        finding.notes.push_back(cutText + ", yet the part it reads holds the whole ticket");
    }

    // What no one sees was never typed on purpose: the account will not have it.
    const std::pair<const char*, std::string_view> fields[] = {{"user name", ticket.userName},
                                                               {"password", ticket.password}};
    for (const auto& [field, value] : fields) {
        Utf8Char c;
        for (std::size_t at = 0; at < value.size() && NextChar(value, at, c);) {
            if (!IsInvisible(c.code))
                continue;
            bool secret = std::string_view(field) == "password";
            finding.doubts.push_back(
                std::string("the ") + field + " holds " +
                (secret ? "an invisible character" : "the invisible character " + CodePoint(c.code)) +
                ", which no one can see or type, so it is hardly the account's own");
            break;
        }
    }
    if (HasEdgeBlank(ticket.userName))
        finding.doubts.push_back(
            "the user name starts or ends with a blank, which no one sees in the name, so "
            "it is hardly the account's own");
    std::size_t length = Utf16Length(fullName);
    if (length > kSafeNameLength)
        finding.notes.push_back("the name is " + Characters(length - kSafeNameLength) + " over " +
                                std::to_string(kSafeNameLength) +
                                ": a deep download folder can cut the path the launcher reads it from");
    return finding;
}
