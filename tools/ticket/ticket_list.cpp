#include "tools/ticket/ticket_list.h"

#include "tools/ticket/ticket_checks.h"

#include <algorithm>
#include <array>

namespace {

struct Record {
    std::size_t line = 0;
    std::vector<std::string> fields;
    bool quoted = false; // any field was: then even a blank line is a row
};

// Splits text into records; false, with the line, when a quoted field is never closed.
bool SplitRecords(std::string_view text, char separator, std::vector<Record>& records,
                  std::size_t& openLine) {
    const char stops[] = {separator, '\n', '\r'};
    std::size_t line = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        Record record;
        record.line = line;
        record.fields.emplace_back();
        bool ended = false;
        while (at < text.size() && !ended) {
            char c = text[at++];
            if (c == '"' && record.fields.back().empty()) {
                record.quoted = true;
                for (;;) {
                    if (at == text.size()) {
                        openLine = record.line;
                        return false;
                    }
                    char q = text[at++];
                    if (q == '"' && at < text.size() && text[at] == '"') {
                        record.fields.back() += '"';
                        ++at;
                    } else if (q == '"') {
                        break;
                    } else {
                        line += q == '\n' ? 1 : 0;
                        record.fields.back() += q;
                    }
                }
            } else if (c == separator) {
                record.fields.emplace_back();
            } else if (c == '\n') {
                ++line;
                ended = true;
            } else if (c == '\r' && at < text.size() && text[at] == '\n') {
                // CRLF ends the line at its LF.
            } else {
                // The rest of the field at once: only these end it, or may end the line.
                std::size_t end = text.find_first_of(std::string_view(stops, 3), at);
                end = end == std::string_view::npos ? text.size() : end;
                record.fields.back().append(text.data() + at - 1, end - at + 1);
                at = end;
            }
        }
        bool blank = !record.quoted && record.fields.size() == 1 && record.fields[0].empty();
        if (!blank)
            records.push_back(std::move(record));
    }
    return true;
}

std::string HeaderName(std::string_view field) {
    std::size_t first = field.find_first_not_of(" \t");
    std::size_t last = field.find_last_not_of(" \t");
    std::string name(first == std::string_view::npos ? "" : field.substr(first, last - first + 1));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// The positions of product, user and password in the header; false unless all three are there.
bool FindColumns(const Record& header, std::array<std::size_t, 3>& columns) {
    const char* names[] = {"product", "user", "password"};
    for (std::size_t i = 0; i < 3; ++i) {
        columns[i] = header.fields.size();
        for (std::size_t f = 0; f < header.fields.size(); ++f) {
            if (HeaderName(header.fields[f]) == names[i]) {
                columns[i] = f;
                break;
            }
        }
        if (columns[i] == header.fields.size())
            return false;
    }
    return true;
}

} // namespace

TicketList ReadTicketList(std::string_view bytes) {
    TicketList list;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string text;
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text = bytes.substr(kByteOrderMark.size());
        if (!IsUtf8(text)) {
            list.error = "it starts with a UTF-8 byte-order mark but is not UTF-8 text";
            return list;
        }
    } else if (IsUtf8(bytes)) {
        text = bytes;
    } else {
        text = FromWindows1251(bytes);
    }

    // The separator is the one that makes the header row name all three columns.
    for (char separator : {';', ','}) {
        std::vector<Record> records;
        std::size_t openLine = 0;
        if (!SplitRecords(text, separator, records, openLine)) {
            list.error = "line " + std::to_string(openLine) + ": a quoted field is never closed";
            return list;
        }
        std::array<std::size_t, 3> columns;
        if (records.empty() || !FindColumns(records.front(), columns))
            continue;
        list.separator = separator;
        for (std::size_t r = 1; r < records.size(); ++r) {
            Record& record = records[r];
            record.fields.resize(
                std::max(record.fields.size(), std::max({columns[0], columns[1], columns[2]}) + 1));
            list.rows.push_back({record.line, std::move(record.fields[columns[0]]),
                                 std::move(record.fields[columns[1]]), std::move(record.fields[columns[2]])});
        }
        return list;
    }
    list.error = "its first row must name the columns product, user and password, separated by \";\" or "
                 "\",\"";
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
