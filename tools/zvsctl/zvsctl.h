/* Shared declarations of zvsctl's command families. Each family lives in a file of its
 * own; main.cpp holds the one table of every command's usage and purpose, which the help
 * and every usage error read. */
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
    const char *name;    /* the command's word */
    const char *verb;    /* the second word of a command with several forms, or NULL */
    const char *args;    /* the words that follow, as the usage shows them */
    const char *purpose; /* one line of what the form does */
    CommandFn run;
} Command;

/* Prints the usage of `command` ("fix-keys", or a form such as "profile get"; a name
 * alone shows all its forms) on standard error and returns EXIT_USAGE. */
int UsageError(const char *command);
/* Prints "zvsctl: <command>: <argument> '<value>' <problem>" on standard error and
 * returns EXIT_USAGE. */
int BadArgument(const char *command, const char *argument, const char *value, const char *problem);
/* Parses a decimal number, or a hexadecimal one after 0x; returns 0 on success. */
int ParseNumber(const char *text, unsigned long max, unsigned long *out);
/* True for digits alone, or 0x and hexadecimal digits alone: a number, though perhaps
 * one too large for where it is given. */
BOOL LooksNumeric(const char *text);
/* ParseNumber for a command's argument: a bad one is reported by BadArgument. Returns
 * 0, or EXIT_USAGE after the report. */
int NumberArgument(const char *command, const char *argument, const char *text, unsigned long max,
                   unsigned long *out);
/* Prints a platform error on standard error with the system's text for it. */
void PrintSystemError(const char *what, DWORD error);

int CmdInfo(int argc, char **argv);
int CmdVersion(int argc, char **argv);
int CmdHelp(int argc, char **argv);
int CmdTrace(int argc, char **argv);
int CmdDebug(int argc, char **argv);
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
