// KERNEL: the command line the start-up rebuilds and splits again, the
// module, the code page and the start-up information.
#include "args.h"
#include "kernel/kernel_internal.h"
#include "test/test_backend.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// What the program's splitter gives back for a command line: entries 1 on.
Args SplitBack(const std::string& commandLine) {
    ArgumentList list;
    // The name passed here becomes entry 0 in place of the program name in the command line, which
    // is why "module" is expected below whatever the text starts with.
    EXPECT_TRUE(SplitCommandLine(commandLine.c_str(), "module", CodePage932LeadBytes(), &list));
    Args out;
    // Each entry is copied into a string of its own, so the result stays valid after the list is
    // freed.
    for (int i = 1; i < list.count; ++i) out.push_back(list.entries[i]);
    EXPECT_STREQ("module", list.entries[0]);
    // A successful split hands over a list that the caller must free, and its entries must not be
    // read afterwards.
    FreeArgumentList(&list);
    return out;
}

// The pointers borrow the text of argv, which outlives the call. An argument holding a zero byte
// would be cut there, since it is passed as a C string.
std::string Build(const Args& argv) {
    std::vector<const char*> pointers;
    for (const std::string& a : argv) pointers.push_back(a.c_str());
    return kernel::BuildCommandLine(static_cast<int>(pointers.size()), pointers.data());
}

// argv is both the input and, without its first entry, the expected result, so a row needs no
// second list.
struct RoundTripRow {
    const char* what;
    Args argv;  // argv[0] is the program name
};

// The rows collect bytes that the splitter could take for syntax: blanks, tabs, quotes and
// backslashes. They also hold double-byte characters whose second byte looks like one of these. In
// \x83\x5c, for example, the 0x5C belongs to the character and must not count as a backslash
// before a quote.
TEST(CommandLineTest, ArgumentsSplitBackExactly) {
    const RoundTripRow rows[] = {
        {"the saver's switches", {"saver.scr", "/p", "1234"}},
        {"no argument", {"saver.scr"}},
        {"an empty argument", {"saver.scr", ""}},
        {"empty arguments around one", {"saver.scr", "", "x", ""}},
        {"a blank inside", {"saver.scr", "a b"}},
        {"a tab inside", {"saver.scr", "a\tb"}},
        {"only a blank", {"saver.scr", " "}},
        {"blanks at both ends", {"saver.scr", "  lead", "trail  "}},
        {"quotes inside", {"saver.scr", "say \"hi\""}},
        {"a lone quote", {"saver.scr", "\""}},
        {"two quotes", {"saver.scr", "\"\""}},
        {"a backslash at the end", {"saver.scr", "a\\", "b"}},
        {"two backslashes at the end", {"saver.scr", "a\\\\"}},
        {"a blank and a backslash at the end", {"saver.scr", "a b\\", "c"}},
        {"a blank and two backslashes at the end", {"saver.scr", "a b\\\\"}},
        {"a backslash before a quote", {"saver.scr", "\\\""}},
        {"two backslashes before a quote", {"saver.scr", "\\\\\""}},
        {"backslash-quote inside a quoted argument", {"saver.scr", "a\\\"b c"}},
        {"a directory with blanks and a final backslash", {"saver.scr", "C:\\Program Files\\x\\"}},
        {"only backslashes", {"saver.scr", "\\", "\\\\"}},
        {"a double-byte character ending in a backslash", {"saver.scr", "\x83\x5c", "next"}},
        {"a double-byte character ending in 0x5C before a quote", {"saver.scr", "\x83\x5c\""}},
        {"a double-byte character ending in 0x5C in a quoted argument",
         {"saver.scr", "a \x83\x5c", "b"}},
        {"a second byte that is a double quote", {"saver.scr", "\x81\x22", "x"}},
        {"a second byte that is a blank", {"saver.scr", "\x81 ", "x"}},
        {"kanji", {"saver.scr", "\x93\xfa\x96\x7b\x8c\xea"}},
        {"a lone lead byte ending the last argument", {"saver.scr", "x", "\x81"}},
        {"a lone lead byte ending a quoted last argument", {"saver.scr", "a b\x81"}},
        {"wildcards stay", {"saver.scr", "*.txt", "?"}},
        {"a program name with blanks", {"C:\\my savers\\red clock.scr", "/s"}},
        {"a program name with a quote", {"odd\"name", "/s"}},
        {"an empty program name", {"", "/c"}},
    };
    for (const RoundTripRow& row : rows) {
        std::string commandLine = Build(row.argv);
        // The program name is dropped here because SplitBack returns the entries from 1 on.
        Args expected(row.argv.begin() + 1, row.argv.end());
        EXPECT_EQ(expected, SplitBack(commandLine)) << row.what << ": " << commandLine;
    }
}

// A lead byte with nothing behind it would swallow the blank after it; it is
// left out, and the arguments keep their number and order.
TEST(CommandLineTest, LoneLeadByteBeforeAnotherArgumentIsDropped) {
    // In the first row, a kept 0x81 would pair with the separating blank and "b" would run into
    // the argument before it. Dropping the byte gives {"a", "b"}. The tables differ in position: a
    // lone lead byte at the very end has no separator to swallow, so the round-trip rows expect it
    // to stay.
    const struct {
        const char* what;
        Args argv;
        Args splitsTo;
    } rows[] = {
        {"after a letter", {"saver.scr", "a\x81", "b"}, {"a", "b"}},
        {"after a blank", {"saver.scr", "a b\x81", "c"}, {"a b", "c"}},
        {"the whole argument: it stays, empty", {"saver.scr", "\x81", "/s"}, {"", "/s"}},
        {"the whole preview handle", {"saver.scr", "/p", "\xe0", "1234"}, {"/p", "", "1234"}},
        {"two in a row, each alone", {"saver.scr", "\x81", "\xfc", "x"}, {"", "", "x"}},
        {"after a blank and a backslash: the backslash stays outside the quotes",
         {"saver.scr", "/p \\\x81", "1234"},
         {"/p \\", "1234"}},
        {"after a blank and two backslashes", {"saver.scr", "a \\\\\x9f", "b"}, {"a \\\\", "b"}},
        {"after a backslash alone", {"saver.scr", "\\\x81", "b"}, {"\\", "b"}},
    };
    for (const auto& row : rows) {
        std::string commandLine = Build(row.argv);
        // Comparing whole lists also checks the number of entries: \x81, \xfc and x must give two
        // empty arguments and then x, not x alone.
        EXPECT_EQ(row.splitsTo, SplitBack(commandLine)) << row.what << ": " << commandLine;
    }
}

// What the saver does with those command lines: an argument that lost its
// only byte is still there, so nothing behind it moves up into its place.
TEST(CommandLineTest, LoneLeadByteKeepsTheSaverModeOfItsPosition) {
    // Position decides the outcome. If the emptied argument vanished, "/s" would move up to
    // argument 1 in the first row, and in the second "1234" would become the parent handle.
    const struct {
        const char* what;
        Args argv;
        ModeSelection expected;
    } rows[] = {
        {"argument 1 is empty: end at once",
         {"redclock", "\x81", "/s"},
         {false, kSaverFullScreen, 0}},
        // Parent 0 names no window, so WinMain ends at once.
        {"the handle is empty: parent 0",
         {"redclock", "/p", "\xe0", "1234"},
         {true, kSaverPreview, 0}},
        {"the same switch as without the lead byte",
         {"redclock", "/p \\\x81", "1234"},
         {true, kSaverPreview, 1234}},
    };
    for (const auto& row : rows) {
        ArgumentList list;
        // The built command line is a temporary that is gone after this statement, yet the list is
        // read on the next one. The entries therefore must not point into the text passed in.
        ASSERT_TRUE(SplitCommandLine(Build(row.argv).c_str(), "m", CodePage932LeadBytes(), &list));
        ModeSelection selection = SelectSaverMode(list);
        // The selection is compared after the list is freed, so it must not hold pointers into the
        // list.
        FreeArgumentList(&list);
        EXPECT_EQ(row.expected.run, selection.run) << row.what;
        // With run false there is no mode to start, so the mode and the parent are not compared.
        if (!row.expected.run) continue;
        EXPECT_EQ(row.expected.mode, selection.mode) << row.what;
        EXPECT_EQ(row.expected.previewParent, selection.previewParent) << row.what;
    }
}

TEST(CommandLineTest, TheProgramNameIsQuoted) {
    // The program name gets quotes whether or not it has a blank, as the bare "saver" below shows.
    // An argument gets them where it needs them: "/s" stays bare, while "a b" and the empty one
    // are quoted.
    EXPECT_EQ("\"C:\\x y\\saver.scr\" /s", Build({"C:\\x y\\saver.scr", "/s"}));
    EXPECT_EQ("\"saver\" \"a b\" \"\"", Build({"saver", "a b", ""}));
    // An argument left with no byte at all is written as a pair of quotes.
    EXPECT_EQ("\"saver\" \"\" /s", Build({"saver", "\x81", "/s"}));
}

// Without an override the text comes from this very process.
TEST(CommandLineTest, ProcessCommandLineSplitsToTheProcessArguments) {
    // Another test may have set a command line, and this one needs the override gone before it
    // asks for the real text.
    testbackend::Reset();
    Args own;
    // Linux lists the process's arguments in this file, each followed by a zero byte, which gives
    // a source independent of the code under test.
    FILE* f = fopen("/proc/self/cmdline", "rb");
    ASSERT_NE(nullptr, f);
    std::string all;
    int c;
    while ((c = fgetc(f)) != EOF) all.push_back(static_cast<char>(c));
    fclose(f);
    for (size_t start = 0; start < all.size();) {
        // For the bytes a, zero, b, zero the first pass finds the zero at 1 and takes "a", then
        // goes on from 2 and takes "b". Two zeros in a row give an empty argument, which has to be
        // kept.
        size_t end = all.find('\0', start);
        own.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    // The test must stop here if the list is empty, because own.begin() + 1 below needs at least
    // one entry.
    ASSERT_FALSE(own.empty());
    const char* line = GetCommandLineA();
    EXPECT_EQ(line, GetCommandLineA()) << "built once, the same buffer each time";
    // Both sides leave out the program name, so only the arguments after it are compared.
    EXPECT_EQ(Args(own.begin() + 1, own.end()), SplitBack(line));
}

TEST(CommandLineTest, TestBackendOverridesTheCommandLine) {
    testbackend::Reset();
    testbackend::SetCommandLine("saver.scr /p 77");
    EXPECT_STREQ("saver.scr /p 77", GetCommandLineA());
    testbackend::Reset();
    EXPECT_STRNE("saver.scr /p 77", GetCommandLineA()) << "Reset goes back to the real one";
}

std::string ExecutablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not add a terminating zero, so the string is built from the returned length. A
    // failed call gives an empty string.
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(ModuleTest, FileNameIsTheExecutablesPath) {
    std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    char buffer[4096];
    // The returned length does not include the terminating zero.
    EXPECT_EQ(path.size(), GetModuleFileNameA(nullptr, buffer, sizeof buffer));
    EXPECT_EQ(path, buffer);
    // A null handle and the program's own handle name the same module, so both calls must give the
    // same length.
    EXPECT_EQ(path.size(), GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer));
}

TEST(ModuleTest, SmallBufferGetsTruncatedWithTheZero) {
    std::string path = ExecutablePath();
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    // With room for 5 bytes, four characters and the zero are written. The result is the buffer's
    // size and not the 4 copied, which is how a caller can tell that the path was cut.
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, buffer, 5));
    EXPECT_EQ(path.substr(0, 4), buffer);
    // Index 5 is the first byte past the size that was passed, so it must keep its fill.
    EXPECT_EQ('Z', buffer[5]);
    // Exactly the path's length: no room for the zero, so truncated too.
    std::vector<char> exact(path.size(), 'Z');
    // The returned number equals the path's length, just as for a full copy, so the final byte has
    // to be looked at to see that the last character gave way to the zero.
    EXPECT_EQ(path.size(),
              GetModuleFileNameA(nullptr, exact.data(), static_cast<DWORD>(path.size())));
    EXPECT_EQ('\0', exact.back());
    EXPECT_EQ(0u, GetModuleFileNameA(nullptr, buffer, 0));
}

TEST(ModuleTest, ModuleHandle) {
    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_NE(nullptr, self);
    EXPECT_EQ(self, GetModuleHandleA(nullptr));
    EXPECT_EQ(nullptr, GetModuleHandleA("other.dll"));
    char buffer[16];
    // The buffer's own address serves as a handle that can't be the module's, and the call must
    // report it with 0.
    EXPECT_EQ(0u, GetModuleFileNameA(reinterpret_cast<HMODULE>(buffer), buffer, sizeof buffer))
        << "a handle that is no module";
}

TEST(CodePageTest, AnsiCodePageIs932) { EXPECT_EQ(932u, GetACP()); }

TEST(CodePageTest, CodePageInformation) {
    struct Row {
        const char* what;
        UINT codePage;
        BOOL ok;
        UINT maxCharSize;
        // The bytes come in pairs, the first and last lead byte of a range, and a pair of zeros
        // ends the list. For 932 the ranges are 0x81 to 0x9F and 0xE0 to 0xFC, both ends included.
        BYTE leadBytes[6];
    } rows[] = {
        {"932: two ranges of lead bytes", 932, TRUE, 2, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
        {"CP_ACP is 932", CP_ACP, TRUE, 2, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
        {"1252: single-byte, no lead byte", 1252, TRUE, 1, {0, 0, 0, 0, 0, 0}},
        {"an unknown code page", 12345, FALSE, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        CPINFO info;
        // The fill makes a field that the call did not write stand out, such as a missing pair of
        // zeros after the ranges.
        memset(&info, 0xEE, sizeof info);
        ASSERT_EQ(row.ok, GetCPInfo(row.codePage, &info)) << row.what;
        // After a failed call only the result is checked, as the structure's content then has no
        // meaning.
        if (!row.ok) continue;
        EXPECT_EQ(row.maxCharSize, info.MaxCharSize) << row.what;
        EXPECT_EQ('?', info.DefaultChar[0]) << row.what;
        EXPECT_EQ(0, memcmp(row.leadBytes, info.LeadByte, sizeof row.leadBytes)) << row.what;
        // The lead-byte test the program builds from these ranges.
        LeadByteTest test = LeadBytesFromRanges(info.LeadByte, MAX_LEADBYTES);
        // 0x81 opens the first range and 0xFC closes the second, so an end treated as excluded
        // would show here. Code page 1252 has a character size of 1, so neither may be marked.
        EXPECT_EQ(row.maxCharSize == 2, test.isLead[0x81] != 0) << row.what;
        EXPECT_EQ(row.maxCharSize == 2, test.isLead[0xFC] != 0) << row.what;
        // 0xA0 comes right after the first range's end at 0x9F and must not be a lead byte in
        // either code page.
        EXPECT_FALSE(test.isLead[0xA0]) << row.what;
    }
}

TEST(StartupTest, NoShowCommandByDefault) {
    testbackend::Reset();
    STARTUPINFOA si;
    // With every byte set beforehand, the zeros and the null pointer below must have been written
    // by the call.
    memset(&si, 0xEE, sizeof si);
    GetStartupInfoA(&si);
    // The caller does not fill in cb, so the call itself has to store the structure's size.
    EXPECT_EQ(sizeof si, si.cb);
    EXPECT_EQ(0u, si.dwFlags);
    EXPECT_EQ(0, si.wShowWindow);
    EXPECT_EQ(nullptr, si.lpReserved2);
}

TEST(StartupTest, TestBackendSetsTheShowCommand) {
    testbackend::Reset();
    // The flag tells the program that wShowWindow holds a value to use. SW_HIDE is 0, so the sum
    // is 7, and the call must pass it on unchanged.
    testbackend::SetStartupInfo(STARTF_USESHOWWINDOW, SW_HIDE + 7);
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), si.dwFlags);
    EXPECT_EQ(7, si.wShowWindow);
}

}  // namespace
