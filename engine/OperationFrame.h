// What every pixel operation of the engine shares: the Escape flag, progress reports with
// their message pump, per-pass files, the closing notification and undo caption, and the
// final progress 0 on every way out. Internal to the engine.
#pragma once

#include "EnginePool.h"
#include "ImageEnProcColor.h"

#include <algorithm>
#include <functional>
#include <type_traits>

namespace vireo {

// The end of every operation that completes: the host learns that the image changed and the
// newest undo entry gets the operation's caption.
void CompleteOperation(TEngineHost& host, const std::string& undoCaption);

class TOperationFrame {
public:
    // Clears the Escape flag and computes the progress step for region rows y1..y2.
    TOperationFrame(TImageEnProcColor& proc, std::int32_t y1, std::int32_t y2, std::int32_t passes);
    // Reports progress 0 when a progress handler is assigned, whatever way the operation ends.
    ~TOperationFrame();
    TOperationFrame(const TOperationFrame&) = delete;
    TOperationFrame& operator=(const TOperationFrame&) = delete;

    [[nodiscard]] std::int32_t Step() const { return step_; }
    [[nodiscard]] bool Reports() const { return static_cast<bool>(proc_.OnProgressColor); }

    // The percentage reported before row y of pass `pass` (from 1), rounded half to even.
    [[nodiscard]] std::int32_t PassPercent(std::int32_t y, std::int32_t pass) const;
    // Before row y of pass `pass`: report and poll Escape when y is on the step.
    void ProgressCheck(std::int32_t y, std::int32_t pass);
    // Reports `per`, pumps messages and abandons the operation when Escape was seen.
    void Report(std::int32_t per);

    // Runs rowWork over rows y1..y2 of one pass on the engine's threads, each call on a
    // contiguous run [begin, end). The progress checks of the pass are made on this thread,
    // in row order, between its chunks. costPerRow (in simple operations) decides whether
    // the work is worth sharing; minChunkRows is the kernel's least useful run of rows.
    void ForEachRow(std::int32_t pass, const TRowRange& rowWork, double costPerRow, std::int32_t minChunkRows = 1);

    // Writes the image after pass `pass` to the file named from fileName and maskSize.
    void WritePassFile(const std::string& fileName, int maskSize, std::int32_t pass);

    // Normal completion: notify that the image changed and caption the newest undo entry.
    void Complete(const std::string& undoCaption) { CompleteOperation(proc_.host_, undoCaption); }

    // Throws EEngineError when `passes` passes over the region make a progress step beyond
    // 32 bits.
    void RequireStepFits() const;

private:
    TImageEnProcColor& proc_;
    std::int32_t y1_;
    std::int32_t y2_;
    std::int32_t passes_;
    std::int32_t step_;
    std::int64_t fullStep_;
};


// Throws EEngineError unless the host's image is 24-bit colour.
void RequireColourImage(const TImageRows& image, const char* operation);
// Throws EEngineError for norm numbers without a distance.
void RequireKnownNorm(std::uint8_t norm);
// Throws EEngineError for mask sizes beyond the largest window.
void RequireKnownMaskSize(std::uint8_t maskSize);
// Throws EEngineError when a parameter of the noise is not a number.
void RequireNumber(double value, const char* name);

// Runs work(begin, end) over [begin, end) split into contiguous runs on the engine's threads,
// runs of at least minChunkRows (but the last).
void ParallelRuns(std::int32_t begin, std::int32_t end, const TRowRange& work, double costPerRow,
                  std::int32_t minChunkRows = 1);

// Calls f(row, x, y) for every pixel (x, y) of columns x1..x2, rows y1..y2, row being the
// start of image row y as pixels; in bands of 16 rows taken column by column, so that a copy
// between the image's rows and a working copy's columns stays in the cache.
template <class Image, class F>
void ForEachPixelInBands(Image& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, F f)
{
    using Row = std::conditional_t<std::is_const_v<Image>, const TRGBTriple*, TRGBTriple*>;
    constexpr std::int32_t Band = 16;
    Row rows[Band];
    for (std::int32_t top = y1; top <= y2; top += Band) {
        const std::int32_t count = std::min(Band, y2 - top + 1);
        for (std::int32_t i = 0; i < count; ++i)
            rows[i] = reinterpret_cast<Row>(image.ScanLine(top + i));
        for (std::int32_t x = x1; x <= x2; ++x)
            for (std::int32_t i = 0; i < count; ++i)
                f(rows[i], x, top + i);
    }
}

// Copies between the image and a working copy. Column i, row j of the copy is pixel
// (x1 + i - offset, y1 + j - offset); only the image rectangle x1..x2, y1..y2 is touched.
void CopyRegionIn(const TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  TRGBTripleDynamicArray& copy, int offset);
void CopyRegionOut(const TRGBTripleDynamicArray& copy, int offset, std::int32_t x1, std::int32_t y1,
                   std::int32_t x2, std::int32_t y2, TImageRows& image);

} // namespace vireo
