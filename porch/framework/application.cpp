/*
 * Registers a single application object and takes it from start-up to exit code. The constructor
 * stores the object in a file-wide pointer, where RunApplication finds it, attaches the module
 * handle and calls InitInstance. Depending on that answer, control goes to the message loop or
 * straight to ExitInstance. Commands are looked up separately, through tables linked from the
 * derived class to the base.
 */
#include "application.h"

#include "window.h"

namespace fw {

namespace {

// Constant-initialised, so it is null before any static constructor runs and cannot wipe out a
// registration.
Application* g_current = nullptr;

const CommandMapEntry kApplicationCommands[] = {
    kEndOfCommandMap,
};

std::wstring ModuleHelpFile(HINSTANCE module)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off; like a failure, it gives an empty string.
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    std::wstring help(path, length);
    std::wstring::size_type slash = help.find_last_of(L"\\/");
    std::wstring::size_type dot = help.find_last_of(L'.');
    // A dot counts only after the last separator: C:\v1.2\porch keeps its folder name and becomes
    // C:\v1.2\porch.hlp.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        help.erase(dot);
    return help + L".hlp";
}

} // namespace

const CommandMap Application::kCommandMap = {nullptr, kApplicationCommands};

Application::Application()
{
    g_current = this;
}

Application::~Application()
{
    // An object that is no longer the registered one leaves the newer registration alone.
    if (g_current == this)
        g_current = nullptr;
}

Application* Application::Current()
{
    return g_current;
}

void Application::Attach(HINSTANCE instance, int showCommand)
{
    instance_ = instance;
    showCommand_ = showCommand;
    helpFilePath_ = ModuleHelpFile(instance);
}

bool Application::InitInstance()
{
    return true;
}

int Application::ExitInstance()
{
    return quitCode_;
}

int Application::Run()
{
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quitCode_ = static_cast<int>(msg.wParam);
            break;
        }
        // GetMessageW answers -1 on an error; msg holds no message then, so quitCode_ keeps its
        // earlier value.
        if (got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return ExitInstance();
}

const CommandMap* Application::GetCommandMap() const
{
    return &kCommandMap;
}

bool Application::RouteCommand(unsigned command)
{
    for (const CommandMap* map = GetCommandMap(); map; map = map->base) {
        // The end row is recognised by its null invoke, not by its command id of 0.
        for (const CommandMapEntry* row = map->entries; row->invoke; ++row) {
            if (row->command == command) {
                row->invoke(*this);
                return true;
            }
        }
    }
    return false;
}

void Application::OnHelp()
{
    HWND owner = mainWindow_ ? mainWindow_->Handle() : nullptr;
    WinHelpW(owner, helpFilePath_.c_str(), HELP_FINDER, 0);
}

HICON Application::LoadIconResource(UINT id) const
{
    return LoadIconW(instance_, MAKEINTRESOURCEW(id));
}

int RunApplication(HINSTANCE instance, int showCommand)
{
    Application* app = Application::Current();
    if (!app)
        return -1;
    app->Attach(instance, showCommand);
    if (!app->InitInstance()) {
        // No message loop will run, so a main window that still exists is destroyed before the
        // exit code is fetched.
        Window* main = app->MainWindow();
        if (main && main->Handle())
            DestroyWindow(main->Handle());
        return app->ExitInstance();
    }
    return app->Run();
}

} // namespace fw
