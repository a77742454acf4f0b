// What the scene objects that show a rectangle of a DirectDraw surface share: the rectangle moved
// by their offset, its blit onto the back buffer, and the keyed-pixel hit test.
#pragma once

#include <cstdint>

#include "raster/surface.h"
#include "winapi/ddraw.h"

// src of source blitted onto target at (x, y), unscaled when w and h are 0, else at that size (0 in
// one component: the source's), cut to output; keyed uses the source's colour key. 0 drawn or
// wholly outside; 2 the scaled blit failed; 3 the unscaled blit failed.
int BlitShownRect(IDirectDrawSurface7* target, const RECT* output, IDirectDrawSurface7* source, RECT src,
                  bool keyed, LONG x, LONG y, LONG w, LONG h);

// Whether the point (dx, dy) from the corner of src shown at w × h (0 in a component: unscaled)
// lies on a pixel of the keyed DirectDraw surface that differs from its colour key; the offset
// moves the pixel read.
bool OnUnkeyedPixel(CSurface* surface, const RECT& src, LONG offsetX, LONG offsetY, LONG w, LONG h,
                    int64_t dx, int64_t dy);
