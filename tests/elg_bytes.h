// ELG files of the tests' own pixels, written by the project's encoder with its default options.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/elg_encoder.h"

// The file of width × height pixels (rows top first) at depth bits; a refusal fails the test.
inline std::vector<uint8_t> ElgBytes(int width, int height, const uint32_t* pixels, int depth = 24)
{
    elg::Picture picture;
    std::string error;
    EXPECT_TRUE(elg::PictureFromPixels(width, height, pixels, depth, picture, &error)) << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(elg::Encode(picture, elg::Options{}, bytes, &error)) << error;
    return bytes;
}
