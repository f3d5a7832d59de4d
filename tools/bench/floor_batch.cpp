// The floor for "ticket batch": writes the launcher's bytes under each name of a list, one name a
// line, into a folder, with no checks, and flushes them to disk, as ticket does before it commits.
// Given ASIDE, a folder, it first renames each existing file of that name there, as ticket sets
// aside the copies that --force replaces, and deletes them once the new ones are on disk: a folder
// of replaced copies ends with one copy per name.
//   floor_batch LAUNCHER NAMES DIR [ASIDE]

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string launcher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream names(argv[2]);
    std::string folder = std::string(argv[3]) + "/";
    std::string aside = argc == 5 ? std::string(argv[4]) + "/old-" : "";
    int count = 0;
    for (std::string name; std::getline(names, name);) {
        if (argc == 5 && rename((folder + name).c_str(), (aside + std::to_string(++count)).c_str()) != 0)
            return 1;
        int out = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        if (out < 0 ||
            write(out, launcher.data(), launcher.size()) != static_cast<ssize_t>(launcher.size()) ||
            close(out) != 0)
            return 1;
    }
    int handle = open(argv[3], O_RDONLY | O_DIRECTORY);
    if (handle < 0 || syncfs(handle) != 0)
        return 1;
    for (int i = 1; i <= count; ++i) {
        if (unlink((aside + std::to_string(i)).c_str()) != 0)
            return 1;
    }
    return 0;
}
