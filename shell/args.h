// The process command line as an argument list, and the saver mode it asks for.
#pragma once

#include <stdint.h>

// Tells whether a byte begins a two-byte character in the ANSI code page.
struct LeadByteTest {
    unsigned char isLead[256];
};

// 0x81-0x9F and 0xE0-0xFC: code page 932.
LeadByteTest CodePage932LeadBytes();
// The lead bytes of the ANSI code page the command line is in, from GetACP and
// GetCPInfo.
LeadByteTest AnsiLeadBytes();
// From the lead-byte ranges a code page reports (pairs ending in 0, 0).
LeadByteTest LeadBytesFromRanges(const unsigned char* ranges, int size);

// Entry 0 is the module path; entries 1.. come from the command line. The
// strings live in one block owned by the list.
struct ArgumentList {
    int count;
    char** entries;  // count + 1 pointers, the last one null
};

// Builds the list in one allocation. Returns false where memory for it cannot
// be had (the list is then empty).
bool SplitCommandLine(const char* commandLine, const char* modulePath,
                      const LeadByteTest& isLeadByte, ArgumentList* out);
void FreeArgumentList(ArgumentList* list);

enum SaverMode { kSaverFullScreen = 0, kSaverPreview = 1 };

struct ModeSelection {
    bool run;                // false: end at once with exit code 0, no window
    SaverMode mode;          // meaningful only when run is true
    uint32_t previewParent;  // window-handle value of the preview's parent; 0 full screen
};

ModeSelection SelectSaverMode(const ArgumentList& args);

// Reads a decimal window handle: optional blanks, one optional sign, digits
// wrapping modulo 2^32, a minus negating modulo 2^32, anything after ignored.
uint32_t ReadWindowHandleValue(const char* text);

// The command line behind the program-name token and the blanks after it, as
// WinMain's lpCmdLine receives it.
const char* CommandLineTail(const char* commandLine);
