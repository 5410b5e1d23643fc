// args-trace: reads a whole process command line from standard input (program
// name first; a NUL byte or the end of input ends it), splits it and picks the
// saver mode as the start-up does, and prints the result.
#include <stdio.h>
#include <stdlib.h>

#include "args.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static void PrintHex(const char* bytes) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p) {
        printf("%02X", *p);
    }
}

int main() {
#ifdef _WIN32
    // The C runtime opens the standard streams in text mode, which would turn
    // CR LF into LF and end the input at the first 0x1A on the way in, and
    // write CR LF on the way out. The command line is bytes, taken as they are.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    static char commandLine[1 << 16];
    size_t length = 0;
    int c;
    while (length + 1 < sizeof commandLine && (c = getchar()) != EOF && c != '\0') {
        commandLine[length++] = static_cast<char>(c);
    }
    commandLine[length] = '\0';

    ArgumentList args;
    if (!SplitCommandLine(commandLine, "args-trace", AnsiLeadBytes(), &args)) return 1;
    printf("argc %d\n", args.count);
    for (int i = 1; i < args.count; ++i) {
        size_t n = 0;
        while (args.entries[i][n]) ++n;
        printf("arg %d %d", i, static_cast<int>(n));
        if (n > 0) {
            printf(" ");
            PrintHex(args.entries[i]);
        }
        printf("\n");
    }
    ModeSelection mode = SelectSaverMode(args);
    printf("run %d mode %d parent %lu\n", mode.run ? 1 : 0, static_cast<int>(mode.mode),
           static_cast<unsigned long>(mode.previewParent));
    FreeArgumentList(&args);
    return 0;
}
