#include "tools/ticket/ticket_text.h"

#include "common/windows_1251.h"

namespace {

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

} // namespace

// No allocation: the batch runs it on every field of every row.
bool NextUtf8(std::string_view text, std::size_t& at, char32_t& code) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        code = lead;
        ++at;
        return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else {
        return false;
    }
    if (text.size() - at < length)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        value = value << 6 | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    code = value;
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

bool IsUtf8(std::string_view text) {
    char32_t code;
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80)
            ++at;
        else if (!NextUtf8(text, at, code))
            return false;
    }
    return true;
}

std::size_t BlankLength(std::string_view text, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead == ' ')
        return 1;
    if (lead < 0xC2)
        return 0;
    std::size_t next = at;
    char32_t code;
    if (!NextUtf8(text, next, code))
        return 0;
    bool blank = code == 0x00A0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F ||
                 code == 0x205F || code == 0x3000;
    return blank ? next - at : 0;
}

std::size_t TrailingBlankLength(std::string_view text) {
    // A blank takes at most three bytes.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (BlankLength(text, text.size() - length) == length)
            return length;
    }
    return 0;
}

bool HasEdgeBlank(std::string_view text) {
    return !text.empty() && (BlankLength(text, 0) > 0 || TrailingBlankLength(text) > 0);
}

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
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
    char32_t code;
    for (std::size_t at = 0; at < utf8.size() && NextUtf8(utf8, at, code);) {
        if (code < 0x80)
            folded += static_cast<char>(Capital(code));
        else
            AppendUtf8(folded, Capital(code));
    }
    return folded;
}

std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
