// The list reader on lists as spreadsheets and editors save them, and the checks the batch makes
// with it: letter case as Windows ignores it, masked names, host names in a launcher.

#include "server_hosts.h"
#include "tests/cp1251.h"
#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_list.h"
#include "tools/ticket/ticket_text.h"

#include "tests/ticket/windows_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds only the line number and the three column values of a ListRow, so comparisons made through
// it ignore the row's notes; the notes test further down checks those on its own.
struct Row {
    std::size_t line;
    std::string product, user, password;
    bool operator==(const Row& other) const {
        return line == other.line && product == other.product && user == other.user &&
               password == other.password;
    }
};

// Lets gtest print a row that fails to match, with each value in brackets so that leading or
// trailing blanks and empty fields show in the failure message.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "line " << row.line << " [" << row.product << "] [" << row.user << "] [" << row.password
               << "]";
}

// Copies each ListRow the reader kept, in the reader's order, into a Row so whole lists can be
// compared with EXPECT_EQ.
std::vector<Row> Rows(const TicketList& list) {
    std::vector<Row> rows;
    for (const ListRow& row : list.rows)
        rows.push_back({row.line, row.product, row.user, row.password});
    return rows;
}

// The UTF-16 form of a UTF-8 text, with the byte-order mark.
std::string Utf16(const std::string& utf8, bool bigEndian) {
    // Recode takes the target encoding first and the source second; a failed conversion is
    // recorded as a test failure, and the function still returns.
    std::string bytes;
    EXPECT_TRUE(Recode(bigEndian ? "UTF-16BE" : "UTF-16LE", "UTF-8", utf8, bytes));
    // The mark put in front matches the byte order just chosen, so the reader can tell the order
    // from the first two bytes.
    return (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + bytes;
}

// Each case gives raw bytes and the encoding asked for, and expects no error, the encoding the
// reader settled on, its stated reason, and the rows it yields.
TEST(TicketList, ReadsEveryEncodingAndSaysWhichAndWhy) {
    struct Case {
        const char* what;
        std::string bytes;
        ListEncoding asked;
        std::string encoding;
        std::string why;
        std::vector<Row> rows;
    };
    const std::string excel = "product\tuser\tpassword\r\nVALMO_PK\tҚанат Әлиев\tpw 😀\r\n\t\t\r\n"
                              "VALMO_8\t\"a\tb\"\t\"x\"\"y\"\r\n";
    const std::vector<Row> excelRows = {{2, "VALMO_PK", "Қанат Әлиев", "pw 😀"},
                                        {4, "VALMO_8", "a\tb", "x\"y"}};
    // Offsets in reasons count bytes of the file from 1. In the Windows-1251 case the header with
    // its newline takes 22 bytes and the product with its separator 13 more, so the pair the
    // comment below names is bytes 36 and 37, and the first byte that breaks UTF-8 is byte 38, as
    // the expected reason says.
    const Case cases[] = {
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBFproduct;user;password\r\nVALMO_8;иван;пароль\r\n",
         ListEncoding::kGuess,
         "UTF-8",
         "as its byte-order mark says",
         {{2, "VALMO_8", "иван", "пароль"}}},
        {"UTF-8 without one",
         "product,user,password\nVALMO_8,Ёлкин,ёж\n",
         ListEncoding::kGuess,
         "UTF-8",
         "as it is UTF-8 throughout (for a Windows-1251 list, give --encoding windows-1251)",
         {{2, "VALMO_8", "Ёлкин", "ёж"}}},
        {"ASCII",
         "product;user;password\nVALMO_8;ivan;pw\n",
         ListEncoding::kGuess,
         "UTF-8",
         "as it holds only ASCII characters, which Windows-1251 reads alike",
         {{2, "VALMO_8", "ivan", "pw"}}},
        // "Ві" and "Фё" are valid UTF-8 pairs in Windows-1251 bytes, but alone among bytes that are not.
        {"Windows-1251 with Ukrainian and Russian names",
         "product;user;password\nVALMO_TEF_UA;\xC2\xB3\xEA\xF2\xEE\xF0;pw\nVALMO_8;\xD4\xB8\xE4\xEE\xF0;pw\n",
         ListEncoding::kGuess,
         "Windows-1251",
         "as it is not UTF-8 (line 2, byte 38 of the file, 0xEA) and holds no UTF-8 text",
         {{2, "VALMO_TEF_UA", "Віктор", "pw"}, {3, "VALMO_8", "Фёдор", "pw"}}},
        // A short Windows-1251 list can be valid UTF-8: "Рё" reads as "и". The statement says so and
        // --encoding mends it.
        {"Windows-1251 that is valid UTF-8",
         "product;user;password\nVALMO_8;ivan;\xD0\xB8"
         "1\n",
         ListEncoding::kGuess,
         "UTF-8",
         "as it is UTF-8 throughout (for a Windows-1251 list, give --encoding windows-1251)",
         {{2, "VALMO_8", "ivan", "и1"}}},
        {"the same, as --encoding says",
         "product;user;password\nVALMO_8;ivan;\xD0\xB8"
         "1\n",
         ListEncoding::kWindows1251,
         "Windows-1251",
         "as --encoding says",
         {{2, "VALMO_8", "ivan", "Рё1"}}},
        {"Excel's Unicode text", Utf16(excel, false), ListEncoding::kGuess, "UTF-16 little-endian",
         "as its byte-order mark says", excelRows},
        {"UTF-16 big-endian", Utf16(excel, true), ListEncoding::kGuess, "UTF-16 big-endian",
         "as its byte-order mark says", excelRows},
        {"UTF-16 without a byte-order mark, as --encoding says", Utf16le(excel), ListEncoding::kUtf16,
         "UTF-16 little-endian",
         "as --encoding says, and little-endian, as Windows writes it, for want of a byte-order mark",
         excelRows},
        {"UTF-8 with a byte-order mark, as --encoding says",
         "\xEF\xBB\xBFproduct;user;password\nVALMO_8;и;p\n",
         ListEncoding::kUtf8,
         "UTF-8",
         "as --encoding says",
         {{2, "VALMO_8", "и", "p"}}},
    };
    // SCOPED_TRACE adds the case's label to every failure reported inside this iteration, as the
    // expectations alone would not say which case failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A named encoding skips the guess but still drops a matching byte-order mark, as the
        // UTF-8 case under kUtf8 shows by reading its header.
        TicketList list = ReadTicketList(c.bytes, c.asked);
        // An empty error string is how the reader reports success.
        EXPECT_EQ(list.error, "");
        EXPECT_EQ(list.encoding, c.encoding);
        EXPECT_EQ(list.why, c.why);
        // The two Windows-1251 cases read the same bytes, and this comparison shows the difference
        // the choice makes: "и1" when guessed, "Рё1" when --encoding names Windows-1251.
        EXPECT_EQ(Rows(list), c.rows);
    }
}

// Shared by the workbook refusals here and the lost-letter hint below, so those expected messages
// are built from it.
const std::string kTextFormats = "\"CSV UTF-8\" in Excel, \"Text CSV\" with the character set UTF-8 in "
                                 "LibreOffice, or \"Unicode text\"";

// Each case is bytes, the encoding asked for, and the whole error expected. Errors name a line
// from 1 and, where one byte is at fault, its offset in the file from 1.
TEST(TicketList, RefusesWhatItCannotReadNamingTheLineAndTheByte) {
    // The two workbook messages differ only in the extensions they name: ZIP-based workbooks in
    // one, the older OLE2 one in the other.
    const std::string kZip =
        "it is a workbook (.xlsx or .ods), not a list saved as text: open it and save it as " + kTextFormats;
    const std::string kXls =
        "it is a workbook (.xls), not a list saved as text: open it and save it as " + kTextFormats;
    struct Case {
        std::string bytes;
        ListEncoding asked;
        std::string error;
    };
    const Case cases[] = {
        // A UTF-8 list with one stray byte in a column of no interest: no guess.
        {"product;user;password;note\nVALMO_8;анна;pw;ok\nVALMO_8;ivan;pw;\xE9t\xE9\n", ListEncoding::kGuess,
         "it is not UTF-8 throughout (line 3, byte 67 of the file, 0xE9, is not UTF-8), yet it holds UTF-8 "
         "text "
         "(line 2): save it again in one encoding, or give --encoding to say which one it is in"},
        // One UTF-8 character of three bytes is UTF-8 text too; so is a single "é" beside a single stray
        // byte.
        {"product;user;password\nVALMO_8;ivan;pw\xE2\x84\x96\n\xFF\n", ListEncoding::kGuess,
         "it is not UTF-8 throughout (line 3, byte 42 of the file, 0xFF, is not UTF-8), yet it holds UTF-8 "
         "text "
         "(line 2): save it again in one encoding, or give --encoding to say which one it is in"},
        {"product;user;password\nVALMO_8;ren\xC3\xA9;pw\xFF\n", ListEncoding::kGuess,
         "it is not UTF-8 throughout (line 2, byte 39 of the file, 0xFF, is not UTF-8), yet it holds UTF-8 "
         "text "
         "(line 2): save it again in one encoding, or give --encoding to say which one it is in"},
        {"\xEF\xBB\xBFproduct;user;password\nVALMO_8;iv\xE0n;pw\n", ListEncoding::kGuess,
         "line 2: byte 36 of the file, 0xE0, is not UTF-8"},
        {"product;user;password\nVALMO_8;\xE8\xE2\xE0\xED;pw\n", ListEncoding::kUtf8,
         "line 2: byte 31 of the file, 0xE8, is not UTF-8"},
        {"product;user;password\nVALMO_8;\xE8\xE2\xE0\xED;\x98pw\n", ListEncoding::kGuess,
         "line 2: byte 0x98 (byte 36 of the file), which Windows-1251 leaves undefined: it is not a "
         "Windows-1251 "
         "text there"},
        {"product;user;password\n\nVALMO_8;ivan;pw\x98\n", ListEncoding::kWindows1251,
         "line 3: byte 0x98 (byte 39 of the file), which Windows-1251 leaves undefined: it is not a "
         "Windows-1251 "
         "text there"},
        {Utf16("product;user;password\n", false) + "x", ListEncoding::kGuess,
         "it has an odd number of bytes, so it is not UTF-16 text"},
        {Utf16("product;user;password\nVALMO_8;", false) + std::string("\x00\xD8", 2) + Utf16le("x"),
         ListEncoding::kGuess,
         "line 2: byte 63 of the file is half of a UTF-16 character without its other half"},
        {Utf16le("product;user;password\n"), ListEncoding::kGuess,
         "it holds zero bytes, as UTF-16 text without a byte-order mark does: save it again as \"Unicode "
         "text\" "
         "or UTF-8, or give --encoding utf-16"},
        {"\xEF\xBB\xBFproduct;user;password\n", ListEncoding::kWindows1251,
         "it starts with the byte-order mark of UTF-8, not of the encoding that --encoding names"},
        {Utf16("product;user;password\n", true), ListEncoding::kUtf8,
         "it starts with the byte-order mark of UTF-16 big-endian, not of the encoding that --encoding "
         "names"},
        {"product user password\nVALMO_8 ivan pw\n", ListEncoding::kGuess,
         "its first row must name the columns product, user and password, separated by \";\", \",\" or a "
         "tab"},
        {"product;user;password\nVALMO_8;\"ivan;pw\n", ListEncoding::kGuess,
         "line 2: a quoted field is never closed"},
        // Workbooks, however --encoding reads them: the start of a ZIP file (.xlsx, .ods) and of an
        // OLE2 one (.xls).
        {std::string("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 14) + "[Content_Types].xml",
         ListEncoding::kGuess, kZip},
        {std::string("PK\x03\x04\x0A\x00\x00\x00\x00\x00", 10) +
             "mimetypeapplication/vnd.oasis.opendocument.spreadsheet",
         ListEncoding::kUtf16, kZip},
        {std::string(
             "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00\x00\x00\x00\x00\x00\x00\x3E\x00\x03\x00\xFE\xFF", 22),
         ListEncoding::kGuess, kXls},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10), ListEncoding::kWindows1251, kXls},
        // Plainly UTF-8 text, where --encoding says Windows-1251: the first user name it would change,
        // as it would become; a password never.
        {"product;user;password\nVALMO_8;ivan;pw\nVALMO_8;Анна;pw\n", ListEncoding::kWindows1251,
         "line 3: the list is UTF-8 text, not Windows-1251 as --encoding says: read so, the user name "
         "\"Анна\" would become \"РђРЅРЅР°\": leave --encoding out, or give --encoding utf-8"},
        {"product;user;password;note\nVALMO_8;ivan;pw;\"two\nlines\"\nVALMO_PK;Қанат;pw;\n",
         ListEncoding::kWindows1251,
         "row 3 (line 4 of the file): the list is UTF-8 text, not Windows-1251 as --encoding says: read so, "
         "the user name \"Қанат\" would become \"ТљР°РЅР°С‚\": leave --encoding out, or give --encoding "
         "utf-8"},
        {"\xEF\xBB\xBFproduct;user;password\nVALMO_8;Ёлкин;pw\n", ListEncoding::kWindows1251,
         "line 2: the list is UTF-8 text, not Windows-1251 as --encoding says: read so, the user name "
         "\"Ёлкин\" would become \"РЃР»РєРёРЅ\": leave --encoding out, or give --encoding utf-8"},
        {"product;user;password\nVALMO_8;ivan;S3cret\nVALMO_8;anna;пароль\n", ListEncoding::kWindows1251,
         "line 3: the list is UTF-8 text, not Windows-1251 as --encoding says, and its letters beyond ASCII "
         "would become others: leave --encoding out, or give --encoding utf-8"},
    };
    // No labels here, so the raw bytes serve as the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TicketList list = ReadTicketList(c.bytes, c.asked);
        EXPECT_EQ(list.error, c.error);
        // On every refusal the list comes back with no rows, not with those read before the fault.
        EXPECT_TRUE(list.rows.empty());
    }
}

TEST(TicketList, DropsBlanksOutsideQuotesAndSkipsRowsOfNothingElse) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"spaces, tabs and no-break spaces around fields",
         " product ; User\t;\xC2\xA0password\nVALMO_8; ivan ;\t pw\xE2\x80\xAF\n",
         {{2, "VALMO_8", "ivan", "pw"}}},
        {"inside quotes they are kept, and blanks around the quotes dropped",
         "product;user;password\nVALMO_8 ;  \" ivan \" ;\"\xC2\xA0pw \"  \r\n",
         {{2, "VALMO_8", " ivan ", "\xC2\xA0pw "}}},
        {"inside a field they are kept",
         "product;user;password\nVALMO_8;ivan petrov;p w\n",
         {{2, "VALMO_8", "ivan petrov", "p w"}}},
        {"rows of separators and blanks only, as Excel writes empty formatted rows",
         ";;\nproduct;user;password\n;;\r\n  ; ;\t\n\xC2\xA0\nVALMO_8;ivan;pw\n;;;;\n",
         {{6, "VALMO_8", "ivan", "pw"}}},
        {"a row of quoted empty fields is a row", "product;user;password\n\"\";;\n", {{2, "", "", ""}}},
        {"tabs separate when the header does, and spaces are still blanks",
         "product\tuser\tpassword\n VALMO_8 \t ivan\t\tx\n\t\t\nVALMO_8\t\t\n",
         {{2, "VALMO_8", "ivan", ""}, {4, "VALMO_8", "", ""}}},
        {"commas",
         "product, user, password\nVALMO_8, \"petrov, ivan\" , pw\n",
         {{2, "VALMO_8", "petrov, ivan", "pw"}}},
        {"a carriage return alone belongs to the field",
         "product;user;password\nVALMO_8;iv\ran;pw\n",
         {{2, "VALMO_8", "iv\ran", "pw"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called without an encoding, so each text is read under the reader's default.
        TicketList list = ReadTicketList(c.text);
        EXPECT_EQ(list.error, "");
        EXPECT_EQ(Rows(list), c.rows);
    }
}

// What a spreadsheet shows and the reader changes is told per row, by the fields' names alone;
// rows are numbered as a spreadsheet numbers them, beside the file's lines.
TEST(TicketList, NotesBlanksItDropsAndNumbersRowsAsASpreadsheetDoes) {
    // Notes name columns in capitals, joined with commas and "and", and end with this shared
    // reason; blanks inside quotes draw no note.
    const std::string dropped = " were dropped, as they stood outside quotes";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> places;
        std::vector<std::vector<std::string>> notes;
    };
    const Case cases[] = {
        {"a password cell with a trailing blank, and one in quotes",
         "product;user;password\nVALMO_8;ivan;пароль \nVALMO_8;anna;\"пароль \"\n",
         {"line 2", "line 3"},
         {{"blanks before or after PASSWORD" + dropped}, {}}},
        {"blanks and tabs around each field, and after a closing quote",
         "product;user;password\n VALMO_8\t;\" ivan \" ;\xC2\xA0S3cret\nVALMO_8;\xE2\x80\xAFivan;S3cret\n",
         {"line 2", "line 3"},
         {{"blanks before or after PRODUCT, USER and PASSWORD" + dropped},
          {"blanks before or after USER" + dropped}}},
        {"a cell holding line breaks, and an empty row",
         "product;user;password;note\nVALMO_8;ivan;S3cret;\"two\nlines\"\n\nVALMO_8;anna; S3cret\n",
         {"line 2", "row 4 (line 5 of the file)"},
         {{}, {"blanks before or after PASSWORD" + dropped}}},
        {"empty lines above the header count as rows",
         "\n;;\nproduct;user;password\r\nVALMO_8;ivan;S3cret\r\n",
         {"line 4"},
         {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TicketList list = ReadTicketList(c.text);
        EXPECT_EQ(list.error, "");
        std::vector<std::string> places;
        std::vector<std::vector<std::string>> notes;
        for (const ListRow& row : list.rows) {
            // RowPlace gives "line N" or "row R (line L of the file)", whichever the row's numbers
            // call for.
            places.push_back(RowPlace(row));
            notes.push_back(row.notes);
            // A password is planted as S3cret in the cases so that any note quoting a cell's value
            // would be caught here.
            for (const std::string& note : row.notes)
                EXPECT_EQ(note.find("S3cret"), std::string::npos) << note;
        }
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(notes, c.notes);
    }
}

// A Windows-1251 export writes "?" for a letter it cannot store: the list says so once, naming the
// first row.
TEST(TicketList, TellsThatAWindows1251ListMayHaveLostLetters) {
    // Shared ending of the one list-level note; the start names the columns and the first row.
    const std::string hint =
        " is often a letter that Windows-1251 cannot store, such as the Kazakh Қ, Ә, Ғ, Ұ or "
        "Һ, replaced when the list was saved: save it again as " +
        kTextFormats + ", which keep every letter";
    struct Case {
        std::string bytes;
        ListEncoding asked;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        // "?анат" and "Әлия" saved in Windows-1251; the password is the third row's.
        {"product;user;password\nVALMO_PK;?\xE0\xED\xE0\xF2;pw\nVALMO_PK;?\xEB\xE8\xFF;pw\nVALMO_8;\xE8;p?\n",
         ListEncoding::kGuess,
         {"a \"?\" in USER or PASSWORD (line 2 and 2 other rows)" + hint}},
        {"product;user;password\nVALMO_8;ivan;pw\nVALMO_8;an?a;pw\n",
         ListEncoding::kWindows1251,
         {"a \"?\" in USER or PASSWORD (line 3)" + hint}},
        // Not Windows-1251, or no "?" where it matters: nothing to tell.
        {"product;user;password\nVALMO_8;an?a;pw\n", ListEncoding::kGuess, {}},
        {"product;user;password;note\nVALMO_8;\xE8;pw;?\n", ListEncoding::kGuess, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TicketList list = ReadTicketList(c.bytes, c.asked);
        EXPECT_EQ(list.error, "");
        // The note is given once for the whole list, however many rows hold a "?".
        EXPECT_EQ(list.notes, c.notes);
    }
}

// Names are taken as written here, in mixed letter case; shorter spellings, other names, an empty
// name and a byte-order-specific UTF-16 are refused.
TEST(TicketList, NamesTheEncodingsItTakes) {
    const std::pair<const char*, ListEncoding> names[] = {{"utf-8", ListEncoding::kUtf8},
                                                          {"UTF-16", ListEncoding::kUtf16},
                                                          {"Windows-1251", ListEncoding::kWindows1251}};
    for (const auto& [name, expected] : names) {
        ListEncoding encoding = ListEncoding::kGuess;
        // Each name is parsed into a variable preset to kGuess, so a call that reports success but
        // sets nothing would fail the check that follows.
        EXPECT_TRUE(ParseListEncoding(name, encoding)) << name;
        EXPECT_EQ(encoding, expected) << name;
    }
    ListEncoding encoding = ListEncoding::kGuess;
    for (const char* name : {"utf8", "cp1251", "", "utf-16le"})
        EXPECT_FALSE(ParseListEncoding(name, encoding)) << name;
}

// Each pair, one in lower and one in upper case, must fold to the same text; the pairs cover
// Cyrillic letters of several alphabets, Latin letters with marks, and Greek with an accented
// capital.
TEST(FoldCase, FoldsLettersAsWindowsComparesNames) {
    const std::pair<const char*, const char*> same[] = {
        {"ёлкин", "ЁЛКИН"}, {"іван", "ІВАН"},     {"їжак", "ЇЖАК"}, {"ґанок", "ҐАНОК"},
        {"єва", "ЄВА"},     {"қанат", "ҚАНАТ"},   {"әлия", "ӘЛИЯ"}, {"ғани", "ҒАНИ"},
        {"ңң", "ҢҢ"},       {"өмір", "ӨМІР"},     {"үміт", "ҮМІТ"}, {"ұлан", "ҰЛАН"},
        {"һ", "Һ"},         {"łukasz", "ŁUKASZ"}, {"żółć", "ŻÓŁĆ"}, {"renée", "RENÉE"},
        {"ivan", "IVAN"},   {"σοφία", "ΣΟΦΊΑ"},   {"ӏ", "Ӏ"}};
    for (const auto& [lower, upper] : same)
        EXPECT_EQ(FoldCase(lower), FoldCase(upper)) << lower << " " << upper;
    // Letters that only look alike stay apart: е and ё, и and і, Latin and Cyrillic.
    const std::pair<const char*, const char*> different[] = {
        {"ёлкин", "елкин"}, {"іван", "иван"}, {"ivan", "іvan"}, {"ғани", "гани"}, {"қанат", "канат"}};
    // Folding works letter by letter, never by look: pairs that differ in one letter of another
    // alphabet or with another mark must stay different.
    for (const auto& [a, b] : different)
        EXPECT_NE(FoldCase(a), FoldCase(b)) << a << " " << b;
}

// The part from the second "$" to the last "$" is masked, whatever "$" it holds; with no "$" after
// it, the rest of the name, extension included, is masked. A name with fewer than two "$", or with
// nothing between them, is left as it is.
TEST(MaskPasswordInFileName, HidesWhateverMayBeThePassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"VALMO_8$ivan$S3cret$.exe", "VALMO_8$ivan$***$.exe"},
        {"VALMO_8$ivan$$S3cret$.exe", "VALMO_8$ivan$***$.exe"},
        {"VALMO_8$ivan$S3$cr$et$ (1).exe", "VALMO_8$ivan$***$ (1).exe"},
        {"VALMO_8$ivan$S3cret.exe", "VALMO_8$ivan$***"},
        {"VALMO_8$S3cret.exe", "VALMO_8$S3cret.exe"},
        {"VALMO_8$ivan$$.exe", "VALMO_8$ivan$$.exe"},
        {"launcher.exe", "launcher.exe"},
        {"$$$", "$$$"},
    };
    for (const auto& [name, masked] : cases)
        EXPECT_EQ(MaskPasswordInFileName(name), masked) << name;
}

// Host names are found whole, as the launcher stores them: single-byte strings ending in a null,
// and UTF-16 text of the signed connection files.
TEST(CheckLauncher, FindsWholeHostNamesOnly) {
    // The host names come from server_hosts.h; the builder below wraps every one of them the same
    // way, so a case either matches all of them or none.
    const std::string hosts[] = {LAUNCHER_HOST_A, LAUNCHER_HOST_B, LAUNCHER_HOST_C, LAUNCHER_HOST_D,
                                 LAUNCHER_HOST_E};
    // Builds fake launcher bytes that begin like a program, holding each host between before and
    // after, narrow or as UTF-16LE, with a 0x90 byte between neighbours.
    auto launcher = [&](const std::string& before, const std::string& after, bool wide) {
        std::string bytes = "MZ\x90";
        for (const std::string& host : hosts) {
            std::string text = before + host + after;
            bytes += wide ? Utf16le(text) : text;
            bytes += '\x90';
        }
        return bytes;
    };
    // Only the start of the refusal is compared, so the check holds however the message goes on
    // after the first two hosts.
    const std::string lacks =
        "it was not built for the servers this ticket was built for (it lacks " + hosts[0] + ", " + hosts[1];
    struct Case {
        std::string launcher;
        bool accepted;
    };
    // Accepted: a narrow name ending in a null byte, a wide name after "full address:s:" ending in
    // CRLF, and a wide name ending in a two-byte null. Refused: a name extended by ".cn", preceded
    // by "x", or, in the wide form, extended by ".cn" or joined to "rdp-".
    const Case cases[] = {
        {launcher("", std::string(1, '\0'), false), true},
        {launcher("full address:s:", "\r\n", true), true},
        {launcher("", std::string(2, '\0'), true), true},
        {launcher("", ".cn" + std::string(1, '\0'), false), false},
        {launcher("x", std::string(1, '\0'), false), false},
        {launcher("full address:s:", ".cn\r\n", true), false},
        {launcher("full address:s:rdp-", "\r\n", true), false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems = CheckLauncher(c.launcher, true);
        if (c.accepted) {
            // The message after << is only evaluated when the expectation fails, so front() is
            // never called on an empty vector here.
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            // Every refused case must give exactly one problem, listing the missing hosts
            // together.
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems.front().substr(0, lacks.size()), lacks);
        }
    }
}

// Only a whole Windows GUI program is taken for a launcher: never a renamed text file, ticket.exe or
// half a download, each told apart from the headers, whatever else the bytes hold.
TEST(ProgramProblem, TakesOnlyAWholeWindowsGuiProgram) {
    // A body of 0x1000 bytes of 'x', so only the headers WindowsProgram builds can tell the cases
    // apart.
    const std::string body(0x1000, 'x');
    // "MZ" followed by the body, and the first 0x80 bytes of a real program, are both refused as
    // not a Windows program, so two leading letters or a cut-off header are not enough.
    const std::pair<std::string, std::string> cases[] = {
        {WindowsProgram(body), ""},
        {WindowsProgram(body, 2, 0x1160), ""},
        {"product;user;password\n", "it is not a Windows program"},
        {"MZ" + body, "it is not a Windows program"},
        {WindowsProgram(body, 3), "it is a console program, such as ticket.exe, not the launcher"},
        {WindowsProgram(body, 1), "it is not a Windows program with windows, as the launcher is"},
        {WindowsProgram(body, 2, 0x10000), "it is cut short, as a download that did not finish"},
        {WindowsProgram(body).substr(0, 0x80), "it is not a Windows program"},
    };
    // The size is printed instead of the bytes, which are mostly binary.
    for (const auto& [bytes, problem] : cases)
        EXPECT_EQ(ProgramProblem(bytes), problem) << bytes.size();
}

} // namespace
