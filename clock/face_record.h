// A drawing surface that only records: each call with its integer arguments
// and, for text, its bytes. Fixed storage, enough for one face and more.
#pragma once

#include "face.h"

enum FaceCallKind { kFaceEllipse, kFaceMoveTo, kFaceLineTo, kFaceTextOut };

struct FaceCall {
    FaceCallKind kind;
    int a, b, c, d;  // Ellipse: left, top, right, bottom; others: x, y in a, b
    int count;       // TextOut: byte count
    char bytes[32];  // TextOut: the bytes (the face's label buffer is 32 bytes)
};

struct FaceRecording {
    FaceCall calls[64];
    int count;  // calls recorded (those past the array are counted, not kept)
};

// A surface that appends to `recording`, which it clears first.
FaceSurface RecordingSurface(FaceRecording* recording);

// Writes one line per call: "Ellipse L T R B", "MoveToEx X Y", "LineTo X Y",
// "TextOutA X Y N HEX". Returns the number of bytes written (like snprintf).
int FormatFaceCall(const FaceCall& call, char* out, int size);
