// Process entry point of every program built on the framework. The command
// line is not examined: programs read nothing from it.
#include "application.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    return fw::RunApplication(instance, showCommand);
}
