// zvsctl's text commands from the outside: what they print and how they exit.
#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// Runs zvsctl once for each row and checks the exit status and the printed text. Status 0 goes
// with a result line, 1 with a phone number the library refuses, and 2 with words that zvsctl
// cannot use, where the text is a usage line or a message quoting the bad argument. The rows cover
// phone, int2str and int2hex in turn, each as a separate command line.
TEST(ZvsctlText, Commands)
{
    // Number words are decimal unless they start with 0x or 0X, so 0100 is 100 and a width of 010
    // is ten digits. Negative values down to -2147483648 are taken as 32-bit patterns: -0x80000000
    // prints 2147483648. The over-long phone number is two adjacent literals that join into 121
    // characters, one past the limit of 120. The dot byte is printed as <A5>, so the expected text
    // stays plain ASCII.
    const zvs::CommandCase kCases[] = {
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
        {"phone with a bad type", "phone - 123 x", 2, "zvsctl: phone: TYPE 'x' is not a number (decimal, or hexadecimal after 0x)\r\n"},
        {"int2str", "int2str 42", 0, "42\r\n"},
        {"int2str padded", "int2str 42 5", 0, "00042\r\n"},
        {"int2str minus one", "int2str -1", 0, "4294967295\r\n"},
        {"int2str zero width 3", "int2str 0 3", 0, "000\r\n"},
        {"int2str leading zero is decimal", "int2str 0100", 0, "100\r\n"},
        {"int2str 09 is nine", "int2str 09", 0, "9\r\n"},
        {"int2str from hex", "int2str 0x10", 0, "16\r\n"},
        {"int2str from upper-case hex", "int2str 0XfF", 0, "255\r\n"},
        {"int2str padded with a leading zero width", "int2str 7 010", 0, "0000000007\r\n"},
        {"int2str too large", "int2str 4294967296", 2, "zvsctl: int2str: VALUE '4294967296' is out of range"},
        {"int2str far too large", "int2str 99999999999999999999", 2, "is out of range (-2147483648 .. 4294967295)"},
        {"int2str too negative", "int2str -2147483649", 2, "VALUE '-2147483649' is out of range"},
        {"int2str minus alone", "int2str -", 2, "VALUE '-' is not a number"},
        {"int2str 0x alone", "int2str 0x", 2, "VALUE '0x' is not a number"},
        {"int2str a sign", "int2str +5", 2, "VALUE '+5' is not a number"},
        {"int2str a second 0x", "int2str 0x0x5", 2, "VALUE '0x0x5' is not a number"},
        {"int2str a blank after 0x", "int2str \"0x 5\"", 2, "VALUE '0x 5' is not a number"},
        {"int2str a sign after 0x", "int2str 0x-5", 2, "VALUE '0x-5' is not a number"},
        {"int2str a sign after minus", "int2str --5", 2, "VALUE '--5' is not a number"},
        {"int2str the largest", "int2str 0xFFFFFFFF", 0, "4294967295\r\n"},
        {"int2str the most negative", "int2str -0x80000000", 0, "2147483648\r\n"},
        {"int2str bad width", "int2str 1 65536", 2, "zvsctl: int2str: WIDTH '65536' is larger than 65535"},
        {"int2str without value", "int2str", 2, "zvsctl: usage: zvsctl int2str VALUE [WIDTH]"},
        {"int2hex", "int2hex 255", 0, "FF\r\n"},
        {"int2hex padded", "int2hex 255 4", 0, "00FF\r\n"},
        {"int2hex from hex", "int2hex 0xABC", 0, "ABC\r\n"},
        {"int2hex wide", "int2hex 1 9", 0, "00000001\r\n"},
        {"int2hex extra word", "int2hex 1 2 3", 2, "usage"},
        {"int2hex bad hex digit", "int2hex 0x1G", 2, "zvsctl: int2hex: VALUE '0x1G' is not a number"},
    };
    // Rows with status 0 spell out the whole line, because a match on a fragment would accept 0100
    // where 100 is wanted. The 30000 is a limit in milliseconds.
    zvs::ExpectCommands(kCases, 30000, zvs::OutputMatch::WholeOnSuccess);
}

}  // namespace
