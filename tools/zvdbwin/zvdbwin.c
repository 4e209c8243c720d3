/* Zvdbwin: the suite's debug viewer. It serves the trace mailslot of one module and
 * prints every line as it arrives; with --out it also appends them to a file.
 *
 * The library starts it with the module name as the whole command line; by hand it is
 * started as "Zvdbwin [--out FILE] MODULE". */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#define MESSAGE_SIZE 4096
#define SLOT_NAME_SIZE 256

/* True when `token` names this program rather than a module: the library passes the
 * module name alone, so a lone token that is our own file name means no module. */
static BOOL NamesThisProgram(const char *token)
{
    const char *base = strrchr(token, '\\');
    base = base ? base + 1 : token;
    const char *slash = strrchr(base, '/');
    base = slash ? slash + 1 : base;
    return lstrcmpiA(base, "Zvdbwin.exe") == 0 || lstrcmpiA(base, "Zvdbwin") == 0;
}

static int Usage(void)
{
    fprintf(stderr, "usage: Zvdbwin [--out FILE] MODULE\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *module = NULL;
    const char *outPath = NULL;

    if (argc == 1) {
        if (NamesThisProgram(argv[0]))
            return Usage();
        module = argv[0];
    } else {
        for (int i = 1; i < argc; i++) {
            if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
                outPath = argv[++i];
            else if (module == NULL && argv[i][0] != '-')
                module = argv[i];
            else
                return Usage();
        }
        if (module == NULL)
            return Usage();
    }

    char slotName[SLOT_NAME_SIZE];
    if (_snprintf(slotName, sizeof(slotName), "\\\\.\\mailslot\\Zvdbwin\\%s", module) < 0) {
        fprintf(stderr, "Zvdbwin: module name too long\n");
        return 2;
    }
    slotName[sizeof(slotName) - 1] = '\0';
    HANDLE slot = CreateMailslotA(slotName, 0, MAILSLOT_WAIT_FOREVER, NULL);
    if (slot == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "Zvdbwin: cannot serve %s (error %lu); is another viewer running?\n",
                slotName, (unsigned long)GetLastError());
        return 1;
    }
    HANDLE out = INVALID_HANDLE_VALUE;
    if (outPath) {
        out = CreateFileA(outPath, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (out == INVALID_HANDLE_VALUE) {
            fprintf(stderr, "Zvdbwin: cannot open %s (error %lu)\n", outPath,
                    (unsigned long)GetLastError());
            return 1;
        }
    }
    fprintf(stdout, "Zvdbwin: serving %s\n", slotName);
    fflush(stdout);

    static char message[MESSAGE_SIZE];
    for (;;) {
        DWORD length = 0;
        if (!ReadFile(slot, message, sizeof(message), &length, NULL)) {
            fprintf(stderr, "Zvdbwin: reading %s failed (error %lu)\n", slotName,
                    (unsigned long)GetLastError());
            return 1;
        }
        fwrite(message, 1, length, stdout);
        fflush(stdout);
        if (out != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(out, message, length, &written, NULL);
        }
    }
}
