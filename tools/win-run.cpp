/*
 * win-run.exe: starts a Windows program, waits for it and ends with its
 * exit status.  scripts/win-wine.sh starts every program through it.
 *
 *     win-run.exe PROGRAM [ARGUMENT...]
 *
 * Wine 8 can kill a process with a Unix SIGSEGV while it ends, after the
 * program has set its exit status: a thread that Wine stops at process
 * exit faults in the C library's per-thread clean-up.  The Unix parent of
 * that process (ctest, a shell) then sees a signal in place of the
 * status, while a Windows parent receives the status from Wine's server,
 * which has it by then.  This launcher is that Windows parent.  It starts
 * no thread of its own, so it ends cleanly and passes the status on.
 *
 * The rest of its own command line, after its name, is the program's
 * command line as it stands: quoting is not undone and redone.  Standard
 * input, output and error are handed on.  A start that fails ends it
 * with status 127 and the error; scripts/check-windows.sh knows the one
 * that Wine makes of its own accord (1359) and runs the test again.
 */

#include <windows.h>

#include <cstdio>

namespace {

// The command line after its first word (the launcher's own name, which
// Windows quotes with double quotes and never escapes).
wchar_t *after_first_word(wchar_t *line)
{
    bool quoted = false;
    while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"') {
            quoted = !quoted;
        }
        ++line;
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

void inherit(DWORD which, HANDLE *slot)
{
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    *slot = handle;
}

} // namespace

int main()
{
    wchar_t *command = after_first_word(GetCommandLineW());
    if (*command == L'\0') {
        std::fputs("usage: win-run.exe program ?argument ...?\n", stderr);
        return 2;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    inherit(STD_INPUT_HANDLE, &startup.hStdInput);
    inherit(STD_OUTPUT_HANDLE, &startup.hStdOutput);
    inherit(STD_ERROR_HANDLE, &startup.hStdError);

    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &child)) {
        std::fprintf(stderr, "win-run: can not start %ls (error %lu)\n",
                     command, GetLastError());
        return 127;
    }
    CloseHandle(child.hThread);
    DWORD status = 1;
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.hProcess, &status)) {
        std::fprintf(stderr, "win-run: lost the status of %ls (error %lu)\n",
                     command, GetLastError());
        status = 1;
    }
    ExitProcess(status);
}
