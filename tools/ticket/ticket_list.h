#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The list "ticket batch" reads: what a spreadsheet saves as CSV. A header row names the columns
// product, user and password, in any order and letter case; other columns are ignored.
struct ListRow {
    std::size_t line = 0; // where the row starts, from 1
    std::string product;
    std::string user;
    std::string password;
};

struct TicketList {
    char separator = ';';
    std::vector<ListRow> rows;
    std::string error; // why the list cannot be read; empty: it can
};

// bytes: UTF-8 with or without a byte-order mark, or else Windows-1251; fields separated by ";" or
// ",", as the header row shows; quoted fields; CRLF or LF. Texts come out as UTF-8.
TicketList ReadTicketList(std::string_view bytes);

// One CSV field, quoted when it must be.
std::string CsvField(std::string_view text, char separator);
