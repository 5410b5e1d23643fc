// libFuzzer target for the command line. The first input byte picks the
// case, the rest is its data:
//  - even: the data is a whole command line; it is split with the code page
//    932 lead bytes and with none, and each result must be the one the
//    splitting rules (written out again below, plainly) give; the mode
//    chosen must follow from arguments 1 and 2;
//  - odd: the data is an argument list, NUL-separated, program name first;
//    it is rebuilt into a command line and split back, and every argument
//    must come back in its place with its bytes, but for a lone lead byte at
//    the end of an argument other than the last, which cannot be carried.
// A broken rule aborts with a line on stderr; libFuzzer keeps the input.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "args.h"
#include "kernel/kernel_internal.h"

namespace {

using Args = std::vector<std::string>;

const char kModulePath[] = "C:\\saver.scr";
// More would only make each run slower, not find more.
const size_t kMaxArguments = 64;

[[noreturn]] void Fail(const char* what, const std::string& text) {
    fprintf(stderr, "command-line-fuzz: %s (%zu bytes:", what, text.size());
    for (unsigned char c : text) fprintf(stderr, " %02X", c);
    fprintf(stderr, ")\n");
    abort();
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// The splitting rules, one step at a time: the program-name token, then
// arguments separated by blanks outside quotes; a quote toggles the quoted
// stretch and is dropped; backslash-quote is a literal quote; a lead byte
// takes the next byte unless that is the terminator.
Args RuleSplit(const unsigned char* p, const LeadByteTest& lead) {
    while (IsBlank(*p)) ++p;
    if (*p == '"') {
        do ++p;
        while (*p != '\0' && *p != '"');
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && !IsBlank(*p)) ++p;
    }
    Args args;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0') return args;
        std::string arg;
        bool quoted = false;
        while (*p != '\0' && (quoted || !IsBlank(*p))) {
            if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else if (p[0] == '\\' && p[1] == '"') {
                arg.push_back('"');
                p += 2;
            } else if (lead.isLead[p[0]] && p[1] != '\0') {
                arg.append(reinterpret_cast<const char*>(p), 2);
                p += 2;
            } else {
                arg.push_back(static_cast<char>(*p++));
            }
        }
        args.push_back(arg);
        if (*p == '\0') return args;
        ++p;
    }
}

bool IsSwitch(char c, char letter) { return c == letter || c == letter - 'a' + 'A'; }

// The mode must follow from arguments 1 and 2 alone.
void CheckMode(const ArgumentList& list, const std::string& text) {
    ModeSelection selection = SelectSaverMode(list);
    const char* first = list.count > 1 ? list.entries[1] : nullptr;
    char key = first && first[0] != '\0' ? first[1] : '\0';
    bool full = IsSwitch(key, 's'), preview = IsSwitch(key, 'p');
    if (selection.run != (full || preview)) Fail("run does not follow argument 1", text);
    if (!selection.run) return;
    if (selection.mode != (preview ? kSaverPreview : kSaverFullScreen))
        Fail("mode does not follow argument 1", text);
    uint32_t parent =
        preview ? ReadWindowHandleValue(list.count > 2 ? list.entries[2] : nullptr) : 0;
    if (selection.previewParent != parent) Fail("parent is not argument 2", text);
}

Args Split(const char* commandLine, const LeadByteTest& lead, const std::string& text) {
    ArgumentList list;
    if (!SplitCommandLine(commandLine, kModulePath, lead, &list)) Fail("no memory", text);
    if (list.count < 1 || strcmp(list.entries[0], kModulePath) != 0)
        Fail("entry 0 is not the module path", text);
    if (list.entries[list.count] != nullptr) Fail("the list has no null end", text);
    Args args(list.entries + 1, list.entries + list.count);
    CheckMode(list, text);
    FreeArgumentList(&list);
    return args;
}

void CheckSplit(const uint8_t* data, size_t size) {
    // Exactly as long as the text and its terminator, so that a read past
    // the terminator is an AddressSanitizer report.
    char* commandLine = static_cast<char*>(malloc(size + 1));
    if (!commandLine) return;
    memcpy(commandLine, data, size);
    commandLine[size] = '\0';
    std::string text(commandLine);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(commandLine);
    const LeadByteTest tests[] = {CodePage932LeadBytes(), LeadBytesFromRanges(nullptr, 0)};
    for (const LeadByteTest& lead : tests) {
        Args args = Split(commandLine, lead, text);
        if (args != RuleSplit(bytes, lead)) Fail("split differs from the rules", text);
        // The tail WinMain receives splits to the same arguments behind any
        // quoted program name.
        std::string behindName = "\"\"" + std::string(CommandLineTail(commandLine));
        if (Split(behindName.c_str(), lead, text) != args)
            Fail("the tail splits differently", text);
    }
    free(commandLine);
}

bool EndsInLoneLeadByte(const std::string& arg, const LeadByteTest& lead) {
    size_t i = 0;
    while (i < arg.size()) {
        if (!lead.isLead[static_cast<unsigned char>(arg[i])]) {
            ++i;
        } else if (i + 1 < arg.size()) {
            i += 2;
        } else {
            return true;
        }
    }
    return false;
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
    std::string all(reinterpret_cast<const char*>(data), size);
    Args argv;
    for (size_t start = 0; argv.size() < kMaxArguments;) {
        size_t end = all.find('\0', start);
        argv.push_back(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<const char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(arg.c_str());
    std::string commandLine =
        kernel::BuildCommandLine(static_cast<int>(pointers.size()), pointers.data());
    if (commandLine.find('\0') != std::string::npos) Fail("a zero inside the command line", all);

    const LeadByteTest lead = CodePage932LeadBytes();
    Args expected(argv.begin() + 1, argv.end());
    for (size_t i = 0; i + 1 < expected.size(); ++i)
        if (EndsInLoneLeadByte(expected[i], lead)) expected[i].pop_back();
    Args back = Split(commandLine.c_str(), lead, all);
    if (back != expected) Fail("the arguments did not survive the round trip", all);
    if (back != RuleSplit(reinterpret_cast<const unsigned char*>(commandLine.c_str()), lead))
        Fail("split differs from the rules", commandLine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        CheckSplit(data + 1, size - 1);
    } else {
        CheckRoundTrip(data + 1, size - 1);
    }
    return 0;
}
