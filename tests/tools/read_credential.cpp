// Shows tests what generic credential is stored under a target name.
// Usage: read_credential <target> <output file>
#include <windows.h>

#include <wincred.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: read_credential <target> <output file>\n");
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out)
        return 1;
    PCREDENTIALA credential = NULL;
    if (CredReadA(argv[1], CRED_TYPE_GENERIC, 0, &credential)) {
        fprintf(out, "user %s\npassword ", credential->UserName ? credential->UserName : "");
        fwrite(credential->CredentialBlob, 1, credential->CredentialBlobSize, out);
        fputs("\n", out);
        CredFree(credential);
    } else {
        fprintf(out, "missing %lu\n", GetLastError());
    }
    fclose(out);
    return 0;
}
