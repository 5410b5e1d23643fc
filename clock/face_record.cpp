// A surface that keeps each drawing call instead of drawing it.
#include "face_record.h"

#include <stdio.h>
#include <string.h>

namespace {

FaceCall* NextCall(void* context) {
    FaceRecording* recording = static_cast<FaceRecording*>(context);
    int index = recording->count++;
    if (index >= static_cast<int>(sizeof recording->calls / sizeof recording->calls[0])) {
        return nullptr;  // counted, not kept
    }
    FaceCall* call = &recording->calls[index];
    memset(call, 0, sizeof *call);
    return call;
}

void RecordEllipse(void* context, int left, int top, int right, int bottom) {
    FaceCall* call = NextCall(context);
    if (!call) return;
    call->kind = kFaceEllipse;
    call->a = left;
    call->b = top;
    call->c = right;
    call->d = bottom;
}

void RecordPoint(void* context, FaceCallKind kind, int x, int y) {
    FaceCall* call = NextCall(context);
    if (!call) return;
    call->kind = kind;
    call->a = x;
    call->b = y;
}

void RecordMoveTo(void* context, int x, int y) { RecordPoint(context, kFaceMoveTo, x, y); }

int RecordLineTo(void* context, int x, int y) {
    RecordPoint(context, kFaceLineTo, x, y);
    return 1;
}

void RecordTextOut(void* context, int x, int y, const char* bytes, int count) {
    FaceCall* call = NextCall(context);
    if (!call) return;
    call->kind = kFaceTextOut;
    call->a = x;
    call->b = y;
    call->count = count;
    int kept = count < 0 ? 0
                         : (count > static_cast<int>(sizeof call->bytes)
                                ? static_cast<int>(sizeof call->bytes)
                                : count);
    memcpy(call->bytes, bytes, static_cast<size_t>(kept));
}

}  // namespace

FaceSurface RecordingSurface(FaceRecording* recording) {
    recording->count = 0;
    FaceSurface surface;
    surface.context = recording;
    surface.ellipse = RecordEllipse;
    surface.moveTo = RecordMoveTo;
    surface.lineTo = RecordLineTo;
    surface.textOut = RecordTextOut;
    return surface;
}

int FormatFaceCall(const FaceCall& call, char* out, int size) {
    switch (call.kind) {
        case kFaceEllipse:
            return snprintf(out, static_cast<size_t>(size), "Ellipse %d %d %d %d", call.a, call.b,
                            call.c, call.d);
        case kFaceMoveTo:
            return snprintf(out, static_cast<size_t>(size), "MoveToEx %d %d", call.a, call.b);
        case kFaceLineTo:
            return snprintf(out, static_cast<size_t>(size), "LineTo %d %d", call.a, call.b);
        case kFaceTextOut: {
            // The bytes as upper-case hex without spaces; none at all leaves
            // the line ending at the count.
            int kept = call.count > static_cast<int>(sizeof call.bytes)
                           ? static_cast<int>(sizeof call.bytes)
                           : call.count;
            int written = snprintf(out, static_cast<size_t>(size), "TextOutA %d %d %d%s", call.a,
                                   call.b, call.count, kept > 0 ? " " : "");
            for (int i = 0; i < kept && written >= 0 && written + 2 < size; ++i) {
                written += snprintf(out + written, static_cast<size_t>(size - written), "%02X",
                                    static_cast<unsigned char>(call.bytes[i]));
            }
            return written;
        }
    }
    if (size > 0) out[0] = '\0';
    return 0;
}
