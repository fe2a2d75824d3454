// The engine's one pool of worker threads. Workers are started once, on first need, and wait
// for work between operations; the calling thread always works too, and it alone runs the
// `poll` callback (progress reports, the message pump, Escape), between its own chunks.
// Internal to the engine.
#pragma once

#include <cstdint>
#include <functional>

namespace vireo {

using TRowRange = std::function<void(std::int32_t begin, std::int32_t end)>;

struct TRunPlan {
    // Rows taken at a time, at most. Chunks are handed out in order, first come first served.
    std::int32_t chunkRows = 1;
    // Threads in all, the calling thread included.
    int threads = 1;
    // 0: every chunk has chunkRows rows (the last one what is left). Otherwise chunks shrink
    // as the rows run out, each a share of what is left but never under leastChunkRows, so
    // that the threads finish together.
    std::int32_t leastChunkRows = 0;
};

// Rows [begin, end) with an estimated cost per row (roughly, in simple operations): how many
// threads to use and how many rows to hand out at a time. Work too small to pay for waking a
// worker runs on the calling thread alone; `minChunkRows` is a kernel's least useful chunk,
// and shared work is handed out in shrinking chunks down to it.
[[nodiscard]] TRunPlan PlanRows(std::int32_t begin, std::int32_t end, double costPerRow,
                                std::int32_t minChunkRows = 1);

// The least work (in simple operations) that is shared among threads; below it the calling
// thread works alone, since waking a worker costs some tens of microseconds. Tests lower it
// to 0 to share even the smallest images.
constexpr double DefaultSharedWorkThreshold = 1e6;
void SetSharedWorkThreshold(double operations);

// Runs work over [begin, end) in chunks as the plan says. Before each chunk it takes, the
// calling thread calls poll with the first row nobody has taken yet. An exception from poll
// or from any chunk stops the handing out of chunks; it is rethrown on the calling thread
// once every worker has finished its chunk in hand. When the pool is already busy (an
// operation started from inside a poll), everything runs on the calling thread.
void RunRows(std::int32_t begin, std::int32_t end, const TRunPlan& plan, const TRowRange& work,
             const std::function<void(std::int32_t firstUntaken)>& poll = {});

} // namespace vireo
