// The sub-second fraction handed to the face: the tick count divided by ten in
// double precision. A product with 0.1 would differ in the last place for many
// counts (3 · 0.1 is 0.30000000000000004), so it is a division.
#pragma once

inline double TenthsToFraction(double tenthTicks) {
    volatile double fraction = tenthTicks / 10.0;
    return fraction;
}
