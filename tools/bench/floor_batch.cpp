// The floor for "ticket batch": writes the launcher's bytes under each name of a list, one name a
// line, into a folder, with no checks.
//   floor_batch LAUNCHER NAMES DIR

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string launcher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream names(argv[2]);
    std::string folder = std::string(argv[3]) + "/";
    for (std::string name; std::getline(names, name);) {
        int out = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
        if (out < 0 ||
            write(out, launcher.data(), launcher.size()) != static_cast<ssize_t>(launcher.size()) ||
            close(out) != 0)
            return 1;
    }
    return 0;
}
