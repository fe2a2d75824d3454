// libFuzzer target for the image loader: build with -DVIREO_BUILD_FUZZ=ON and clang, then
//   build-fuzz/fuzz/imagefile_fuzz -max_total_time=600 fuzz/corpus
#include "LoadOneInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vireo::fuzz::LoadOneInput(data, size);
    return 0;
}
