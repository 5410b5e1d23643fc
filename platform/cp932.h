// Code page 932, the layer's ANSI code page: which bytes lead a two-byte
// character. Read by KERNEL (the command line, GetCPInfo) and GDI (text).
#pragma once

#include <stddef.h>

namespace layer {

// The bytes that begin a two-byte character in code page 932, the layer's
// ANSI code page: pairs of first and last, in the order GetCPInfo reports
// them. The command-line quoting, the text calls and GetCPInfo all read them
// from here.
constexpr unsigned char kLeadByteRanges932[] = {0x81, 0x9F, 0xE0, 0xFC};

inline bool IsLeadByte932(unsigned char b) {
    for (size_t i = 0; i + 1 < sizeof kLeadByteRanges932; i += 2)
        if (b >= kLeadByteRanges932[i] && b <= kLeadByteRanges932[i + 1]) return true;
    return false;
}

}  // namespace layer
