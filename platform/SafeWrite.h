// Replacing a file without ever leaving it half written: the bytes go to a temporary file in
// the target's folder, which is renamed over the target only when complete. Any number of
// threads may replace files at once, the same file too (the last rename wins, whole).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// Why a file could not be written; what() is the reason alone, callers name the file.
class EFileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One replacement under way. The constructor checks the target and creates the temporary
// file; Write appends to it, Commit renames it over the target. Destroyed without a Commit
// (a failure, a stop), it removes the temporary file and leaves the target as it was. A
// symbolic link is followed: the file it points to gets the content and the link stays. An
// existing file keeps its access rights; one that is write-protected, or that is not a
// regular file, is refused and left alone.
class PendingReplacement {
public:
    explicit PendingReplacement(const std::string& fileName);
    ~PendingReplacement();
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;

    void Write(const void* data, std::size_t size);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // The temporary file, for a writer that needs to seek: what Write buffered is written
    // first. The descriptor stays ours; do not close it.
    [[nodiscard]] int Descriptor();
    void Commit();

private:
    void Flush();
    void Discard() noexcept;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;
    std::vector<char> buffer_;
};

// Writes `bytes` as the whole content of fileName, as a PendingReplacement does.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes);

// For a signal handler: removes the temporary files of the replacements under way on every
// thread, and only those. Async-signal-safe.
void RemovePendingTemporaryFiles() noexcept;

} // namespace vireo
