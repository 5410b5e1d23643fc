// wsprintfA: the platform's small formatter. It knows integers, characters
// and strings and nothing of floating point; its output stops at 1024 bytes
// with the terminating zero. This file stands alone (a tool links only it),
// so it reaches the call record through a weak hook that the rest of USER
// defines.
#include "win32.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

namespace user {
// Defined in user_misc.cpp; absent where only this file is linked.
void RecordFormatted(const char* text, int length) __attribute__((weak));
}

namespace {

constexpr int kLimit = 1024;  // bytes, terminating zero included

struct Output {
    char* buffer;
    int length;
};

void Put(Output* out, char c) {
    if (out->length < kLimit - 1) out->buffer[out->length++] = c;
}

void PutRepeated(Output* out, char c, int count) {
    for (int i = 0; i < count; ++i) Put(out, c);
}

struct Spec {
    bool left;      // '-': pad on the right
    bool prefix;    // '#': 0x / 0X before hexadecimal
    bool zero;      // '0': pad numbers with zeros
    int width;
    int precision;  // -1: none given
    char size;      // 'h', 'l' or 0
    char type;
};

// Reads the fields between '%' and the type; returns the byte after the type
// character (the type is 0 at the end of the format).
const char* ParseSpec(const char* p, Spec* spec) {
    *spec = Spec{false, false, false, 0, -1, 0, 0};
    for (;; ++p) {
        if (*p == '-') spec->left = true;
        else if (*p == '#') spec->prefix = true;
        else if (*p == '0') spec->zero = true;
        else break;
    }
    while (*p >= '0' && *p <= '9') spec->width = spec->width * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        spec->precision = 0;
        while (*p >= '0' && *p <= '9') spec->precision = spec->precision * 10 + (*p++ - '0');
    }
    if (*p == 'h' || *p == 'l') spec->size = *p++;
    spec->type = *p;
    return *p ? p + 1 : p;
}

// Writes `body` of `length` bytes into a field of the spec's width. Zero
// padding goes between the sign or prefix (`lead` bytes of the body) and the
// digits.
void PutField(Output* out, const Spec& spec, const char* body, int length, int lead,
              bool zeroPad) {
    int pad = spec.width > length ? spec.width - length : 0;
    if (spec.left) {
        for (int i = 0; i < length; ++i) Put(out, body[i]);
        PutRepeated(out, ' ', pad);
        return;
    }
    if (zeroPad) {
        for (int i = 0; i < lead; ++i) Put(out, body[i]);
        PutRepeated(out, '0', pad);
        for (int i = lead; i < length; ++i) Put(out, body[i]);
        return;
    }
    PutRepeated(out, ' ', pad);
    for (int i = 0; i < length; ++i) Put(out, body[i]);
}

// Integers are 32 bits on the platform, 'l' included (its long is 32 bits);
// 'h' narrows to 16.
void PutNumber(Output* out, const Spec& spec, va_list* args) {
    int32_t raw = va_arg(*args, int);
    bool isSigned = spec.type == 'd' || spec.type == 'i';
    bool negative = false;
    uint32_t magnitude;
    if (spec.size == 'h') raw = isSigned ? static_cast<int16_t>(raw) : static_cast<uint16_t>(raw);
    if (isSigned && raw < 0) {
        negative = true;
        magnitude = 0u - static_cast<uint32_t>(raw);
    } else {
        magnitude = static_cast<uint32_t>(raw);
    }
    unsigned base = (spec.type == 'x' || spec.type == 'X') ? 16 : 10;
    const char* digits = spec.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    char reversed[16];
    int count = 0;
    do {
        reversed[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    char body[48];
    int length = 0;
    if (negative) body[length++] = '-';
    if (spec.prefix && base == 16) {
        body[length++] = '0';
        body[length++] = spec.type;  // x or X, as the type is written
    }
    int lead = length;
    int precision = spec.precision > 16 ? 16 : spec.precision;
    for (int i = count; i < precision; ++i) body[length++] = '0';
    while (count > 0) body[length++] = reversed[--count];
    PutField(out, spec, body, length, lead, spec.zero);
}

void PutString(Output* out, const Spec& spec, const char* text) {
    if (!text) text = "(null)";
    int length = static_cast<int>(strlen(text));
    if (spec.precision >= 0 && spec.precision < length) length = spec.precision;
    PutField(out, spec, text, length, 0, false);
}

int Format(char* buffer, const char* format, va_list* args) {
    Output out = {buffer, 0};
    const char* p = format ? format : "";
    while (*p) {
        if (*p != '%') {
            Put(&out, *p++);
            continue;
        }
        Spec spec;
        p = ParseSpec(p + 1, &spec);
        switch (spec.type) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
                PutNumber(&out, spec, args);
                break;
            case 'c': {
                // A character argument of zero is left out, field and all.
                char c = static_cast<char>(va_arg(*args, int));
                if (c != '\0') PutField(&out, spec, &c, 1, 0, false);
                break;
            }
            case 's':
                PutString(&out, spec, va_arg(*args, const char*));
                break;
            case '\0':
                break;
            default:
                // A character with no meaning as a type is copied as it is:
                // "%%" gives one percent sign.
                Put(&out, spec.type);
                break;
        }
    }
    buffer[out.length] = '\0';
    return out.length;
}

}  // namespace

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int length = buffer ? Format(buffer, format, &args) : 0;
    va_end(args);
    if (user::RecordFormatted) user::RecordFormatted(buffer, length);
    return length;
}
