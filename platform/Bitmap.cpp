/*
 * Provides pixel memory, and the Bitmap's construction, filling and comparison. On Linux outside
 * sanitizer builds, a block of MappedPixelsFrom bytes or more is an anonymous mapping aligned to 2
 * MiB and released with munmap; smaller blocks come from calloc and go back through free. The size
 * given at release must therefore equal the one given at acquire. Each Bitmap row is StrideFor
 * bytes long, and equality ignores the row padding.
 */
#include "Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vireo {

namespace {

// Large blocks are mapped on Linux. Under the sanitizers every block comes from calloc, which
// they watch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIREO_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VIREO_SANITIZED_BUILD 1
#endif
#endif
#if defined(__linux__) && !defined(VIREO_SANITIZED_BUILD)
#define VIREO_MAPPED_PIXELS 1
#else
#define VIREO_MAPPED_PIXELS 0
#endif

#if VIREO_MAPPED_PIXELS
constexpr std::size_t HugePage = std::size_t(2) << 20;
static_assert(MappedPixelsFrom == 2 * HugePage);

// Rounds up to whole huge pages, so 5 MiB becomes 6 MiB.
std::size_t MappedLength(std::size_t bytes) { return (bytes + HugePage - 1) / HugePage * HugePage; }
#endif

} // namespace

void* AcquirePixelMemory(std::size_t bytes) noexcept
{
#if VIREO_MAPPED_PIXELS
    if (bytes >= MappedPixelsFrom) {
        // One huge page more than needed, then the ends cut off, so that the block starts
        // on a huge page's boundary.
        const std::size_t length = MappedLength(bytes);
        void* raw = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        // Example: a mapping at 2 MiB + 4 KiB is aligned to 4 MiB, so 2 MiB - 4 KiB is unmapped
        // before the block and 4 KiB after it.
        const std::uintptr_t aligned = (start + HugePage - 1) / HugePage * HugePage;
        if (aligned > start)
            ::munmap(raw, aligned - start);
        if (const std::size_t tail = start + HugePage - aligned; tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + length), tail);
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a request; fine if refused
        return reinterpret_cast<void*>(aligned);
    }
#endif
    // At least one byte, so a zero-size request still returns a non-null block and null always
    // means failure.
    return std::calloc(std::max<std::size_t>(bytes, 1), 1);
}

void ReleasePixelMemory(void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
#if VIREO_MAPPED_PIXELS
    if (bytes >= MappedPixelsFrom) {
        ::munmap(block, MappedLength(bytes));
        return;
    }
#else
    (void)bytes;
#endif
    std::free(block);
}

int Bitmap::StrideFor(int width, PixelFormat format)
{
    const std::int64_t bits = std::int64_t(width) * (format == PixelFormat::Bgr24 ? 24 : 1);
    // Bits rounded up to 32, then given in bytes: Bgr24 width 5 is 120 bits, giving 16 bytes;
    // Mono1 width 5 gives 4.
    return static_cast<int>(((bits + 31) / 32) * 4);
}

Bitmap::Bitmap(int width, int height, PixelFormat format, Uninitialized) : Bitmap(width, height, format) {}

Bitmap::Bitmap(int width, int height, PixelFormat format) : format_(format)
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("An image cannot have a negative size (" + std::to_string(width) + " x " +
                                    std::to_string(height) + ").");
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width, format);
    // PixelAllocator constructs without a value, so growing writes nothing and the acquired zeros
    // remain.
    data_.resize(std::size_t(stride_) * std::size_t(height));  // zeros, padding included
}

void Bitmap::Fill(TRGBTriple p)
{
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(ScanLine(y));
        // Writes three-byte pixels, so this only fits Bgr24 rows.
        std::fill(row, row + width_, p);
    }
}

bool operator==(const Bitmap& a, const Bitmap& b)
{
    if (a.width_ != b.width_ || a.height_ != b.height_ || a.format_ != b.format_)
        return false;
    // Only the bytes holding pixels are compared: Bgr24 width 4 gives 12 of a 12-byte row, Mono1
    // width 10 gives 2 of 4.
    const std::size_t used = a.format_ == PixelFormat::Bgr24 ? std::size_t(a.width_) * 3
                                                               : (std::size_t(a.width_) + 7) / 8;
    for (int y = 0; y < a.height_; ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), used) != 0)
            return false;
    return true;
}

} // namespace vireo
