// The x87 unit's precision control, set to the full 64-bit significand.
//
// The face's arithmetic is done in long double, the x87 80-bit format, and its
// pixels depend on products rounded to 64 bits. The precision control decides
// how many significand bits the x87 keeps after every add, multiply and
// divide, whatever the type: 64-bit Windows starts a process with it at 53
// bits (the unit then rounds long double products like doubles), and a DLL or
// a runtime may change it. Each entry point sets it before any geometry runs.
#pragma once

inline void UseExtendedPrecision() {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    unsigned short control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    // Bits 8-9: precision control, 11 = 64-bit significand. Bits 10-11:
    // rounding control, 00 = to nearest even. The exception masks stay.
    control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u);
    __asm__ __volatile__("fldcw %0" : : "m"(control));
#endif
}
