#include "dialog.h"

#include "application.h"

namespace fw {

namespace {

// WM_COMMAND notification codes that mean "this command was chosen":
// a button click or menu item (0) and an accelerator key (1).
bool IsCommandNotification(WPARAM wParam)
{
    WORD code = HIWORD(wParam);
    return code == 0 || code == 1;
}

} // namespace

INT_PTR Dialog::InvokeInitDialog(Dialog& target, WPARAM, LPARAM)
{
    return target.OnInitDialog();
}

const MessageMapEntry Dialog::kMessageEntries[] = {
    {WM_INITDIALOG, 0, &Dialog::InvokeInitDialog},
    OnCommand<Dialog, &Dialog::OnOK>(IDOK),
    OnCommand<Dialog, &Dialog::OnCancel>(IDCANCEL),
    kEndOfMessageMap,
};

const MessageMap Dialog::kMessageMap = {nullptr, kMessageEntries};

Dialog::Dialog(UINT templateId, HWND parent)
    : templateId_(templateId), parent_(parent)
{
}

Dialog::~Dialog()
{
    Application* app = Application::Current();
    if (app && app->MainWindow() == this)
        app->SetMainWindow(nullptr);
    // A window that outlives its object must not reach it any more.
    if (hwnd_)
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
}

const MessageMap* Dialog::GetMessageMap() const
{
    return &kMessageMap;
}

INT_PTR Dialog::DoModal()
{
    Application* app = Application::Current();
    HINSTANCE module = app ? app->ResourceModule() : GetModuleHandleW(nullptr);
    return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId_), parent_, &Dialog::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

BOOL Dialog::OnInitDialog()
{
    return TRUE;
}

void Dialog::OnOK()
{
    EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void Dialog::EndDialog(INT_PTR result)
{
    if (hwnd_)
        ::EndDialog(hwnd_, result);
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageMapEntry* row = map->entries; row->invoke; ++row) {
            if (row->message != message)
                continue;
            if (message == WM_COMMAND &&
                (row->command != LOWORD(wParam) || !IsCommandNotification(wParam)))
                continue;
            defaultRequested_ = false;
            INT_PTR result = row->invoke(*this, wParam, lParam);
            handled = !defaultRequested_;
            defaultRequested_ = false;
            return handled ? result : FALSE;
        }
    }
    if (message == WM_COMMAND && IsCommandNotification(wParam)) {
        Application* app = Application::Current();
        if (app && app->RouteCommand(LOWORD(wParam))) {
            handled = true;
            return TRUE;
        }
    }
    handled = false;
    return FALSE;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Dialog* self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self)
        return FALSE; // messages before WM_INITDIALOG, and after detaching

    bool handled = false;
    INT_PTR result = self->Dispatch(message, wParam, lParam, handled);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
    }
    // The dialog procedure's return value is the message result itself for
    // WM_INITDIALOG and for the few messages that return a value directly
    // (WM_QUERYDRAGICON among them). For every other handled message it only
    // says "handled", and the message result, 0 for all rows here, is taken
    // from DWLP_MSGRESULT.
    if (handled && message != WM_INITDIALOG && message != WM_QUERYDRAGICON)
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    return result;
}

} // namespace fw
