// A thin owner of one window handle, the common base of everything the
// application can name as its main window.
#pragma once

#include <windows.h>

namespace fw {

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window() = default;

    // The live window handle, or null before the window exists and after it
    // has been destroyed.
    HWND Handle() const { return hwnd_; }

protected:
    HWND hwnd_ = nullptr;
};

} // namespace fw
