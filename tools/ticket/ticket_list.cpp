#include "tools/ticket/ticket_list.h"

#include "tools/ticket/ticket_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

struct Record {
    std::size_t line = 0;
    std::vector<std::string> fields;
    std::vector<bool> trimmed; // blanks around the field were dropped
    bool quoted = false;       // any field was: then even a row of empty fields is a row
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// An .xlsx or .ods workbook is a ZIP file; an .xls one an OLE2 compound file.
constexpr std::string_view kZipMark = "PK\x03\x04";
constexpr std::string_view kOle2Mark = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// The menu items that save a list as text with every letter kept.
constexpr std::string_view kTextFormats =
    "\"CSV UTF-8\" in Excel, \"Text CSV\" with the character set UTF-8 in LibreOffice, or \"Unicode text\"";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsWorkbook(std::string_view bytes) {
    return StartsWith(bytes, kZipMark) || StartsWith(bytes, kOle2Mark);
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t LineAt(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Where UTF-8 fails in bytes, and whether it holds UTF-8 text all the same: two characters beyond
// ASCII side by side (a Cyrillic word), one of three or four bytes, or as many such characters as
// stray bytes. A Windows-1251 text rarely has any of these: its capitals followed by a sign such
// as "ё" or "і" form a two-byte sequence, but one alone, among many bytes that are not UTF-8.
struct Utf8Scan {
    std::size_t firstBad = std::string_view::npos;
    std::size_t textAt = std::string_view::npos;  // where UTF-8 text was seen
    std::size_t plainAt = std::string_view::npos; // where it is plainly UTF-8: not by the count alone
};

Utf8Scan ScanUtf8(std::string_view bytes) {
    Utf8Scan scan;
    std::size_t characters = 0;
    std::size_t stray = 0;
    std::size_t previousEnd = std::string_view::npos; // where the last character beyond ASCII ended
    std::size_t firstCharacter = std::string_view::npos;
    for (std::size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t start = at;
        char32_t code = 0;
        if (!NextUtf8(bytes, at, code)) {
            scan.firstBad = std::min(scan.firstBad, start);
            ++stray;
            ++at;
            continue;
        }
        ++characters;
        firstCharacter = std::min(firstCharacter, start);
        if ((at - start >= 3 || previousEnd == start) && scan.plainAt == std::string_view::npos)
            scan.plainAt = start;
        previousEnd = at;
    }
    scan.textAt = scan.plainAt;
    if (scan.textAt == std::string_view::npos && characters > 0 && characters >= stray)
        scan.textAt = firstCharacter;
    return scan;
}

bool FromUtf16(std::string_view bytes, std::size_t skipped, bool bigEndian, std::string& text,
               std::string& error) {
    if (bytes.size() % 2 != 0) {
        error = "it has an odd number of bytes, so it is not UTF-16 text";
        return false;
    }
    text.reserve(bytes.size());
    auto unit = [&](std::size_t at) {
        unsigned char first = static_cast<unsigned char>(bytes[at]);
        unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        char32_t code = unit(at);
        if (code >= 0xD800 && code <= 0xDBFF && at + 2 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            error = "line " + std::to_string(LineAt(text, text.size())) + ": byte " +
                    std::to_string(skipped + at + 1) +
                    " of the file is half of a UTF-16 character without its other half";
            return false;
        }
        AppendUtf8(text, code);
    }
    return true;
}

bool FromCp1251(std::string_view bytes, std::string& text, std::string& error) {
    std::size_t undefined = bytes.find('\x98');
    if (undefined != std::string_view::npos) {
        error = "line " + std::to_string(LineAt(bytes, undefined)) + ": byte 0x98 (byte " +
                std::to_string(undefined + 1) +
                " of the file), which Windows-1251 leaves undefined: it is not a Windows-1251 text there";
        return false;
    }
    text = FromWindows1251(bytes);
    return true;
}

bool FromUtf8(std::string_view bytes, std::size_t skipped, std::string& text, std::string& error) {
    Utf8Scan scan = ScanUtf8(bytes);
    if (scan.firstBad != std::string_view::npos) {
        error = "line " + std::to_string(LineAt(bytes, scan.firstBad)) + ": byte " +
                std::to_string(scan.firstBad + skipped + 1) + " of the file, " +
                Hex(static_cast<unsigned char>(bytes[scan.firstBad])) + ", is not UTF-8";
        return false;
    }
    text = bytes;
    return true;
}

// The list's text in UTF-8, with the encoding it was read in and why; false, with the reason,
// when it cannot be read in it.
bool Decode(std::string_view bytes, ListEncoding asked, std::string& text, TicketList& list) {
    if (IsWorkbook(bytes)) {
        list.error = std::string("it is a workbook (") +
                     (StartsWith(bytes, kZipMark) ? ".xlsx or .ods" : ".xls") +
                     "), not a list saved as text: open it and save it as " + std::string(kTextFormats);
        return false;
    }
    const std::pair<std::string_view, const char*> marks[] = {
        {kUtf8Mark, "UTF-8"}, {kUtf16LeMark, "UTF-16 little-endian"}, {kUtf16BeMark, "UTF-16 big-endian"}};
    const char* marked = nullptr;
    std::string_view body = bytes;
    for (const auto& [mark, name] : marks) {
        if (StartsWith(bytes, mark)) {
            marked = name;
            body.remove_prefix(mark.size());
            break;
        }
    }
    std::size_t skipped = bytes.size() - body.size();
    bool utf16Marked = skipped == 2;
    if (asked != ListEncoding::kGuess) {
        list.why = "as --encoding says";
        bool matches = marked == nullptr || (asked == ListEncoding::kUtf8 && !utf16Marked) ||
                       (asked == ListEncoding::kUtf16 && utf16Marked);
        if (!matches) {
            list.error = std::string("it starts with the byte-order mark of ") + marked +
                         ", not of the encoding that --encoding names";
            return false;
        }
    } else if (marked != nullptr) {
        list.why = "as its byte-order mark says";
    }

    if (asked == ListEncoding::kUtf16 || utf16Marked) {
        bool bigEndian = StartsWith(bytes, kUtf16BeMark);
        list.encoding = bigEndian ? "UTF-16 big-endian" : "UTF-16 little-endian";
        if (marked == nullptr)
            list.why += ", and little-endian, as Windows writes it, for want of a byte-order mark";
        return FromUtf16(body, skipped, bigEndian, text, list.error);
    }
    if (asked == ListEncoding::kWindows1251) {
        list.encoding = "Windows-1251";
        return FromCp1251(bytes, text, list.error);
    }
    list.encoding = "UTF-8";
    if (asked == ListEncoding::kUtf8 || marked != nullptr)
        return FromUtf8(body, skipped, text, list.error);

    // A guess, on bytes without a byte-order mark.
    if (bytes.find('\0') != std::string_view::npos) {
        list.error = "it holds zero bytes, as UTF-16 text without a byte-order mark does: save it again as "
                     "\"Unicode text\" or UTF-8, or give --encoding utf-16";
        return false;
    }
    Utf8Scan scan = ScanUtf8(bytes);
    if (scan.firstBad == std::string_view::npos) {
        // In a list that is UTF-8 throughout, any character beyond ASCII is UTF-8 text.
        bool ascii = scan.textAt == std::string_view::npos;
        list.why = ascii
                       ? "as it holds only ASCII characters, which Windows-1251 reads alike"
                       : "as it is UTF-8 throughout (for a Windows-1251 list, give --encoding windows-1251)";
        text = bytes;
        return true;
    }
    std::string where = "line " + std::to_string(LineAt(bytes, scan.firstBad)) + ", byte " +
                        std::to_string(scan.firstBad + 1) + " of the file, " +
                        Hex(static_cast<unsigned char>(bytes[scan.firstBad]));
    if (scan.textAt != std::string_view::npos) {
        list.error = "it is not UTF-8 throughout (" + where +
                     ", is not UTF-8), yet it holds UTF-8 text (line " +
                     std::to_string(LineAt(bytes, scan.textAt)) +
                     "): save it again in one encoding, or give --encoding to say which one it is in";
        return false;
    }
    list.encoding = "Windows-1251";
    list.why = "as it is not UTF-8 (" + where + ") and holds no UTF-8 text";
    return FromCp1251(bytes, text, list.error);
}

// Blanks as spreadsheets leave them around a field: spaces and the other blanks, tabs where they
// do not separate. Their length at text[at], or 0.
std::size_t BlankAt(std::string_view text, std::size_t at, char separator) {
    return text[at] == '\t' && separator != '\t' ? 1 : BlankLength(text, at);
}

// Whether any were dropped.
bool TrimTrailingBlanks(std::string& field, char separator) {
    std::size_t size = field.size();
    for (;;) {
        if (!field.empty() && field.back() == '\t' && separator != '\t')
            field.pop_back();
        else if (std::size_t blank = TrailingBlankLength(field); blank > 0)
            field.resize(field.size() - blank);
        else
            return field.size() != size;
    }
}

// Reads the record at text[at] and moves at past it, line with it; false when a quoted field is
// never closed.
bool ReadRecord(std::string_view text, char separator, std::size_t& at, std::size_t& line, Record& record) {
    const char stops[] = {separator, '\n', '\r'};
    record.line = line;
    for (;;) {
        std::string& field = record.fields.emplace_back();
        std::size_t start = at;
        while (at < text.size()) {
            std::size_t blank = BlankAt(text, at, separator);
            if (blank == 0)
                break;
            at += blank;
        }
        bool trimmed = at != start;
        if (at < text.size() && text[at] == '"') {
            record.quoted = true;
            for (++at;; ++at) {
                if (at == text.size())
                    return false;
                if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else if (text[at] == '"') {
                    ++at;
                    break;
                } else {
                    line += text[at] == '\n' ? 1 : 0;
                    field += text[at];
                }
            }
            // Blanks after the closing quote are dropped; anything else there is kept.
            std::size_t end = text.find_first_of(std::string_view(stops, 3), at);
            end = end == std::string_view::npos ? text.size() : end;
            std::string rest(text.substr(at, end - at));
            trimmed = TrimTrailingBlanks(rest, separator) || trimmed;
            field += rest;
            at = end;
        } else {
            // The rest of the field at once: only these end it, or may end the line.
            std::size_t end = text.find_first_of(std::string_view(stops, 3), at);
            // A carriage return not followed by a line feed belongs to the field.
            while (end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() &&
                   text[end + 1] != '\n')
                end = text.find_first_of(std::string_view(stops, 3), end + 1);
            end = end == std::string_view::npos ? text.size() : end;
            field.append(text.data() + at, end - at);
            at = end;
            trimmed = TrimTrailingBlanks(field, separator) || trimmed;
        }
        record.trimmed.push_back(trimmed);
        if (at == text.size())
            return true;
        char stop = text[at++];
        if (stop == separator)
            continue;
        if (stop == '\r' && at < text.size() && text[at] == '\n')
            ++at;
        ++line;
        return true;
    }
}

bool IsEmpty(const Record& record) {
    return !record.quoted && std::all_of(record.fields.begin(), record.fields.end(),
                                         [](const std::string& f) { return f.empty(); });
}

const char* const kColumnNames[] = {"PRODUCT", "USER", "PASSWORD"};

// The positions of product, user and password in the header; false unless all three are there.
bool FindColumns(const Record& header, std::array<std::size_t, 3>& columns) {
    for (std::size_t i = 0; i < 3; ++i) {
        columns[i] = header.fields.size();
        for (std::size_t f = 0; f < header.fields.size(); ++f) {
            if (AsciiUpper(header.fields[f]) == kColumnNames[i]) {
                columns[i] = f;
                break;
            }
        }
        if (columns[i] == header.fields.size())
            return false;
    }
    return true;
}

// Blanks a spreadsheet shows in a cell yet the reader drops: only the fields' names are told.
void NoteTrimmed(const Record& record, const std::array<std::size_t, 3>& columns, ListRow& row) {
    std::vector<const char*> fields;
    for (std::size_t i = 0; i < 3; ++i) {
        if (record.trimmed[columns[i]])
            fields.push_back(kColumnNames[i]);
    }
    if (fields.empty())
        return;
    std::string names = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        names += (i + 1 == fields.size() ? " and " : ", ") + std::string(fields[i]);
    row.notes.push_back("blanks before or after " + names + " were dropped, as they stood outside quotes");
}

// A Windows-1251 export writes "?" for each letter it cannot store, such as the Kazakh ones.
void NoteLostLetters(TicketList& list) {
    if (list.encoding != "Windows-1251")
        return;
    const ListRow* first = nullptr;
    std::size_t count = 0;
    for (const ListRow& row : list.rows) {
        if (row.user.find('?') == std::string::npos && row.password.find('?') == std::string::npos)
            continue;
        first = first == nullptr ? &row : first;
        ++count;
    }
    if (first == nullptr)
        return;
    std::string rows =
        count == 1 ? "" : " and " + std::to_string(count - 1) + (count == 2 ? " other row" : " other rows");
    list.notes.push_back(
        "a \"?\" in USER or PASSWORD (" + RowPlace(*first) + rows +
        ") is often a letter that Windows-1251 cannot store, such as the Kazakh Қ, Ә, Ғ, Ұ or "
        "Һ, replaced when the list was saved: save it again as " +
        std::string(kTextFormats) + ", which keep every letter");
}

// Where bytes that are plainly UTF-8 text would be read as Windows-1251, as --encoding says: the
// first user name that would change, as it would become. Empty: they are not plainly UTF-8.
std::string ContradictsWindows1251(std::string_view bytes) {
    std::string_view body = StartsWith(bytes, kUtf8Mark) ? bytes.substr(kUtf8Mark.size()) : bytes;
    Utf8Scan scan = ScanUtf8(body);
    if (scan.firstBad != std::string_view::npos || scan.plainAt == std::string_view::npos)
        return {};
    std::string refusal = "the list is UTF-8 text, not Windows-1251 as --encoding says";
    const std::string mend = ": leave --encoding out, or give --encoding utf-8";
    for (const ListRow& row : ReadTicketList(bytes, ListEncoding::kUtf8).rows) {
        if (IsAscii(row.user))
            continue;
        return RowPlace(row) + ": " + refusal + ": read so, the user name \"" + row.user +
               "\" would become \"" + FromWindows1251(row.user) + "\"" + mend;
    }
    return "line " + std::to_string(LineAt(body, scan.plainAt)) + ": " + refusal +
           ", and its letters beyond ASCII would become others" + mend;
}

} // namespace

std::string RowPlace(const ListRow& row) {
    if (row.row == row.line)
        return "line " + std::to_string(row.line);
    return "row " + std::to_string(row.row) + " (line " + std::to_string(row.line) + " of the file)";
}

bool ParseListEncoding(std::string_view name, ListEncoding& encoding) {
    std::string folded = AsciiUpper(name);
    if (folded == "UTF-8")
        encoding = ListEncoding::kUtf8;
    else if (folded == "UTF-16")
        encoding = ListEncoding::kUtf16;
    else if (folded == "WINDOWS-1251")
        encoding = ListEncoding::kWindows1251;
    else
        return false;
    return true;
}

TicketList ReadTicketList(std::string_view bytes, ListEncoding asked) {
    TicketList list;
    std::string text;
    // Before Decode compares a byte-order mark with --encoding: a UTF-8 list, marked or not, is
    // best refused with what its names would become.
    if (asked == ListEncoding::kWindows1251 && !IsWorkbook(bytes))
        list.error = ContradictsWindows1251(bytes);
    if (!list.error.empty() || !Decode(bytes, asked, text, list)) {
        list.encoding.clear();
        return list;
    }

    // The separator is the one that makes the header row, the first that is not empty, name all
    // three columns.
    for (char separator : {';', ',', '\t'}) {
        std::size_t at = 0;
        std::size_t line = 1;
        std::size_t records = 0; // a spreadsheet's rows, empty ones included
        Record header;
        while (at < text.size() && IsEmpty(header)) {
            header = Record();
            ++records;
            if (!ReadRecord(text, separator, at, line, header))
                break;
        }
        std::array<std::size_t, 3> columns;
        if (!FindColumns(header, columns))
            continue;
        list.separator = separator;
        std::size_t needed = std::max({columns[0], columns[1], columns[2]}) + 1;
        while (at < text.size()) {
            Record record;
            ++records;
            if (!ReadRecord(text, separator, at, line, record)) {
                list.error = "line " + std::to_string(record.line) + ": a quoted field is never closed";
                list.rows.clear();
                return list;
            }
            if (IsEmpty(record))
                continue;
            record.fields.resize(std::max(record.fields.size(), needed));
            record.trimmed.resize(record.fields.size());
            ListRow& row = list.rows.emplace_back();
            row.line = record.line;
            row.row = records;
            row.product = std::move(record.fields[columns[0]]);
            row.user = std::move(record.fields[columns[1]]);
            row.password = std::move(record.fields[columns[2]]);
            NoteTrimmed(record, columns, row);
        }
        NoteLostLetters(list);
        return list;
    }
    list.error = "its first row must name the columns product, user and password, separated by \";\", \",\" "
                 "or a tab";
    return list;
}

std::string CsvField(std::string_view text, char separator) {
    if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}
