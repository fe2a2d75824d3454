// The engine's thread pool: every row once, errors and aborts from any thread, polls on the
// calling thread only, nested runs, and the plan that keeps tiny work on one thread.
#include "EnginePool.h"
#include "ImageEnProcColor.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vireo {
namespace {

// One call to RunRows: the half-open row range [begin, end), the largest chunk in rows, the thread
// count, and the optional least chunk size.
struct RowsCase {
    const char* what;
    int begin, end, chunk, threads;
    // 0 means every chunk but the last must be exactly chunk rows long, as the loop at the end of
    // the test checks.
    int least = 0;  // shrinking chunks down to this many rows
};

// gtest prints a failing case by this description instead of its raw bytes.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.what; }

class PoolRuns : public ::testing::TestWithParam<RowsCase> {};

TEST_P(PoolRuns, EveryRowExactlyOnceAndPollsOnTheCallingThread)
{
    const RowsCase c = GetParam();
    const test::EngineThreads use(c.threads);
    // One counter per row, atomic because chunks may run on several threads; an empty or reversed
    // range gives size 0 instead of a negative count turned into a huge size.
    std::vector<std::atomic<int>> seen(std::size_t(c.end > c.begin ? c.end - c.begin : 0));
    // Not guarded: the test expects polls only on the calling thread, and pollElsewhere records
    // any that is not.
    std::vector<std::int32_t> polls;
    const auto caller = std::this_thread::get_id();
    bool pollElsewhere = false;
    // Unlike polls, chunks is written from every worker thread, so each append takes this mutex.
    std::mutex chunksMutex;
    std::vector<std::pair<std::int32_t, std::int32_t>> chunks;
    RunRows(
        c.begin, c.end, TRunPlan{c.chunk, c.threads, c.least},
        [&](std::int32_t b, std::int32_t e) {
            // Row y counts at index y - begin, so the case starting at row 5 uses slot 0 for row
            // 5.
            for (std::int32_t y = b; y < e; ++y)
                seen[std::size_t(y - c.begin)].fetch_add(1);
            const std::lock_guard lock(chunksMutex);
            chunks.emplace_back(b, e);
        },
        [&](std::int32_t firstUntaken) {
            // Sticky: once a poll has come from another thread, later polls from the caller do not
            // clear it.
            pollElsewhere = pollElsewhere || std::this_thread::get_id() != caller;
            polls.push_back(firstUntaken);
        });
    // A count of 0 means a row was skipped, 2 means it was handed out twice.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].load(), 1) << c.what << ": row " << c.begin + int(i);
    EXPECT_FALSE(pollElsewhere);
    // The first poll must report begin as the first untaken row; later ones may stay equal but
    // never go back.
    if (c.end > c.begin) {
        ASSERT_FALSE(polls.empty());
        EXPECT_EQ(polls.front(), c.begin);
    }
    for (std::size_t i = 1; i < polls.size(); ++i)
        EXPECT_LE(polls[i - 1], polls[i]) << c.what;
    // No chunk is longer than the plan's, nor, but the last, shorter than its least.
    for (const auto& [b, e] : chunks) {
        EXPECT_LE(e - b, c.chunk) << c.what << ": chunk at " << b;
        // Only the chunk ending at end may be short: 3..100 in chunks of 7 gives thirteen chunks
        // of 7 up to row 94, then 94..100 of 6 rows.
        if (e < c.end) {
            // min() caps an oversized least: with chunk 8 and least 20, chunks must still be 8
            // rows long, not 20.
            EXPECT_GE(e - b, c.least > 0 ? std::min(c.least, c.chunk) : c.chunk) << c.what << ": chunk at " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolRuns,
                         ::testing::Values(RowsCase{"one thread, one row a chunk", 0, 37, 1, 1},
                                           RowsCase{"three threads, one row a chunk", 5, 300, 1, 3},
                                           RowsCase{"two threads, uneven chunks", 3, 100, 7, 2},
                                           RowsCase{"chunk larger than the range", 0, 4, 50, 3},
                                           RowsCase{"more threads than rows", 10, 12, 1, 3},
                                           RowsCase{"empty range", 8, 8, 1, 3},
                                           RowsCase{"two threads, shrinking chunks", 3, 500, 60, 2, 7},
                                           RowsCase{"three threads, shrinking to one row", 0, 1000, 200, 3, 1},
                                           RowsCase{"least chunk above the largest", 0, 90, 8, 2, 20}));

TEST(Pool, AnErrorInAnyChunkReachesTheCallerAndThePoolStaysUsable)
{
    const test::EngineThreads use(3);
    // The failing chunk is the first, a middle and the last row, since with chunk 1 each chunk's
    // begin is one row.
    for (int failing : {0, 13, 99}) {
        EXPECT_THROW(RunRows(0, 100, TRunPlan{1, 3},
                             [&](std::int32_t b, std::int32_t) {
                                 if (b == failing)
                                     throw std::runtime_error("row fails");
                             }),
                     std::runtime_error)
            << "failing row " << failing;
    }
    // A normal run after the three failed ones still covers all 100 rows, so no failure left the
    // pool stuck.
    std::atomic<int> rows{0};
    RunRows(0, 100, TRunPlan{3, 3}, [&](std::int32_t b, std::int32_t e) { rows += e - b; });
    EXPECT_EQ(rows.load(), 100);
}

TEST(Pool, AnAbortFromThePollStopsTheWorkAndNothingRunsAfterIt)
{
    const test::EngineThreads use(3);
    std::atomic<int> rows{0};
    // A plain int is enough because polls run only on the calling thread.
    int polls = 0;
    EXPECT_THROW(RunRows(
                     0, 10000, TRunPlan{1, 3},
                     [&](std::int32_t b, std::int32_t e) {
                         // Slowing each chunk keeps the 10000 rows from being done before the
                         // fifth poll throws.
                         std::this_thread::sleep_for(std::chrono::microseconds(50));
                         rows += e - b;
                     },
                     [&](std::int32_t) {
                         if (++polls == 5)
                             throw EAbort();
                     }),
                 EAbort);
    const int atReturn = rows.load();
    EXPECT_LT(atReturn, 10000) << "the rows after the abort are not handed out";
    // If a worker were still running after RunRows threw, rows would grow during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rows.load(), atReturn) << "no worker is still at work once the call has returned";
}

TEST(Pool, ARunStartedFromAPollWorksAloneOnTheCallingThread)
{
    const test::EngineThreads use(2);
    std::atomic<int> outer{0};
    // Not atomic: the nested run is expected to stay on the calling thread, which innerOnCaller
    // checks.
    int inner = 0;
    bool innerOnCaller = true;
    const auto caller = std::this_thread::get_id();
    RunRows(
        0, 50, TRunPlan{1, 2}, [&](std::int32_t b, std::int32_t e) { outer += e - b; },
        [&](std::int32_t) {
            RunRows(0, 20, TRunPlan{1, 2}, [&](std::int32_t b, std::int32_t e) {
                innerOnCaller = innerOnCaller && std::this_thread::get_id() == caller;
                inner += e - b;
            });
        });
    EXPECT_EQ(outer.load(), 50);
    EXPECT_GT(inner, 0);
    // Each nested run covers all 20 rows, so the total is a multiple of 20, and above 0 only if
    // some poll ran.
    EXPECT_EQ(inner % 20, 0);
    EXPECT_TRUE(innerOnCaller);
}

TEST(Pool, PlanKeepsTinyWorkOnOneThreadAndSharesLargeWork)
{
    // Set directly instead of through EngineThreads, so the shared-work threshold keeps its
    // default here; 0 at the end restores the engine's own count.
    SetEngineThreadCount(4);
    const TRunPlan tiny = PlanRows(0, 10, 100.0);
    EXPECT_EQ(tiny.threads, 1);
    const TRunPlan large = PlanRows(0, 1000, 1e6);
    EXPECT_EQ(large.threads, 4);
    EXPECT_GE(large.chunkRows, 1);
    EXPECT_LE(large.chunkRows, 1000 / 4) << "several chunks per thread";
    // The fourth argument is the least useful chunk: 100 rows in chunks of at least 40 give 40, 40
    // and 20, so three threads.
    const TRunPlan coarse = PlanRows(0, 100, 1e6, 40);
    EXPECT_EQ(coarse.threads, 3) << "no more threads than chunks of the least useful size";
    EXPECT_GE(coarse.chunkRows, 40);
    SetEngineThreadCount(0);
}

} // namespace
} // namespace vireo
