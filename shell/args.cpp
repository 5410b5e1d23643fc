// Command line splitting and saver-mode selection. Pure byte logic: no window
// system call, so it runs the same on every build.
#include "args.h"

#include <stdlib.h>
#include <string.h>

LeadByteTest CodePage932LeadBytes() {
    static const unsigned char kRanges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    return LeadBytesFromRanges(kRanges, sizeof kRanges);
}

// The ranges come in pairs (first, last); a pair of zeros ends them, as in
// CPINFO.LeadByte. A single-byte code page reports no pair at all.
LeadByteTest LeadBytesFromRanges(const unsigned char* ranges, int size) {
    LeadByteTest test;
    memset(test.isLead, 0, sizeof test.isLead);
    for (int i = 0; i + 1 < size; i += 2) {
        if (ranges[i] == 0 && ranges[i + 1] == 0) break;
        for (int b = ranges[i]; b <= ranges[i + 1]; ++b) test.isLead[b] = 1;
    }
    return test;
}

static bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Skips the program-name token. A quoted name ends at its closing quote, and
// the arguments may follow it directly; an unquoted one runs to the first blank.
static const unsigned char* SkipProgramName(const unsigned char* p) {
    while (IsBlank(*p)) ++p;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
        return p;
    }
    while (*p != '\0' && !IsBlank(*p)) ++p;
    return p;
}

// Takes one character of an argument: a backslash before a double quote is a
// literal quote (both bytes consumed), a lead byte keeps its trail byte whole
// (the trail is never a backslash or quote here), anything else is one byte.
// Writes to `out` when it is non-null; returns the bytes written.
static int TakeCharacter(const unsigned char** pp, const LeadByteTest& lead, char* out) {
    const unsigned char* p = *pp;
    if (p[0] == '\\' && p[1] == '"') {
        if (out) out[0] = '"';
        *pp = p + 2;
        return 1;
    }
    if (lead.isLead[p[0]] && p[1] != '\0') {
        if (out) {
            out[0] = static_cast<char>(p[0]);
            out[1] = static_cast<char>(p[1]);
        }
        *pp = p + 2;
        return 2;
    }
    if (out) out[0] = static_cast<char>(p[0]);
    *pp = p + 1;
    return 1;
}

// Reads one argument starting at a non-blank byte; returns its byte count and,
// when `out` is non-null, writes it there (without a terminator).
static int TakeArgument(const unsigned char** pp, const LeadByteTest& lead, char* out) {
    const unsigned char* p = *pp;
    int length = 0;
    bool quoted = false;
    while (*p != '\0') {
        if (*p == '"') {
            quoted = !quoted;  // the quote itself is dropped
            ++p;
            continue;
        }
        if (!quoted && IsBlank(*p)) break;
        length += TakeCharacter(&p, lead, out ? out + length : nullptr);
    }
    *pp = p;
    return length;
}

// Walks the arguments behind the program name. With `entries` null it only
// counts: the number of arguments and the bytes they need with terminators.
static int WalkArguments(const unsigned char* p, const LeadByteTest& lead, char** entries,
                         char* text, size_t* textBytes) {
    int count = 0;
    size_t used = 0;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0') break;
        char* out = entries ? text + used : nullptr;
        int length = TakeArgument(&p, lead, out);
        if (entries) {
            out[length] = '\0';
            entries[count] = out;
        }
        used += static_cast<size_t>(length) + 1;
        ++count;
        if (*p == '\0') break;
        ++p;  // the one blank that ended the argument
    }
    if (textBytes) *textBytes = used;
    return count;
}

bool SplitCommandLine(const char* commandLine, const char* modulePath,
                      const LeadByteTest& isLeadByte, ArgumentList* out) {
    out->count = 0;
    out->entries = nullptr;
    const unsigned char* args =
        SkipProgramName(reinterpret_cast<const unsigned char*>(commandLine ? commandLine : ""));
    if (!modulePath) modulePath = "";

    // Two passes over the text: count first, then fill one block holding the
    // pointer array followed by the strings.
    size_t textBytes = 0;
    int count = WalkArguments(args, isLeadByte, nullptr, nullptr, &textBytes);
    size_t moduleBytes = strlen(modulePath) + 1;
    size_t pointerBytes = (static_cast<size_t>(count) + 2) * sizeof(char*);
    char* block = static_cast<char*>(malloc(pointerBytes + moduleBytes + textBytes));
    if (!block) return false;

    char** entries = reinterpret_cast<char**>(block);
    char* moduleCopy = block + pointerBytes;
    memcpy(moduleCopy, modulePath, moduleBytes);
    entries[0] = moduleCopy;
    WalkArguments(args, isLeadByte, entries + 1, moduleCopy + moduleBytes, nullptr);
    entries[count + 1] = nullptr;
    out->count = count + 1;
    out->entries = entries;
    return true;
}

void FreeArgumentList(ArgumentList* list) {
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

uint32_t ReadWindowHandleValue(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    // White space is 0x09-0x0D and 0x20 only; bytes of 0x80 and above are
    // neither blanks nor digits, whatever the locale says.
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    uint32_t value = 0;  // unsigned: wraps modulo 2^32, no overflow test
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return negative ? 0u - value : value;
}

static const char* Argument(const ArgumentList& args, int index) {
    if (index >= args.count || !args.entries) return nullptr;
    return args.entries[index];
}

ModeSelection SelectSaverMode(const ArgumentList& args) {
    ModeSelection selection = {false, kSaverFullScreen, 0};
    const char* first = Argument(args, 1);
    // Only the second byte of argument 1 counts; the first is not looked at.
    if (!first || first[0] == '\0' || first[1] == '\0') return selection;
    switch (first[1]) {
        case 's':
        case 'S':
            selection.run = true;
            selection.mode = kSaverFullScreen;
            break;
        case 'p':
        case 'P':
            selection.run = true;
            selection.mode = kSaverPreview;
            selection.previewParent = ReadWindowHandleValue(Argument(args, 2));
            break;
        default: break;
    }
    return selection;
}

const char* CommandLineTail(const char* commandLine) {
    const unsigned char* p =
        SkipProgramName(reinterpret_cast<const unsigned char*>(commandLine ? commandLine : ""));
    while (IsBlank(*p)) ++p;
    return reinterpret_cast<const char*>(p);
}
