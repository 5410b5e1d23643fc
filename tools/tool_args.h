// Argument parsing shared by the face tools.
#pragma once

#include "face.h"

// Parses "W H YYYY-MM-DD HH:MM:SS TICKS" (five words). False on any malformed
// or out-of-range word: sizes and ticks are non-negative decimal integers.
bool ParseFaceArguments(char** words, int* width, int* height, LocalTime* time, int* ticks);
