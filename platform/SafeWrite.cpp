#include "SafeWrite.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vireo {

namespace {

namespace fs = std::filesystem;

// The temporary files of the replacements under way, for RemovePendingTemporaryFiles. A
// signal handler cannot take a lock or follow pointers that another thread may free, so the
// names live in fixed slots, each with a state that the owner and the handler change only by
// exchanges:
//   free -> claimed (owner, to fill in the name) -> pending (owner) -> free (owner, done)
//   pending -> removing (handler, which unlinks the name; the slot is never reused after)
// An owner whose exchange back to free fails leaves the slot to the handler.
enum SlotState : int { kFree, kClaimed, kPending, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

// Far more than threads that save at once; a replacement that finds none free still works,
// without the clean-up on a signal.
constexpr int kSlots = 64;
Slot g_slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free);

int Register(const std::string& path) noexcept
{
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kClaimed)) {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(kPending);
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) noexcept
{
    if (slot < 0)
        return;
    int expected = kPending;
    g_slots[slot].state.compare_exchange_strong(expected, kFree);
}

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

// The process's file creation mask, read without changing it: setting it to read it would
// change it for every thread for a moment.
mode_t CurrentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        std::optional<mode_t> found;
        while (!found && std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0)
                found = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        std::fclose(status);
        if (found)
            return *found;
    }
    // Without /proc, the old way, serialised at least among our own saves.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

constexpr std::size_t kBufferBytes = 1 << 18;

} // namespace

PendingReplacement::PendingReplacement(const std::string& fileName)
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
        mode = 0666 & ~CurrentUmask();
    }

    // A short name of our own beside the target, so that the rename stays on one file system
    // and a target name near the length limit still leaves room for it.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string path = (folder / ".vireo-XXXXXX").string();
    if (path.size() >= PATH_MAX)
        throw Failure(ENAMETOOLONG);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw Failure(errno);
    fd_ = fd;
    temporary_ = std::move(path);
    target_ = target.string();
    slot_ = Register(temporary_);
    if (::fchmod(fd_, mode) != 0) {
        const int error = errno;
        Discard();
        throw Failure(error);
    }
    buffer_.reserve(kBufferBytes);
}

PendingReplacement::~PendingReplacement()
{
    if (fd_ >= 0)
        Discard();
}

void PendingReplacement::Discard() noexcept
{
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    Unregister(slot_);
    slot_ = -1;
}

void PendingReplacement::Write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size > kBufferBytes) {
        Flush();
        if (size >= kBufferBytes) {
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::write(fd_, bytes + done, size - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw Failure(errno);
                done += static_cast<std::size_t>(n);
            }
            return;
        }
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void PendingReplacement::Flush()
{
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(errno);
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

int PendingReplacement::Descriptor()
{
    Flush();
    return fd_;
}

void PendingReplacement::Commit()
{
    Flush();
    if (::fsync(fd_) != 0)
        throw Failure(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        Unregister(slot_);
        throw Failure(error);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        Unregister(slot_);
        throw Failure(error);
    }
    Unregister(slot_);
}

void ReplaceFileContents(const std::string& fileName, std::string_view bytes)
{
    PendingReplacement file(fileName);
    file.Write(bytes);
    file.Commit();
}

void RemovePendingTemporaryFiles() noexcept
{
    for (auto& slot : g_slots) {
        int expected = kPending;
        if (slot.state.compare_exchange_strong(expected, kRemoving))
            ::unlink(slot.path);
    }
}

} // namespace vireo
