// Drawing of the application icon in the client area of a minimised window.
#pragma once

#include <windows.h>

// Draws `icon` at its system size (iconWidth x iconHeight) centred in
// `area`: the offset is half the spare width and height, rounded half a pixel
// up, and may be negative when the area is smaller than the icon.
void DrawIconCentred(HDC dc, const RECT& area, HICON icon, int iconWidth, int iconHeight);
