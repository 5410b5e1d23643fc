// Command line splitting and saver-mode selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.h"

namespace {

// Returns the arguments behind the program name as copies, so nothing in the result points into
// the list once it is freed. Entry 0 is left out because it holds the module path passed in, not
// text from the command line.
std::vector<std::string> Split(const std::string& commandLine) {
    ArgumentList list;
    // EXPECT and not ASSERT: the fatal macros leave with a bare return, which does not compile in
    // a function that returns a value.
    EXPECT_TRUE(
        SplitCommandLine(commandLine.c_str(), "C:\\saver.scr", CodePage932LeadBytes(), &list));
    std::vector<std::string> args;
    for (int i = 1; i < list.count; ++i) args.push_back(list.entries[i]);
    // The array has one slot beyond count, and it must hold null. This has to be read before the
    // list is freed.
    EXPECT_EQ(list.entries[list.count], nullptr);
    FreeArgumentList(&list);
    return args;
}

// Feeds the mode selector through the real splitter, so it sees arguments with their quotes
// already resolved: /"s" arrives as /s.
ModeSelection Select(const std::string& commandLine) {
    ArgumentList list;
    EXPECT_TRUE(
        SplitCommandLine(commandLine.c_str(), "C:\\saver.scr", CodePage932LeadBytes(), &list));
    // The selection is held by value, which lets the list go before the return.
    ModeSelection selection = SelectSaverMode(list);
    FreeArgumentList(&list);
    return selection;
}

// The decimal form of 2^32 · 23 + 1234.
const char kWrapped[] = "98784249042";

// One row of the mode table. Where run is false, mode and parent are only fillers and are not
// compared.
struct ModeCase {
    const char* comment;
    std::string commandLine;  // whole command line, program name first
    bool run;
    SaverMode mode;
    // Expected handle as 32 bits: "-1" and "4294967295" both give 0xFFFFFFFF, and 0 also stands
    // for a missing number.
    uint32_t parent;
};

// clang-format off
const ModeCase kModeCases[] = {
    {"plain full screen", "saver.scr /s", true, kSaverFullScreen, 0},
    {"a dash instead of the slash", "saver.scr -s", true, kSaverFullScreen, 0},
    {"capital S", "saver.scr /S", true, kSaverFullScreen, 0},
    {"any first byte", "saver.scr xs", true, kSaverFullScreen, 0},
    {"bytes after the second are not read", "saver.scr /save", true, kSaverFullScreen, 0},
    {"capital, longer word", "saver.scr /Screen", true, kSaverFullScreen, 0},
    {"a double-byte character whose second byte is 0x73", "saver.scr \x82\x73", true, kSaverFullScreen, 0},
    {"preview with a parent", "saver.scr /p 1234", true, kSaverPreview, 1234},
    {"capital P; a third argument is ignored", "saver.scr /P 1234 extra", true, kSaverPreview, 1234},
    {"preview without a parent", "saver.scr /p", true, kSaverPreview, 0},
    {"the number inside argument 1 is not read", "saver.scr /p:1234", true, kSaverPreview, 0},
    {"reading stops at the x of 0x", "saver.scr /p 0x10", true, kSaverPreview, 0},
    {"a plus sign and trailing text", "saver.scr /p +77abc", true, kSaverPreview, 77},
    {"minus one is the all-ones handle", "saver.scr /p -1", true, kSaverPreview, 0xFFFFFFFFu},
    {"the unsigned form of the same handle", "saver.scr /p 4294967295", true, kSaverPreview, 0xFFFFFFFFu},
    {"2^32 wraps to 0", "saver.scr /p 4294967296", true, kSaverPreview, 0},
    {"only the value modulo 2^32 remains", std::string("saver.scr /p ") + kWrapped, true, kSaverPreview, 1234},
    {"quoted argument 2 with a leading blank", "saver.scr /p \" 1234\"", true, kSaverPreview, 1234},
    {"the s inside quotes", "saver.scr /\"s\"", true, kSaverFullScreen, 0},
    {"the whole switch inside quotes", "saver.scr \"/s\"", true, kSaverFullScreen, 0},
    {"the configuration switch", "saver.scr /c", false, kSaverFullScreen, 0},
    {"the configuration switch with a handle", "saver.scr /c:1234", false, kSaverFullScreen, 0},
    {"another letter", "saver.scr /a", false, kSaverFullScreen, 0},
    {"one byte only", "saver.scr s", false, kSaverFullScreen, 0},
    {"a slash alone", "saver.scr /", false, kSaverFullScreen, 0},
    {"no argument at all", "saver.scr", false, kSaverFullScreen, 0},
    {"an empty pair of quotes", "saver.scr \"\"", false, kSaverFullScreen, 0},
    {"slash, blank, s: argument 1 is the slash", "saver.scr / s", false, kSaverFullScreen, 0},
    {"a quoted program name ends at its quote", "\"C:\\My Savers\\saver.scr\"/s", true, kSaverFullScreen, 0},
    {"an unquoted name runs to the first blank", "saver.scr/s", false, kSaverFullScreen, 0},
};
// clang-format on

TEST(SelectSaverMode, CommandLineTable) {
    for (const ModeCase& c : kModeCases) {
        // Adds the row's comment to each failure reported until this iteration ends, since the
        // line number alone would not tell the rows apart.
        SCOPED_TRACE(c.comment);
        ModeSelection selection = Select(c.commandLine);
        EXPECT_EQ(selection.run, c.run);
        // A command line that must not start the saver promises nothing about the other two
        // fields.
        if (c.run) {
            EXPECT_EQ(selection.mode, c.mode);
            EXPECT_EQ(selection.previewParent, c.parent);
        }
    }
}

// One row of the splitting table: args lists what must follow entry 0, in order, with quotes
// removed and empty arguments kept.
struct SplitCase {
    const char* comment;
    // Read the literals without their C++ escapes. The row for two backslashes is the bytes a\\"b
    // c: the first backslash stays, the second makes the quote literal, no quoted stretch opens,
    // and so the blank still separates, giving a\"b and c.
    std::string text;  // behind the program name
    std::vector<std::string> args;
};

// clang-format off
const SplitCase kSplitCases[] = {
    {"quoted and unquoted pieces join", "a\"b c\"d", {"ab cd"}},
    {"backslash-quote inside a quoted stretch is a literal quote", "\"a\\\"b c\"", {"a\"b c"}},
    {"two backslashes then a quote: one backslash stays, the quote is literal", "a\\\\\"b c", {"a\\\"b", "c"}},
    {"backslashes elsewhere are ordinary", "a\\\\b", {"a\\\\b"}},
    {"an empty pair of quotes is an argument", "\"\" x", {"", "x"}},
    {"a trail byte 0x5C is not a backslash", "\x95\\\"bc\"", {"\x95\\bc"}},
    {"no wildcard expansion", "*.txt", {"*.txt"}},
    {"blanks and tabs separate, several in a row", " a\t\tb  ", {"a", "b"}},
    {"an unclosed quote runs to the end", "\"a b", {"a b"}},
    {"a trail byte 0x22 does not open a quote", "\x81\" b", {"\x81\"", "b"}},
    {"a lead byte at the very end stays alone", "a\x81", {"a\x81"}},
    {"a question mark stays", "a?b", {"a?b"}},
};
// clang-format on

TEST(SplitCommandLine, TextTable) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.comment);
        // The blank added here ends the unquoted program name; without it the text would run on
        // into the name and be skipped with it.
        EXPECT_EQ(Split("saver.scr " + c.text), c.args);
    }
}

// The terminating zero is never a trail byte: the text must end there even
// where the buffer holds more bytes behind it.
TEST(SplitCommandLine, LoneLeadByteAtTheEndStopsAtTheTerminator) {
    // If 0x81 took the zero as its trail byte, reading would go on into " b" and yield a third
    // entry instead of two.
    const char kBuffer[] = "saver.scr a\x81\0 b\0\x81\0";
    ArgumentList list;
    ASSERT_TRUE(SplitCommandLine(kBuffer, "m", CodePage932LeadBytes(), &list));
    // Fatal on a mismatch, because the lines below index the entries by this count.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(std::string(list.entries[1]), "a\x81");
    EXPECT_EQ(list.entries[2], nullptr);
    FreeArgumentList(&list);
}

TEST(SplitCommandLine, EntryZeroIsTheModulePath) {
    ArgumentList list;
    // The name typed on the command line differs from the module path, so the check on entry 0
    // shows which of the two was stored.
    ASSERT_TRUE(SplitCommandLine("\"other name.exe\" /s", "C:\\Windows\\saver.scr",
                                 CodePage932LeadBytes(), &list));
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[0], "C:\\Windows\\saver.scr");
    EXPECT_STREQ(list.entries[1], "/s");
    FreeArgumentList(&list);
}

TEST(SplitCommandLine, SingleByteCodePageHasNoLeadBytes) {
    // With no lead bytes, 0x95 0x5C is two characters and the backslash
    // before the quote makes a literal quote.
    ArgumentList list;
    // Zero ranges make a table without lead bytes. With code page 932 the pair 0x95 0x5C would be
    // one character and the quote would open a stretch, leaving 0x95 0x5C x instead.
    ASSERT_TRUE(SplitCommandLine("p \x95\\\"x", "m", LeadBytesFromRanges(nullptr, 0), &list));
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[1], "\x95\"x");
    FreeArgumentList(&list);
}

TEST(LeadBytes, CodePage932Ranges) {
    LeadByteTest test = CodePage932LeadBytes();
    struct {
        // An int keeps values from 0x80 up positive as an index and makes the failure message
        // print a number, not a character.
        int byte;
        bool lead;
    } const kRows[] = {
        {0x80, false}, {0x81, true},  {0x9F, true},  {0xA0, false},  // around the first range
        {0xDF, false}, {0xE0, true},  {0xFC, true},  {0xFD, false},  // around the second
        {0x5C, false}, {0x22, false}, {0x00, false},
    };
    for (const auto& row : kRows) {
        EXPECT_EQ(test.isLead[row.byte] != 0, row.lead) << std::hex << row.byte;
    }
}

// One text and the 32-bit value read from it. Negation wraps modulo 2^32, so 2147483648 and
// -2147483648 both end as 0x80000000.
struct HandleCase {
    const char* text;
    uint32_t value;
};

TEST(ReadWindowHandleValue, Table) {
    // clang-format off
    const HandleCase kRows[] = {
        {"", 0},                     // no digits
        {"\t\n\v\f\r 42", 42},       // every blank byte is skipped
        {"\xA0" "42", 0},            // 0x80 and above are not blanks
        {"-0", 0},                   // negated zero
        {"--5", 0},                  // one sign only
        {"+-5", 0},
        {"0012", 12},                // leading zeros
        {"2147483648", 0x80000000u},
        {"-2147483648", 0x80000000u},
        {"12 34", 12},               // text behind the digits is ignored
    };
    // clang-format on
    for (const HandleCase& row : kRows) {
        EXPECT_EQ(ReadWindowHandleValue(row.text), row.value) << row.text;
    }
}

TEST(CommandLineTail, SkipsProgramNameAndBlanks) {
    EXPECT_STREQ(CommandLineTail("saver.scr   /p 12"), "/p 12");
    // The closing quote ends the name, so the blank inside it does not, and the switch needs no
    // blank before it.
    EXPECT_STREQ(CommandLineTail("\"a b.scr\"/s"), "/s");
    // With nothing behind the name the result is an empty string; EXPECT_STREQ would reject a null
    // pointer here.
    EXPECT_STREQ(CommandLineTail("saver.scr"), "");
}

}  // namespace
