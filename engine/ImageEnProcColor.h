// The colour-processing engine: filters, noise and quality measures working in place on
// the image of its host.
#pragma once

#include "EngineHost.h"
#include "noiseproc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vireo {

// Maps the pages of a fresh block of `bytes` bytes at p for writing, in one call where the
// system offers one, where the first write to each page would otherwise stop for the system
// to map it; on a virtual machine that costs microseconds a page. Small blocks are left as
// they are.
void PrepareForWriting(void* p, std::size_t bytes) noexcept;

// The storage of working copies: fresh elements are left unwritten, for the copy to write
// (TDynamicArray2D).
template <class T>
struct TUnwrittenAllocator : std::allocator<T> {
    TUnwrittenAllocator() = default;
    template <class U>
    TUnwrittenAllocator(const TUnwrittenAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U*) noexcept
    {
        static_assert(std::is_trivially_destructible_v<U> && std::is_aggregate_v<U>);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Asks a TDynamicArray2D for elements that its user writes before reading them.
struct TUnwritten {};

// A two-dimensional working copy of an image region, stored as columns: a[i][j] is column i,
// row j. A fresh copy is all zeros (black), unless made TUnwritten: then its user maps
// (PrepareColumns) and writes every element before reading it, which several threads can
// share.
template <class Pixel>
class TDynamicArray2D {
public:
    TDynamicArray2D() = default;
    TDynamicArray2D(int columns, int rows) { SetLength(columns, rows); }
    TDynamicArray2D(int columns, int rows, TUnwritten) { Resize(columns, rows); }

    void SetLength(int columns, int rows)
    {
        Resize(columns, rows);
        PrepareColumns(0, columns_);
        std::fill(data_.begin(), data_.end(), Pixel{});
    }
    // Maps the pages of columns [begin, end) for writing (PrepareForWriting).
    void PrepareColumns(int begin, int end)
    {
        if (end > begin)
            PrepareForWriting((*this)[begin], std::size_t(end - begin) * std::size_t(rows_) * sizeof(Pixel));
    }
    [[nodiscard]] int Columns() const { return columns_; }
    [[nodiscard]] int Rows() const { return rows_; }
    [[nodiscard]] Pixel* operator[](int column) { return data_.data() + std::size_t(column) * std::size_t(rows_); }
    [[nodiscard]] const Pixel* operator[](int column) const
    {
        return data_.data() + std::size_t(column) * std::size_t(rows_);
    }

private:
    void Resize(int columns, int rows)
    {
        columns_ = columns < 0 ? 0 : columns;
        rows_ = rows < 0 ? 0 : rows;
        data_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
    }

    int columns_ = 0;
    int rows_ = 0;
    std::vector<Pixel, TUnwrittenAllocator<Pixel>> data_;
};

using TRGBTripleDynamicArray = TDynamicArray2D<TRGBTriple>;

class TImageEnProcColor;
using TProgressEventColor = std::function<void(TImageEnProcColor& Sender, std::int32_t per)>;

// Number of threads the filters use for the rows between two progress reports; 0 means one
// per processor. Results do not depend on it.
void SetEngineThreadCount(int threads);
[[nodiscard]] int EngineThreadCount();

// Throws EEngineError unless columns x1..x2 and rows y1..y2 (inclusive) lie inside the image
// (RectangleOutsideImage says why). The filters' rectangle forms check their rectangle so;
// noise clips its rectangle instead.
void RequireRectangleInside(const TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                            std::int32_t y2);

// Every operation checks what it is given before it changes anything: an image that is not
// 24-bit colour, an unknown norm or noise mode, a mask size above 10, a filter rectangle outside
// the image, more passes than progress can count, a parameter that is not a number are
// refused with EEngineError naming the value.
class TImageEnProcColor {
public:
    explicit TImageEnProcColor(TEngineHost& host);
    TImageEnProcColor(const TImageEnProcColor&) = delete;
    TImageEnProcColor& operator=(const TImageEnProcColor&) = delete;

    TProgressEventColor OnProgressColor;
    // Set by the document window's key handler; polled at each progress report.
    bool EscFlag = false;

    [[nodiscard]] TEngineHost& Host() { return host_; }
    [[nodiscard]] std::int32_t LastColumn() const;
    [[nodiscard]] std::int32_t LastRow() const;

    // Vector median filter, any mask size. The rectangle form clamps window positions to the
    // rectangle; the whole-image form pads the image with a black margin.
    void VectorMedianFilterRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                std::int32_t Passes, std::uint8_t Norm, std::uint8_t MaskSize,
                                bool ToFile, const std::string& FileName);
    void VectorMedianFilter(std::int32_t Passes, std::uint8_t Norm, std::uint8_t MaskSize, bool ToFile,
                            const std::string& FileName);

    // The 3 x 3 whole-image vector median filter with a sliding distance matrix, for norms 0 to 3.
    // Norms 4 to 7 run the general whole-image filter with mask size 1.
    void VectorMedianFilter3x3(std::int32_t Passes, std::uint8_t Norm, bool ToFile,
                               const std::string& FileName);

    // Arithmetic mean filter; window positions beyond the rectangle are clamped to its edge.
    void ArithmeticMeanFilterRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                  std::int32_t Passes, std::uint8_t MaskSize, bool ToFile,
                                  const std::string& FileName);
    void ArithmeticMeanFilter(std::int32_t Passes, std::uint8_t MaskSize, bool ToFile,
                              const std::string& FileName);

    // Noise. Probabilities are fractions from 0 to 1, sigma is in channel units.
    void AddUniformNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double P,
                             std::int32_t Mode);
    void AddUniformNoise(std::int32_t Mode, double P);
    void AddGaussianNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                              double Sigma, std::int32_t Mode);
    void AddGaussianNoise(std::int32_t Mode, double Sigma);
    void AddImpulsiveNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                               double PWhite, double PBlack, std::int32_t Mode);
    void AddImpulsiveNoise(std::int32_t Mode, double PWhite, double PBlack);
    void AddImpulsiveNoise2Rect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                double P, double P1, double P2, double P3);
    void AddImpulsiveNoise2(double P, double P1, double P2, double P3);

    // Quality of Image2 against the host's image (the reference), over interior pixels.
    // Outputs are left untouched when the sizes differ or the call fails.
    void CompareImages(const TImageRows& Image2, double& NCD, double& RMSE, double& NMSE, double& SNR,
                       double& PSNR, double& MSE, double& MAE);
    void CompareImagesLab(const TImageRows& Image2, double& NCD, double& RMSE, double& NMSE, double& SNR,
                          double& PSNR, double& MSE, double& MAE, double& NCDLab);

private:
    friend class TOperationFrame;
    TEngineHost& host_;
};

// The sums the quality measures are made of, so that two images too large for memory can be
// measured part by part: exact whole-number sums, and the colour terms of NCD (in L*u*v* and
// L*a*b*) added as doubles.
struct TMeasureSums {
    std::int64_t squared = 0;   // squared channel differences
    std::int64_t energy = 0;    // squared reference channels
    std::int64_t absolute = 0;  // absolute channel differences
    std::int64_t pixels = 0;
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

// Adds the terms of the pixels in columns x0 to x1 - 1 and rows y0 to y1 - 1 of two images of
// one size to `sums`: the whole numbers exactly, the colour terms one by one in pixel order
// (rows outer, columns inner), as CompareImages adds those of the interior pixels. Throws
// EEngineError for images of different sizes or a rectangle outside them.
void AddMeasureTerms(const TImageRows& reference, const TImageRows& second, int x0, int y0, int x1, int y1,
                     bool withLab, TMeasureSums& sums);
// The measures from sums over the interior pixels, as CompareImages(Lab) makes them from its
// own (NCDLab only when withLab). Throws EMathError on a zero denominator.
void MeasuresFromSums(const TMeasureSums& sums, bool withLab, double& NCD, double& RMSE, double& NMSE, double& SNR,
                      double& PSNR, double& MSE, double& MAE, double& NCDLab);

} // namespace vireo
