// The image container: rows of 24-bit blue-green-red pixels (or 1 bit per pixel for the
// black-and-white commands), each row padded to a multiple of four bytes.
#pragma once

#include "EngineHost.h"
#include "noiseproc.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace vireo {

// Memory for pixels, zeroed without being written: a large block is mapped from the system
// (in huge pages where it offers them on request), a small one comes from calloc. On the
// virtual machines we measure on, the first touch of a fresh 4 KiB page costs tens of
// microseconds, more than filling it: a result written by the engine's threads should not be
// cleared by one thread first, and a 2 MiB page is one such cost instead of 512. Null when
// there is no memory; `bytes` must be given again to ReleasePixelMemory.
[[nodiscard]] void* AcquirePixelMemory(std::size_t bytes) noexcept;
void ReleasePixelMemory(void* block, std::size_t bytes) noexcept;
// The size from which AcquirePixelMemory maps a block (two huge pages) where it maps at all;
// below, calloc (which maps a block beyond its own threshold, also without writing it).
inline constexpr std::size_t MappedPixelsFrom = std::size_t(4) << 20;

// A standard allocator over AcquirePixelMemory whose elements are left as they are (zero)
// when a container grows without a value.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {
    }
    [[nodiscard]] T* allocate(std::size_t n)
    {
        void* block = AcquirePixelMemory(n * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) noexcept { ReleasePixelMemory(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) noexcept
    {
        return true;
    }
};

// Bytes of pixel memory that start as zeros (resize without a value writes nothing).
using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

enum class PixelFormat {
    Bgr24,  // three bytes per pixel: blue, green, red
    Mono1,  // one bit per pixel, most significant bit first; 1 is white
};

class Bitmap final : public TImageRows {
public:
    Bitmap() = default;
    // A black image (all zeros) of the given size. Its memory is not written here: the rows
    // are first touched by whoever fills them (AcquirePixelMemory).
    Bitmap(int width, int height, PixelFormat format = PixelFormat::Bgr24);
    // For decoders, which write every pixel: the same black image.
    struct Uninitialized {};
    Bitmap(int width, int height, PixelFormat format, Uninitialized);

    [[nodiscard]] int Width() const override { return width_; }
    [[nodiscard]] int Height() const override { return height_; }
    [[nodiscard]] int BitsPerPixel() const override { return format_ == PixelFormat::Bgr24 ? 24 : 1; }
    [[nodiscard]] std::uint8_t* ScanLine(int row) override
    {
        return data_.data() + std::size_t(row) * std::size_t(stride_);
    }
    [[nodiscard]] const std::uint8_t* ScanLine(int row) const override
    {
        return data_.data() + std::size_t(row) * std::size_t(stride_);
    }

    [[nodiscard]] PixelFormat Format() const { return format_; }
    [[nodiscard]] int Stride() const { return stride_; }
    [[nodiscard]] bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    [[nodiscard]] std::uint8_t* Bits() { return data_.data(); }
    [[nodiscard]] const std::uint8_t* Bits() const { return data_.data(); }
    [[nodiscard]] std::size_t ByteCount() const { return data_.size(); }

    // Pixel access for 24-bit images.
    [[nodiscard]] TRGBTriple Pixel(int x, int y) const { return reinterpret_cast<const TRGBTriple*>(ScanLine(y))[x]; }
    void SetPixel(int x, int y, TRGBTriple p) { reinterpret_cast<TRGBTriple*>(ScanLine(y))[x] = p; }
    void Fill(TRGBTriple p);

    // Same size, format and pixels.
    friend bool operator==(const Bitmap& a, const Bitmap& b);

    [[nodiscard]] static int StrideFor(int width, PixelFormat format);

private:
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Bgr24;
    int stride_ = 0;
    PixelBuffer data_;
};

} // namespace vireo
