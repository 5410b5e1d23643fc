#include "args.h"
#include "win32.h"

LeadByteTest AnsiLeadBytes() {
#ifdef _WIN32
    CPINFO info;
    if (!GetCPInfo(GetACP(), &info)) return LeadBytesFromRanges(nullptr, 0);
    return LeadBytesFromRanges(info.LeadByte, MAX_LEADBYTES);
#else
    return CodePage932LeadBytes();
#endif
}
