/*
 * Runs an image operation's rows with progress reports and Esc handling, and supplies the shared
 * precondition checks and region copies that operations use. A TOperationFrame is built over rows
 * y1..y2 and a number of passes, and from them works out which rows report. ForEachRow runs one
 * pass in planned chunks and reports rows in order; each report calls the progress callback, pumps
 * host messages and throws EAbort once Esc is seen. The destructor sets progress back to 0 however
 * the operation ends. The free Require functions throw EEngineError with a readable sentence.
 */
#include "OperationFrame.h"

#include "EngineCommands.h"
#include "FilterParameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vireo {

TOperationFrame::TOperationFrame(TImageEnProcColor& proc, std::int32_t y1, std::int32_t y2, std::int32_t passes)
    : proc_(proc), y1_(y1), y2_(y2), passes_(passes)
{
    // Cleared first, so that a flag still set from earlier does not abort this operation at its
    // first report.
    proc_.EscFlag = false;
    // Gives about one report per hundredth of the region across all passes. For rows 0..499, d =
    // 4; with 3 passes the step is 12, so rows 0, 12, 24, ... report in each pass. Regions under
    // 101 rows get d = 1.
    std::int32_t d = (y2 - y1) / 100;
    if (d == 0)
        d = 1;
    fullStep_ = std::int64_t(d) * passes;
    // With no pass there is no row to check; keep the modulus defined. A step beyond 32 bits
    // is refused by RequireStepFits before any row is looked at.
    step_ = fullStep_ <= 0 || fullStep_ > INT32_MAX ? 1 : static_cast<std::int32_t>(fullStep_);
}

void TOperationFrame::RequireStepFits() const
{
    if (fullStep_ <= INT32_MAX)
        return;
    // d comes back exactly, since fullStep_ is d × passes. The largest pass count that fits is
    // INT32_MAX / d, for example 238609294 for rows 0..999, where d = 9.
    const std::int64_t d = fullStep_ / passes_;
    throw EEngineError("Passes " + std::to_string(passes_) + " is too many for a region of " +
                       std::to_string(std::int64_t(y2_) - y1_ + 1) + " rows: at most " +
                       std::to_string(INT32_MAX / d) + ".");
}

TOperationFrame::~TOperationFrame()
{
    // Runs on success and on a thrown EAbort or error alike, so the display is always set back to
    // 0.
    if (!proc_.OnProgressColor)
        return;
    // A destructor is implicitly noexcept, so an exception escaping here would end the program.
    try {
        proc_.OnProgressColor(proc_, 0);
    } catch (...) {
        // A failing progress display must not replace the operation's own outcome.
    }
}

std::int32_t TOperationFrame::PassPercent(std::int32_t y, std::int32_t pass) const
{
    // A one-row region has no fraction to speak of; it counts as the start of the pass.
    const long double fraction =
        y2_ == y1_ ? 0.0L : static_cast<long double>(y - y1_) / static_cast<long double>(y2_ - y1_);
    // pass counts from 1. For rows 0..499, y = 249, pass 2 of 3: (0.499 + 1) / 3 × 100 ≈ 49.97,
    // which rounds to 50. The last row of the last pass gives 100.
    const long double per = (fraction + static_cast<long double>(pass) - 1.0L) /
                            static_cast<long double>(passes_) * 100.0L;
    return static_cast<std::int32_t>(std::nearbyint(per));
}

void TOperationFrame::ProgressCheck(std::int32_t y, std::int32_t pass)
{
    // y is tested as it stands, not relative to y1, so the rows that report are the multiples of
    // step_ inside the region.
    if (y % step_ != 0 || !proc_.OnProgressColor)
        return;
    Report(PassPercent(y, pass));
}

void TOperationFrame::Report(std::int32_t per)
{
    proc_.OnProgressColor(proc_, per);
    // Messages are pumped so that an Esc pressed meanwhile can show in EscFlag before it is read.
    proc_.host_.ProcessMessages();
    if (proc_.EscFlag) {
        // Cleared before the throw, so it does not carry over into the next operation.
        proc_.EscFlag = false;
        proc_.host_.ShowMessage("Esc pressed");
        throw EAbort();
    }
}

void TOperationFrame::ForEachRow(std::int32_t pass, const TRowRange& rowWork, double costPerRow,
                                 std::int32_t minChunkRows)
{
    // Rows form the half-open range y1..y2 + 1, and both branches share this plan.
    const TRunPlan plan = PlanRows(y1_, y2_ + 1, costPerRow, minChunkRows);
    if (!Reports()) {
        RunRows(y1_, y2_ + 1, plan, rowWork);
        return;
    }
    // The reports of the pass come in row order, each once, from this thread: those of the
    // rows that have been handed out before every chunk this thread takes, the rest at the end.
    std::int32_t nextReport = y1_;
    auto reportUpTo = [&](std::int32_t last) {
        // nextReport only moves forward, so a row reported before a chunk is not reported again at
        // the end. Rows past y2 are never checked.
        for (; nextReport <= last && nextReport <= y2_; ++nextReport)
            ProgressCheck(nextReport, pass);
    };
    RunRows(y1_, y2_ + 1, plan, rowWork, reportUpTo);
    reportUpTo(y2_);
}

void TOperationFrame::WritePassFile(const std::string& fileName, int maskSize, std::int32_t pass)
{
    // The host saves its current image under the name PassFileName builds from fileName, maskSize
    // and pass.
    proc_.host_.SaveImage(PassFileName(fileName, maskSize, pass));
}

void CompleteOperation(TEngineHost& host, const std::string& undoCaption)
{
    host.ImageChanged();
    host.SetNewestUndoCaption(undoCaption);
}

void RequireColourImage(const TImageRows& image, const char* operation)
{
    if (image.BitsPerPixel() != 24)
        throw EEngineError(std::string(operation) + " needs a 24-bit colour image; this image has " +
                           std::to_string(image.BitsPerPixel()) + " bits per pixel. Convert it to 24 bits first.");
}

void RequireKnownNorm(std::uint8_t norm)
{
    // norm is unsigned, so only the upper bound needs a test.
    if (norm >= NormCount)
        throw EEngineError("Unknown norm " + std::to_string(norm) + ": the norms are numbered 0 to " +
                           std::to_string(NormCount - 1) + ".");
}

void RequireKnownMaskSize(std::uint8_t maskSize)
{
    if (!params::ScriptMaskSize.Contains(maskSize))
        throw EEngineError("Mask size " + std::to_string(maskSize) + " is too large: mask sizes are " +
                           std::to_string(params::ScriptMaskSize.min) + " to " +
                           std::to_string(params::ScriptMaskSize.max) + ".");
}

void RequireNumber(double value, const char* name)
{
    // Only NaN is refused; infinities pass here.
    if (std::isnan(value))
        throw EEngineError(std::string(name) + " is not a number (NaN).");
}

void RequireRectangleInside(const TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                            std::int32_t y2)
{
    std::string problem = RectangleOutsideImage(EngineRect{x1, y1, x2, y2}, image.Width(), image.Height());
    if (problem.empty())
        return;
    // The problem text is non-empty at this point, so its first letter can be raised; with the
    // full stop added it reads as a sentence.
    problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
    throw EEngineError(problem + ".");
}

void ParallelRuns(std::int32_t begin, std::int32_t end, const TRowRange& work, double costPerRow,
                  std::int32_t minChunkRows)
{
    // begin..end is half-open, as in ForEachRow, and no progress is reported.
    RunRows(begin, end, PlanRows(begin, end, costPerRow, minChunkRows), work);
}

void CopyRegionIn(const TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  TRGBTripleDynamicArray& copy, int offset)
{
    // copy is indexed column first, [x][y], and shifted by offset: with offset 2 the pixel (x1,
    // y1) lands in copy[2][2], leaving offset cells before the region on each axis.
    ForEachPixelInBands(image, x1, y1, x2, y2, [&](const TRGBTriple* row, std::int32_t x, std::int32_t y) {
        copy[x - x1 + offset][y - y1 + offset] = row[x];
    });
}

void CopyRegionOut(const TRGBTripleDynamicArray& copy, int offset, std::int32_t x1, std::int32_t y1,
                   std::int32_t x2, std::int32_t y2, TImageRows& image)
{
    // This is the inverse of CopyRegionIn, so the same offset must be passed for
    // copy[offset][offset] to return to (x1, y1).
    ForEachPixelInBands(image, x1, y1, x2, y2, [&](TRGBTriple* row, std::int32_t x, std::int32_t y) {
        row[x] = copy[x - x1 + offset][y - y1 + offset];
    });
}

} // namespace vireo
