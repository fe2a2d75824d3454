/*
 * Splits a file mask into glob patterns, tests a name against them without regard to case through
 * fnmatch, and lists the folder's regular files whose names match, in sorted order. MatchingFiles
 * calls MaskMatches once per entry, and MaskMatches splits the mask again on every call.
 */
#include "FileMask.h"

#include <algorithm>
#include <stdexcept>

#include <fnmatch.h>

namespace vireo {

std::vector<std::string> MaskPatterns(std::string_view mask)
{
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // The bound includes mask.size(), so the segment after the last ";" is still read. For
    // example, "a; ;b" yields "a" and "b", and an empty mask yields no patterns.
    while (start <= mask.size()) {
        // When no ";" is left, find returns npos, and min clamps it to the mask's end.
        const std::size_t end = std::min(mask.find(';', start), mask.size());
        std::string_view p = mask.substr(start, end - start);
        while (!p.empty() && (p.front() == ' ' || p.front() == '\t'))
            p.remove_prefix(1);
        while (!p.empty() && (p.back() == ' ' || p.back() == '\t'))
            p.remove_suffix(1);
        if (!p.empty())
            patterns.emplace_back(p);
        start = end + 1;
    }
    return patterns;
}

bool MaskMatches(std::string_view mask, const std::string& name)
{
    const auto patterns = MaskPatterns(mask);
    return patterns.empty() || std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
               return ::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
           });
}

std::vector<std::filesystem::path> MatchingFiles(const std::filesystem::path& folder, std::string_view mask)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw std::runtime_error("cannot read the folder \"" + folder.string() + "\": " + ec.message());
    std::vector<fs::path> files;
    for (const auto& entry : it) {
        // If an entry's status cannot be read, it returns false, so the entry is skipped instead
        // of stopping the listing.
        if (!entry.is_regular_file(ec))
            continue;
        if (MaskMatches(mask, entry.path().filename().string()))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace vireo
