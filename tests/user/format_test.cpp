// wsprintfA: the conversions the program uses and the 1024-byte limit.
#include "win32.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

namespace {

// wsprintfA is variadic and the argument types differ from row to row, so a row holds a function
// that makes its own call. The expected text serves twice, as the buffer's content and, through
// its length, as the return value.
struct FormatRow {
    const char* what;
    std::function<int(char*)> format;
    const char* expected;
};

// Some rows show which bits count: 65541 is 65536 + 5, so %hu keeps 5, and 65535 has all 16 low
// bits set, so %hd gives -1. In "%f%d" the 5 must reach %d, which proves that %f consumed no
// argument.
TEST(FormatTest, Conversions) {
    const FormatRow rows[] = {
        // Integers are 32 bits.
        {"signed decimal", [](char* b) { return wsprintfA(b, "%d", 42); }, "42"},
        {"negative decimal", [](char* b) { return wsprintfA(b, "%d", -42); }, "-42"},
        {"%i is %d", [](char* b) { return wsprintfA(b, "%i", -7); }, "-7"},
        {"most negative", [](char* b) { return wsprintfA(b, "%d", INT32_MIN); }, "-2147483648"},
        {"unsigned wraps a negative", [](char* b) { return wsprintfA(b, "%u", -1); }, "4294967295"},
        {"lower-case hex", [](char* b) { return wsprintfA(b, "%x", 0xBEEF); }, "beef"},
        {"upper-case hex", [](char* b) { return wsprintfA(b, "%X", 0xBEEF); }, "BEEF"},
        {"hex of -1 is 32 bits", [](char* b) { return wsprintfA(b, "%x", -1); }, "ffffffff"},
        {"# prefixes hex", [](char* b) { return wsprintfA(b, "%#x %#X", 255, 255); }, "0xff 0XFF"},
        // 'l' is the platform's 32-bit long; 'h' narrows to 16 bits.
        {"l is still 32 bits", [](char* b) { return wsprintfA(b, "%ld", -5); }, "-5"},
        {"lu", [](char* b) { return wsprintfA(b, "%lu", 0xFFFFFFFFu); }, "4294967295"},
        {"lx", [](char* b) { return wsprintfA(b, "%lx", 0x12345678); }, "12345678"},
        {"hd sign-extends 16 bits", [](char* b) { return wsprintfA(b, "%hd", 65535); }, "-1"},
        {"hu keeps the low 16 bits", [](char* b) { return wsprintfA(b, "%hu", 65541); }, "5"},
        {"hx", [](char* b) { return wsprintfA(b, "%hx", 0x12345); }, "2345"},
        // Width, flags and precision.
        {"width pads on the left", [](char* b) { return wsprintfA(b, "%5d", 42); }, "   42"},
        {"width never truncates", [](char* b) { return wsprintfA(b, "%2d", 2005); }, "2005"},
        {"one digit in width 2", [](char* b) { return wsprintfA(b, "%2d", 7); }, " 7"},
        {"- pads on the right", [](char* b) { return wsprintfA(b, "%-5d|", 42); }, "42   |"},
        {"0 pads with zeros after the sign", [](char* b) { return wsprintfA(b, "%05d", -42); },
         "-0042"},
        {"zero-padded hex", [](char* b) { return wsprintfA(b, "%08X", 0xAB); }, "000000AB"},
        {"precision gives minimum digits", [](char* b) { return wsprintfA(b, "%.3d", 7); }, "007"},
        // Characters and strings.
        {"character", [](char* b) { return wsprintfA(b, "[%c]", 'A'); }, "[A]"},
        {"character in a width", [](char* b) { return wsprintfA(b, "%3c", 'x'); }, "  x"},
        {"a zero character is left out", [](char* b) { return wsprintfA(b, "a%cb", 0); }, "ab"},
        {"string", [](char* b) { return wsprintfA(b, "<%s>", "abc"); }, "<abc>"},
        {"string in a width", [](char* b) { return wsprintfA(b, "%5s", "abc"); }, "  abc"},
        {"string on the left", [](char* b) { return wsprintfA(b, "%-5s|", "abc"); }, "abc  |"},
        {"precision cuts a string", [](char* b) { return wsprintfA(b, "%.2s", "abc"); }, "ab"},
        {"null string",
         [](char* b) { return wsprintfA(b, "%s", static_cast<const char*>(nullptr)); }, "(null)"},
        {"Shift-JIS bytes pass through",
         [](char* b) { return wsprintfA(b, "%s\x93\xfa", "\x8c\x8e"); }, "\x8c\x8e\x93\xfa"},
        // Percent signs and what has no meaning.
        {"%% is one percent sign", [](char* b) { return wsprintfA(b, "100%%"); }, "100%"},
        {"no floating point: %f is just an f and takes no argument",
         [](char* b) { return wsprintfA(b, "%f%d", 5); }, "f5"},
        {"several in a row", [](char* b) { return wsprintfA(b, "%d-%s-%x", 1, "two", 3); },
         "1-two-3"},
        {"empty format", [](char* b) { return wsprintfA(b, ""); }, ""},
    };
    for (const FormatRow& row : rows) {
        char buffer[1100];
        // With no zero byte in the buffer beforehand, a missing terminator can't go unnoticed.
        memset(buffer, 'Z', sizeof buffer);
        int length = row.format(buffer);
        EXPECT_STREQ(row.expected, buffer) << row.what;
        // The return value counts the bytes written without the terminating zero. For "a%cb" with
        // a zero character it is 2, as nothing is written for that character.
        EXPECT_EQ(static_cast<int>(strlen(row.expected)), length) << row.what;
    }
}

// The date label: year, month and day with the kanji for each after it.
TEST(FormatTest, DateLabel) {
    char buffer[64];
    // The month has no width, so 1 stays a single digit, while the day is padded to two places and
    // becomes " 7".
    int length = wsprintfA(buffer, "%2d\x94\x4e%d\x8c\x8e%2d\x93\xfa", 2005, 1, 7);
    // The literal is split because a hex escape takes in every hex digit that follows it. Joined
    // to the next piece, \x4e would also swallow the 1 of the month.
    const char expected[] = "2005\x94\x4e"
                            "1\x8c\x8e"
                            " 7\x93\xfa";
    EXPECT_STREQ(expected, buffer);
    // Four bytes of year, one of month and two of day make 7, and the three kanji add two bytes
    // each, which gives 13.
    EXPECT_EQ(13, length);
    // sizeof includes the terminating zero, hence the 1 taken off. This ties the fixed 13 to the
    // expected text.
    EXPECT_EQ(static_cast<int>(sizeof expected) - 1, length);
}

// The limit of 1024 includes the terminating zero, so at most 1023 bytes of text come out. The
// rows reach it by three routes, an argument, the format's own text and padding, since each of
// them could write past it separately.
TEST(FormatTest, OutputStopsAt1024BytesWithTheZero) {
    std::string longText(2000, 'q');
    struct Row {
        const char* what;
        std::function<int(char*)> format;
    } rows[] = {
        {"a long argument", [&](char* b) { return wsprintfA(b, "%s", longText.c_str()); }},
        {"a long format", [&](char* b) { return wsprintfA(b, longText.c_str()); }},
        {"padding", [](char* b) { return wsprintfA(b, "%1500d", 1); }},
    };
    for (const Row& row : rows) {
        // The buffer is larger than the longest text of 2000 bytes, so even output with no limit
        // would stay inside the array and show up as a failed check.
        char buffer[2100];
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(1023, row.format(buffer)) << row.what;
        EXPECT_EQ('\0', buffer[1023]) << row.what;
        // Index 1023 holds the terminator, so 1024 is the first byte that must keep its fill.
        EXPECT_EQ('Z', buffer[1024]) << row.what << ": nothing written past the limit";
        EXPECT_EQ(1023u, strlen(buffer)) << row.what;
    }
    char buffer[2100];
    // The temporary string lives until the end of the full expression, so its pointer is valid
    // during the call.
    EXPECT_EQ(1023, wsprintfA(buffer, "%s", std::string(1023, 'r').c_str())) << "exactly fits";
    // One byte less gives one less in the result, so below the limit the return value follows the
    // text and is not fixed at 1023.
    EXPECT_EQ(1022, wsprintfA(buffer, "%s", std::string(1022, 'r').c_str()));
}

}  // namespace
