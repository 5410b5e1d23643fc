// The saver's process entry: the start-up builds the argument list and runs
// WinMain. On Windows the C runtime calls main for a GUI program that has one.
#include "startup.h"

int main() { return RunSaverProcess(); }
