// An engine image seen by pixman in place, for the peers of the drawing contests.
#pragma once

#include <cstdint>

#include <pixman.h>

#include "raster/image.h"

namespace bench {

inline pixman_image_t* Wrap(CImage& image, pixman_format_code_t format)
{
    return pixman_image_create_bits(format, image.GetWidth(), image.GetHeight(),
                                    reinterpret_cast<uint32_t*>(image.GetBits()), image.GetPitch());
}

} // namespace bench
