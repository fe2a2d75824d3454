// The image loader's fuzzing corpus, replayed in every build: no input may crash the loader
// or end in anything but its own error, and the seed files of every readable format decode
// (so the format byte in front of them still picks their format).
#include "ImageFile.h"
#include "LoadOneInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vireo {
namespace {

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FuzzCorpus, EveryInputLoadsOrFailsCleanly)
{
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(VIREO_FUZZ_CORPUS)) {
        const std::string bytes = Bytes(entry.path());
        EXPECT_NO_THROW(fuzz::LoadOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 10);
}

TEST(FuzzCorpus, SeedsDecodeInTheirFormat)
{
    std::vector<const ImageFormat*> readable;
    for (const auto& f : ImageFile::Formats())
        if (f.canRead && !f.coder.empty())
            readable.push_back(&f);
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(VIREO_FUZZ_CORPUS)) {
        if (entry.path().stem() != "seed")
            continue;
        const std::string bytes = Bytes(entry.path());
        const ImageFormat& format = *readable[static_cast<unsigned char>(bytes[0]) % readable.size()];
        EXPECT_EQ(ImageFile::FormatForFile(entry.path().string()), &format) << entry.path();
        const Bitmap image = ImageFile::Decode(std::string_view(bytes).substr(1), format, entry.path().string());
        EXPECT_EQ(image.Width(), 12) << entry.path();
        EXPECT_EQ(image.Height(), 8) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 10);
}

} // namespace
} // namespace vireo
