// What both system edges share: comparing files, and the words a lock's holder is told by, whichever
// system wrote them.
#include "tools/ticket/ticket_system.h"

std::string DescribeProcess(unsigned long id, const std::string& user, const std::string& host,
                            const std::tm& utc) {
    char since[64] = "";
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return "ticket process " + std::to_string(id) + " of user " + user + " on " + host + ", since " + since;
}

bool IsSameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.exists && b.exists && a.volume == b.volume && a.file == b.file;
}

bool IsSameFile(const std::string& a, const std::string& b) { return IsSameFile(Identify(a), Identify(b)); }

std::string HolderLine(std::string_view lockFileStart) {
    return std::string(lockFileStart.substr(0, lockFileStart.find('\n')));
}
