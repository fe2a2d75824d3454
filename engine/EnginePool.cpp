#include "EnginePool.h"

#include "ImageEnProcColor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vireo {

namespace {

int g_threadCount = 0;
std::atomic<double> g_sharedWork{DefaultSharedWorkThreshold};

// Polls ready() for about `time`; true as soon as it holds. Waking a sleeping thread takes
// some tens of microseconds, so the pool's threads look a little while before they sleep:
// an operation runs several jobs in a row (copies, then the rows of a pass).
template <class Ready>
bool SpinFor(std::chrono::microseconds time, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

constexpr std::chrono::microseconds SpinTime{200};

// Persistent workers. A job is started on the first `helpers` workers and waited for; the
// pool serves one job at a time (busy_), so an operation started while another runs (from
// a message pump inside a progress report) works alone on its calling thread.
class Pool {
public:
    static Pool& Instance()
    {
        static Pool pool;
        return pool;
    }
    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_)
            t.join();
    }

    bool TryAcquire()
    {
        bool expected = false;
        return busy_.compare_exchange_strong(expected, true);
    }
    void Release() { busy_.store(false); }

    // Starts job on `helpers` workers (started here when there are not enough yet).
    void Start(int helpers, const std::function<void()>* job)
    {
        std::lock_guard lock(mutex_);
        while (static_cast<int>(workers_.size()) < helpers) {
            const int index = static_cast<int>(workers_.size());
            workers_.emplace_back([this, index] { WorkerLoop(index); });
        }
        job_ = job;
        wanted_ = helpers;
        running_ = helpers;
        generation_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();
    }

    // Returns once every worker of the current job has finished it.
    void Wait()
    {
        SpinFor(SpinTime, [this] { return running_.load(std::memory_order_acquire) == 0; });
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
        job_ = nullptr;
    }

private:
    Pool() = default;

    void WorkerLoop(int index)
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            auto ready = [&] { return quit_ || generation_.load(std::memory_order_acquire) != seen; };
            if (!ready()) {
                lock.unlock();
                SpinFor(SpinTime, ready);
                lock.lock();
            }
            wake_.wait(lock, ready);
            if (quit_)
                return;
            seen = generation_.load(std::memory_order_relaxed);
            if (index >= wanted_ || job_ == nullptr)
                continue;
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();  // never throws: RunRows catches inside
            lock.lock();
            if (--running_ == 0)
                done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    const std::function<void()>* job_ = nullptr;
    // Written under mutex_; read without it only while spinning.
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> running_{0};
    std::atomic<bool> quit_{false};
    int wanted_ = 0;
    std::atomic<bool> busy_{false};
};

} // namespace

void SetEngineThreadCount(int threads) { g_threadCount = threads < 0 ? 0 : threads; }

int EngineThreadCount()
{
    if (g_threadCount > 0)
        return g_threadCount;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

void SetSharedWorkThreshold(double operations) { g_sharedWork.store(operations); }

TRunPlan PlanRows(std::int32_t begin, std::int32_t end, double costPerRow, std::int32_t minChunkRows)
{
    // A chunk of the calling thread should not keep progress and Escape waiting for long.
    constexpr double LongestChunk = 4e7;
    const std::int64_t rows = std::max<std::int64_t>(0, std::int64_t(end) - begin);
    const double cost = std::max(costPerRow, 1.0);
    const std::int32_t minChunk = std::max<std::int32_t>(1, minChunkRows);
    TRunPlan plan;
    const std::int64_t byTime = std::max<std::int64_t>(1, static_cast<std::int64_t>(LongestChunk / cost));
    if (rows == 0)
        return plan;
    int threads = EngineThreadCount();
    if (static_cast<double>(rows) * cost < g_sharedWork.load())
        threads = 1;
    threads = static_cast<int>(std::min<std::int64_t>(threads, (rows + minChunk - 1) / minChunk));
    threads = std::max(threads, 1);
    plan.threads = threads;
    if (threads == 1) {
        plan.chunkRows = static_cast<std::int32_t>(std::min<std::int64_t>(rows, std::max<std::int64_t>(minChunk, byTime)));
        return plan;
    }
    // Shrinking chunks: the first is a thread's share of the rows (RunRows), none longer
    // than byTime.
    const std::int64_t first = (rows + threads - 1) / threads;
    plan.chunkRows =
        static_cast<std::int32_t>(std::min<std::int64_t>(rows, std::max<std::int64_t>(minChunk, std::min(first, byTime))));
    plan.leastChunkRows = minChunk;
    return plan;
}

void RunRows(std::int32_t begin, std::int32_t end, const TRunPlan& plan, const TRowRange& work,
             const std::function<void(std::int32_t)>& poll)
{
    if (end <= begin)
        return;
    const std::int64_t chunk = std::max<std::int32_t>(1, plan.chunkRows);
    Pool& pool = Pool::Instance();
    const int helpers = plan.threads - 1;
    if (helpers <= 0 || !pool.TryAcquire()) {
        for (std::int64_t a = begin; a < end; a += chunk) {
            if (poll)
                poll(static_cast<std::int32_t>(a));
            work(static_cast<std::int32_t>(a), static_cast<std::int32_t>(std::min<std::int64_t>(end, a + chunk)));
        }
        return;
    }

    std::atomic<std::int64_t> next{begin};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    const std::int64_t least = std::min<std::int64_t>(chunk, plan.leastChunkRows);
    // Each chunk a thread's share of what is left: few chunks, since a chunk of some kernels
    // costs rows of its own (the pair tables' warm-up), and small ones at the end.
    const std::int64_t shares = plan.threads;
    auto takeAndRun = [&]() -> bool {
        std::int64_t a = next.load(std::memory_order_relaxed);
        std::int64_t size = chunk;
        do {
            if (a >= end)
                return false;
            if (least > 0)
                size = std::clamp((end - a) / shares, least, chunk);
        } while (!next.compare_exchange_weak(a, a + size, std::memory_order_relaxed));
        work(static_cast<std::int32_t>(a), static_cast<std::int32_t>(std::min<std::int64_t>(end, a + size)));
        return true;
    };
    const std::function<void()> helperJob = [&] {
        try {
            while (!stop.load(std::memory_order_relaxed) && takeAndRun()) {
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            stop.store(true);
        }
    };
    // Whatever way the calling thread leaves, the workers finish their chunks in hand
    // before the rows and the work they refer to go away.
    struct Finish {
        Pool& pool;
        std::atomic<bool>& stop;
        bool done = false;
        void Now()
        {
            if (done)
                return;
            done = true;
            stop.store(true);
            pool.Wait();
            pool.Release();
        }
        ~Finish() { Now(); }
    } finish{pool, stop};
    // The first poll comes before any work, as it does on one thread.
    if (poll)
        poll(begin);
    pool.Start(helpers, &helperJob);
    for (bool first = true;; first = false) {
        if (stop.load(std::memory_order_relaxed))
            break;
        if (poll && !first)
            poll(static_cast<std::int32_t>(std::min<std::int64_t>(next.load(), end)));
        if (!takeAndRun())
            break;
    }
    finish.Now();
    if (error)
        std::rethrow_exception(error);
}

} // namespace vireo
