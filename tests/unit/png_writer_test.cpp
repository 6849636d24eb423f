// The picture's PNG: whole files read back by a decoder other than the one that wrote them (Qt's),
// pixel for pixel, and a chart of flat colours compressed.
#include <gtest/gtest.h>

#include <QImage>

#include "trend/png_writer.h"

namespace {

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
}

TEST(PngWriter, AChartOfFlatColoursIsCompressed) {
    // White with a few lines, as the trend chart is: far smaller than its pixels.
    constexpr int kWidth = 800;
    constexpr int kHeight = 400;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3, 0xFF);
    for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = (static_cast<std::size_t>(kHeight / 2 + x % 50) * kWidth + x) * 3;
        rgb[i] = 0x20;
        rgb[i + 1] = 0x60;
        rgb[i + 2] = 0xC0;
    }
    const std::vector<std::uint8_t> png = EncodePng(rgb, kWidth, kHeight);
    ASSERT_FALSE(png.empty());
    EXPECT_LT(png.size(), rgb.size() / 20);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(image.pixel(10, 0), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(image.pixel(3, kHeight / 2 + 3), qRgb(0x20, 0x60, 0xC0));
}
