// Feeds arbitrary bytes to the list reader of "ticket batch", and also takes them as the recipe for a
// list that a spreadsheet could have saved, which must read back as the rows it was written from.
// Built with clang's libFuzzer and its AddressSanitizer and UBSan, so an out-of-bounds access or
// undefined operation also stops it.

#include "tests/cp1251.h"
#include "tests/fuzz/require.h"
#include "tools/ticket/ticket_checks.h"
#include "tools/ticket/ticket_list.h"
#include "tools/ticket/ticket_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kColumnNames[] = {"PRODUCT", "USER", "PASSWORD"};

constexpr ListEncoding kAsked[] = {ListEncoding::kGuess, ListEncoding::kUtf8, ListEncoding::kUtf16,
                                   ListEncoding::kWindows1251};

// Any bytes, read in every way: either rows or a refusal, and rows of UTF-8 texts in the order of
// their lines, below the header.
void ReadAnything(std::string_view bytes) {
    for (ListEncoding asked : kAsked) {
        TicketList list = ReadTicketList(bytes, asked);
        if (!list.error.empty()) {
            Require(list.rows.empty(), "rows beside a refusal", list.error);
            continue;
        }
        Require(!list.encoding.empty() && !list.why.empty(), "no encoding stated", bytes);
        std::size_t line = 1;
        for (const ListRow& row : list.rows) {
            Require(row.line > line, "rows out of line order", bytes);
            line = row.line;
            for (const std::string* field : {&row.product, &row.user, &row.password})
                Require(IsUtf8(*field), "a field that is not UTF-8", *field);
            PlanTicket(row.product, row.user, row.password);
        }
    }
}

struct Shape {
    const char* name;
    ListEncoding asked;
    const char* mark;
    const char* iconvName; // the writer's own encoder is iconv, not the reader's tables
    bool cp1251;
};

const Shape kShapes[] = {
    {"UTF-8", ListEncoding::kUtf8, "", "UTF-8", false},
    {"UTF-8", ListEncoding::kUtf8, "\xEF\xBB\xBF", "UTF-8", false},
    {"UTF-16 little-endian", ListEncoding::kUtf16, "\xFF\xFE", "UTF-16LE", false},
    {"UTF-16 big-endian", ListEncoding::kUtf16, "\xFE\xFF", "UTF-16BE", false},
    {"Windows-1251", ListEncoding::kWindows1251, "", "CP1251", true},
};

// Characters a field is made of: Latin, Cyrillic, Kazakh, beyond the BMP, separators, quotes,
// blanks, line breaks. Windows-1251 takes only the first kIn1251.
const char32_t kAlphabet[] = {U'a',  U'Z', U'7', U'я',   U'Ё',  U'і',  U'€', U'№',   U';', U',',
                              U'\t', U'"', U' ', 0x00A0, U'\n', U'\r', U'$', 0x202F, U'Қ', 0x1F600};
constexpr std::size_t kIn1251 = 17;

struct Field {
    std::string text;
    bool padded = false; // written with blanks around it, outside quotes
};

std::string Encode(const std::string& utf8, const Shape& shape) {
    std::string bytes;
    Require(Recode(shape.iconvName, "UTF-8", utf8, bytes), "iconv cannot encode the list", utf8);
    return bytes;
}

// The bytes as a recipe: the first picks the encoding, the separator and the line end; then each
// byte adds a character to the field, or ends the field, or pads it with blanks outside quotes,
// or writes an empty row of separators and blanks. The list written must read back as its rows,
// with their lines.
void RoundTrip(std::string_view recipe) {
    if (recipe.empty())
        return;
    unsigned char choice = static_cast<unsigned char>(recipe[0]);
    const Shape& shape = kShapes[choice % 5];
    const char separator = ";,\t"[choice / 5 % 3];
    const std::string lineEnd = choice / 15 % 2 == 0 ? "\r\n" : "\n";
    const std::size_t letters = shape.cp1251 ? kIn1251 : sizeof kAlphabet / sizeof kAlphabet[0];

    std::string text =
        std::string("product") + separator + "user" + separator + "password" + separator + "note" + lineEnd;
    std::size_t line = 2;
    std::vector<ListRow> expected;
    std::vector<std::array<bool, 3>> padded; // of each row's product, user and password
    std::vector<Field> row(1);
    const std::string blanks[] = {" ", "\xC2\xA0", separator == '\t' ? "  " : "\t "};
    auto writeRow = [&]() {
        row.resize(4);
        bool empty = true;
        for (const Field& field : row)
            empty = empty && field.text.empty();
        ListRow& written = expected.emplace_back();
        written.line = line;
        written.product = row[0].text;
        written.user = row[1].text;
        written.password = row[2].text;
        padded.push_back({row[0].padded, row[1].padded, row[2].padded});
        for (std::size_t f = 0; f < 4; ++f) {
            const Field& field = row[f];
            std::string_view value = field.text;
            bool quote = value.find_first_of(std::string{separator, '"', '\r', '\n'}) != std::string::npos ||
                         HasEdgeBlank(value) ||
                         (!value.empty() && (value.front() == '\t' || value.back() == '\t')) ||
                         (empty && f == 0);
            std::string pad = field.padded ? blanks[f % 3] : "";
            text += (f == 0 ? "" : std::string(1, separator)) + pad;
            if (quote) {
                text += '"';
                for (char c : value)
                    text += c == '"' ? std::string("\"\"") : std::string(1, c);
                text += '"';
            } else {
                text += value;
            }
            text += pad;
            for (char c : value)
                line += c == '\n' ? 1 : 0;
        }
        text += lineEnd;
        ++line;
        row.assign(1, Field());
    };
    for (std::size_t i = 1; i < recipe.size(); ++i) {
        unsigned char step = static_cast<unsigned char>(recipe[i]);
        if (step < 0x20) {
            row.emplace_back();
            if (row.size() > 4)
                writeRow();
        } else if (step < 0x28) {
            row.back().padded = true;
        } else if (step < 0x2C) {
            // An empty row as spreadsheets write them; never between the fields of a row.
            if (row.size() == 1 && row[0].text.empty() && !row[0].padded) {
                text += std::string(step % 4, separator) + (step % 2 == 0 ? " " : "") + lineEnd;
                ++line;
            }
        } else {
            AppendUtf8(row.back().text, kAlphabet[step % letters]);
        }
    }
    if (row.size() > 1 || !row[0].text.empty() || row[0].padded)
        writeRow();

    const std::string bytes = shape.mark + Encode(text, shape);
    for (ListEncoding asked : {shape.asked, ListEncoding::kGuess}) {
        TicketList list = ReadTicketList(bytes, asked);
        // Guessing, Windows-1251 bytes may pass for UTF-8 or for a mix: said so, or refused.
        if (asked == ListEncoding::kGuess && shape.cp1251 && list.encoding != shape.name) {
            bool ascii = text.find_first_not_of(
                             "\t\n\r !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                             "abcdefghijklmnopqrstuvwxyz{|}~") == std::string::npos;
            if (!ascii)
                continue;
        }
        Require(list.error.empty(), "a list written right is refused", list.error);
        Require(list.encoding == shape.name || (shape.cp1251 && list.encoding == "UTF-8"),
                "read in another encoding", list.encoding);
        Require(list.separator == separator, "another separator", text);
        Require(list.rows.size() == expected.size(), "another number of rows", text);
        for (std::size_t r = 0; r < expected.size(); ++r) {
            const ListRow& got = list.rows[r];
            const ListRow& want = expected[r];
            Require(got.line == want.line, "another line", text);
            Require(got.product == want.product && got.user == want.user && got.password == want.password,
                    "another row", text);
            // The blanks written around a field outside quotes, and only those, are noted by its name.
            std::string notes;
            for (const std::string& note : got.notes)
                notes += note;
            for (std::size_t f = 0; f < 3; ++f)
                Require((notes.find(kColumnNames[f]) != std::string::npos) == padded[r][f],
                        "dropped blanks noted otherwise", text);
        }
    }
    // A UTF-8 list read as Windows-1251 is refused when it is plainly UTF-8: a character of three or
    // four bytes, or two beyond ASCII side by side.
    if (shape.asked == ListEncoding::kUtf8 && std::string_view(shape.mark).empty()) {
        bool plain = false;
        bool previousBeyond = false;
        char32_t code = 0;
        for (std::size_t at = 0; at < text.size() && NextUtf8(text, at, code);) {
            plain = plain || code >= 0x800 || (code >= 0x80 && previousBeyond);
            previousBeyond = code >= 0x80;
        }
        TicketList list = ReadTicketList(bytes, ListEncoding::kWindows1251);
        bool contradicted = list.error.find("not Windows-1251 as --encoding says") != std::string::npos;
        Require(!plain || !list.error.empty(), "plain UTF-8 read as Windows-1251", text);
        Require(plain || !contradicted, "refused as plain UTF-8 that is not", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadAnything(bytes);
    RoundTrip(bytes);
    return 0;
}
