#include "OperationFrame.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

namespace vireo {

namespace {
int g_threadCount = 0;
}

void SetEngineThreadCount(int threads) { g_threadCount = threads < 0 ? 0 : threads; }

int EngineThreadCount()
{
    if (g_threadCount > 0)
        return g_threadCount;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

TOperationFrame::TOperationFrame(TImageEnProcColor& proc, std::int32_t y1, std::int32_t y2, std::int32_t passes)
    : proc_(proc), y1_(y1), y2_(y2), passes_(passes)
{
    proc_.EscFlag = false;
    std::int32_t d = (y2 - y1) / 100;
    if (d == 0)
        d = 1;
    step_ = d * passes;
    // With no pass there is no row to check; keep the modulus defined.
    if (step_ <= 0)
        step_ = 1;
}

TOperationFrame::~TOperationFrame()
{
    if (!proc_.OnProgressColor)
        return;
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
    const long double per = (fraction + static_cast<long double>(pass) - 1.0L) /
                            static_cast<long double>(passes_) * 100.0L;
    return static_cast<std::int32_t>(std::nearbyint(per));
}

void TOperationFrame::ProgressCheck(std::int32_t y, std::int32_t pass)
{
    if (y % step_ != 0 || !proc_.OnProgressColor)
        return;
    Report(PassPercent(y, pass));
}

void TOperationFrame::Report(std::int32_t per)
{
    proc_.OnProgressColor(proc_, per);
    proc_.host_.ProcessMessages();
    if (proc_.EscFlag) {
        proc_.EscFlag = false;
        proc_.host_.ShowMessage("Esc pressed");
        throw EAbort();
    }
}

void TOperationFrame::ForEachRow(std::int32_t pass, const std::function<void(std::int32_t, std::int32_t)>& rowWork)
{
    const bool reports = Reports();
    std::int32_t y = y1_;
    while (y <= y2_) {
        if (reports)
            ProgressCheck(y, pass);
        // The run goes up to the next row that has a progress check.
        std::int32_t end = y2_ + 1;
        if (reports) {
            std::int32_t next = y + 1;
            const std::int32_t r = next % step_;
            if (r != 0)
                next += (r > 0 ? step_ - r : -r);
            end = std::min(end, next);
        }
        ParallelRuns(y, end, rowWork);
        y = end;
    }
}

void TOperationFrame::WritePassFile(const std::string& fileName, int maskSize, std::int32_t pass)
{
    proc_.host_.SaveImage(PassFileName(fileName, maskSize, pass));
}

void TOperationFrame::Complete(const std::string& undoCaption)
{
    proc_.host_.ImageChanged();
    proc_.host_.SetNewestUndoCaption(undoCaption);
}

void RequireColourImage(const TImageRows& image, const char* operation)
{
    if (image.BitsPerPixel() != 24)
        throw EEngineError(std::string(operation) + " needs a 24-bit colour image; this image has " +
                           std::to_string(image.BitsPerPixel()) + " bits per pixel. Convert it to 24 bits first.");
}

void RequireKnownNorm(std::uint8_t norm)
{
    if (norm >= NormCount)
        throw EEngineError("Unknown norm " + std::to_string(norm) + ": the norms are numbered 0 to " +
                           std::to_string(NormCount - 1) + ".");
}

void ParallelRuns(std::int32_t begin, std::int32_t end, const std::function<void(std::int32_t, std::int32_t)>& work)
{
    const std::int32_t count = end - begin;
    if (count <= 0)
        return;
    const int threads = std::min<std::int32_t>(EngineThreadCount(), count);
    if (threads <= 1) {
        work(begin, end);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    auto bound = [&](int t) { return begin + static_cast<std::int32_t>(std::int64_t(count) * t / threads); };
    auto run = [&](int t) {
        try {
            work(bound(t), bound(t + 1));
        } catch (...) {
            errors[static_cast<std::size_t>(t)] = std::current_exception();
        }
    };
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(run, t);
    run(0);
    for (auto& th : pool)
        th.join();
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

void CopyRegionIn(const TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  TRGBTripleDynamicArray& copy, int offset)
{
    for (std::int32_t y = y1; y <= y2; ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        const int j = y - y1 + offset;
        for (std::int32_t x = x1; x <= x2; ++x)
            copy[x - x1 + offset][j] = row[x];
    }
}

void CopyRegionOut(const TRGBTripleDynamicArray& copy, int offset, std::int32_t x1, std::int32_t y1,
                   std::int32_t x2, std::int32_t y2, TImageRows& image)
{
    for (std::int32_t y = y1; y <= y2; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        const int j = y - y1 + offset;
        for (std::int32_t x = x1; x <= x2; ++x)
            row[x] = copy[x - x1 + offset][j];
    }
}

} // namespace vireo
