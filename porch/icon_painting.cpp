/*
 * Draws an icon in the middle of a rectangle.
 */
#include "icon_painting.h"

void DrawIconCentred(HDC dc, const RECT& area, HICON icon, int iconWidth, int iconHeight)
{
    // An area 65 wide and an icon 32 wide leave 33, so the offset is 34 / 2 = 17.
    int x = area.left + (area.right - area.left - iconWidth + 1) / 2;
    int y = area.top + (area.bottom - area.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, icon);
}
