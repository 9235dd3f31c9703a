// The application object: the one global instance of a class derived from
// Application that the entry point drives.
//
// Life of a process: the derived object is constructed during static
// initialisation and registers itself; the entry point hands it the module
// handle and calls InitInstance. If InitInstance returns false, ExitInstance
// runs at once and its result is the process exit code; otherwise Run pumps
// messages until WM_QUIT and then calls ExitInstance.
#pragma once

#include "command_map.h"

#include <windows.h>

#include <string>

namespace fw {

class Window;

class Application {
public:
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application();

    // The registered application object, or null if the program has none.
    static Application* Current();

    // Start-up work of the program. The framework's own part has nothing to
    // prepare and returns true; overrides call it before their own work.
    virtual bool InitInstance();

    // Shut-down work; the result becomes the process exit code. The
    // framework's own part returns the WM_QUIT code of Run, or 0 when no
    // message loop ran.
    virtual int ExitInstance();

    // Message loop until WM_QUIT, then ExitInstance.
    virtual int Run();

    // Offers a command to the command maps; true when a row handled it.
    bool RouteCommand(unsigned command);

    // Standard help handler: opens the module's help file (the executable's
    // path with the extension .hlp) at its contents.
    void OnHelp();

    HINSTANCE Instance() const { return instance_; }
    HINSTANCE ResourceModule() const { return instance_; }
    int ShowCommand() const { return showCommand_; }
    HICON LoadIconResource(UINT id) const;

    Window* MainWindow() const { return mainWindow_; }
    void SetMainWindow(Window* window) { mainWindow_ = window; }

    // Hosting of embedded (ActiveX) controls in dialogs. The framework only
    // records the request: its dialogs hold standard controls only.
    void EnableControlContainer() { controlContainerEnabled_ = true; }
    bool ControlContainerEnabled() const { return controlContainerEnabled_; }

    // Names the registry key under which the application's settings would be
    // kept. Only recorded: the framework reads and writes nothing there.
    void SetRegistryKey(const wchar_t* key) { registryKey_ = key ? key : L""; }
    const std::wstring& RegistryKey() const { return registryKey_; }

    const std::wstring& HelpFilePath() const { return helpFilePath_; }

    // Called once by the entry point before InitInstance.
    void Attach(HINSTANCE instance, int showCommand);

protected:
    virtual const CommandMap* GetCommandMap() const;
    static const CommandMap kCommandMap;

private:
    HINSTANCE instance_ = nullptr;
    int showCommand_ = SW_SHOWDEFAULT;
    Window* mainWindow_ = nullptr;
    bool controlContainerEnabled_ = false;
    std::wstring registryKey_;
    std::wstring helpFilePath_;
    int quitCode_ = 0;
};

// Runs the registered application object; the entry point's whole work.
int RunApplication(HINSTANCE instance, int showCommand);

} // namespace fw
