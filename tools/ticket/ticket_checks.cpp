#include "tools/ticket/ticket_checks.h"

#include "launcher/launch_ticket.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

struct Utf8Char {
    std::string_view bytes;
    char32_t code;
};

// Splits UTF-8 text into characters; false for anything that is not UTF-8 (stray or cut
// sequences, overlong forms, surrogates).
bool SplitUtf8(std::string_view text, std::vector<Utf8Char>& chars) {
    chars.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        char32_t code = lead;
        char32_t smallest = 0;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0x80) {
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
        chars.push_back({text.substr(at, length), code});
        at += length;
    }
    return true;
}

// Converts one piece of text; false when it holds a character that the target code page lacks.
bool Convert(const char* to, const char* from, std::string_view text, std::string& out) {
    iconv_t convert = iconv_open(to, from);
    if (convert == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    std::string converted(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outAt = converted.data();
    std::size_t outLeft = converted.size();
    bool done = iconv(convert, &in, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(convert);
    if (done)
        out.append(converted.data(), converted.size() - outLeft);
    return done;
}

std::string Unrepresentable(std::string_view utf8) {
    std::vector<Utf8Char> chars;
    SplitUtf8(utf8, chars);
    std::string lacking;
    std::string ignored;
    for (const Utf8Char& c : chars) {
        if (c.code >= 0x80 && !Convert("CP1251", "UTF-8", c.bytes, ignored))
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

std::string ProductCodeList() {
    std::string list;
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row)
        list += (list.empty() ? "" : ", ") + std::string(row->key);
    return list;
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
        plan.refusals.push_back("the product codes are " + ProductCodeList());
    }
}

void CheckField(const char* field, std::string_view value, TicketPlan& plan) {
    std::string name = field;
    std::vector<Utf8Char> chars;
    if (!SplitUtf8(value, chars)) {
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
    for (const Utf8Char& c : chars) {
        bool control = c.code >= 0x01 && c.code < 0x20;
        bool forbidden =
            control || (c.bytes.size() == 1 && kForbidden.find(c.bytes[0]) != std::string_view::npos);
        if (!forbidden || seen.find(c.bytes) != std::string::npos)
            continue;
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
    if (!lacking.empty()) {
        // The password stays off the screen, even in part.
        std::string which = name == "PASSWORD" ? "" : " (" + lacking + ")";
        plan.warnings.push_back(name + " has characters that Windows-1251 cannot represent" + which +
                                "; the launcher will see \"?\" in their place, so the " +
                                (name == "PASSWORD" ? "password" : "user name") + " it uses will be wrong");
    }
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

} // namespace

bool IsUtf8(std::string_view text) {
    std::vector<Utf8Char> chars;
    return SplitUtf8(text, chars);
}

std::size_t Utf16Length(std::string_view utf8) {
    std::vector<Utf8Char> chars;
    SplitUtf8(utf8, chars);
    std::size_t length = 0;
    for (const Utf8Char& c : chars)
        length += c.code >= 0x10000 ? 2 : 1;
    return length;
}

std::string ToWindows1251(std::string_view utf8) {
    std::vector<Utf8Char> chars;
    SplitUtf8(utf8, chars);
    std::string cp1251;
    for (const Utf8Char& c : chars) {
        if (!Convert("CP1251", "UTF-8", c.bytes, cp1251))
            cp1251 += '?';
    }
    return cp1251;
}

std::string FromWindows1251(std::string_view cp1251) {
    std::string utf8;
    // Byte by byte: 0x98 has no character, and shows as "?" rather than losing the rest.
    for (std::size_t i = 0; i < cp1251.size(); ++i) {
        if (!Convert("UTF-8", "CP1251", cp1251.substr(i, 1), utf8))
            utf8 += '?';
    }
    return utf8;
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

TicketFinding CheckTicketName(std::string_view path) {
    TicketFinding finding;
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    std::string_view utf8Name = FileNameOf(path);
    std::string name = ToWindows1251(utf8Name);

    // The launcher's own steps, on the name as it would see it.
    LaunchTicket ticket = ParseLaunchTicket(name);
    finding.productCode = FromWindows1251(ticket.productCode);
    finding.userName = FromWindows1251(ticket.userName);
    finding.hasPassword = !ticket.password.empty();
    finding.shownName = FromWindows1251(MaskPassword(name));
    std::string_view code = ticket.productCode;
    LookUpProduct(ticket.productCode, finding.profile, finding.followUp);

    if (!IsTicketAccepted(ticket, finding.profile)) {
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
    }

    // A real Windows file name has no "?", so each one here stands for a lost character.
    const std::pair<const char*, std::string_view> fields[] = {
        {"product code", code}, {"user name", ticket.userName}, {"password", ticket.password}};
    for (const auto& [field, value] : fields) {
        if (value.find('?') != std::string_view::npos)
            finding.notes.push_back(std::string("the ") + field +
                                    " has characters that Windows-1251 cannot represent; the launcher "
                                    "sees \"?\" in their place");
    }
    std::size_t length = Utf16Length(utf8Name);
    if (length > kSafeNameLength)
        finding.notes.push_back("the name is " + std::to_string(length) + " characters long; over " +
                                std::to_string(kSafeNameLength) +
                                ", a deep download folder can cut the path the launcher reads it from");
    return finding;
}
