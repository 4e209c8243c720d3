// zvsctl's text commands from the outside: what they print and how they exit.
#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// Checks the text commands of zvsctl by exit status and output: 0 with the converted text, 1 when
// a phone number is refused, and 2 with a usage text when a word is missing, extra or not
// acceptable. Each row is a separate command line.
TEST(ZvsctlText, Commands)
{
    // The numeric limits are tested one step outside: 4294967296 is one above the largest 32-bit
    // value, -2147483649 one below the smallest signed one, and 65536 one above the largest 16-bit
    // width.
    const zvs::CommandCase cases[] = {
        {"phone without prefix", "phone - 03-1234-5678 0", 0, "0312345678\r\n"},
        {"phone with prefix", "phone 0 \"03 1234 5678\" 1", 0, "0p03 1234 5678\r\n"},
        {"phone shows the dot byte", "phone R 123.45, 3", 0, "R123<A5>45\r\n"},
        {"phone drops the dot in type 25", "phone R 123.45, 25", 0, "R12345\r\n"},
        {"phone refused", "phone - ,,, 0", 1, "refused"},
        {"phone prefix too long", "phone 12345678901234567 1 0", 1, "refused"},
        {"phone number too long",
         "phone - 1234567890123456789012345678901234567890123456789012345678901234567890"
         "12345678901234567890123456789012345678901234567890X 0",
         1, "refused"},
        {"phone without type", "phone - 123", 2, "usage"},
        {"phone with a bad type", "phone - 123 x", 2, "usage"},
        {"int2str", "int2str 42", 0, "42\r\n"},
        {"int2str padded", "int2str 42 5", 0, "00042\r\n"},
        {"int2str minus one", "int2str -1", 0, "4294967295\r\n"},
        {"int2str zero width 3", "int2str 0 3", 0, "000\r\n"},
        {"int2str too large", "int2str 4294967296", 2, "usage"},
        {"int2str too negative", "int2str -2147483649", 2, "usage"},
        {"int2str bad width", "int2str 1 65536", 2, "usage"},
        {"int2str without value", "int2str", 2, "usage"},
        {"int2hex", "int2hex 255", 0, "FF\r\n"},
        {"int2hex padded", "int2hex 255 4", 0, "00FF\r\n"},
        {"int2hex from hex", "int2hex 0xABC", 0, "ABC\r\n"},
        {"int2hex wide", "int2hex 1 9", 0, "00000001\r\n"},
        {"int2hex extra word", "int2hex 1 2 3", 2, "usage"},
    };
    // Successful rows include the line end, so extra output after the result would show.
    zvs::ExpectCommands(cases, 30000, zvs::OutputMatch::WholeOnSuccess);
}

}  // namespace
