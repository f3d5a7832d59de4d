// The smallest program with a user interface that this toolchain and these flags give.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MessageBoxA(nullptr, "Hello", "Floor", MB_OK);
    return 0;
}
