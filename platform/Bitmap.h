// The image container: rows of 24-bit blue-green-red pixels (or 1 bit per pixel for the
// black-and-white commands), each row padded to a multiple of four bytes.
#pragma once

#include "EngineHost.h"
#include "noiseproc.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vireo {

enum class PixelFormat {
    Bgr24,  // three bytes per pixel: blue, green, red
    Mono1,  // one bit per pixel, most significant bit first; 1 is white
};

class Bitmap final : public TImageRows {
public:
    Bitmap() = default;
    // A black image (all zeros) of the given size.
    Bitmap(int width, int height, PixelFormat format = PixelFormat::Bgr24);
    // An image whose pixels the caller writes, every one: they are not cleared first (the
    // padding at the end of each row is). For decoders, which would otherwise write each
    // byte twice.
    struct Uninitialized {};
    Bitmap(int width, int height, PixelFormat format, Uninitialized);

    [[nodiscard]] int Width() const override { return width_; }
    [[nodiscard]] int Height() const override { return height_; }
    [[nodiscard]] int BitsPerPixel() const override { return format_ == PixelFormat::Bgr24 ? 24 : 1; }
    [[nodiscard]] std::uint8_t* ScanLine(int row) override;
    [[nodiscard]] const std::uint8_t* ScanLine(int row) const override;

    [[nodiscard]] PixelFormat Format() const { return format_; }
    [[nodiscard]] int Stride() const { return stride_; }
    [[nodiscard]] bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    [[nodiscard]] std::uint8_t* Bits() { return data_.data(); }
    [[nodiscard]] const std::uint8_t* Bits() const { return data_.data(); }
    [[nodiscard]] std::size_t ByteCount() const { return data_.size(); }

    // Pixel access for 24-bit images.
    [[nodiscard]] TRGBTriple Pixel(int x, int y) const;
    void SetPixel(int x, int y, TRGBTriple p);
    void Fill(TRGBTriple p);

    // Same size, format and pixels.
    friend bool operator==(const Bitmap& a, const Bitmap& b);

    [[nodiscard]] static int StrideFor(int width, PixelFormat format);

private:
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Bgr24;
    int stride_ = 0;
    // Elements are left as they are when the vector grows without a value.
    template <class T>
    struct UninitializedAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = UninitializedAllocator<U>;
        };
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
    };
    std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> data_;
};

} // namespace vireo
