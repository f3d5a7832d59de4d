#include "launch_ticket.h"

// The line feed comes before the carriage return in this text, as users have always seen it.
const char kRenameNotice[] = "Пожалуйста не переименовывайте файл!\n\rСкачайте файл заново.";
const char kNoticeCaption[] = "Удаленное подключение";

std::string_view FileNameOf(std::string_view path) {
    std::size_t separator = path.find_last_of("\\:");
    if (separator != std::string_view::npos)
        path.remove_prefix(separator + 1);
    return path;
}

// Cuts the text before the first "$" off rest, dropping the "$"; all of rest when there is none
// gives an empty field and leaves rest as it was.
static std::string_view TakeField(std::string_view& rest) {
    std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos)
        return {};
    // Not substr: its range check would bring the exception machinery into the executable.
    std::string_view field(rest.data(), dollar);
    rest.remove_prefix(dollar + 1);
    return field;
}

LaunchTicket ParseLaunchTicket(std::string_view fileName) {
    LaunchTicket ticket;
    ticket.productCode = TakeField(fileName);
    ticket.userName = TakeField(fileName);
    ticket.password = TakeField(fileName);
    return ticket;
}

std::size_t ModulePathLength(const char* chars, std::size_t count) {
    std::size_t length = 0;
    while (length < count && chars[length] != '\0')
        ++length;
    return length;
}

bool IsTicketAccepted(const LaunchTicket& ticket, const ConnectionProfile& profile) {
    return !ticket.productCode.empty() && !ticket.userName.empty() && !ticket.password.empty() &&
           !profile.displayName.empty();
}
