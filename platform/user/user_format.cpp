// wsprintfA: the platform's small formatter. It knows integers, characters
// and strings and nothing of floating point; its output stops at 1024 bytes
// with the terminating zero.
#include "observer.h"
#include "win32.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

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

struct Conversion {
    bool left;    // '-': pad on the right
    bool prefix;  // '#': 0x / 0X before hexadecimal
    bool zero;    // '0': pad numbers with zeros
    int width;
    int precision;  // -1: none given
    char size;      // 'h', 'l' or 0
    char type;
};

// Reads the fields between '%' and the type; returns the byte after the type
// character (the type is 0 at the end of the format).
const char* ParseConversion(const char* p, Conversion* conv) {
    *conv = Conversion{false, false, false, 0, -1, 0, 0};
    for (;; ++p) {
        if (*p == '-')
            conv->left = true;
        else if (*p == '#')
            conv->prefix = true;
        else if (*p == '0')
            conv->zero = true;
        else
            break;
    }
    while (*p >= '0' && *p <= '9') conv->width = conv->width * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        conv->precision = 0;
        while (*p >= '0' && *p <= '9') conv->precision = conv->precision * 10 + (*p++ - '0');
    }
    if (*p == 'h' || *p == 'l') conv->size = *p++;
    conv->type = *p;
    return *p ? p + 1 : p;
}

// Writes `body` of `length` bytes into a field of the conv's width. Zero
// padding goes between the sign or prefix (`lead` bytes of the body) and the
// digits.
void PutField(Output* out, const Conversion& conv, const char* body, int length, int lead,
              bool zeroPad) {
    int pad = conv.width > length ? conv.width - length : 0;
    if (conv.left) {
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
void PutNumber(Output* out, const Conversion& conv, va_list* args) {
    int32_t raw = va_arg(*args, int);
    bool isSigned = conv.type == 'd' || conv.type == 'i';
    bool negative = false;
    uint32_t magnitude;
    if (conv.size == 'h') raw = isSigned ? static_cast<int16_t>(raw) : static_cast<uint16_t>(raw);
    if (isSigned && raw < 0) {
        negative = true;
        magnitude = 0u - static_cast<uint32_t>(raw);
    } else {
        magnitude = static_cast<uint32_t>(raw);
    }
    unsigned base = (conv.type == 'x' || conv.type == 'X') ? 16 : 10;
    const char* digits = conv.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    char reversed[16];
    int count = 0;
    do {
        reversed[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    char body[48];
    int length = 0;
    if (negative) body[length++] = '-';
    if (conv.prefix && base == 16) {
        body[length++] = '0';
        body[length++] = conv.type;  // x or X, as the type is written
    }
    int lead = length;
    int precision = conv.precision > 16 ? 16 : conv.precision;
    for (int i = count; i < precision; ++i) body[length++] = '0';
    while (count > 0) body[length++] = reversed[--count];
    PutField(out, conv, body, length, lead, conv.zero);
}

void PutString(Output* out, const Conversion& conv, const char* text) {
    if (!text) text = "(null)";
    int length = static_cast<int>(strlen(text));
    if (conv.precision >= 0 && conv.precision < length) length = conv.precision;
    PutField(out, conv, text, length, 0, false);
}

int Format(char* buffer, const char* format, va_list* args) {
    Output out = {buffer, 0};
    const char* p = format ? format : "";
    while (*p) {
        if (*p != '%') {
            Put(&out, *p++);
            continue;
        }
        Conversion conv;
        p = ParseConversion(p + 1, &conv);
        switch (conv.type) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': PutNumber(&out, conv, args); break;
            case 'c': {
                // A character argument of zero is left out, field and all.
                char c = static_cast<char>(va_arg(*args, int));
                if (c != '\0') PutField(&out, conv, &c, 1, 0, false);
                break;
            }
            case 's': PutString(&out, conv, va_arg(*args, const char*)); break;
            case '\0': break;
            default:
                // A character with no meaning as a type is copied as it is:
                // "%%" gives one percent sign.
                Put(&out, conv.type);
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
    layer::RecordText("wsprintfA", buffer, length);
    return length;
}
