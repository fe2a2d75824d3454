// One fuzzing input for the image loader: the first byte picks a readable format of our
// table, the rest are the file's bytes. Shared by the libFuzzer target and the corpus replay
// of the normal tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vireo::fuzz {

// Decodes the input; an error the loader reports is an expected outcome. Anything else
// (a crash, a sanitizer report, another exception) is a finding.
void LoadOneInput(const std::uint8_t* data, std::size_t size);

} // namespace vireo::fuzz
