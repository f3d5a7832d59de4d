#include "launch_sequence.h"

#include "common/windows_1251.h"

LongText FormatCredentialNotice(std::wstring_view userName, std::wstring_view password) {
    LongText text;
    Append(text, L"Для подключения используйте имя пользователя - ");
    Append(text, userName);
    Append(text, L" и пароль ");
    Append(text, password);
    return text;
}

LongText FormatCmdkeyDeleteParameters(std::string_view serverHost) {
    LongText text;
    Append(text, L" /delete:termsrv/");
    AppendWindows1251(text, serverHost);
    return text;
}

// A field with a blank would reach cmdkey as two arguments. A field from a file name
// cannot contain a double quote or a backslash, so quoting needs no escapes.
static void AppendArgumentValue(LongText& text, std::wstring_view value) {
    bool quote = value.find(L' ') != std::wstring_view::npos;
    if (quote)
        Append(text, L"\"");
    Append(text, value);
    if (quote)
        Append(text, L"\"");
}

LongText FormatCmdkeyGenericParameters(std::string_view serverHost, std::wstring_view userName,
                                       std::wstring_view password) {
    LongText text;
    Append(text, L" /generic:termsrv/");
    AppendWindows1251(text, serverHost);
    Append(text, L" /user:");
    AppendArgumentValue(text, userName);
    Append(text, L" /pass:");
    AppendArgumentValue(text, password);
    return text;
}

LongText FormatClientArgument(std::wstring_view connectionFilePath) {
    LongText text;
    Append(text, L"\"");
    Append(text, connectionFilePath);
    Append(text, L"\"");
    return text;
}

LongText MaskPasswordInTicket(std::wstring_view fileName) {
    LongText text;
    // The password is what stands between the second and the third "$".
    std::size_t first = fileName.find(L'$');
    std::size_t second = first == std::wstring_view::npos ? first : fileName.find(L'$', first + 1);
    if (second == std::wstring_view::npos) {
        Append(text, fileName);
        return text;
    }
    std::size_t third = fileName.find(L'$', second + 1);
    Append(text, std::wstring_view(fileName.data(), second + 1));
    Append(text, L"***");
    if (third != std::wstring_view::npos)
        Append(text, std::wstring_view(fileName.data() + third, fileName.size() - third));
    return text;
}

static void AppendIoErrorMessage(LongText& text, std::uint32_t errorNumber) {
    switch (errorNumber) {
    case 2: Append(text, L"File not found"); return;
    case 3: Append(text, L"Invalid filename"); return;
    case 4: Append(text, L"Too many open files"); return;
    case 5: Append(text, L"File access denied"); return;
    case kReadBeyondEndError: Append(text, L"Read beyond end of file"); return;
    case kDiskFullError: Append(text, L"Disk full"); return;
    case kInvalidNumericInputError: Append(text, L"Invalid numeric input"); return;
    }
    Append(text, L"I/O error ");
    AppendDecimal(text, errorNumber);
}

LongText FormatErrorBoxText(std::uint32_t errorNumber, std::wstring_view fileName,
                            std::uint32_t imageOffset) {
    LongText text;
    Append(text, L"Exception EInOutError in module ");
    Append(text, View(MaskPasswordInTicket(fileName)));
    Append(text, L" at ");
    AppendHex8(text, imageOffset);
    Append(text, L".\r\n");
    AppendIoErrorMessage(text, errorNumber);
    if (text.chars[text.length - 1] != L'.')
        Append(text, L".");
    Append(text, L"\r\n");
    return text;
}
