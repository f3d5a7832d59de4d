// Feeds arbitrary UTF-16LE code units (two bytes each, unpaired surrogates and nulls included) to
// the launcher as the path it was started from, and checks that the name is taken as a ticket
// exactly when it carries one for a product of the tests' own catalogue, that every text it would
// build is whole and well formed, and that the connection file is, in Windows-1251 and in UTF-16.
// Built with clang's libFuzzer and its AddressSanitizer and UBSan, so an out-of-bounds access or
// undefined operation also stops it.
//
// clang has no -fexec-charset=CP1251: in this build the catalogue's Cyrillic literals are UTF-8
// bytes, longer than their Windows-1251 form. Nothing checked here depends on their bytes, and the
// longer texts only make the buffers fuller.

#include "launcher/launch_sequence.h"
#include "rdpfile/connection_file.h"
#include "tests/cp1251.h"
#include "tests/expected_catalogue.h"
#include "tests/fuzz/require.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ::Require; // beside the wide form below

// Wide text in a failure message: ASCII as it is, any other character as \uXXXX.
void Require(bool condition, const char* what, std::wstring_view text) {
    if (condition)
        return;
    std::string shown;
    for (wchar_t c : text) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\u%04X",
                      static_cast<unsigned>(c));
        shown += escaped;
    }
    Require(false, what, std::string_view(shown));
}

// The text's own view type, for the second argument: its character type comes from the first.
template <typename Char> struct ViewOf { using Type = std::basic_string_view<Char>; };

template <typename Char>
bool StartsWith(std::basic_string_view<Char> text, typename ViewOf<Char>::Type prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

template <typename Char>
bool EndsWith(std::basic_string_view<Char> text, typename ViewOf<Char>::Type suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The catalogue's Windows-1251 text in UTF-16LE, from iconv rather than the launcher's own table,
// so that a wrong entry in that table shows here too. (0x98, which has no character, would stop
// iconv; no catalogue text has it.)
std::string Utf16leOf(std::string_view bytes) {
    std::string utf16;
    Require(Recode("UTF-16LE", "CP1251", std::string(bytes), utf16), "iconv cannot convert", bytes);
    return utf16;
}

// The same text as the launcher's wide characters; all of Windows-1251 is in one UTF-16 unit.
std::wstring Widened(std::string_view bytes) {
    std::string utf16 = Utf16leOf(bytes);
    std::wstring wide;
    for (std::size_t at = 0; at + 1 < utf16.size(); at += 2)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(utf16[at]) |
                                     static_cast<unsigned char>(utf16[at + 1]) << 8);
    return wide;
}

// A text that fills its buffer to the last character may have been cut. The view is into text,
// which the caller keeps.
template <std::size_t Capacity> std::wstring_view Whole(const FixedText<Capacity>& text, const char* what) {
    Require(text.length < Capacity, what, View(text));
    Require(text.chars[text.length] == L'\0', what, View(text));
    return View(text);
}

// An in-memory file. Each write takes as many bytes as the next pattern byte says: 0 makes no
// progress (the writer then reports a full disk), 0xFF fails with "access denied".
struct MemoryFile {
    std::string contents;
    std::string_view pattern;
    std::size_t calls = 0;
};

constexpr std::uint32_t kAccessDenied = 5;

std::uint32_t WriteAll(void* file, const char* data, std::size_t size, std::size_t& written) {
    static_cast<MemoryFile*>(file)->contents.append(data, size);
    written = size;
    return 0;
}

std::uint32_t WritePartly(void* file, const char* data, std::size_t size, std::size_t& written) {
    MemoryFile& memory = *static_cast<MemoryFile*>(file);
    unsigned char step = memory.pattern.empty() ? 1 : memory.pattern[memory.calls % memory.pattern.size()];
    ++memory.calls;
    if (step == 0xFF)
        return kAccessDenied;
    written = std::min<std::size_t>(size, step);
    memory.contents.append(data, written);
    return 0;
}

// Renders the profile with the launcher's own rendering, in UTF-16 where the code page is not 1251.
std::uint32_t Render(const ConnectionProfile& profile, bool utf16, WriteFunction write, MemoryFile& file) {
    OutputBuffer out = {};
    out.write = write;
    out.file = &file;
    return RenderConnectionFile(out, profile, utf16);
}

// What the UTF-16 file must hold: the byte-order mark, then the Windows-1251 text in UTF-16LE.
std::string AsUtf16(std::string_view bytes) { return "\xFF\xFE" + Utf16leOf(bytes); }

// Returns the error the partial writer stopped with, or 0.
std::uint32_t CheckConnectionFile(const ConnectionProfile& profile, bool utf16, std::string_view pattern) {
    MemoryFile whole;
    Require(Render(profile, utf16, WriteAll, whole) == 0, "a file that takes every byte fails",
            whole.contents);
    MemoryFile bytes;
    if (utf16) {
        Render(profile, false, WriteAll, bytes);
        Require(whole.contents == AsUtf16(bytes.contents), "the UTF-16 file has other lines", whole.contents);
    }
    std::string_view text = utf16 ? bytes.contents : whole.contents;
    Require(EndsWith(text, "\r\n"), "the connection file ends without CR LF", text);
    int lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        std::size_t end = text.find("\r\n", at);
        Require(end != std::string_view::npos, "a line without CR LF", text.substr(at));
        std::string_view line = text.substr(at, end - at);
        Require(!line.empty() && line.find_first_of("\r\n") == std::string_view::npos,
                "an empty line or a stray CR or LF", line);
        at = end + 2;
    }
    Require(lines == kSettingLineCount, "the connection file does not have 56 lines", text);

    // Partial writes are continued; a failure keeps what was written before it.
    MemoryFile partly;
    partly.pattern = pattern;
    std::uint32_t error = Render(profile, utf16, WritePartly, partly);
    if (error == 0)
        Require(partly.contents == whole.contents, "partial writes lost or repeated bytes", partly.contents);
    else
        Require((error == kAccessDenied || error == kDiskFullError) &&
                    StartsWith(std::string_view(whole.contents), partly.contents),
                "a failed write left something other than the start of the file", partly.contents);
    return error;
}

// The file name cut at every "$".
std::vector<std::wstring> FieldsOf(std::wstring_view name) {
    std::vector<std::wstring> fields(1);
    for (wchar_t c : name) {
        if (c == L'$')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The name's fields joined again with the third, the password, as "***": the name as the error box
// must show it. Without a third "$" the password is all that follows the second.
std::wstring Masked(std::vector<std::wstring> fields) {
    if (fields.size() >= 3)
        fields[2] = L"***";
    std::wstring masked = fields[0];
    for (std::size_t at = 1; at < fields.size(); ++at)
        masked += L"$" + fields[at];
    return masked;
}

// The catalogue row whose key is the product code, from the tests' own copy of the catalogue.
const ExpectedRow* RowOf(std::wstring_view productCode) {
    for (const ExpectedRow& row : kExpectedRows) {
        std::string_view key = row.key;
        if (std::equal(key.begin(), key.end(), productCode.begin(), productCode.end()))
            return &row;
    }
    return nullptr;
}

// expectedName: the file name as the box must show it.
void CheckErrorBox(std::uint32_t errorNumber, std::wstring_view fileName, std::wstring_view expectedName,
                   std::uint32_t imageOffset) {
    LongText maskedText = MaskPasswordInTicket(fileName);
    std::wstring_view masked = Whole(maskedText, "the masked name was cut");
    Require(masked == expectedName, "the password is not replaced by ***", masked);

    LongText box = FormatErrorBoxText(errorNumber, fileName, imageOffset);
    std::wstring_view text = Whole(box, "the error box text was cut");
    std::wstring expectedStart = L"Exception EInOutError in module " + std::wstring(expectedName) + L" at ";
    Require(StartsWith(text, expectedStart), "the error box does not name the masked file", text);
    std::wstring_view offset = text.substr(expectedStart.size(), 8);
    Require(offset.size() == 8 && offset.find_first_not_of(L"0123456789ABCDEF") == std::wstring_view::npos,
            "the offset is not eight hexadecimal digits", text);
    Require(text.substr(expectedStart.size() + 8, 3) == L".\r\n", "no line break after the offset", text);
    Require(EndsWith(text, L".\r\n"), "the error box text does not end with \".\\r\\n\"", text);
}

std::uint32_t Hash(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // What ReadModulePath gives: the path, cut at kModulePathSize characters.
    FixedText<kModulePathSize> modulePath;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        wchar_t unit = static_cast<wchar_t>(data[at] | data[at + 1] << 8);
        Append(modulePath, std::wstring_view(&unit, 1));
    }
    std::wstring_view path = View(modulePath);

    std::wstring_view fileName = FileNameOf(path);
    Require(EndsWith(path, fileName) && fileName.find_first_of(L"\\:") == std::wstring_view::npos,
            "the file name is not the path's last part", fileName);

    LaunchTicket<wchar_t> ticket = ParseLaunchTicket(fileName);
    ConnectionProfile profile;
    const ConnectionProfile* followUp = nullptr;
    LookUpProduct(ticket.productCode, profile, followUp);

    // The error box can come up whether or not the ticket was accepted (a missing desktop folder),
    // with the program's own error numbers, the system's, or any other.
    std::vector<std::wstring> fields = FieldsOf(fileName);
    std::wstring masked = Masked(fields);
    std::uint32_t hash = Hash(input);
    for (std::uint32_t error : {2u, 5u, kReadBeyondEndError, kDiskFullError, kInvalidNumericInputError, hash})
        CheckErrorBox(error, fileName, masked, hash >> 4);

    // A ticket is three non-empty fields, each ended by "$", the first a product's key.
    const ExpectedRow* row = fields.size() >= 4 ? RowOf(fields[0]) : nullptr;
    bool complete = row != nullptr && !fields[1].empty() && !fields[2].empty();
    Require(IsTicketAccepted(ticket, profile) == complete,
            complete ? "a complete ticket for a known product is refused"
                     : "an incomplete ticket is accepted",
            fileName);
    if (!complete)
        return 0;
    Require(ticket.productCode == fields[0] && ticket.userName == fields[1] && ticket.password == fields[2],
            "the ticket's fields are not the file name's first three", fileName);
    Require(profile.serverHost == row->serverHost && profile.serverPort == row->serverPort &&
                (followUp == nullptr) == (row->followUpHost == nullptr) &&
                (followUp == nullptr || followUp->serverHost == row->followUpHost),
            "the product code found another row", fileName);

    LongText noticeText = FormatCredentialNotice(ticket.userName, ticket.password);
    std::wstring_view notice = Whole(noticeText, "the credential notice was cut");
    Require(EndsWith(notice, ticket.password), "the credential notice does not end with the password",
            notice);

    std::wstring host = Widened(profile.serverHost);
    LongText deletingText = FormatCmdkeyDeleteParameters(profile.serverHost);
    std::wstring_view deleting = Whole(deletingText, "the cmdkey /delete line was cut");
    Require(deleting == L" /delete:termsrv/" + host, "a wrong cmdkey /delete line", deleting);

    LongText genericText =
        FormatCmdkeyGenericParameters(profile.serverHost, ticket.userName, ticket.password);
    std::wstring_view generic = Whole(genericText, "the cmdkey /generic line was cut");
    Require(StartsWith(generic, L" /generic:termsrv/" + host + L" /user:"), "a wrong cmdkey /generic line",
            generic);
    Require(EndsWith(generic, ticket.password) || EndsWith(generic, std::wstring(ticket.password) + L"\""),
            "the cmdkey /generic line does not end with the password", generic);

    // Copies are run from anywhere; the path's folder stands in for the desktop folder.
    std::wstring_view folder = path.substr(0, path.size() - fileName.size());
    if (EndsWith(folder, L"\\"))
        folder.remove_suffix(1);
    FixedText<kMaxPath> desktop;
    Append(desktop, folder);
    const ConnectionProfile* files[] = {&profile, followUp};
    for (const ConnectionProfile* written : files) {
        if (written == nullptr)
            continue;
        FixedText<2 * kMaxPath> filePathText = FormatConnectionFilePath(View(desktop), written->displayName);
        std::wstring_view filePath = Whole(filePathText, "the connection file path was cut");
        Require(filePath == std::wstring(View(desktop)) + L"\\" + Widened(written->displayName) + L".rdp",
                "a wrong connection file path", filePath);
        LongText argumentText = FormatClientArgument(filePath);
        std::wstring_view argument = Whole(argumentText, "the client argument was cut");
        Require(argument == L"\"" + std::wstring(filePath) + L"\"", "a wrong client argument", argument);

        // The file's contents come from the catalogue alone; the input's bytes set how the partial
        // writer behaves, so that the fuzzer varies that too, and which code page the file is for.
        bool utf16 = hash % 2 == 1;
        std::uint32_t error = CheckConnectionFile(*written, utf16, input.substr(size / 2));
        if (error != 0)
            CheckErrorBox(error, fileName, masked, hash);
    }
    return 0;
}
