/* Shared declarations of zvsctl's command families. Each family lives in a file of its
 * own and registers its commands in the table of main.c. */
#ifndef ZVSCTL_H
#define ZVSCTL_H

#include "zvsutil.h"

/* Exit statuses: the operation worked, it failed, or the command line was wrong. */
#define EXIT_OK    0
#define EXIT_FAIL  1
#define EXIT_USAGE 2

/* A command receives the words after its own name. */
typedef int (*CommandFn)(int argc, char **argv);

typedef struct Command {
    const char *name;
    const char *usage;
    CommandFn run;
} Command;

/* Prints "zvsctl: <text>" on standard error and returns EXIT_USAGE. */
int UsageError(const char *usage);
/* Parses a decimal or 0x-prefixed number; returns 0 on success. */
int ParseNumber(const char *text, unsigned long max, unsigned long *out);

int CmdInfo(int argc, char **argv);
int CmdTrace(int argc, char **argv);
int CmdProfile(int argc, char **argv);
int CmdLocal(int argc, char **argv);
int CmdBasePath(int argc, char **argv);
int CmdFixKeys(int argc, char **argv);
int CmdIsNT(int argc, char **argv);
int CmdService(int argc, char **argv);
int CmdStream(int argc, char **argv);
int CmdPhone(int argc, char **argv);
int CmdInt2Str(int argc, char **argv);
int CmdInt2Hex(int argc, char **argv);

#endif
