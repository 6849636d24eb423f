#include "trend/png_writer.h"

#include <png.h>

#include <limits>

std::vector<std::uint8_t> EncodePng(std::span<const std::uint8_t> rgb, int width, int height) {
    constexpr int kMaxSide = 1 << 15;  // far beyond any window, and no size arithmetic can overflow
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return {};
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The first call asks for the size, the second writes; a chart of flat colours compresses to a
    // small fraction of its pixels.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) == 0 || size == 0) {
        png_image_free(&image);
        return {};
    }
    std::vector<std::uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    out.resize(size);
    return out;
}
