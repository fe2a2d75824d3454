// How far a long piece of work has come, and the caller's request to stop it. The work may
// report from any of its threads; the caller reads and requests from its own. Work that
// stops on request throws EAbort and leaves its input unchanged.
#pragma once

#include <atomic>
#include <functional>

namespace vireo {

class Progress {
public:
    void Report(int percent) noexcept
    {
        percent_.store(percent, std::memory_order_relaxed);
        if (onReport)
            onReport(percent);
    }
    [[nodiscard]] int Percent() const noexcept { return percent_.load(std::memory_order_relaxed); }
    void RequestStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool StopRequested() const noexcept { return stop_.load(std::memory_order_relaxed); }

    // Called with every report, on the reporting thread; set it before the work starts. For
    // whoever needs each step rather than the latest (the tests do). It must not throw.
    std::function<void(int)> onReport;

private:
    std::atomic<int> percent_{0};
    std::atomic<bool> stop_{false};
};

} // namespace vireo
