#include "launch_ticket.h"

// The line feed comes before the carriage return in this text, as users have always seen it.
const wchar_t kRenameNotice[] = L"Пожалуйста не переименовывайте файл!\n\rСкачайте файл заново.";
const wchar_t kNoticeCaption[] = L"Удаленное подключение";

std::size_t ModulePathLength(const wchar_t* chars, std::size_t count) {
    std::size_t length = 0;
    while (length < count && chars[length] != L'\0')
        ++length;
    return length;
}
