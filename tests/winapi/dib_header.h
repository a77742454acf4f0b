// The header of a 32-bit DIB (BI_RGB) for tests that make pictures to draw into or blit from; other
// depths take it and set their bit count.
#pragma once

#include "winapi/gdi.h"

// width × height pixels; a negative height is top-down, as in the DIB itself.
inline BITMAPINFO Dib32Header(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}
