// Writing a file whole: what a reader sees, what becomes of an existing file's mode, of a link, and
// of the old file when the write fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and removes it afterwards, so Names() sees only what that test
// and the code under test left there.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/veldrin-atomic-XXXXXX";
        folder_ = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(folder_); }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step reads it.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Names in the folder other than the ones given: a temporary file left behind would show here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder_;
};

TEST_F(AtomicFile, CreatesAndReplacesLeavingNoTemporaryFile) {
    const fs::path file = folder_ / "transmitter.json";
    // The returned error code converts to true on failure, so ASSERT_FALSE demands success.
    ASSERT_FALSE(files::WriteFileAtomically(file, "first\n"));
    EXPECT_EQ(Read(file), "first\n");
    Write(folder_ / "other", "x");
    ASSERT_FALSE(files::WriteFileAtomically(file, "second, longer\n"));
    EXPECT_EQ(Read(file), "second, longer\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"other", "transmitter.json"}));
}

TEST_F(AtomicFile, ANewFileTakesTheUmaskAnExistingOneKeepsItsMode) {
    const fs::path fresh = folder_ / "fresh.png";
    // With this umask a new file asking for 0666 ends up as 0666 & ~027 = 0640. The umask belongs
    // to the whole process, so it is put back before an assertion can leave the test.
    const mode_t old = umask(027);
    const std::error_code error = files::WriteFileAtomically(fresh, "png");
    umask(old);
    ASSERT_FALSE(error);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640U);

    const fs::path kept = folder_ / "kept.json";
    Write(kept, "old");
    // An unusual mode: a file newly created under the common umask 022 would have 0644, so a
    // replacement that lost the old mode would show.
    ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
    ASSERT_FALSE(files::WriteFileAtomically(kept, "new"));
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604U);
    EXPECT_EQ(Read(kept), "new");
}

TEST_F(AtomicFile, ALinkIsWrittenThroughAndStaysALink) {
    fs::create_directory(folder_ / "real");
    const fs::path target = folder_ / "real" / "config.json";
    Write(target, "old");
    const fs::path link = folder_ / "config.json";
    // A relative target resolves against the link's own folder, not the working directory.
    fs::create_symlink("real/config.json", link);  // relative, as users make them
    ASSERT_FALSE(files::WriteFileAtomically(link, "new"));
    // Replacing the link itself would leave a regular file here and "old" in the target, so both
    // are checked.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "new");
    // A link whose file does not exist yet creates that file.
    const fs::path dangling = folder_ / "later.json";
    fs::create_symlink("real/later.json", dangling);
    ASSERT_FALSE(files::WriteFileAtomically(dangling, "made"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(Read(folder_ / "real" / "later.json"), "made");
}

TEST_F(AtomicFile, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    const fs::path file = folder_ / "pv-trend.png";
    Write(file, "old");
    // A file size limit fails the write half way, as a full disk would, also for root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG
    // instead.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without privileges. The 65536 bytes
    // written below exceed 4096, while the three-byte old file stays well under it.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::error_code error = files::WriteFileAtomically(file, std::string(64 * 1024, 'x'));
    // Limit and handler are restored before the checks, so a failing expectation cannot leave them
    // changed for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_EQ(files::ErrorText(error), "File too large");
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"pv-trend.png"}));
}

TEST_F(AtomicFile, RefusesAFolderAndAMissingFolderWithTheirReasons) {
    EXPECT_EQ(files::WriteFileAtomically(folder_, "x"), std::errc::is_a_directory);
    EXPECT_EQ(files::WriteFileAtomically(folder_ / "no" / "file.json", "x"), std::errc::no_such_file_or_directory);
}

TEST_F(AtomicFile, ALoopOfLinksIsRefused) {
    // Link targets need not exist when a link is made, so "a" can name "b" first; following either
    // then goes round without end.
    fs::create_symlink("b", folder_ / "a");
    fs::create_symlink("a", folder_ / "b");
    EXPECT_EQ(files::WriteFileAtomically(folder_ / "a", "x"), std::errc::too_many_symbolic_link_levels);
}

}  // namespace
