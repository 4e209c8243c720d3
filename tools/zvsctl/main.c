/* zvsctl: the suite administrator's command line over the system-services library. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "zvsctl.h"

/* Runs one command of the command line: main compares the first word with the names in this table
   and hands the words after it to the function of the matching row. The same rows supply the usage
   list, which goes to standard output when asked for and to standard error when no command was
   given. UsageError and ParseNumber stand apart from that path: one reports a malformed command,
   the other reads a number within a limit. */
static const Command COMMANDS[] = {
    {"info", "info", CmdInfo},
    {"trace", "trace MODULEBIT MODULENAME LEVEL TEXT...", CmdTrace},
    {"profile", "profile get SECTION KEY [DEFAULT]", CmdProfile},
    {"profile", "profile set SECTION KEY TEXT", CmdProfile},
    {"profile", "profile del SECTION KEY", CmdProfile},
    {"profile", "profile exists SECTION [KEY]", CmdProfile},
    {"profile", "profile where SECTION", CmdProfile},
    {"local", "local get SECTION KEY [DEFAULT]", CmdLocal},
    {"base-path", "base-path", CmdBasePath},
    {"fix-keys", "fix-keys", CmdFixKeys},
    {"is-nt", "is-nt", CmdIsNT},
    {"service", "service start|stop", CmdService},
    {"stream", "stream MIB [RING [EXTENT]]", CmdStream},
    {"phone", "phone PREFIX NUMBER TYPE   (PREFIX - for none)", CmdPhone},
    {"int2str", "int2str VALUE [WIDTH]", CmdInt2Str},
    {"int2hex", "int2hex VALUE [WIDTH]", CmdInt2Hex},
};

#define COMMAND_COUNT (sizeof(COMMANDS) / sizeof(COMMANDS[0]))

int UsageError(const char *usage)
{
    fprintf(stderr, "zvsctl: usage: zvsctl %s\n", usage);
    return EXIT_USAGE;
}

int ParseNumber(const char *text, unsigned long max, unsigned long *out)
{
    char *end;
    /* Only digits may lead: strtoul would also take blanks and a sign, and negate. */
    if (text == NULL || *text < '0' || *text > '9')
        return -1;
    /* strtoul saturates on overflow, which would pass a huge number as the maximum. */
    errno = 0;
    /* Base 0 lets the prefix choose the base: "0x10" gives 16, "10" gives 10 and "010" gives 8. */
    unsigned long value = strtoul(text, &end, 0);
    /* A stop before the terminator means trailing characters, as in "12ab". On a refusal *out
       keeps its old value. */
    if (*end != '\0' || errno == ERANGE || value > max)
        return -1;
    *out = value;
    return 0;
}

static void PrintUsage(FILE *to)
{
    fprintf(to, "usage: zvsctl COMMAND [ARGS]\ncommands:\n");
    for (size_t i = 0; i < COMMAND_COUNT; i++)
        fprintf(to, "  zvsctl %s\n", COMMANDS[i].usage);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0) {
        PrintUsage(stdout);
        return EXIT_OK;
    }
    for (size_t i = 0; i < COMMAND_COUNT; i++) {
        /* The first row of a name is enough, since the rows of "profile" share one function. */
        if (strcmp(argv[1], COMMANDS[i].name) == 0)
            return COMMANDS[i].run(argc - 2, argv + 2);
    }
    fprintf(stderr, "zvsctl: unknown command '%s' (try zvsctl help)\n", argv[1]);
    return EXIT_USAGE;
}
