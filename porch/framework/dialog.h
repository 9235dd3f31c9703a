// A dialog box built from a dialog template resource and driven by a message
// map.
//
// DoModal creates the dialog, runs its modal loop and returns the value the
// dialog was ended with, or -1 when the dialog could not be created. While
// the dialog runs, every message goes to the message maps of the dialog's
// class chain; commands no dialog row handles are offered to the
// application's command map; anything left gets the system's default
// dialog processing.
#pragma once

#include "message_map.h"
#include "window.h"

#include <windows.h>

namespace fw {

class Dialog : public Window {
public:
    explicit Dialog(UINT templateId, HWND parent = nullptr);
    ~Dialog() override;

    virtual INT_PTR DoModal();

    // WM_INITDIALOG. The framework's own part has nothing to set up and
    // returns true, which lets the system give the focus to the first
    // control that takes it.
    virtual BOOL OnInitDialog();

    // The default OK and cancel operations: end the dialog with IDOK (1) or
    // IDCANCEL (2).
    virtual void OnOK();
    virtual void OnCancel();

    void EndDialog(INT_PTR result);
    UINT TemplateId() const { return templateId_; }

protected:
    // Asks for the system's default processing of the message being
    // dispatched, once the current handler returns.
    void Default() { defaultRequested_ = true; }

    // The framework's painting: the system's default.
    void OnPaint() { Default(); }

    virtual const MessageMap* GetMessageMap() const;
    static const MessageMap kMessageMap;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    static INT_PTR InvokeInitDialog(Dialog& target, WPARAM, LPARAM);
    static const MessageMapEntry kMessageEntries[];

    UINT templateId_;
    HWND parent_;
    bool defaultRequested_ = false;
};

} // namespace fw
