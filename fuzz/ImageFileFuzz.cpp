// libFuzzer target for the image loader: build with -DVIREO_BUILD_FUZZ=ON and clang, then
//   build-fuzz/fuzz/imagefile_fuzz -max_total_time=600 fuzz/corpus
#include "ImageFile.h"
#include "LoadOneInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Smaller limits than the program's, so that a header announcing a large picture is
    // refused or decoded within the fuzzer's memory limit (2 GB by default) instead of ending
    // the run as out-of-memory; the code paths are the same.
    vireo::ImageFile::Limits limits;
    limits.maxWidth = 8192;
    limits.maxHeight = 8192;
    limits.maxPixels = 16'000'000;
    limits.maxMemoryBytes = 256ull << 20;
    vireo::ImageFile::SetLimits(limits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vireo::fuzz::LoadOneInput(data, size);
    return 0;
}
