// The porch application: shows the splash dialog once and turns the user's
// answer into the process exit code.
#pragma once

#include "framework/application.h"

#include <cstdint>

class PorchApp : public fw::Application {
public:
    // Exit code when the user chose "Continue" or the dialog never ran.
    static constexpr std::int32_t kExitContinue = 0;
    // Exit code when the user chose "Quit" or pressed Escape.
    static constexpr std::int32_t kExitQuit = 1;

    PorchApp();

    bool InitInstance() override;
    int ExitInstance() override;

protected:
    const fw::CommandMap* GetCommandMap() const override;

private:
    static const fw::CommandMapEntry kCommandEntries[];
    static const fw::CommandMap kCommandMap;

    std::int32_t exitCode_;
};
