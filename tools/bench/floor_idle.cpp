// Does nothing for as many milliseconds as its command line says: what any process costs in memory.
#include <windows.h>

#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    Sleep(strtoul(commandLine, nullptr, 10));
    return 0;
}
