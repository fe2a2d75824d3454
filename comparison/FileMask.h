// Which files of a folder a file mask names, as the batch comparison picks them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// The patterns of a mask: split at ";", blanks around each removed, empty ones dropped.
[[nodiscard]] std::vector<std::string> MaskPatterns(std::string_view mask);

// Whether a file name matches one of the mask's patterns ("*", "?" and "[...]"), regardless of
// case. A mask without patterns matches every name.
[[nodiscard]] bool MaskMatches(std::string_view mask, const std::string& name);

// The folder's regular files (and links to them; hidden files included) that the mask names,
// in name order by bytes, so that runs repeat. Folders, pipes and devices are left out: reading
// a pipe could hang the batch. Throws std::runtime_error when the folder cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> MatchingFiles(const std::filesystem::path& folder,
                                                               std::string_view mask);

} // namespace vireo
