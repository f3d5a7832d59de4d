// What both system edges share: the words a lock's holder is told by, whichever system wrote them.
#include "tools/ticket/ticket_system.h"

std::string DescribeProcess(unsigned long id, const std::string& user, const std::string& host,
                            const std::tm& utc) {
    char since[64] = "";
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return "ticket process " + std::to_string(id) + " of user " + user + " on " + host + ", since " + since;
}

std::string HolderLine(std::string_view lockFileStart) {
    return std::string(lockFileStart.substr(0, lockFileStart.find('\n')));
}
