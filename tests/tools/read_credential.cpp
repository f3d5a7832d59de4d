// Shows tests what generic credential is stored under a target name, in UTF-8.
// Usage: read_credential <target> <output file>
#include "utf8.h"

#include <windows.h>

#include <wincred.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: read_credential <target> <output file>\n");
        return 1;
    }
    FILE* out = _wfopen(argv[2], L"wb");
    if (!out)
        return 1;
    PCREDENTIALW credential = NULL;
    if (CredReadW(argv[1], CRED_TYPE_GENERIC, 0, &credential)) {
        // cmdkey stores the password in UTF-16.
        std::string password = Utf8((const wchar_t*)credential->CredentialBlob,
                                    (int)(credential->CredentialBlobSize / sizeof(wchar_t)));
        fprintf(out, "user %s\npassword %s\n", credential->UserName ? Utf8(credential->UserName).c_str() : "",
                password.c_str());
        CredFree(credential);
    } else {
        fprintf(out, "missing %lu\n", GetLastError());
    }
    fclose(out);
    return 0;
}
