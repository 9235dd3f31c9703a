/*
 * Adds painting, drag icon and quit handling to the framework's dialog through a message table
 * linked to the base one. IDOK has no row here and so reaches the base table. One icon handle,
 * loaded at construction, serves the title bar, the minimised painting and the drag icon.
 */
#include "porch_dialog.h"

#include "framework/application.h"
#include "framework/paint_dc.h"
#include "icon_painting.h"
#include "resource.h"

const fw::MessageMapEntry PorchDialog::kMessageEntries[] = {
    fw::OnMessage<PorchDialog, &PorchDialog::OnPaint>(WM_PAINT),
    fw::OnQueryDragIcon<PorchDialog, &PorchDialog::OnQueryDragIcon>(),
    fw::OnCommand<PorchDialog, &PorchDialog::OnQuit>(IDCANCEL),
    fw::kEndOfMessageMap,
};

const fw::MessageMap PorchDialog::kMessageMap = {&fw::Dialog::kMessageMap, kMessageEntries};

// The application must be registered and attached first, since the icon is loaded from its module.
PorchDialog::PorchDialog()
    : Dialog(IDD_PORCH_DIALOG),
      icon_(fw::Application::Current()->LoadIconResource(IDR_MAINFRAME))
{
}

const fw::MessageMap* PorchDialog::GetMessageMap() const
{
    return &kMessageMap;
}

BOOL PorchDialog::OnInitDialog()
{
    Dialog::OnInitDialog();
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    return TRUE;
}

void PorchDialog::OnPaint()
{
    // The base handler only requests default processing, so this branch must return before PaintDC
    // calls BeginPaint and validates the update region.
    if (!IsIconic(Handle())) {
        Dialog::OnPaint();
        return;
    }
    fw::PaintDC dc(Handle());
    SendMessageW(Handle(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0);

    RECT client;
    GetClientRect(Handle(), &client);
    DrawIconCentred(dc.Handle(), client, icon_, GetSystemMetrics(SM_CXICON),
                    GetSystemMetrics(SM_CYICON));
}

HCURSOR PorchDialog::OnQueryDragIcon()
{
    // Win32 lets icon and cursor handles stand in for each other, so the cast needs no conversion.
    return static_cast<HCURSOR>(icon_);
}

void PorchDialog::OnQuit()
{
    OnCancel();
}
