/* zvsctl: the suite administrator's command line over the system-services library. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "zvsctl.h"

#define VIEW_OPTION "[--view 32|64]"

/* Every command's usage and purpose, written once: the help and every usage error
 * print from here. */
static const Command COMMANDS[] = {
    {"info", NULL, "", "show the loaded DLL, its version, the platform family and every export", CmdInfo},
    {"version", NULL, "", "print zvsctl's version and the loaded DLL's file version and path", CmdVersion},
    {"help", NULL, "[COMMAND]", "show this help, or one command's (also: COMMAND --help)", CmdHelp},
    {"debug", "show", "[MODULE [NAME]] " VIEW_OPTION,
     "show the debug settings and where each switched-on module's lines go now", CmdDebug},
    {"debug", "on", "[MODULE...] " VIEW_OPTION,
     "switch tracing on for the MODULEs, or the master switch without any", CmdDebug},
    {"debug", "off", "[MODULE...] " VIEW_OPTION,
     "switch tracing off for the MODULEs, or the master switch without any", CmdDebug},
    {"debug", "level", "N " VIEW_OPTION, "drop the lines of a level below N", CmdDebug},
    {"debug", "folder", "PATH " VIEW_OPTION, "set ProgramFolder, where the viewer and the log files are", CmdDebug},
    {"trace", NULL, "MODULEBIT MODULENAME LEVEL TEXT...",
     "trace one line as a program of the suite does, and say where it went (exit 1: dropped)", CmdTrace},
    {"profile", "get", "SECTION KEY [DEFAULT]", "print an entry's text; absent: DEFAULT, or nothing and exit 1",
     CmdProfile},
    {"profile", "set", "SECTION KEY TEXT", "write an entry", CmdProfile},
    {"profile", "del", "SECTION KEY", "delete an entry (exit 1 when there is nothing to delete)", CmdProfile},
    {"profile", "exists", "SECTION [KEY]", "print present (exit 0) or absent (exit 1)", CmdProfile},
    {"profile", "where", "SECTION", "show where a section is stored: its table row, ini file or registry key",
     CmdProfile},
    {"local", "get", "SECTION KEY [DEFAULT]", "print an entry of the local ini file zvlocal.ini", CmdLocal},
    {"base-path", NULL, "", "print the registry base path", CmdBasePath},
    {"fix-keys", NULL, "", "give the machine-wide base tree the suite's access list (NT family)", CmdFixKeys},
    {"is-nt", NULL, "", "print the platform family the library sees", CmdIsNT},
    {"service", NULL, "start|stop", "start the device service, or ask it to stop", CmdService},
    {"stream", NULL, "MIB [RING [EXTENT]]",
     "stream MIB MiB through a RING-byte zero-copy buffer (256 KiB) in EXTENT-byte pieces (RING/4), verified",
     CmdStream},
    {"phone", NULL, "PREFIX NUMBER TYPE", "normalise a phone number into a dial string (PREFIX - for none)",
     CmdPhone},
    {"int2str", NULL, "VALUE [WIDTH]", "print VALUE in decimal, with leading zeros up to WIDTH", CmdInt2Str},
    {"int2hex", NULL, "VALUE [WIDTH]", "print VALUE in upper-case hexadecimal, with leading zeros up to WIDTH",
     CmdInt2Hex},
};

#define COMMAND_COUNT (sizeof(COMMANDS) / sizeof(COMMANDS[0]))

static const char EXIT_STATUSES[] =
    "exit status: 0 the operation worked (or the answer is yes), 1 it failed (or the answer\n"
    "is no), 2 the command line was wrong. Numbers are decimal, or hexadecimal after 0x.\n";

static BOOL IsHelpWord(const char *word)
{
    return strcmp(word, "-h") == 0 || strcmp(word, "--help") == 0 || strcmp(word, "/?") == 0 ||
           strcmp(word, "help") == 0;
}

static void PrintForm(FILE *to, const char *lead, const Command *c)
{
    fprintf(to, "%szvsctl %s%s%s%s%s\n", lead, c->name, c->verb ? " " : "", c->verb ? c->verb : "",
            c->args[0] ? " " : "", c->args);
}

/* True when `c` is one of the forms that `command` ("name" or "name verb") names. */
static BOOL FormMatches(const Command *c, const char *command)
{
    size_t length = strlen(c->name);
    if (strncmp(command, c->name, length) != 0)
        return FALSE;
    if (command[length] == '\0')
        return TRUE;
    return command[length] == ' ' && c->verb != NULL && strcmp(command + length + 1, c->verb) == 0;
}

int UsageError(const char *command)
{
    const char *lead = "zvsctl: usage: ";
    for (size_t i = 0; i < COMMAND_COUNT; i++) {
        if (FormMatches(&COMMANDS[i], command)) {
            PrintForm(stderr, lead, &COMMANDS[i]);
            lead = "               ";
        }
    }
    return EXIT_USAGE;
}

int BadArgument(const char *command, const char *argument, const char *value, const char *problem)
{
    fprintf(stderr, "zvsctl: %s: %s '%s' %s\n", command, argument, value, problem);
    return EXIT_USAGE;
}

int ParseNumber(const char *text, unsigned long max, unsigned long *out)
{
    char *end;
    int base = 10;
    if (text == NULL)
        return -1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (!((*text >= '0' && *text <= '9') || (*text >= 'a' && *text <= 'f') || (*text >= 'A' && *text <= 'F')))
            return -1;
    } else if (*text < '0' || *text > '9') {
        /* Only digits may lead: strtoul would also take blanks and a sign, and negate. */
        return -1;
    }
    /* strtoul saturates on overflow, which would pass a huge number as the maximum. */
    errno = 0;
    unsigned long value = strtoul(text, &end, base);
    if (*end != '\0' || errno == ERANGE || value > max)
        return -1;
    *out = value;
    return 0;
}

BOOL LooksNumeric(const char *text)
{
    const char *digits = text;
    const char *allowed = "0123456789";
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits = text + 2;
        allowed = "0123456789abcdefABCDEF";
    }
    return digits[0] != '\0' && strspn(digits, allowed) == strlen(digits);
}

int NumberArgument(const char *command, const char *argument, const char *text, unsigned long max,
                   unsigned long *out)
{
    char problem[96];
    if (ParseNumber(text, max, out) == 0)
        return 0;
    if (LooksNumeric(text))
        sprintf(problem, "is larger than %lu", max);
    else
        sprintf(problem, "is not a number (decimal, or hexadecimal after 0x)");
    return BadArgument(command, argument, text, problem);
}

void PrintSystemError(const char *what, DWORD error)
{
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0,
                                  text, sizeof(text), NULL);
    while (length > 0 && strchr("\r\n .", text[length - 1]) != NULL)
        length--;
    text[length] = '\0';
    fprintf(stderr, "zvsctl: %s: error %lu (%s)\n", what, (unsigned long)error,
            length ? text : "the system has no text for it");
}

/* The help of every command, or of the forms of one. */
static int PrintHelp(const char *command)
{
    BOOL any = FALSE;
    if (command == NULL)
        printf("usage: zvsctl COMMAND [ARGS]   (zvsctl help COMMAND, or COMMAND --help, for one command)\n\n");
    for (size_t i = 0; i < COMMAND_COUNT; i++) {
        if (command != NULL && !FormMatches(&COMMANDS[i], command))
            continue;
        PrintForm(stdout, "  ", &COMMANDS[i]);
        printf("      %s\n", COMMANDS[i].purpose);
        any = TRUE;
    }
    if (!any) {
        fprintf(stderr, "zvsctl: help: no command '%s' (zvsctl help lists them)\n", command);
        return EXIT_USAGE;
    }
    if (command == NULL)
        printf("\nMODULE: a module of the debug settings by name (any case) or bit. NAME: the name a\n"
               "program gives its tracing, its module's name when left out.\n");
    printf("\n%s", EXIT_STATUSES);
    return EXIT_OK;
}

int CmdHelp(int argc, char **argv)
{
    char command[64];
    if (argc == 0)
        return PrintHelp(NULL);
    if (argc > 2)
        return UsageError("help");
    _snprintf(command, sizeof(command), "%s%s%s", argv[0], argc == 2 ? " " : "", argc == 2 ? argv[1] : "");
    command[sizeof(command) - 1] = '\0';
    return PrintHelp(command);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: zvsctl COMMAND [ARGS]   (zvsctl help lists the commands)\n");
        return EXIT_USAGE;
    }
    if (IsHelpWord(argv[1]))
        return CmdHelp(argc - 2, argv + 2);
    if (strcmp(argv[1], "--version") == 0)
        return CmdVersion(argc - 2, argv + 2);
    for (size_t i = 0; i < COMMAND_COUNT; i++) {
        const Command *c = &COMMANDS[i];
        if (strcmp(argv[1], c->name) != 0)
            continue;
        /* "COMMAND --help", and "COMMAND VERB --help" for a command with several forms. */
        if (argc >= 3 && IsHelpWord(argv[2]) && strcmp(argv[2], "help") != 0)
            return CmdHelp(1, argv + 1);
        if (argc >= 4 && IsHelpWord(argv[3]) && strcmp(argv[3], "help") != 0) {
            for (size_t j = i; j < COMMAND_COUNT && strcmp(COMMANDS[j].name, c->name) == 0; j++) {
                if (COMMANDS[j].verb != NULL && strcmp(COMMANDS[j].verb, argv[2]) == 0)
                    return CmdHelp(2, argv + 1);
            }
        }
        return c->run(argc - 2, argv + 2);
    }
    fprintf(stderr, "zvsctl: unknown command '%s' (zvsctl help lists them)\n", argv[1]);
    return EXIT_USAGE;
}
