/*
 * Exercises the process-wide trace: switched on with a path, a program name and optionally a size
 * limit, written to from different threads, switched off, then judged by the text left on disk.
 * The fixture gives each test an empty folder and turns the trace off afterwards, so no state
 * leaks into the next test. The last test needs no trace and checks the conversion of wide text to
 * UTF-8 byte by byte.
 */
#include "diag/trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("veldrin-trace-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "trace.log").string();
    }
    void TearDown() override {
        // This also runs after tests that never started a trace. It comes before the removal so
        // that the trace is off when its folder goes.
        diag::StopTrace();
        fs::remove_all(dir_);
    }
    std::string Read(const fs::path& file) const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(TraceTest, OffWritesNothing) {
    EXPECT_FALSE(diag::TraceOn());
    diag::Trace("port", "write {}", 1);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(TraceTest, LinesCarryTimeProgramThreadAndSubject) {
    ASSERT_TRUE(diag::StartTrace(path_, "VELDRIN"));
    ASSERT_TRUE(diag::TraceOn());
    const std::array<std::uint8_t, 4> frame = {0xAA, 0x04, 0x08, 0xAA};
    std::thread([&] {
        diag::SetThreadName("parser");
        // The thread is joined before StopTrace, so this line is written while the trace is still
        // on.
        diag::Trace("port", "write {} PV {:.2f}", diag::HexBytes{frame}, 12.345);
    }).join();
    diag::StopTrace();
    EXPECT_FALSE(diag::TraceOn());
    const std::string text = Read(path_);
    EXPECT_NE(text.find(" VELDRIN["), std::string::npos) << text;
    EXPECT_NE(text.find(" parser port: write AA 04 08 AA PV 12.35"), std::string::npos) << text;
    // The clock: a date, then hours to milliseconds.
    ASSERT_GE(text.size(), 23u);
    // In "YYYY-MM-DD HH:MM:SS.mmm" the first dash is at index 4, the space at 10 and the point at
    // 19, 23 characters in all.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text[19], '.');
}

TEST_F(TraceTest, TheFileStaysBoundedWithOneOlderFile) {
    constexpr std::size_t kRotate = 16 * 1024;
    ASSERT_TRUE(diag::StartTrace(path_, "VELDRIN", kRotate));
    const std::string filler(200, 'x');
    for (int i = 0; i < 1000; ++i) {
        // A thousand lines of over 200 characters make more than 200,000 bytes, about twelve times
        // the 16,384 allowed, so the file has to rotate repeatedly.
        diag::Trace("test", "{} {}", i, filler);
    }
    diag::StopTrace();
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        ++files;
        EXPECT_LE(fs::file_size(entry.path()), kRotate) << entry.path();
    }
    EXPECT_EQ(files, 2u) << "the trace and one older file";
    EXPECT_NE(Read(path_).find("trace: stopped"), std::string::npos);
}

TEST_F(TraceTest, AFileThatCannotBeOpenedLeavesTheTraceOff) {
    // A folder that is a file cannot hold the trace, whoever runs the test.
    std::ofstream(dir_ / "file").put('x');
    EXPECT_FALSE(diag::StartTrace((dir_ / "file" / "trace.log").string(), "VELDRIN"));
    EXPECT_FALSE(diag::TraceOn());
    diag::Trace("port", "nothing {}", 1);
}

TEST(TraceText, Utf8OfTheWindowsTexts) {
    EXPECT_EQ(diag::Utf8(L"Span"), "Span");
    EXPECT_EQ(diag::Utf8(L"\u2103"), "\xE2\x84\x83");
    EXPECT_EQ(diag::Utf8(L"\u6B63\uFF01"), "\xE6\xAD\xA3\xEF\xBC\x81");
    // A file name outside the basic plane as Windows holds it: a surrogate pair is one character;
    // a lone surrogate is none.
    EXPECT_EQ(diag::Utf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'.'}), "\xF0\x9F\x98\x80.");
    // The lone half becomes U+FFFD, the replacement character, and the x after it is kept.
    EXPECT_EQ(diag::Utf8(std::wstring{wchar_t(0xD83D), L'x'}), "\xEF\xBF\xBDx");
}

}  // namespace
