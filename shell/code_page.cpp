// The lead bytes of the process's ANSI code page, as the platform reports
// them (the layer answers for code page 932).
#include "args.h"
#include "win32.h"

LeadByteTest AnsiLeadBytes() {
    CPINFO info;
    if (!GetCPInfo(GetACP(), &info)) return LeadBytesFromRanges(nullptr, 0);
    return LeadBytesFromRanges(info.LeadByte, MAX_LEADBYTES);
}
