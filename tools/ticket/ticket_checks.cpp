#include "tools/ticket/ticket_checks.h"

#include "launcher/launch_ticket.h"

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

// The characters of bytes 0x80 to 0xFF in Windows-1251; 0x98 has none.
constexpr char16_t kWindows1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// The Windows-1251 byte of a character, or 0 when it has none.
unsigned char Windows1251Byte(char32_t code) {
    if (code < 0x80)
        return static_cast<unsigned char>(code);
    if (code >= 0x0410 && code <= 0x044F) // А to я, in order from 0xC0
        return static_cast<unsigned char>(0xC0 + (code - 0x0410));
    const char16_t* found = std::find(std::begin(kWindows1251), std::end(kWindows1251), code);
    return found == std::end(kWindows1251) ? 0 : static_cast<unsigned char>(0x80 + (found - kWindows1251));
}

std::string Unrepresentable(std::string_view utf8) {
    std::string lacking;
    Utf8Char c;
    for (std::size_t at = 0; at < utf8.size() && NextChar(utf8, at, c);) {
        if (c.code != 0 && Windows1251Byte(c.code) == 0)
            lacking.append(c.bytes);
    }
    return lacking;
}

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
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
    // Each forbidden character once, however often it occurs.
    constexpr std::string_view kForbidden = "<>:\"/\\|?*";
    std::string seen;
    Utf8Char c;
    for (std::size_t at = 0; at < value.size() && NextChar(value, at, c);) {
        bool control = c.code < 0x20;
        bool forbidden =
            control || (c.bytes.size() == 1 && kForbidden.find(c.bytes[0]) != std::string_view::npos);
        if (!forbidden || seen.find(c.bytes) != std::string::npos)
            continue;
        if (secret) {
            plan.refusals.push_back(name + " contains a control character or one of < > : \" / \\ | ? *, "
                                           "which Windows does not allow in file names");
            break;
        }
        seen.append(c.bytes);
        char shown[16];
        if (control)
            std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(c.code));
        else
            std::snprintf(shown, sizeof shown, "\"%c\"", c.bytes[0]);
        plan.refusals.push_back(name + " contains " + (control ? "the control character " : "") + shown +
                                ", which Windows does not allow in file names");
    }
    std::string lacking = Unrepresentable(value);
    if (!lacking.empty())
        plan.refusals.push_back(name + " has characters that Windows-1251 lacks" +
                                (secret ? "" : " (" + lacking + ")") + "; the launcher would see \"?\" " +
                                "in their place and the copy could never log in: use other characters");
}

bool Contains(std::string_view bytes, std::string_view piece) {
    return std::search(bytes.begin(), bytes.end(), piece.begin(), piece.end()) != bytes.end();
}

constexpr std::string_view kReservedDomain = ".invalid";

const std::string_view kBuiltHosts[] = {LAUNCHER_HOST_A, LAUNCHER_HOST_B, LAUNCHER_HOST_C, LAUNCHER_HOST_D,
                                        LAUNCHER_HOST_E};

} // namespace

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

std::string ToWindows1251(std::string_view utf8) {
    std::string cp1251;
    Utf8Char c;
    for (std::size_t at = 0; at < utf8.size() && NextChar(utf8, at, c);) {
        unsigned char byte = Windows1251Byte(c.code);
        cp1251 += byte != 0 || c.code == 0 ? static_cast<char>(byte) : '?';
    }
    return cp1251;
}

std::string FromWindows1251(std::string_view cp1251) {
    std::string utf8;
    for (char c : cp1251) {
        unsigned char byte = static_cast<unsigned char>(c);
        char32_t code = byte < 0x80 ? byte : kWindows1251[byte - 0x80];
        AppendUtf8(utf8, byte < 0x80 || code != 0 ? code : U'?');
    }
    return utf8;
}

std::string FoldCase(std::string_view utf8) {
    std::string folded;
    folded.reserve(utf8.size());
    Utf8Char c;
    for (std::size_t at = 0; at < utf8.size() && NextChar(utf8, at, c);) {
        char32_t code = c.code;
        if (code < 0x80) {
            folded += static_cast<char>(code >= U'a' && code <= U'z' ? code - 0x20 : code);
            continue;
        }
        if (code >= 0x0430 && code <= 0x044F) // а to я
            code -= 0x20;
        else if (code >= 0x0450 && code <= 0x045F) // ѐ to џ
            code -= 0x50;
        else if (code == 0x0491) // ґ
            code = 0x0490;
        AppendUtf8(folded, code);
    }
    return folded;
}

// Only a non-empty password is hidden: an empty one is what support has to see.
std::string MaskPassword(std::string_view name) {
    std::size_t first = name.find('$');
    std::size_t second = first == std::string_view::npos ? first : name.find('$', first + 1);
    if (second == std::string_view::npos)
        return std::string(name);
    std::size_t third = name.find('$', second + 1);
    std::size_t end = third == std::string_view::npos ? name.size() : third;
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
    std::size_t length = Utf16Length(plan.fileName);
    std::string measure = "the name is " + std::to_string(length) + " characters long";
    if (length > kMaxNameLength)
        plan.refusals.push_back(measure + "; Windows allows at most " + std::to_string(kMaxNameLength));
    else if (length > kSafeNameLength)
        plan.warnings.push_back(measure + "; over " + std::to_string(kSafeNameLength) +
                                ", a deep download folder can cut the 260-character path the launcher "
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
        if (!Contains(launcher, host))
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
    std::string windowsPath;
    if (path.find('/') != std::string_view::npos && path.find('\\') == std::string_view::npos) {
        windowsPath = ToWindows1251(path.substr(path.find_last_of('/') + 1));
    } else {
        windowsPath = ToWindows1251(path);
    }
    // The launcher reads its path into kModulePathSize characters; Windows Vista and later cut a
    // longer one to one less, for the terminating null (Windows XP keeps that one more).
    std::size_t fullLength = windowsPath.size();
    bool cut = fullLength >= kModulePathSize;
    if (cut)
        windowsPath.resize(kModulePathSize - 1);
    std::string name(FileNameOf(windowsPath));
    std::string_view utf8Name = FileNameOf(path);
    if (std::string_view::size_type slash = utf8Name.find_last_of('/'); slash != std::string_view::npos)
        utf8Name.remove_prefix(slash + 1);

    // The launcher's own steps, on the name as it would see it.
    LaunchTicket ticket = ParseLaunchTicket(name);
    finding.productCode = FromWindows1251(ticket.productCode);
    finding.userName = FromWindows1251(ticket.userName);
    finding.hasPassword = !ticket.password.empty();
    finding.shownName = FromWindows1251(MaskPassword(name));
    std::string_view code = ticket.productCode;
    LookUpProduct(ticket.productCode, finding.profile, finding.followUp);

    std::string cutText = "the full path is " + std::to_string(fullLength) +
                          " characters long and the launcher reads only its first " +
                          std::to_string(kModulePathSize - 1);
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
        finding.notes.push_back(cutText + ", which still hold the whole ticket");
    }

    // Windows hands the launcher a lookalike or "?" for each character that Windows-1251 lacks.
    LaunchTicket asGiven = ParseLaunchTicket(utf8Name);
    const std::pair<const char*, std::string_view> fields[] = {{"product code", asGiven.productCode},
                                                               {"user name", asGiven.userName},
                                                               {"password", asGiven.password}};
    for (const auto& [field, value] : fields) {
        std::string lacking = Unrepresentable(value);
        if (lacking.empty())
            continue;
        bool secret = std::string_view(field) == "password";
        finding.doubts.push_back(std::string("the ") + field + " has characters that Windows-1251 lacks" +
                                 (secret ? "" : " (" + lacking + ")") +
                                 "; Windows hands the launcher a lookalike or \"?\" in their place, and a "
                                 "lookalike of \"$\" or \"\\\" would even split the ticket");
    }
    std::size_t length = Utf16Length(utf8Name);
    if (length > kSafeNameLength)
        finding.notes.push_back("the name is " + std::to_string(length) + " characters long; over " +
                                std::to_string(kSafeNameLength) +
                                ", a deep download folder can cut the path the launcher reads it from");
    return finding;
}
