// face-trace W H YYYY-MM-DD HH:MM:SS TICKS
// Prints the drawing calls of one clock face, one line per call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "face.h"
#include "face_record.h"
#include "fpu_precision.h"
#include "frame_fraction.h"
#include "tool_args.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static int Usage() {
    fprintf(stderr, "usage: face-trace W H YYYY-MM-DD HH:MM:SS TICKS\n");
    return 2;
}

int main(int argc, char** argv) {
    UseExtendedPrecision();
#ifdef _WIN32
    // Plain LF line ends, as on every other system: the trace is compared
    // byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    int width, height, ticks;
    LocalTime time;
    if (argc != 6 || !ParseFaceArguments(argv + 1, &width, &height, &time, &ticks)) return Usage();

    FaceRecording recording;
    FaceSurface surface = RecordingSurface(&recording);
    DrawClockFace(surface, time, TenthsToFraction(static_cast<double>(ticks)), width, height);

    char line[160];
    int kept = recording.count < 64 ? recording.count : 64;
    for (int i = 0; i < kept; ++i) {
        FormatFaceCall(recording.calls[i], line, sizeof line);
        printf("%s\n", line);
    }
    return 0;
}
