#include "porch_app.h"

#include "framework/command_ids.h"
#include "porch_dialog.h"

#include <commctrl.h>

const fw::CommandMapEntry PorchApp::kCommandEntries[] = {
    fw::OnAppCommand<fw::Application, &fw::Application::OnHelp>(fw::kCommandHelp),
    fw::kEndOfCommandMap,
};

const fw::CommandMap PorchApp::kCommandMap = {&fw::Application::kCommandMap, kCommandEntries};

// The one application object; the framework's entry point runs it.
PorchApp theApp;

PorchApp::PorchApp() : exitCode_(kExitContinue) {}

const fw::CommandMap* PorchApp::GetCommandMap() const
{
    return &kCommandMap;
}

bool PorchApp::InitInstance()
{
    InitCommonControls();
    Application::InitInstance();
    EnableControlContainer();
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    PorchDialog dialog;
    SetMainWindow(&dialog);
    INT_PTR result = dialog.DoModal();
    if (result == IDOK)
        exitCode_ = kExitContinue;
    else if (result == IDCANCEL)
        exitCode_ = kExitQuit;
    // Any other result means the dialog could not be shown: the exit code
    // keeps its initial value.

    // No message loop follows: the framework goes straight to ExitInstance.
    return false;
}

int PorchApp::ExitInstance()
{
    Application::ExitInstance();
    return exitCode_;
}
