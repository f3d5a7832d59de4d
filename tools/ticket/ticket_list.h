#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The list "ticket batch" reads: what a spreadsheet saves as CSV or as "Unicode text". A header
// row names the columns product, user and password, in any order and letter case; other columns
// are ignored.
struct ListRow {
    std::size_t line = 0; // where the row starts in the file, from 1
    // Its row in a spreadsheet, from 1: fewer than line below a cell that holds a line break.
    std::size_t row = 0;
    std::string product;
    std::string user;
    std::string password;
    // What the reader changed in its fields, told without a password's characters.
    std::vector<std::string> notes;
};

// Where a message about a row points: "line 3", or "row 3 (line 4 of the file)" where they differ.
std::string RowPlace(const ListRow& row);

// The encoding "--encoding" asks for, or none: the reader tells it from the bytes.
enum class ListEncoding { kGuess, kUtf8, kUtf16, kWindows1251 };

// "utf-8", "utf-16" or "windows-1251", in any letter case; false for anything else.
bool ParseListEncoding(std::string_view name, ListEncoding& encoding);

struct TicketList {
    char separator = ';';
    std::string encoding; // the one the list was read in, such as "UTF-8" or "Windows-1251"
    std::string why;      // the reason, as "as its byte-order mark says"
    std::vector<ListRow> rows;
    std::vector<std::string> notes; // about the list as a whole
    std::string error;              // why the list cannot be read; empty: it can
};

// bytes: UTF-8 with or without a byte-order mark, UTF-16 with one, or Windows-1251; a text that
// is not UTF-8 throughout yet holds UTF-8 text is refused rather than guessed, and so is a
// workbook, and a text that is plainly UTF-8 where --encoding says Windows-1251. Fields separated
// by ";", "," or a tab, as the header row shows; quoted fields; CRLF or LF. Blanks around a field
// outside quotes are dropped, and noted, and rows of nothing else are skipped. Texts come out as
// UTF-8.
TicketList ReadTicketList(std::string_view bytes, ListEncoding asked = ListEncoding::kGuess);

// One CSV field, quoted when it must be.
std::string CsvField(std::string_view text, char separator);
