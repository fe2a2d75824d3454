#include "ImageEnProcColor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vireo {

TImageEnProcColor::TImageEnProcColor(TEngineHost& host) : host_(host) {}

std::int32_t TImageEnProcColor::LastColumn() const { return host_.Image().Width() - 1; }

std::int32_t TImageEnProcColor::LastRow() const { return host_.Image().Height() - 1; }

void PrepareForWriting(void* p, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    static const std::size_t Page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t Least = 8 * Page;  // below it the call saves little
    if (bytes < Least)
        return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + Page - 1) / Page * Page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / Page * Page;
    // Only a hint: where the system cannot (an older kernel), the pages are mapped on first write.
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace vireo
