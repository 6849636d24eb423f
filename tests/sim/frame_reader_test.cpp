#include <gtest/gtest.h>

#include "tools/transmitter-sim/link_frames.h"

namespace {

using sim::Bytes;
using sim::FrameReader;
using namespace std::chrono_literals;

struct ReaderCase {
    const char* name;
    Bytes input;
    std::vector<Bytes> frames;  // found as soon as the bytes are in
    std::vector<Bytes> late;    // found only once the line has been quiet for the gap
    std::size_t skipped;        // bytes that made no frame in the end
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

const Bytes kReadPv{0xAA, 0x04, 0x0D, 0xAA};
const Bytes kReadAlarm{0xAA, 0x04, 0x0F, 0xAA};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class FrameReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FrameReaderCases, CutsFramesAndSkipsTheRest) {
    const ReaderCase& c = GetParam();
    FrameReader reader;
    auto t0 = FrameReader::Clock::now();
    auto first = reader.Feed(c.input.data(), c.input.size(), t0);
    EXPECT_EQ(first.frames, c.frames);
    EXPECT_TRUE(reader.Expire(t0 + FrameReader::kFrameGap - 1ms).frames.empty()) << "gave up before the gap";
    auto later = reader.Expire(t0 + FrameReader::kFrameGap);
    EXPECT_EQ(later.frames, c.late);
    EXPECT_EQ(first.skipped.size() + later.skipped.size(), c.skipped);
    EXPECT_FALSE(reader.Deadline()) << "something still pending after the gap";
}

INSTANTIATE_TEST_SUITE_P(
    Stream, FrameReaderCases,
    ::testing::Values(
        ReaderCase{"BackToBack", Join({kReadPv, kReadAlarm}), {kReadPv, kReadAlarm}, {}, 0},
        // A zero of 170 puts the marker value in the payload; the frame is cut by its length.
        ReaderCase{"MarkerInPayload",
                   {0xAA, 0x09, 0x01, 0x08, 0xAA, 0x00, 0x14, 0x05, 0xAA},
                   {{0xAA, 0x09, 0x01, 0x08, 0xAA, 0x00, 0x14, 0x05, 0xAA}},
                   {},
                   0},
        ReaderCase{"NoiseFirst", Join({{0x00, 0x13, 0xAA}, kReadPv}), {kReadPv}, {}, 3},
        ReaderCase{"BadLengthByte", Join({{0xAA, 0x07, 0x0D, 0xAA}, kReadPv}), {kReadPv}, {}, 4},
        ReaderCase{"UnknownCode", Join({{0xAA, 0x04, 0x07, 0xAA}, kReadAlarm}), {kReadAlarm}, {}, 4},
        ReaderCase{"MissingEndMarker", Join({{0xAA, 0x05, 0x02, 0x50, 0x00}, kReadPv}), {kReadPv}, {}, 5},
        // The header promises nine bytes and the good frame lies inside them: only the gap tells.
        ReaderCase{"TruncatedFrameHidesAGoodOne", Join({{0xAA, 0x09, 0x01, 0x08}, kReadAlarm}), {}, {kReadAlarm}, 4},
        ReaderCase{"TruncatedAtTheEnd", Join({kReadPv, {0xAA, 0x06, 0x0C}}), {kReadPv}, {}, 3}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FrameReader, JoinsAFrameThatArrivesByteByByte) {
    FrameReader reader;
    auto t = FrameReader::Clock::now();
    std::vector<Bytes> frames;
    for (std::uint8_t b : Bytes{0xAA, 0x06, 0x0C, 0xFF, 0xFF, 0xAA}) {
        t += 9ms;  // one byte at 1200 baud
        auto result = reader.Feed(&b, 1, t);
        frames.insert(frames.end(), result.frames.begin(), result.frames.end());
        EXPECT_TRUE(result.skipped.empty());
    }
    EXPECT_EQ(frames, (std::vector<Bytes>{{0xAA, 0x06, 0x0C, 0xFF, 0xFF, 0xAA}}));
}

TEST(FrameReader, AFrameBrokenByTheGapIsNotJoinedToLaterBytes) {
    FrameReader reader;
    auto t = FrameReader::Clock::now();
    reader.Feed(kReadPv.data(), 2, t);
    t += FrameReader::kFrameGap;
    EXPECT_EQ(reader.Expire(t).skipped, (Bytes{0xAA, 0x04}));
    auto rest = reader.Feed(kReadPv.data() + 2, 2, t);
    EXPECT_TRUE(rest.frames.empty());
    EXPECT_EQ(rest.skipped, (Bytes{0x0D}));  // the final marker waits as a possible start
    EXPECT_TRUE(reader.Expire(t + FrameReader::kFrameGap).frames.empty());
}

}  // namespace
