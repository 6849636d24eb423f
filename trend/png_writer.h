// Pictures of the trend chart as PNG files, through libpng: 8-bit RGB, compressed. Pure code: the
// window hands it the pixels of its bitmap in either back end and writes the bytes itself (whole,
// through a temporary file).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The whole file for `width` x `height` pixels, top row first, 3 bytes (red, green, blue) each.
// Empty when the sizes do not match the pixels or are not positive, or libpng fails.
std::vector<std::uint8_t> EncodePng(std::span<const std::uint8_t> rgb, int width, int height);
