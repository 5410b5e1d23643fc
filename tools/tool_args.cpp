#include "tool_args.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// A whole word of decimal digits within [low, high].
static bool ParseInt(const char* text, int low, int high, int* out) {
    if (!text || *text == '\0') return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    errno = 0;
    long value = strtol(text, nullptr, 10);
    if (errno != 0 || value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

// Splits "A<sep>B<sep>C" into three digit words of the given widths.
static bool ParseTriple(const char* text, char sep, const int widths[3], int out[3]) {
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char part[8];
        int n = 0;
        while (*p && *p != sep) {
            if (n >= widths[i]) return false;
            part[n++] = *p++;
        }
        if (n != widths[i]) return false;
        part[n] = '\0';
        if (!ParseInt(part, 0, 9999, &out[i])) return false;
        if (i < 2) {
            if (*p != sep) return false;
            ++p;
        }
    }
    return *p == '\0';
}

bool ParseFaceArguments(char** words, int* width, int* height, LocalTime* time, int* ticks) {
    static const int kDateWidths[3] = {4, 2, 2};
    static const int kTimeWidths[3] = {2, 2, 2};
    int date[3], clock[3];
    if (!ParseInt(words[0], 0, 100000, width) || !ParseInt(words[1], 0, 100000, height))
        return false;
    if (!ParseTriple(words[2], '-', kDateWidths, date) ||
        !ParseTriple(words[3], ':', kTimeWidths, clock)) {
        return false;
    }
    if (date[1] < 1 || date[1] > 12 || date[2] < 1 || date[2] > 31) return false;
    if (clock[0] > 23 || clock[1] > 59 || clock[2] > 59) return false;
    if (!ParseInt(words[4], 0, 1000000, ticks)) return false;
    memset(time, 0, sizeof *time);
    time->tm_year = date[0] - 1900;
    time->tm_mon = date[1] - 1;
    time->tm_mday = date[2];
    time->tm_hour = clock[0];
    time->tm_min = clock[1];
    time->tm_sec = clock[2];
    return true;
}
