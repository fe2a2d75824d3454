// Replacing a file without ever leaving it half written: the bytes go to a temporary file in
// the target's folder, which is renamed over the target only when complete.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vireo {

// Why a file could not be written; what() is the reason alone, callers name the file.
class EFileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `bytes` as the whole content of fileName. A symbolic link is followed: the file it
// points to gets the content and the link stays. An existing file keeps its access rights;
// one that is write-protected, or that is not a regular file, is refused and left alone. On
// any failure the target is as it was and no temporary file remains.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes);

// For a signal handler: removes the temporary file of a replacement that is under way, if
// any. Async-signal-safe.
void RemovePendingTemporaryFile() noexcept;

} // namespace vireo
