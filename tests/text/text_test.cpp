// Text utilities through the DLL's exports: number formatting, blank handling and
// phone-number normalisation. Every output buffer is poisoned, and the bytes the
// operation may not touch are checked afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zvsutil.h"

namespace {

// Drives the text exports through tables of cases, one loop per table, with the case label traced
// so that a failure names its row. The number tests poison a buffer, call one export and hand the
// result to TakeText, which checks the tail and returns the text. The blank test checks only what
// lies past the input's own terminator. The phone tables go through CheckPhone, which compares
// with a copy taken before the call; a null and an unterminated number have tests of their own.
const unsigned char kPoison = 0xCC;

// The text up to the terminator, after checking that every byte past it is untouched.
std::string TakeText(const char *buffer, size_t size)
{
    // strnlen stops at size, so a result without a terminator gives length == size: the loop then
    // has nothing to check and the returned text is cut to the buffer.
    size_t length = strnlen(buffer, size);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_LT(length, size) << "no terminator within the buffer";
    for (size_t i = length + 1; i < size; i++)
        EXPECT_EQ((unsigned char)buffer[i], kPoison) << "byte " << i << " past the terminator was written";
    return std::string(buffer, length < size ? length : size);
}

enum NumberOp { DEC, DEC_PAD, HEX };

struct NumberCase {
    const char *label;
    NumberOp op;
    DWORD value;
    // The least number of digits, not a limit: 654321 at width 3 stays whole. DEC cases ignore it.
    WORD width;
    const char *expected;
};

// The expected texts fix the padding rule. Zeros fill up to the width but stop at 10 decimal or 8
// hexadecimal digits, so 7 at width 12 gives 0000000007 and 1 at width 9 gives 00000001. Values
// are unsigned, so minus one comes out as 4294967295 or FFFFFFFF, and 0 still gives one digit at
// width 0.
TEST(Numbers, Table)
{
    const NumberCase kCases[] = {
        {"0", DEC, 0, 0, "0"},
        {"42", DEC, 42, 0, "42"},
        {"10 to the 9th", DEC, 1000000000u, 0, "1000000000"},
        {"largest", DEC, 4294967295u, 0, "4294967295"},
        {"minus one", DEC, (DWORD)-1, 0, "4294967295"},
        {"42 width 5", DEC_PAD, 42, 5, "00042"},
        {"654321 width 3", DEC_PAD, 654321, 3, "654321"},
        {"7 width 12", DEC_PAD, 7, 12, "0000000007"},
        {"7 width 0xFFFF", DEC_PAD, 7, 0xFFFF, "0000000007"},
        {"0 width 3", DEC_PAD, 0, 3, "000"},
        {"0 width 1", DEC_PAD, 0, 1, "0"},
        {"0 width 0", DEC_PAD, 0, 0, "0"},
        {"100 width 2", DEC_PAD, 100, 2, "100"},
        {"inner zeros kept", DEC_PAD, 10203, 0, "10203"},
        {"largest width 10", DEC_PAD, 4294967295u, 10, "4294967295"},
        {"255", HEX, 255, 0, "FF"},
        {"255 width 4", HEX, 255, 4, "00FF"},
        {"0xABC", HEX, 0xABC, 0, "ABC"},
        {"1 width 9", HEX, 1, 9, "00000001"},
        {"0 hex", HEX, 0, 0, "0"},
        {"minus one hex", HEX, (DWORD)-1, 0, "FFFFFFFF"},
        {"top digit only", HEX, 0xF0000000u, 0, "F0000000"},
        {"inner zeros hex", HEX, 0x10203, 2, "10203"},
    };
    for (const NumberCase &c : kCases) {
        SCOPED_TRACE(c.label);
        char out[32];
        memset(out, kPoison, sizeof(out));
        switch (c.op) {
        case DEC: ZvsUtilInt2Str(c.value, out); break;
        case DEC_PAD: ZvsUtilInt2StrPad(c.value, out, c.width); break;
        case HEX: ZvsUtilInt2Hex(c.value, out, c.width); break;
        }
        EXPECT_EQ(TakeText(out, sizeof(out)), c.expected);
    }
}

TEST(Numbers, ExactBufferSizesAreEnough)
{
    // The header promises 11 and 9 bytes: the longest outputs fill them exactly.
    char dec[11 + 4], hex[9 + 4];
    // Ten digits and a terminator take bytes 0 to 10 of dec, leaving 11 to 14 as guards; hex uses
    // 0 to 8, with guards at 9 to 12.
    memset(dec, kPoison, sizeof(dec));
    memset(hex, kPoison, sizeof(hex));
    // Zero has one digit of its own, so the full length comes from the padding, and the huge width
    // shows that it is capped.
    ZvsUtilInt2StrPad(0, dec, 0xFFFF);
    ZvsUtilInt2Hex(0, hex, 0xFFFF);
    EXPECT_EQ(TakeText(dec, sizeof(dec)), "0000000000");
    EXPECT_EQ(TakeText(hex, sizeof(hex)), "00000000");
}

enum BlankOp { STRIP, REMOVE };

struct BlankCase {
    const char *label;
    BlankOp op;
    std::string text;
    std::string expected;
};

// Six bytes count as blanks: space, tab, newline, vertical tab, form feed and carriage return.
// Other controls such as 0x01 and 0x1F stay, and so do 0x85 and 0xA0, which some single-byte
// character sets class as spaces but which can be halves of double-byte characters.
TEST(Blanks, Table)
{
    const BlankCase kCases[] = {
        {"strip both ends", STRIP, "\t ab c\n", "ab c"},
        {"strip only spaces", STRIP, "     ", ""},
        {"strip empty", STRIP, "", ""},
        {"strip nothing to do", STRIP, "a b", "a b"},
        {"strip every blank class", STRIP, "\t\n\v\f\r x \r\f\v\n\t", "x"},
        {"strip only leading", STRIP, "  x", "x"},
        {"strip only trailing", STRIP, "x  ", "x"},
        {"strip keeps high bytes at the ends", STRIP, " \x82\xA0x\xA0\x85 ", "\x82\xA0x\xA0\x85"},
        {"strip keeps other controls", STRIP, "\x01 a \x1F", "\x01 a \x1F"},
        {"remove all", REMOVE, " a b\tc\r", "abc"},
        {"remove every class", REMOVE, "1\t2\n3\v4\f5\r6 7", "1234567"},
        {"remove only blanks", REMOVE, " \t\r\n", ""},
        {"remove empty", REMOVE, "", ""},
        {"remove keeps high bytes", REMOVE, "\x81 \x40\xA0 \xFF", "\x81\x40\xA0\xFF"},
    };
    for (const BlankCase &c : kCases) {
        SCOPED_TRACE(c.label);
        char buffer[64];
        memset(buffer, kPoison, sizeof(buffer));
        memcpy(buffer, c.text.c_str(), c.text.size() + 1);
        if (c.op == STRIP)
            ZvsUtilStripStr(buffer);
        else
            ZvsUtilRmBlanks(buffer);
        // Nothing past the original terminator may change.
        for (size_t i = c.text.size() + 1; i < sizeof(buffer); i++)
            EXPECT_EQ((unsigned char)buffer[i], kPoison) << "byte " << i;
        // Bytes between the new end and the old terminator are left unchecked: after "  x" becomes
        // "x", what follows the new terminator up to index 3 may be anything.
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

// Phone normalisation. `ok` false means a refusal, which must leave every byte of the
// number buffer as it was.
struct PhoneCase {
    const char *label;
    // Null means no prefix; the empty string is expected to act the same.
    const char *prefix;
    std::string number;
    DWORD type;
    bool ok;
    std::string expected;
};

const size_t kPhoneBuffer = 121;

void CheckPhone(const PhoneCase &c)
{
    SCOPED_TRACE(c.label);
    // The guard area is wide enough to catch an unlimited join: a prefix of 16, a separator, 120
    // digits and a terminator make 138 bytes, well inside these 257.
    char buffer[kPhoneBuffer + 136];
    memset(buffer, kPoison, sizeof(buffer));
    // ASSERT ends this row only: it returns from CheckPhone, and the caller's loop goes on.
    ASSERT_LT(c.number.size(), sizeof(buffer));
    memcpy(buffer, c.number.c_str(), c.number.size() + 1);
    char before[sizeof(buffer)];
    memcpy(before, buffer, sizeof(buffer));

    BOOL result = ZvsUtilNormPhone(c.prefix, buffer, c.type);
    EXPECT_EQ(result, c.ok ? 1 : 0);
    if (!c.ok) {
        EXPECT_EQ(memcmp(before, buffer, sizeof(buffer)), 0) << "a refusal changed the buffer";
        return;
    }
    EXPECT_EQ(std::string(buffer), c.expected);
    // The result and its terminator fit the 121 bytes; beyond them nothing is written.
    for (size_t i = kPhoneBuffer; i < sizeof(buffer); i++)
        EXPECT_EQ(buffer[i], before[i]) << "byte " << i << " past the number buffer";
}

// Repeats 0 to 9, so Digits(12) is 012345678901 and a lost or moved character shows up in the
// comparison.
std::string Digits(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; i++)
        text += (char)('0' + i % 10);
    return text;
}

// How the rules meet: a p separates prefix and number, but not after a prefix ending in P, so 9P
// and 123 give 9123. An inner comma becomes p and trailing ones vanish, so 12,,3,, gives 12pp3. A
// separator with nothing after it is dropped as well, which leaves 00 from prefix 00 and an empty
// number.
TEST(Phone, WorkedExamples)
{
    // The text around the dot byte is written in two pieces because a hexadecimal escape takes
    // every hex digit that follows, and 45 would become part of it.
    const PhoneCase kCases[] = {
        {"hyphens dropped", nullptr, "03-1234-5678", 0, true, "0312345678"},
        {"separator and inner spaces", "0", "03 1234 5678", 1, true, "0p03 1234 5678"},
        {"brackets dropped", "0", "(03)1234-5678", 0, true, "0p0312345678"},
        {"prefix ending in P", "9P", "123", 0, true, "9123"},
        {"R kept, dot byte, trailing comma", "R", "123.45,", 3, true, "R123\xA5" "45"},
        {"type 25 drops the dot", "R", "123.45,", 25, true, "R12345"},
        {"type 0 drops R", "R", "123.45,", 0, true, "123\xA5" "45"},
        {"comma runs", nullptr, "12,,3,,", 0, true, "12pp3"},
        {"keys and trailing P", nullptr, "*72#,1P2PP", 0, true, "*72#p12PP"},
        {"first T in type 3", nullptr, "T12T3", 3, true, "T123"},
        {"no T in type 2", nullptr, "T12T3", 2, true, "123"},
        {"leading space dropped", nullptr, " 12 ", 0, true, "12 "},
        {"separator last", "00", "", 0, true, "00"},
        {"R inside the output", "0R", "5", 3, true, "05"},
        {"only commas", nullptr, ",,,", 0, false, ""},
        {"empty", nullptr, "", 0, false, ""},
    };
    for (const PhoneCase &c : kCases)
        CheckPhone(c);
}

// The limit of 120 applies to the number as given and to the finished result: 16 + 1 + 103 is 120
// and passes, while 104 digits make 121 and are refused. Characters that are dropped do not count
// in the result, so 119 hyphens and a 7 give 7.
TEST(Phone, EdgeCases)
{
    // Must outlive the loop, since rows hold p16.c_str() rather than a copy.
    const std::string p16 = "1234567890123456";
    // The double-byte rows show a lead byte (0x81 to 0x9F, 0xE0 to 0xFC) taking the next byte with
    // it and giving two dots: 1, 0x82, 2, 3 becomes 1..3. Prefix 0x81 even takes the inserted
    // separator, so the result is ..5. In type 3 the lead byte is dropped instead and the second
    // byte is judged by itself, which lets 0x82, R, 1 give R1.
    const PhoneCase kCases[] = {
        // Length limits of the arguments and of the result.
        {"prefix of 16 accepted", p16.c_str(), "1", 0, true, p16 + "p1"},
        {"prefix of 17 refused", "12345678901234567", "1", 0, false, ""},
        {"long prefix refused even when empty number", "12345678901234567", "", 0, false, ""},
        {"number of 120 accepted", nullptr, Digits(120), 0, true, Digits(120)},
        {"number of 121 refused", nullptr, Digits(121), 0, false, ""},
        {"16 and 120 give 137, refused", p16.c_str(), Digits(120), 0, false, ""},
        {"result of exactly 120", p16.c_str(), Digits(103), 0, true, p16 + "p" + Digits(103)},
        {"result of 121 refused", p16.c_str(), Digits(104), 0, false, ""},
        {"a long number that shrinks", nullptr, std::string(119, '-') + "7", 0, true, "7"},
        // Prefix and separator.
        {"empty prefix like null", "", "123", 0, true, "123"},
        {"separator after 0", "0", "123", 0, true, "0p123"},
        {"no separator after P", "0P", "123", 0, true, "0123"},
        {"no separator after R, type 3", "0R", "123", 3, true, "0123"},
        {"prefix R starts the output", "R", "5", 3, true, "R5"},
        {"lower-case r is no R", "0r", "5", 3, true, "0p5"},
        // Pauses and spaces.
        {"leading comma, p and space", nullptr, ",p 12", 0, true, "12"},
        {"trailing p", nullptr, "12p", 0, true, "12"},
        {"trailing comma run", nullptr, "1,,,", 0, true, "1"},
        {"inner p run", nullptr, "1pp2", 0, true, "1pp2"},
        {"space then pause at the end", nullptr, "12 ,,", 0, true, "12 "},
        {"inner spaces kept", nullptr, "1  2", 0, true, "1  2"},
        {"keys", nullptr, "+81#*", 0, true, "+81#*"},
        {"punctuation and controls", nullptr, "1-2(3)4/5\t6\x01", 0, true, "123456"},
        {"other letters", nullptr, "1a2Bz3Xp4", 0, true, "123p4"},
        {"P only at the end", nullptr, "1P2", 0, true, "12"},
        {"one trailing P", nullptr, "12P", 0, true, "12P"},
        {"two trailing P", nullptr, "12PP", 0, true, "12PP"},
        {"only P", nullptr, "PP", 0, true, "PP"},
        // Double-byte characters.
        {"lead byte pair in type 0", nullptr, "\x82\xA0" "1", 0, true, "..1"},
        {"lead byte pair in type 3", nullptr, "\x82\xA0" "1", 3, true, "1"},
        {"lead byte last", nullptr, "1\x82", 0, true, "1.."},
        {"lead byte last, type 1", nullptr, "1\x82", 1, true, "1.."},
        {"lowest and highest leads", nullptr, "\x81\x40\x9F\x40\xE0\x40\xFC\x40" "9", 2, true, "........9"},
        {"not lead bytes", nullptr, "\x80\xA0\xFD\xFE\xFF" "3", 0, true, "3"},
        {"second byte consumed even if a digit", nullptr, "1\x82" "23", 0, true, "1..3"},
        {"second byte judged in type 3", nullptr, "\x82R1", 3, true, "R1"},
        {"second byte not judged in type 0", nullptr, "\x82R1", 0, true, "..1"},
        {"second byte P in type 3", nullptr, "1\x82P2", 3, true, "12"},
        {"lead byte eats the separator", "\x81", "5", 0, true, "..5"},
        {"half-width dropped, type 0", nullptr, "1\xA1\xB1\xDF" "2", 0, true, "12"},
        {"half-width dropped, type 2", nullptr, "1\xA1\xB1\xDF" "2", 2, true, "12"},
        {"half-width dropped, type 3", nullptr, "1\xA1\xB1\xDF" "2", 3, true, "12"},
        {"half-width dropped, type 25", nullptr, "1\xA1\xB1\xDF" "2", 25, true, "12"},
        {"double-byte text only, type 3", nullptr, "\x82\xA0\x82\xA2", 3, false, ""},
        // The dot, R and T by type class.
        {"dot type 0", nullptr, "1.2", 0, true, "1\xA5" "2"},
        {"dot type 1", nullptr, "1.2", 1, true, "12"},
        {"dot type 2", nullptr, "1.2", 2, true, "12"},
        {"dot type 3", nullptr, "1.2", 3, true, "1\xA5" "2"},
        {"dot type 24", nullptr, "1.2", 24, true, "1\xA5" "2"},
        {"dot type 25", nullptr, "1.2", 25, true, "12"},
        {"dot type 26", nullptr, "1.2", 26, true, "12"},
        {"dot type 27", nullptr, "1.2", 27, true, "1\xA5" "2"},
        {"dot largest type", nullptr, "1.2", 0xFFFFFFFFu, true, "1\xA5" "2"},
        {"R and T type 0", nullptr, "R1T2T", 0, true, "12"},
        {"R and T type 2", nullptr, "R1T2T", 2, true, "12"},
        {"R and T type 3", nullptr, "R1T2T", 3, true, "R1T2"},
        {"R and T type 26", nullptr, "R1T2T", 26, true, "R1T2"},
        {"R and T type 27", nullptr, "R1T2T", 27, true, "R1T2"},
        {"R not first", nullptr, "1R2", 3, true, "12"},
        {"second R dropped", nullptr, "RR1", 3, true, "R1"},
        {"T alone", nullptr, "T", 3, true, "T"},
        {"R alone in type 0", nullptr, "R", 0, false, ""},
    };
    for (const PhoneCase &c : kCases)
        CheckPhone(c);
}

TEST(Phone, NullNumberIsRefused)
{
    EXPECT_EQ(ZvsUtilNormPhone(nullptr, nullptr, 0), 0);
    EXPECT_EQ(ZvsUtilNormPhone("0", nullptr, 3), 0);
}

TEST(Phone, UnterminatedNumberIsRefusedWithoutReadingPastIt)
{
    // 121 digits and no terminator at all within the caller's buffer: the length test
    // must stop at the limit rather than walk on.
    char buffer[kPhoneBuffer];
    memset(buffer, '5', sizeof(buffer));
    EXPECT_EQ(ZvsUtilNormPhone(nullptr, buffer, 0), 0);
    for (char c : buffer)
        EXPECT_EQ(c, '5');
}

}  // namespace
