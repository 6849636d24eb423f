// The PNG encoder: the checksums against their published check values, and whole files read back
// by an independent decoder (Qt's), pixel for pixel, including an image larger than one stored
// deflate block.
#include <gtest/gtest.h>

#include <QImage>
#include <string_view>

#include "trend/png_writer.h"

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> Pattern(int width, int height) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 7 + y));
            rgb.push_back(static_cast<std::uint8_t>(y * 13));
            rgb.push_back(static_cast<std::uint8_t>((x ^ y) * 3));
        }
    }
    return rgb;
}

}  // namespace

TEST(PngWriter, ChecksumsMatchTheirCheckValues) {
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926U);
    EXPECT_EQ(Crc32(Bytes("")), 0U);
    EXPECT_EQ(Adler32(Bytes("Wikipedia")), 0x11E60398U);
    EXPECT_EQ(Adler32(Bytes("")), 1U);
    // Long runs of 0xFF exercise the deferred reduction.
    const std::vector<std::uint8_t> ones(100000, 0xFF);
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(Adler32(ones), (b << 16) | a);
}

TEST(PngWriter, ADecoderReadsBackEveryPixel) {
    struct Case {
        int width;
        int height;
    };
    // One pixel; a row wider than a few bytes; more than 64 KiB of image data (several blocks).
    for (const Case c : {Case{1, 1}, Case{5, 3}, Case{300, 120}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::vector<std::uint8_t> rgb = Pattern(c.width, c.height);
        const std::vector<std::uint8_t> png = EncodePng(rgb, c.width, c.height);
        ASSERT_FALSE(png.empty());
        QImage image;
        ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.height(), c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * c.width + x) * 3;
                ASSERT_EQ(image.pixel(x, y), qRgb(rgb[i], rgb[i + 1], rgb[i + 2])) << x << "," << y;
            }
        }
    }
}

TEST(PngWriter, RefusesSizesThatDoNotMatchThePixels) {
    const std::vector<std::uint8_t> rgb(12);
    EXPECT_TRUE(EncodePng(rgb, 2, 3).empty());
    EXPECT_TRUE(EncodePng(rgb, 0, 4).empty());
    EXPECT_TRUE(EncodePng({}, 0, 0).empty());
    EXPECT_FALSE(EncodePng(rgb, 2, 2).empty());
    EXPECT_TRUE(WritePngFile("/nonexistent-folder/chart.png", rgb, 2, 2));
}
