// The splash dialog: a picture, "Continue" (IDOK) and "Quit" (IDCANCEL).
// Minimised, it shows the application icon centred in its client area.
#pragma once

#include "framework/dialog.h"

class PorchDialog : public fw::Dialog {
public:
    PorchDialog();

    BOOL OnInitDialog() override;

protected:
    const fw::MessageMap* GetMessageMap() const override;

private:
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnQuit();

    static const fw::MessageMapEntry kMessageEntries[];
    static const fw::MessageMap kMessageMap;

    HICON icon_;
};
