// POSIX: open(O_EXCL) of a fresh name, write, fsync, rename over the file, fsync of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/files/atomic_file.h"
#include "platform/files/atomic_file_detail.h"

namespace files {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
        return *this;
    }
    [[nodiscard]] int Get() const { return fd_; }
    // The close's own result: on some file systems a failed write is reported only here.
    int Close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::error_code WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The folder's entry for the new name is on the disk only once the folder itself is synced.
std::error_code SyncFolder(const std::filesystem::path& folder) {
    const Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        return LastError();
    }
    // Some file systems cannot sync a folder (EINVAL): the rename itself is then all there is.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL) {
        return LastError();
    }
    return {};
}

}  // namespace

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    const std::filesystem::path file = detail::FollowLinks(path, error);
    if (error) {
        return error;
    }
    struct stat existing {};
    const bool exists = ::stat(file.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return std::make_error_code(S_ISDIR(existing.st_mode) ? std::errc::is_a_directory
                                                              : std::errc::invalid_argument);
    }

    std::mt19937_64 random(detail::RandomSeed(static_cast<std::uint64_t>(::getpid())));
    std::filesystem::path temporary;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && out.Get() < 0; ++attempt) {
        temporary = detail::TemporaryBeside(file, random());
        // 0666 less the user's umask, as any new file gets; an existing file's mode is set below.
        out = Descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (out.Get() < 0 && errno != EEXIST) {
            return LastError();
        }
    }
    if (out.Get() < 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    auto fail = [&](std::error_code reason) {
        out.Close();
        ::unlink(temporary.c_str());
        return reason;
    };
    if (exists) {
        // The owner can only be kept by a process allowed to give files away; the mode always.
        if (::fchown(out.Get(), existing.st_uid, existing.st_gid) != 0) {
            errno = 0;
        }
        if (::fchmod(out.Get(), existing.st_mode & 07777) != 0) {
            return fail(LastError());
        }
    }
    if (const std::error_code written = WriteAll(out.Get(), bytes)) {
        return fail(written);
    }
    if (::fsync(out.Get()) != 0) {
        return fail(LastError());
    }
    if (out.Close() != 0) {
        const std::error_code reason = LastError();
        ::unlink(temporary.c_str());
        return reason;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::error_code reason = LastError();
        ::unlink(temporary.c_str());
        return reason;
    }
    return SyncFolder(file.parent_path());
}

std::string ErrorText(const std::error_code& error) {
    return error.message();
}

}  // namespace files
