#include "SafeWrite.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vireo {

namespace {

namespace fs = std::filesystem;

// The temporary file of the replacement under way, for RemovePendingTemporaryFile.
char g_pendingPath[PATH_MAX];
std::atomic<bool> g_pending{false};

EFileWriteError Failure(int error) { return EFileWriteError(std::strerror(error)); }

// Follows symbolic links to the file that is to be replaced, which may not exist yet.
fs::path LinkTarget(const fs::path& file)
{
    fs::path p = file;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec)
            throw EFileWriteError(ec.message());
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    throw Failure(ELOOP);
}

} // namespace

void ReplaceFileContents(const std::string& fileName, std::string_view bytes)
{
    const fs::path target = LinkTarget(fileName);
    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw EFileWriteError(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        // The write bits count even for a user (root) whom access() would let through.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
            throw EFileWriteError("the file is write-protected");
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // A short name of our own beside the target, so that the rename stays on one file system
    // and a target name near the length limit still leaves room for it.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string path = (folder / ".vireo-XXXXXX").string();
    if (path.size() >= sizeof g_pendingPath)
        throw Failure(ENAMETOOLONG);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw Failure(errno);
    std::memcpy(g_pendingPath, path.c_str(), path.size() + 1);
    g_pending.store(true);
    auto discard = [&](int error) {
        ::unlink(path.c_str());
        g_pending.store(false);
        return Failure(error);
    };
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw discard(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw discard(error);
    }
    if (::close(fd) != 0)
        throw discard(errno);
    if (::rename(path.c_str(), target.c_str()) != 0)
        throw discard(errno);
    g_pending.store(false);
}

void RemovePendingTemporaryFile() noexcept
{
    if (g_pending.load())
        ::unlink(g_pendingPath);
}

} // namespace vireo
