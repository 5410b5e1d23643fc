// The hack's command line: the hosts' options and the window-id forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hack_options.h"

namespace {

// The rows of kOptionCases fill these fields by position, so a field added or moved here shifts
// the meaning of all of them. Columns that a result leaves unchecked still need a filler: the
// kHackHelp and kHackBad rows carry kHackOwnWindow and 0 there.
struct OptionCase {
    const char* comment;
    std::vector<std::string> args;  // behind the program name
    // Null and "" are different inputs. With -root, null leads to the root window, while "" counts
    // as a malformed id and gives kHackBad.
    const char* environment;        // $XSCREENSAVER_WINDOW; null: unset
    HackParse result;
    HackTarget target;  // kHackRun only
    uint32_t id;        // kHackWindowId only
    // In a kHackRun row null is an expectation too: the parsed display must then be a null
    // pointer.
    const char* display;
    // Must not be null in a kHackBad row, because the test hands it straight to std::string::find.
    const char* message;  // kHackBad: a part of the one-line message
};

// clang-format off
const OptionCase kOptionCases[] = {
    {"no option: a window of its own", {}, nullptr, kHackRun, kHackOwnWindow, 0, nullptr, nullptr},
    {"no option with the environment: a screen locker's saver module", {}, "0x400008", kHackRun, kHackWindowId, 0x400008, nullptr, nullptr},
    {"only ignored options with the environment", {"-fps"}, "4194305", kHackRun, kHackWindowId, 4194305, nullptr, nullptr},
    {"-window", {"-window"}, nullptr, kHackRun, kHackOwnWindow, 0, nullptr, nullptr},
    {"-window wins over the environment", {"-window"}, "0x400008", kHackRun, kHackOwnWindow, 0, nullptr, nullptr},
    {"-window after -root too", {"-root", "--window"}, "0x400008", kHackRun, kHackOwnWindow, 0, nullptr, nullptr},
    {"-root after -window takes the environment", {"-window", "-root"}, "0x400008", kHackRun, kHackWindowId, 0x400008, nullptr, nullptr},
    {"-root with no environment: the root window", {"-root"}, nullptr, kHackRun, kHackRoot, 0, nullptr, nullptr},
    {"--root, two dashes", {"--root"}, nullptr, kHackRun, kHackRoot, 0, nullptr, nullptr},
    {"-root takes $XSCREENSAVER_WINDOW", {"-root"}, "0x400008", kHackRun, kHackWindowId, 0x400008, nullptr, nullptr},
    {"the environment in decimal", {"-root"}, "4194305", kHackRun, kHackWindowId, 4194305, nullptr, nullptr},
    {"-window-id in hex", {"-window-id", "0x400008"}, nullptr, kHackRun, kHackWindowId, 0x400008, nullptr, nullptr},
    {"0X and upper-case digits", {"-window-id", "0X400EE5"}, nullptr, kHackRun, kHackWindowId, 0x400EE5, nullptr, nullptr},
    {"lower-case digits", {"-window-id", "0x400ee5"}, nullptr, kHackRun, kHackWindowId, 0x400EE5, nullptr, nullptr},
    {"mixed case", {"--window-id", "0xAbCdEf"}, nullptr, kHackRun, kHackWindowId, 0xABCDEF, nullptr, nullptr},
    {"decimal", {"-window-id", "4194305"}, nullptr, kHackRun, kHackWindowId, 4194305, nullptr, nullptr},
    {"the largest 32-bit id", {"-window-id", "0xFFFFFFFF"}, nullptr, kHackRun, kHackWindowId, 0xFFFFFFFFu, nullptr, nullptr},
    {"-window-id wins over the environment", {"-root", "-window-id", "0x200001"}, "0x400008", kHackRun, kHackWindowId, 0x200001, nullptr, nullptr},
    {"-window-id wins wherever it stands", {"-window-id", "77", "-root"}, "0x400008", kHackRun, kHackWindowId, 77, nullptr, nullptr},
    {"-window-id wins over a bad environment", {"-root", "-window-id", "77"}, "junk", kHackRun, kHackWindowId, 77, nullptr, nullptr},
    {"-display", {"-display", ":7", "-root"}, nullptr, kHackRun, kHackRoot, 0, ":7", nullptr},
    {"what hosts pass and mean nothing here", {"-root", "-fps", "-mono", "-install", "-visual", "default"}, nullptr, kHackRun, kHackRoot, 0, nullptr, nullptr},
    {"the same with two dashes", {"--install", "--visual", "TrueColor", "--root"}, nullptr, kHackRun, kHackRoot, 0, nullptr, nullptr},
    {"the last of -root and -window counts", {"-root", "-window"}, nullptr, kHackRun, kHackOwnWindow, 0, nullptr, nullptr},
    {"-help", {"-help"}, nullptr, kHackHelp, kHackOwnWindow, 0, nullptr, nullptr},
    {"--help after other options", {"-root", "--help"}, nullptr, kHackHelp, kHackOwnWindow, 0, nullptr, nullptr},
    {"an unknown option", {"-foo"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "unknown option \"-foo\""},
    {"an unknown option after good ones", {"-root", "--bar"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "unknown option \"--bar\""},
    {"a bare word", {"root"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "unknown option \"root\""},
    {"dashes alone", {"--"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "unknown option \"--\""},
    {"three dashes", {"---root"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "unknown option"},
    {"the Windows switch", {"/p", "1234"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "unknown option \"/p\""},
    {"-window-id without an id", {"-window-id"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "-window-id needs a value"},
    {"-display without a name", {"-root", "-display"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "-display needs a value"},
    {"-visual without a name", {"-visual"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "-visual needs a value"},
    {"hex digits without 0x", {"-window-id", "400ee5"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id \"400ee5\""},
    {"0x and nothing", {"-window-id", "0x"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"an empty id", {"-window-id", ""}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"a sign", {"-window-id", "-5"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"blanks around it", {"-window-id", " 77"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"trailing text", {"-window-id", "0x40g"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"past 32 bits", {"-window-id", "4294967296"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"past 32 bits in hex", {"-window-id", "0x100000000"}, nullptr, kHackBad, kHackOwnWindow, 0, nullptr, "malformed window id"},
    {"a malformed environment under -root", {"-root"}, "window", kHackBad, kHackOwnWindow, 0, nullptr, "\"window\" in XSCREENSAVER_WINDOW"},
    {"an empty environment under -root", {"-root"}, "", kHackBad, kHackOwnWindow, 0, nullptr, "in XSCREENSAVER_WINDOW"},
    {"a malformed environment with no option", {}, "0x", kHackBad, kHackOwnWindow, 0, nullptr, "\"0x\" in XSCREENSAVER_WINDOW"},
};
// clang-format on

class HackOptionsTable : public testing::TestWithParam<OptionCase> {};

// Runs one row through ParseHackOptions. The result is compared first, since it decides what else
// has a meaning: the message for kHackBad, the options for kHackRun, nothing more for kHackHelp.
TEST_P(HackOptionsTable, ParsesAsHostsPass) {
    const OptionCase& row = GetParam();
    // The pointers refer to a literal and to the row's own strings, which outlive the call. The
    // casts only fit the parameter's type; a parser that wrote through them would change the
    // shared table or a literal.
    std::vector<char*> argv = {const_cast<char*>("redclock-hack")};
    for (const std::string& arg : row.args) argv.push_back(const_cast<char*>(arg.c_str()));
    // Ends the vector with a null as a real argv does. The argument count leaves it out: for
    // {"-window-id", "77"} the vector has 4 entries and the count passed is 3.
    argv.push_back(nullptr);
    HackOptions options;
    // No row expects a part of this text, so a kHackBad result that left the buffer alone fails
    // the search below.
    char message[200] = "untouched";
    HackParse result = ParseHackOptions(static_cast<int>(argv.size()) - 1, argv.data(),
                                        row.environment, &options, message, sizeof message);
    // Stops the row on a mismatch, as the checks below would look at fields that the actual result
    // need not have set.
    ASSERT_EQ(result, row.result);
    if (result == kHackBad) {
        std::string text = message;
        EXPECT_NE(text.find(row.message), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
        return;
    }
    if (result != kHackRun) return;
    EXPECT_EQ(options.target, row.target);
    // The id matters for this target alone. With -root and "0x400008" in the environment, the row
    // expects kHackWindowId and 0x400008, which is 4194312.
    if (row.target == kHackWindowId) {
        EXPECT_EQ(options.windowId, row.id);
    }
    if (row.display) {
        EXPECT_STREQ(options.display, row.display);
    } else {
        EXPECT_EQ(options.display, nullptr);
    }
}

// Test names may hold just letters, digits and underscores, which rules out the rows' comments, so
// the index serves: case0 is the first row and case3 the plain "-window". A row put in the middle
// renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Cases, HackOptionsTable, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(HackOptions, LongMessageIsCutToTheBuffer) {
    // 301 characters, so the option by itself is already longer than the 32-byte buffer that has
    // to quote it.
    std::string longOption = "-" + std::string(300, 'z');
    char* argv[] = {const_cast<char*>("redclock-hack"), const_cast<char*>(longOption.c_str()),
                    nullptr};
    HackOptions options;
    char message[32];
    ASSERT_EQ(ParseHackOptions(2, argv, nullptr, &options, message, sizeof message), kHackBad);
    // 31 characters: the cut message fills the buffer up to its last byte, which holds the
    // terminating NUL.
    EXPECT_EQ(strlen(message), sizeof message - 1);
}

TEST(HackOptions, UsageNamesEveryOption) {
    std::string usage = HackUsage().text;
    for (const char* option : {"-root", "-window-id", "-window", "-display", "-help", "-fps",
                               "-mono", "-install", "-visual"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.back(), '\n');
}

struct UsageCase {
    const char* comment;
    const char* name;  // argv[0]'s last component
};

const UsageCase kUsageCases[] = {
    {"as installed in the hosts' hack folder", "redclock"},
    {"through xsecurelock's link", "saver_redclock"},
    {"as the build names it", "redclock-hack"},
};

// The first line names the command it was given, and no other.
TEST(HackOptions, UsageNamesTheCommandAsStarted) {
    for (const UsageCase& row : kUsageCases) {
        std::string usage = HackUsage(row.name).text;
        // The first line without its newline, so first.size() is also the place where the search
        // for a second mention starts.
        std::string first = usage.substr(0, usage.find('\n'));
        // A reverse search limited to position 0 tests for a prefix. The row "redclock" needs a
        // text that begins "usage: redclock [-root".
        EXPECT_EQ(first.rfind(std::string("usage: ") + row.name + " [-root", 0), 0u)
            << row.comment << ": " << first;
        // The blank behind the name matters: for the row "redclock", a later "redclock-hack" does
        // not count as a match, while "redclock " or "saver_redclock " does.
        EXPECT_EQ(usage.find(std::string(row.name) + " ", first.size()), std::string::npos)
            << row.comment;
        EXPECT_EQ(usage.back(), '\n') << row.comment;
    }
}

// A name past the buffer is cut, the options still whole behind it.
TEST(HackOptions, UsageCutsALongName) {
    std::string name(4000, 'n');
    std::string usage = HackUsage(name.c_str()).text;
    // Strictly less, because the array also has to hold the terminating NUL.
    EXPECT_LT(usage.size(), sizeof(HackUsageText::text));
    // The piece that follows the name must survive whole, so the cut has to fall inside the 4000
    // letters and not behind them.
    EXPECT_NE(usage.find(" [-root | -window-id ID | -window]"), std::string::npos);
    EXPECT_EQ(usage.back(), '\n');
}

// Without a name: this process's own, as its argv[0] ends.
TEST(HackOptions, UsageTakesTheRunningProgramsName) {
    // Linux gives the process's arguments here, one after the other, each ended by a NUL.
    FILE* file = fopen("/proc/self/cmdline", "rb");
    ASSERT_NE(file, nullptr);
    // Zero-filled, and the read below stops one byte short, so the text stays terminated even when
    // the command line is longer than the buffer.
    char command[4096] = {};
    size_t got = fread(command, 1, sizeof command - 1, file);
    fclose(file);
    ASSERT_GT(got, 0u);
    std::string argv0 = command;  // up to its NUL
    // Keeps what follows the last slash: "./build/tests" gives "tests". With no slash, rfind
    // returns npos, and adding 1 wraps it to 0, which keeps the whole name.
    std::string own = argv0.substr(argv0.rfind('/') + 1);
    std::string usage = HackUsage().text;
    // The " [" behind the name makes sure that it ends there, so a longer name that merely starts
    // the same does not pass.
    EXPECT_EQ(usage.rfind("usage: " + own + " [", 0), 0u) << usage;
}

}  // namespace
