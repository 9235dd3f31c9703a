// Test helper: starts a program on a desktop of its own, and inspects and
// drives a top-level dialog of another process found by its exact caption.
// Prints plain "name=value" lines.
//
//   probe [--desktop NAME] COMMAND ...
//
//   --desktop NAME                  work on desktop NAME (created if need
//                                   be) instead of the default one
//   probe run      EXE [ARG...]     start EXE on that desktop, wait for it
//                                   and exit with its exit code; EXE dies
//                                   with the probe
//   probe style    CAPTION          window style and extended style (hex)
//   probe control  CAPTION ID       screen centre of control ID
//   probe minimize CAPTION          minimise the window, paint it, then print
//                                   its client rectangle on the screen and
//                                   the system icon size
//   probe restore  CAPTION          restore a minimised window
//
// Exit code 0 on success, 2 when the window or control is missing, 1 on bad
// arguments or a failed step.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

HWND FindDialog(const wchar_t* caption)
{
    return FindWindowW(L"#32770", caption);
}

int Style(HWND dialog)
{
    std::printf("style=0x%08lX\nexstyle=0x%08lX\n",
                static_cast<unsigned long>(GetWindowLongW(dialog, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(dialog, GWL_EXSTYLE)));
    return 0;
}

int Control(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    RECT rect;
    if (!control || !GetWindowRect(control, &rect)) {
        std::fprintf(stderr, "probe: no control %d\n", id);
        return 2;
    }
    std::printf("x=%ld\ny=%ld\nwidth=%ld\nheight=%ld\n", (rect.left + rect.right) / 2,
                (rect.top + rect.bottom) / 2, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
}

int Minimize(HWND dialog)
{
    ShowWindow(dialog, SW_MINIMIZE);
    for (int waited = 0; !IsIconic(dialog); waited += 10) {
        if (waited >= 10000) {
            std::fprintf(stderr, "probe: window did not become iconic\n");
            return 1;
        }
        Sleep(10);
    }
    // Paint the whole window now; across threads this returns once the
    // owner has handled WM_PAINT.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    RECT client;
    GetClientRect(dialog, &client);
    POINT origin = {0, 0};
    ClientToScreen(dialog, &origin);
    std::printf("iconic=%d\nclient_x=%ld\nclient_y=%ld\nclient_width=%ld\nclient_height=%ld\n"
                "icon_width=%d\nicon_height=%d\n",
                IsIconic(dialog) ? 1 : 0, origin.x, origin.y, client.right - client.left,
                client.bottom - client.top, GetSystemMetrics(SM_CXICON),
                GetSystemMetrics(SM_CYICON));
    return 0;
}

int Restore(HWND dialog)
{
    ShowWindow(dialog, SW_RESTORE);
    for (int waited = 0; IsIconic(dialog); waited += 10) {
        if (waited >= 10000) {
            std::fprintf(stderr, "probe: window stayed iconic\n");
            return 1;
        }
        Sleep(10);
    }
    std::printf("iconic=0\n");
    return 0;
}

} // namespace

// Starts the command line on `desktop` in a job that ends with this process,
// waits for it and returns its exit code.
int Run(const wchar_t* desktop, int argc, wchar_t** argv)
{
    std::wstring commandLine;
    for (int i = 0; i < argc; ++i) {
        if (i)
            commandLine += L' ';
        commandLine += L'"';
        commandLine += argv[i];
        commandLine += L'"';
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    std::wstring desktopName = desktop ? desktop : L"";
    startup.lpDesktop = desktop ? &desktopName[0] : nullptr;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "probe: cannot start the program (error %lu)\n", GetLastError());
        return 1;
    }
    if (job)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}

bool UseDesktop(const wchar_t* name)
{
    HDESK desktop = OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
    if (!desktop)
        desktop = CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop && SetThreadDesktop(desktop);
}

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* desktop = nullptr;
    if (argc >= 3 && std::wcscmp(argv[1], L"--desktop") == 0) {
        desktop = argv[2];
        if (!UseDesktop(desktop)) {
            std::fprintf(stderr, "probe: cannot use desktop (error %lu)\n", GetLastError());
            return 1;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"run") == 0)
        return Run(desktop, argc - 2, argv + 2);
    if (argc < 3) {
        std::fprintf(stderr, "usage: probe [--desktop NAME] run EXE [ARG...] | style|control|minimize|restore CAPTION [ID]\n");
        return 1;
    }
    const wchar_t* command = argv[1];
    HWND dialog = FindDialog(argv[2]);
    if (!dialog) {
        std::fprintf(stderr, "probe: no dialog with that caption\n");
        return 2;
    }
    if (std::wcscmp(command, L"style") == 0)
        return Style(dialog);
    if (std::wcscmp(command, L"control") == 0 && argc == 4)
        return Control(dialog, static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
    if (std::wcscmp(command, L"minimize") == 0)
        return Minimize(dialog);
    if (std::wcscmp(command, L"restore") == 0)
        return Restore(dialog);
    std::fprintf(stderr, "probe: unknown command\n");
    return 1;
}
