// The feed from the parser thread to the trend window and the CSV recorder, under concurrency, and
// the recorder's file: its lines, its flushing and its failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "transmitter/reply_parser.h"
#include "trend/csv_recorder.h"
#include "trend/readings_store.h"
#include "trend/readings_view.h"

namespace {

namespace fs = std::filesystem;

// 2026-12-17T09:42:07.125Z
constexpr std::int64_t kDecember = 1'797'500'527'125;
const UtcOffsetFunction kCet = [](std::int64_t) { return 60; };

// A reading whose value can be told from its number: a torn copy (time of one, value of another)
// shows at once.
PvReading Numbered(std::uint64_t i) {
    return {static_cast<std::int64_t>(i), static_cast<float>(i & 0xFFFFFF)};
}
bool IsNumbered(const PvReading& r, std::uint64_t i) {
    return r.timeMs == static_cast<std::int64_t>(i) && r.pv == static_cast<float>(i & 0xFFFFFF);
}

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The parser thread adds while the window thread copies: a reader that keeps within the store's
// bound sees every reading once, in order and whole.
TEST(ReadingsFeed, AReaderThatKeepsUpSeesEveryReadingWhole) {
    constexpr std::uint64_t kTotal = 200'000;
    CReadingsStore store(1024);
    std::atomic<std::uint64_t> readerAt{0};
    std::thread parser([&] {
        for (std::uint64_t i = 0; i < kTotal; ++i) {
            // The test's own pacing keeps the producer within half the ring of the reader.
            while (i - readerAt.load() > 512) {
                std::this_thread::yield();
            }
            store.Add(Numbered(i));
        }
    });
    CReadingsView view(1024);
    std::uint64_t seen = 0;
    std::uint64_t wrong = 0;
    while (seen < kTotal) {
        const std::size_t n = view.Update(store);
        const auto all = view.All();
        ASSERT_LE(n, all.size());
        for (std::size_t k = all.size() - n; k < all.size(); ++k) {
            wrong += IsNumbered(all[k], seen) ? 0 : 1;
            ++seen;
        }
        readerAt = seen;
        if (n == 0) {
            std::this_thread::yield();
        }
    }
    parser.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(view.Dropped(), 0u);
    EXPECT_EQ(view.Seen(), kTotal);
    EXPECT_EQ(view.All().size(), 1024u);
    EXPECT_TRUE(IsNumbered(view.All().back(), kTotal - 1));
}

// A producer with no pacing laps a small ring again and again while it is copied: every copy holds
// whole readings in order, and what was dropped is counted, never shown.
TEST(ReadingsFeed, AReaderLappedByTheProducerNeverSeesATornReading) {
    constexpr std::uint64_t kTotal = 300'000;
    CReadingsStore store(64);
    std::atomic<bool> done{false};
    std::thread parser([&] {
        for (std::uint64_t i = 0; i < kTotal; ++i) {
            store.Add(Numbered(i));
        }
        done = true;
    });
    std::vector<PvReading> batch(48);
    std::uint64_t next = 0;
    std::uint64_t copiedTotal = 0;
    std::uint64_t skipped = 0;
    std::uint64_t wrong = 0;
    while (!done.load() || next < store.Count()) {
        const CopiedReadings copied = store.CopySince(next, batch);
        ASSERT_GE(copied.first, next);
        skipped += copied.first - next;
        for (std::size_t k = 0; k < copied.count; ++k) {
            wrong += IsNumbered(batch[k], copied.first + k) ? 0 : 1;
        }
        copiedTotal += copied.count;
        next = copied.first + copied.count;
    }
    parser.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(copiedTotal + skipped, kTotal);
    EXPECT_GT(copiedTotal, 0u);
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            fs::temp_directory_path() / ("veldrin-trend-" + std::string(info->name()) + "-" +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    static std::vector<std::string> Lines(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line + "\n");
        }
        return lines;
    }

    fs::path dir_;
};

TEST_F(RecorderTest, LinesKeepTheirPointUnderAGermanLocaleAndShowThePvAsTheWindowDoes) {
#ifdef _WIN32
    const char* german = "German_Germany.1252";
#else
    const char* german = "de_DE.UTF-8";
#endif
    // The C locale comes back however the test ends: the tests after it expect it.
    struct ClassicAgain {
        ~ClassicAgain() {
            std::setlocale(LC_ALL, "C");
#ifndef _WIN32
            std::locale::global(std::locale::classic());
#endif
        }
    } classicAgain;
    if (std::setlocale(LC_ALL, german) == nullptr) {
#ifdef _WIN32
        GTEST_SKIP() << "no German locale on this Windows";
#else
        FAIL() << "the locale de_DE.UTF-8 is missing: run scripts/setup.sh";
#endif
    }
#ifndef _WIN32
    std::locale::global(std::locale(german));
#endif
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must be one that writes a comma";

    EXPECT_EQ(FormatCsvLine({kDecember, 21.375f}, 60), "2026-12-17T10:42:07.125+01:00,21.38\n");
    EXPECT_EQ(FormatCsvLine({kDecember, -3.5f}, -210), "2026-12-17T06:12:07.125-03:30,-3.50\n");
    struct Case {
        float pv;
        const char* value;
    };
    const Case cases[] = {
        {21.375f, "21.38"},
        {-0.004f, "-0.00"},
        {1234.5f, "1234.50"},
        {0.0f, "0.00"},
        {-273.15f, "-273.15"},
        {1e20f, "100000002004087734272.00"},  // fixed form, still two decimals
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        const std::string line = FormatCsvLine({kDecember, c.pv}, 60);
        const std::string value = line.substr(line.find(',') + 1, line.size() - line.find(',') - 2);
        EXPECT_EQ(value, c.value);
        // What the PV field shows, below the size at which it switches to an exponent.
        if (!std::isfinite(c.pv) || std::fabs(c.pv) < 1e15f) {
            const std::wstring shown = FormatPv(c.pv);
            EXPECT_EQ(value, std::string(shown.begin(), shown.end()));
        }
    }

    // The file itself, written by the recorder's thread under the same locale.
    CReadingsStore store;
    CCsvRecorder recorder(store, kCet);
    ASSERT_FALSE(recorder.Start(dir_ / "german.csv", RecordFile::Append).has_value());
    store.Add(PvReading{kDecember, 1234.5f});
    store.Add(PvReading{kDecember + 1'000, -0.25f});
    recorder.Stop();
    EXPECT_EQ(Lines(dir_ / "german.csv"),
              (std::vector<std::string>{"time,pv_c\n", "2026-12-17T10:42:07.125+01:00,1234.50\n",
                                        "2026-12-17T10:42:08.125+01:00,-0.25\n"}));
}

TEST_F(RecorderTest, RecordsEveryReadingInOrderEachFlushedAsItComes) {
    CReadingsStore store;
    CCsvRecorder recorder(store, kCet);
    store.Add(PvReading{kDecember - 1'000, 1.0f});  // before Start: not recorded
    const fs::path file = dir_ / "session.csv";
    ASSERT_FALSE(recorder.Start(file, RecordFile::Append).has_value());
    EXPECT_TRUE(recorder.Recording());

    // Each line is in the file as soon as the recorder has it, long before Stop.
    for (int i = 0; i < 3; ++i) {
        store.Add(PvReading{kDecember + i * 1'000, 20.0f + static_cast<float>(i) / 4});
    }
    ASSERT_TRUE(WaitUntil([&] { return recorder.LinesWritten() == 3; }));
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"time,pv_c\n", "2026-12-17T10:42:07.125+01:00,20.00\n",
                                                     "2026-12-17T10:42:08.125+01:00,20.25\n",
                                                     "2026-12-17T10:42:09.125+01:00,20.50\n"}));

    // A fast producer: nothing lost, nothing out of order; Stop writes what came before it.
    std::vector<PvReading> added;
    for (int i = 3; i < 5'000; ++i) {
        const PvReading r{kDecember + i * 1'000, static_cast<float>(i % 1000) / 8};
        store.Add(r);
        added.push_back(r);
    }
    recorder.Stop();
    EXPECT_FALSE(recorder.Recording());
    store.Add(PvReading{kDecember + 10'000'000, 99.0f});  // after Stop: not recorded
    const auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 1u + 5'000u);
    EXPECT_EQ(recorder.LinesWritten(), 5'000u);
    for (std::size_t i = 0; i < added.size(); ++i) {
        ASSERT_EQ(lines[4 + i], FormatCsvLine(added[i], 60)) << i;
    }
    EXPECT_FALSE(recorder.LastFailure().has_value());
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedIsReportedAtOnce) {
    // A folder that is a file stops even root.
    const fs::path notAFolder = dir_ / "plain-file";
    std::ofstream(notAFolder) << "x";
    CReadingsStore store;
    CCsvRecorder recorder(store);
    for (const RecordFile how : {RecordFile::Append, RecordFile::Replace}) {
        const auto failure = recorder.Start(notAFolder / "session.csv", how, [](const RecordingFailure&) { FAIL(); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, RecordingFailure::Kind::Open);
        EXPECT_FALSE(recorder.Recording());
        EXPECT_NE(DescribeFailure(*failure).find("session.csv cannot be written"), std::string::npos)
            << DescribeFailure(*failure);
    }
    store.Add(20.0f);
    EXPECT_EQ(store.Count(), 1u) << "the readings go on";
}

// Recording into a file that exists (VELDRIN --record on yesterday's file): a record of ours goes on
// after its last line, a valid CSV with one header; anything else is refused and left as it was.
TEST_F(RecorderTest, AppendingContinuesARecordOfOursAndRefusesAnyOtherFile) {
    const std::string header = "time,pv_c\n";
    const std::string old = "2026-12-16T17:00:00.000+01:00,19.50";
    const std::string line = FormatCsvLine({kDecember, 20.0f}, 60);
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no file
        std::optional<std::string> after;   // none: refused
    };
    const Case cases[] = {
        {"no file", std::nullopt, header + line},
        {"an empty file", "", header + line},
        {"a record", header + old + "\n", header + old + "\n" + line},
        {"a record cut off in its last line", header + old, header + old + "\n" + line},
        {"only the header, without its line end", "time,pv_c", header + line},
        {"a record from a Windows editor", "time,pv_c\r\n" + old + "\r\n", "time,pv_c\r\n" + old + "\r\n" + line},
        {"some text", "notes\n", std::nullopt},
        {"a header with another column", "time,pv_c,note\n" + old + ",x\n", std::nullopt},
        {"the header below an empty line", "\n" + header, std::nullopt},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / "record.csv";
        fs::remove(file);
        if (c.before.has_value()) {
            std::ofstream(file, std::ios::binary) << *c.before;
        }
        CReadingsStore store;
        CCsvRecorder recorder(store, kCet);
        const auto failure = recorder.Start(file, RecordFile::Append, [](const RecordingFailure&) { FAIL(); });
        if (c.after.has_value()) {
            ASSERT_FALSE(failure.has_value()) << DescribeFailure(*failure);
            store.Add(PvReading{kDecember, 20.0f});
            recorder.Stop();
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->kind, RecordingFailure::Kind::NotARecord);
            EXPECT_FALSE(recorder.Recording());
            const std::string text = DescribeFailure(*failure);
            EXPECT_NE(text.find("record.csv is not a PV record"), std::string::npos) << text;
            EXPECT_NE(text.find("left as it was"), std::string::npos) << text;
        }
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, c.after.value_or(*c.before));
    }
}

// A yes to "replace it?" in the chooser: a new record from an empty file, whatever was there.
TEST_F(RecorderTest, ReplacingStartsANewRecordWhateverTheFileHeld) {
    const std::string header = "time,pv_c\n";
    for (const std::string& before : {header + "2026-12-16T17:00:00.000+01:00,19.50\n", std::string("notes\n")}) {
        const fs::path file = dir_ / "record.csv";
        std::ofstream(file, std::ios::binary) << before;
        CReadingsStore store;
        CCsvRecorder recorder(store, kCet);
        ASSERT_FALSE(recorder.Start(file, RecordFile::Replace).has_value());
        store.Add(PvReading{kDecember, 20.0f});
        recorder.Stop();
        EXPECT_EQ(Lines(file), (std::vector<std::string>{header, FormatCsvLine({kDecember, 20.0f}, 60)})) << before;
    }
}

// Across a change of daylight saving each line carries the offset at its own reading: here the
// clocks go forward between the first reading and the second.
TEST_F(RecorderTest, EachLineHasTheUtcOffsetOfItsOwnReading) {
    constexpr std::int64_t kChange = kDecember + 500;
    CReadingsStore store;
    CCsvRecorder recorder(store, [](std::int64_t ms) { return ms < kChange ? 60 : 120; });
    const fs::path file = dir_ / "session.csv";
    ASSERT_FALSE(recorder.Start(file, RecordFile::Replace).has_value());
    store.Add(PvReading{kDecember, 20.0f});
    store.Add(PvReading{kDecember + 1'000, 20.5f});
    recorder.Stop();
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"time,pv_c\n", "2026-12-17T10:42:07.125+01:00,20.00\n",
                                                     "2026-12-17T11:42:08.125+02:00,20.50\n"}));
}

// The failures that come while recording: each stops the recording, is reported once, and the store
// and its producer go on as before.
class RecorderFailureTest : public RecorderTest {
protected:
    struct Reports {
        std::atomic<int> count{0};
        std::atomic<RecordingFailure::Kind> kind{RecordingFailure::Kind::Open};
    };

    CCsvRecorder::FailureHandler Handler() {
        return [this](const RecordingFailure& f) {
            reports_.kind = f.kind;
            reports_.count.fetch_add(1);
        };
    }
    void ExpectOneReport(CCsvRecorder& recorder, CReadingsStore& store, RecordingFailure::Kind kind) {
        ASSERT_TRUE(WaitUntil([&] { return reports_.count.load() > 0; }));
        EXPECT_EQ(reports_.kind.load(), kind);
        EXPECT_FALSE(recorder.Recording());
        ASSERT_TRUE(recorder.LastFailure().has_value());
        EXPECT_EQ(recorder.LastFailure()->kind, kind);
        const std::uint64_t before = store.Count();
        for (int i = 0; i < 10; ++i) {
            store.Add(30.0f);
        }
        EXPECT_EQ(store.Count(), before + 10);
        recorder.Stop();
        EXPECT_EQ(reports_.count.load(), 1) << "reported once";
    }

    Reports reports_;
};

TEST_F(RecorderFailureTest, AFullDiskStopsRecording) {
#ifdef _WIN32
    GTEST_SKIP() << "/dev/full is a Linux device";
#else
    CReadingsStore store;
    CCsvRecorder recorder(store);
    ASSERT_FALSE(recorder.Start("/dev/full", RecordFile::Replace, Handler()).has_value());
    store.Add(20.0f);
    ASSERT_NO_FATAL_FAILURE(ExpectOneReport(recorder, store, RecordingFailure::Kind::Write));
    EXPECT_EQ(recorder.LastFailure()->error, std::errc::no_space_on_device);
    EXPECT_NE(DescribeFailure(*recorder.LastFailure()).find("Writing to /dev/full failed"), std::string::npos);
#endif
}

TEST_F(RecorderFailureTest, AFileRemovedWhileRecordingStopsRecording) {
    CReadingsStore store;
    CCsvRecorder recorder(store, kCet);
    const fs::path file = dir_ / "session.csv";
    ASSERT_FALSE(recorder.Start(file, RecordFile::Append, Handler()).has_value());
    store.Add(PvReading{kDecember, 20.0f});
    ASSERT_TRUE(WaitUntil([&] { return recorder.LinesWritten() == 1; }));
    std::error_code removeError;
    fs::remove(file, removeError);
#ifdef _WIN32
    // Windows keeps a file that is open for writing from being deleted: recording goes on.
    EXPECT_TRUE(removeError);
    store.Add(PvReading{kDecember + 1'000, 20.5f});
    ASSERT_TRUE(WaitUntil([&] { return recorder.LinesWritten() == 2; }));
    EXPECT_TRUE(recorder.Recording());
    recorder.Stop();
    EXPECT_EQ(Lines(file).size(), 3u);
#else
    // Linux lets it go, and the open file would take every further line out of sight.
    ASSERT_FALSE(removeError) << removeError.message();
    store.Add(PvReading{kDecember + 1'000, 20.5f});
    ASSERT_NO_FATAL_FAILURE(ExpectOneReport(recorder, store, RecordingFailure::Kind::Removed));
    EXPECT_EQ(recorder.LastFailure()->linesWritten, 1u) << "the line after the removal went nowhere";
#endif
}

}  // namespace
