#include "Bitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vireo {

int Bitmap::StrideFor(int width, PixelFormat format)
{
    const std::int64_t bits = std::int64_t(width) * (format == PixelFormat::Bgr24 ? 24 : 1);
    return static_cast<int>(((bits + 31) / 32) * 4);
}

Bitmap::Bitmap(int width, int height, PixelFormat format) : Bitmap(width, height, format, Uninitialized{})
{
    std::fill(data_.begin(), data_.end(), std::uint8_t(0));
}

Bitmap::Bitmap(int width, int height, PixelFormat format, Uninitialized) : format_(format)
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("An image cannot have a negative size (" + std::to_string(width) + " x " +
                                    std::to_string(height) + ").");
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width, format);
    data_.resize(std::size_t(stride_) * std::size_t(height));
    const std::size_t used = format == PixelFormat::Bgr24 ? std::size_t(width) * 3 : (std::size_t(width) + 7) / 8;
    for (int y = 0; y < height; ++y)
        std::memset(ScanLine(y) + used, 0, std::size_t(stride_) - used);
}

std::uint8_t* Bitmap::ScanLine(int row) { return data_.data() + std::size_t(row) * std::size_t(stride_); }

const std::uint8_t* Bitmap::ScanLine(int row) const
{
    return data_.data() + std::size_t(row) * std::size_t(stride_);
}

TRGBTriple Bitmap::Pixel(int x, int y) const
{
    return reinterpret_cast<const TRGBTriple*>(ScanLine(y))[x];
}

void Bitmap::SetPixel(int x, int y, TRGBTriple p) { reinterpret_cast<TRGBTriple*>(ScanLine(y))[x] = p; }

void Bitmap::Fill(TRGBTriple p)
{
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(ScanLine(y));
        std::fill(row, row + width_, p);
    }
}

bool operator==(const Bitmap& a, const Bitmap& b)
{
    if (a.width_ != b.width_ || a.height_ != b.height_ || a.format_ != b.format_)
        return false;
    const std::size_t used = a.format_ == PixelFormat::Bgr24 ? std::size_t(a.width_) * 3
                                                               : (std::size_t(a.width_) + 7) / 8;
    for (int y = 0; y < a.height_; ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), used) != 0)
            return false;
    return true;
}

} // namespace vireo
