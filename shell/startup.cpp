#include "startup.h"

#include "fpu_precision.h"
#include "win32.h"

ArgumentList g_arguments = {0, nullptr};

bool BuildArgumentList() {
    static char modulePath[1024];
    DWORD length = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    if (length >= sizeof modulePath) length = sizeof modulePath - 1;
    modulePath[length] = '\0';
    return SplitCommandLine(GetCommandLineA(), modulePath, AnsiLeadBytes(), &g_arguments);
}

// The show command the launcher asked for, as the start-up of a GUI program
// passes it on.
static int LauncherShowCommand() {
    STARTUPINFOA info;
    info.cb = sizeof info;
    info.dwFlags = 0;
    info.wShowWindow = 0;
    GetStartupInfoA(&info);
    return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}

int RunSaverProcess() {
    UseExtendedPrecision();
    if (!BuildArgumentList()) return 1;
    char* tail = const_cast<char*>(CommandLineTail(GetCommandLineA()));
    return WinMain(GetModuleHandleA(nullptr), nullptr, tail, LauncherShowCommand());
}
