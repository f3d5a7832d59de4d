#include "launch_sequence.h"

LongText FormatCredentialNotice(std::string_view userName, std::string_view password) {
    LongText text;
    Append(text, "Для подключения используйте имя пользователя - ");
    Append(text, userName);
    Append(text, " и пароль ");
    Append(text, password);
    return text;
}

LongText FormatCmdkeyDeleteParameters(std::string_view serverHost) {
    LongText text;
    Append(text, " /delete:termsrv/");
    Append(text, serverHost);
    return text;
}

// A field with a blank would reach cmdkey as two arguments. A field from a file name
// cannot contain a double quote or a backslash, so quoting needs no escapes.
static void AppendArgumentValue(LongText& text, std::string_view value) {
    bool quote = value.find(' ') != std::string_view::npos;
    if (quote)
        Append(text, "\"");
    Append(text, value);
    if (quote)
        Append(text, "\"");
}

LongText FormatCmdkeyGenericParameters(std::string_view serverHost, std::string_view userName,
                                       std::string_view password) {
    LongText text;
    Append(text, " /generic:termsrv/");
    Append(text, serverHost);
    Append(text, " /user:");
    AppendArgumentValue(text, userName);
    Append(text, " /pass:");
    AppendArgumentValue(text, password);
    return text;
}

LongText FormatClientArgument(std::string_view connectionFilePath) {
    LongText text;
    Append(text, "\"");
    Append(text, connectionFilePath);
    Append(text, "\"");
    return text;
}

LongText MaskPassword(std::string_view fileName) {
    LongText text;
    // The password is what stands between the second and the third "$".
    std::size_t first = fileName.find('$');
    std::size_t second = first == std::string_view::npos ? first : fileName.find('$', first + 1);
    if (second == std::string_view::npos) {
        Append(text, fileName);
        return text;
    }
    std::size_t third = fileName.find('$', second + 1);
    Append(text, std::string_view(fileName.data(), second + 1));
    Append(text, "***");
    if (third != std::string_view::npos)
        Append(text, std::string_view(fileName.data() + third, fileName.size() - third));
    return text;
}

static void AppendIoErrorMessage(LongText& text, std::uint32_t errorNumber) {
    switch (errorNumber) {
    case 2: Append(text, "File not found"); return;
    case 3: Append(text, "Invalid filename"); return;
    case 4: Append(text, "Too many open files"); return;
    case 5: Append(text, "File access denied"); return;
    case kReadBeyondEndError: Append(text, "Read beyond end of file"); return;
    case kDiskFullError: Append(text, "Disk full"); return;
    case kInvalidNumericInputError: Append(text, "Invalid numeric input"); return;
    }
    Append(text, "I/O error ");
    AppendDecimal(text, errorNumber);
}

LongText FormatErrorBoxText(std::uint32_t errorNumber, std::string_view fileName, std::uint32_t imageOffset) {
    LongText text;
    Append(text, "Exception EInOutError in module ");
    Append(text, View(MaskPassword(fileName)));
    Append(text, " at ");
    AppendHex8(text, imageOffset);
    Append(text, ".\r\n");
    AppendIoErrorMessage(text, errorNumber);
    if (text.chars[text.length - 1] != '.')
        Append(text, ".");
    Append(text, "\r\n");
    return text;
}
