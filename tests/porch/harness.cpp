// In-process test driver for porch: links the program's own application
// object, dialog and resources, and checks what is only visible from
// inside the process.
//
//   harness run RESULT EXPECTED   run the application; while the dialog is
//                                 up, check its icons, minimise and restore
//                                 it, then end it with RESULT (a number, or
//                                 "ok"/"cancel" to send that command) and
//                                 require the exit code EXPECTED
//   harness paint                 draw the icon centred into areas of many
//                                 sizes and compare every pixel with the
//                                 icon drawn at the expected place
//
// Prints one line per check and exits 0 only when every check passed.
#include "framework/application.h"
#include "icon_painting.h"
#include "resource.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

void Check(bool passed, const std::string& what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAIL", what.c_str());
    if (!passed)
        ++g_failures;
}

constexpr DWORD kBackground = 0x00FF00FF; // magenta, in no icon image

// A 32-bit top-down DIB section selected into a memory DC, cleared to the
// background colour.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_),
                                   nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        for (int i = 0; i < width * height; ++i)
            bits_[i] = kBackground;
    }
    ~Canvas()
    {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Valid() const { return dc_ && bitmap_ && bits_; }
    HDC Dc() const { return dc_; }
    std::vector<DWORD> Pixels() const
    {
        GdiFlush();
        return std::vector<DWORD>(bits_, bits_ + width_ * height_);
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    DWORD* bits_ = nullptr;
};

// The application icon as the program loads it: group 128 at the system
// icon size.
HICON ProgramIcon()
{
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

std::vector<DWORD> Render(HICON icon)
{
    Canvas canvas(32, 32);
    if (!icon || !canvas.Valid() || !DrawIconEx(canvas.Dc(), 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL))
        return {};
    return canvas.Pixels();
}

int Paint()
{
    HICON icon = ProgramIcon();
    Check(icon != nullptr, "icon 128 loads");
    if (!icon)
        return 1;
    // Areas and the offsets the icon must land at. Odd spare sizes show the
    // half-pixel rounding; areas smaller than the icon give negative
    // offsets and a clipped icon.
    struct Case {
        int width, height, x, y;
    } cases[] = {
        {32, 32, 0, 0},     {33, 33, 1, 1},   {34, 35, 1, 2},    {101, 77, 35, 23},
        {160, 24, 64, -3},  {31, 20, 0, -5},  {16, 16, -7, -7},  {1, 1, -15, -15},
        {200, 150, 84, 59},
    };
    for (const Case& c : cases) {
        Canvas actual(c.width, c.height);
        Canvas expected(c.width, c.height);
        RECT area = {0, 0, c.width, c.height};
        DrawIconCentred(actual.Dc(), area, icon, 32, 32);
        DrawIcon(expected.Dc(), c.x, c.y, icon);
        std::vector<DWORD> pixels = actual.Pixels();
        bool drewSomething = false;
        for (DWORD p : pixels)
            drewSomething |= p != kBackground;
        Check(actual.Valid() && drewSomething && pixels == expected.Pixels(),
              "icon centred in " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                  " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    }
    // The area's own origin is honoured.
    Canvas actual(100, 100), expected(100, 100);
    RECT area = {10, 20, 60, 70};
    DrawIconCentred(actual.Dc(), area, icon, 32, 32);
    DrawIcon(expected.Dc(), 19, 29, icon);
    Check(actual.Pixels() == expected.Pixels(), "icon centred in an area offset to 10,20");
    return g_failures ? 1 : 0;
}

// What the inspection ends the dialog with.
INT_PTR g_endWith = IDCANCEL;
bool g_endByCommand = true;
bool g_inspected = false;

int g_iconBackgroundErases = 0;

LRESULT CALLBACK WatchMessages(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_ICONERASEBKGND)
        ++g_iconBackgroundErases;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HICON AskIcon(HWND dialog, UINT message, WPARAM wParam)
{
    return reinterpret_cast<HICON>(SendMessageW(dialog, message, wParam, 0));
}

void CALLBACK Inspect(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    g_inspected = true;
    HWND dialog = FindWindowW(L"#32770", L"Tidewell Prerequisites");
    Check(dialog != nullptr, "dialog is up");
    if (!dialog)
        return;

    std::vector<DWORD> expected = Render(ProgramIcon());
    Check(!expected.empty(), "icon 128 renders");
    Check(Render(AskIcon(dialog, WM_GETICON, ICON_BIG)) == expected, "big icon is icon 128");
    Check(Render(AskIcon(dialog, WM_GETICON, ICON_SMALL)) == expected, "small icon is icon 128");
    Check(Render(AskIcon(dialog, WM_QUERYDRAGICON, 0)) == expected, "drag icon is icon 128");

    // Painting takes the icon branch exactly while the dialog is minimised;
    // that branch is the only sender of WM_ICONERASEBKGND (the dialog class
    // has no class icon for the default painting to draw). The icon itself
    // lands in the client area, which is empty for a minimised window here,
    // so its placement is checked by "harness paint".
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &WatchMessages, nullptr, GetCurrentThreadId());
    Check(hook != nullptr, "message hook installed");
    ShowWindow(dialog, SW_MINIMIZE);
    Check(IsIconic(dialog) != FALSE, "dialog minimises");
    g_iconBackgroundErases = 0;
    SendMessageW(dialog, WM_PAINT, 0, 0);
    Check(g_iconBackgroundErases == 1, "minimised, painting erases the icon background once");
    ShowWindow(dialog, SW_RESTORE);
    Check(IsIconic(dialog) == FALSE && IsWindowVisible(dialog), "dialog restores");
    g_iconBackgroundErases = 0;
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    SendMessageW(dialog, WM_PAINT, 0, 0);
    Check(g_iconBackgroundErases == 0, "restored, painting is the default");
    if (hook)
        UnhookWindowsHookEx(hook);

    if (g_endByCommand)
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(g_endWith, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, static_cast<int>(g_endWith))));
    else
        EndDialog(dialog, g_endWith);
}

int Run(const char* result, int expectedExit)
{
    if (std::strcmp(result, "ok") == 0) {
        g_endWith = IDOK;
    } else if (std::strcmp(result, "cancel") == 0) {
        g_endWith = IDCANCEL;
    } else {
        g_endWith = std::atoi(result);
        g_endByCommand = false;
    }
    // A thread timer fires inside the dialog's modal loop.
    SetTimer(nullptr, 0, 10, &Inspect);
    int exitCode = fw::RunApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    Check(g_inspected, "dialog ran modally");
    Check(exitCode == expectedExit, std::string("ended with ") + result + ": exit code " +
                                        std::to_string(exitCode) + ", want " +
                                        std::to_string(expectedExit));
    Check(fw::Application::Current()->MainWindow() == nullptr, "no main window after the dialog");
    return g_failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "paint") == 0)
        return Paint();
    if (argc == 4 && std::strcmp(argv[1], "run") == 0)
        return Run(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: harness paint | harness run RESULT EXPECTED\n");
    return 2;
}
