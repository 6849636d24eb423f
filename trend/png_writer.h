// A PNG encoder for pictures of the trend chart: 8-bit RGB, no filter, the image data in stored
// (uncompressed) deflate blocks. A chart of flat colours would compress well, but a picture of a few
// hundred kilobytes is fine for the rare "Save picture..." and keeps this small enough to check
// by eye. Pure code: the window hands it the pixels of its bitmap in either back end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

// The checksums of the format: CRC-32 of each chunk (ISO 3309), Adler-32 of the zlib stream.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = 1);

// The whole file for `width` x `height` pixels, top row first, 3 bytes (red, green, blue) each.
// Empty when the sizes do not match the pixels or are not positive.
std::vector<std::uint8_t> EncodePng(std::span<const std::uint8_t> rgb, int width, int height);

// Writes the file; the system's reason when it cannot (the file is then removed).
std::error_code WritePngFile(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, int width,
                             int height);
