// KERNEL: what a process learns about its own start. The program defines its
// own main; these calls give it the command line, its module, the code page
// and the launcher's show command, as the platform would.
#include "kernel/kernel_internal.h"

#include "cp932.h"
#include "host.h"
#include "observer.h"
#include "win32.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string g_commandLine;
bool g_commandLineBuilt = false;

// Stands for the executable's image: any stable, non-null address will do as
// its module handle.
char g_moduleAnchor;

bool HasBlank(const char* text) { return strpbrk(text, " \t") != nullptr; }

// The splitter skips the program-name token without reading it: a quoted
// name runs to the next double quote, whatever comes between. Quoting the
// name and dropping any double quote inside it keeps that token whole.
void AppendProgramName(std::string* out, const char* name) {
    out->push_back('"');
    for (const char* p = name; *p != '\0'; ++p)
        if (*p != '"') out->push_back(*p);
    out->push_back('"');
}

// One argument, written so that the splitter reads back exactly its bytes:
// - a double quote becomes \" (backslash-quote is the one escape there is);
// - a lead byte and the byte after it go out untouched, since the splitter
//   takes them as one character and never looks at the second byte;
// - an argument with a blank, or with no byte left to write, is put in
//   double quotes, but the closing quote goes before any backslashes at its
//   end, because a backslash directly before it would turn it into a literal
//   quote; the backslashes then follow unquoted and join the same argument;
// - a lead byte with nothing behind it in the argument swallows whatever
//   byte follows. Behind the last argument that is the terminating zero,
//   which the splitter does not swallow (a quoted last argument is left
//   open for it); anywhere else the byte is left out, and what it leaves is
//   written as if it had never been there: the backslashes before it still
//   end the argument, and an argument it leaves empty is still a pair of
//   quotes, so that every argument keeps its place.
void AppendArgument(std::string* out, const char* arg, bool last) {
    std::string body;
    size_t tail = 0;  // where the run of trailing ordinary backslashes begins
    bool openEnd = false;
    size_t n = strlen(arg);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(arg[i]);
        if (layer::IsLeadByte932(c)) {
            if (i + 1 < n) {
                body.push_back(arg[i]);
                body.push_back(arg[++i]);
                tail = body.size();
            } else if (last) {
                body.push_back(arg[i]);
                openEnd = true;
                tail = body.size();
            }
        } else if (c == '"') {
            body += "\\\"";
            tail = body.size();
        } else if (c == '\\') {
            body.push_back('\\');
        } else {
            body.push_back(arg[i]);
            tail = body.size();
        }
    }
    if (!body.empty() && !HasBlank(arg)) {
        *out += body;
        return;
    }
    out->push_back('"');
    out->append(body, 0, tail);
    if (openEnd) {
        out->append(body, tail, std::string::npos);
        return;
    }
    out->push_back('"');
    out->append(body, tail, std::string::npos);
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

// The process's own arguments, NUL-separated in /proc/self/cmdline.
std::vector<std::string> ProcessArguments() {
    std::vector<std::string> args;
    FILE* file = fopen("/proc/self/cmdline", "rb");
    if (file) {
        std::string all;
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) all.append(chunk, got);
        fclose(file);
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            args.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    if (args.empty()) args.push_back(ExecutablePath());
    return args;
}

void BuildProcessCommandLine() {
    std::vector<std::string> args = ProcessArguments();
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    g_commandLine = kernel::BuildCommandLine(static_cast<int>(argv.size()), argv.data());
}

bool IsOwnModule(HMODULE module) {
    return module == nullptr || module == reinterpret_cast<HMODULE>(&g_moduleAnchor);
}

}  // namespace

namespace kernel {

std::string BuildCommandLine(int argc, const char* const* argv) {
    std::string out;
    AppendProgramName(&out, argc > 0 && argv[0] ? argv[0] : "");
    for (int i = 1; i < argc; ++i) {
        out.push_back(' ');
        AppendArgument(&out, argv[i] ? argv[i] : "", i == argc - 1);
    }
    return out;
}

// Built once; the platform hands out the same buffer on every call.
LPSTR ProcessCommandLine() {
    if (!g_commandLineBuilt) {
        BuildProcessCommandLine();
        g_commandLineBuilt = true;
    }
    return &g_commandLine[0];
}

bool StartupShowCommand(WORD* showWindow) {
    DWORD flags;
    WORD show;
    host::StartupFields(&flags, &show);
    if (!(flags & STARTF_USESHOWWINDOW)) return false;
    *showWindow = show;
    return true;
}

}  // namespace kernel

LPSTR WINAPI GetCommandLineA(void) {
    layer::Record("GetCommandLineA");
    return host::CommandLine();
}

// A buffer too small gets nSize - 1 characters and the terminating zero, and
// the call returns nSize, as on the platform since Vista.
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    layer::Record("GetModuleFileNameA", layer::H(hModule), layer::H(lpFilename), nSize);
    if (!IsOwnModule(hModule) || !lpFilename || nSize == 0) return 0;
    std::string path = ExecutablePath();
    if (path.empty()) return 0;
    if (path.size() >= nSize) {
        memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        return nSize;
    }
    memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

// The program's texts are Shift-JIS, so its ANSI code page is 932 here.
UINT WINAPI GetACP(void) {
    layer::Record("GetACP");
    return 932;
}

BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO lpCPInfo) {
    layer::Record("GetCPInfo", codePage, layer::H(lpCPInfo));
    if (!lpCPInfo) return FALSE;
    memset(lpCPInfo, 0, sizeof *lpCPInfo);
    lpCPInfo->DefaultChar[0] = '?';
    switch (codePage) {
        case CP_ACP:
        case 1:  // CP_OEMCP: also 932 on a Japanese system
        case 932:
            lpCPInfo->MaxCharSize = 2;
            memcpy(lpCPInfo->LeadByte, layer::kLeadByteRanges932, sizeof layer::kLeadByteRanges932);
            return TRUE;
        case 437:
        case 850:
        case 1252:
        case 20127:
        case 28591:
            lpCPInfo->MaxCharSize = 1;  // single-byte: no lead byte range
            return TRUE;
        default: return FALSE;
    }
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    layer::RecordText("GetModuleHandleA", lpModuleName,
                      lpModuleName ? static_cast<int>(strlen(lpModuleName)) : 0,
                      layer::H(lpModuleName));
    if (lpModuleName) return nullptr;  // no other module is loaded under a name
    return reinterpret_cast<HMODULE>(&g_moduleAnchor);
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
    layer::Record("GetStartupInfoA", layer::H(lpStartupInfo));
    if (!lpStartupInfo) return;
    memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
    lpStartupInfo->cb = sizeof *lpStartupInfo;
    host::StartupFields(&lpStartupInfo->dwFlags, &lpStartupInfo->wShowWindow);
}
