// scr-name FILE.scr
//
// Prints the name the Screen Saver settings list for a saver: string 1 of its
// resources, read as that list reads it (the file loaded as data, the string
// asked for in UTF-16), written as UTF-8 on one line. Exit code 1 when the
// file does not load, 2 when it has no string 1.
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: scr-name FILE.scr\n");
        return 1;
    }
    HMODULE saver = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!saver) {
        fprintf(stderr, "scr-name: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    wchar_t name[256];
    int length = LoadStringW(saver, 1, name, 256);
    if (length <= 0) {
        fprintf(stderr, "scr-name: %s has no string 1\n", argv[1]);
        return 2;
    }
    char text[1024];
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, name, length, text, sizeof text - 1, nullptr, nullptr);
    text[bytes > 0 ? bytes : 0] = '\0';
    printf("%s\n", text);
    FreeLibrary(saver);
    return 0;
}
