// Heap use of the running program, counted by its own operator new and delete (HeapPeak.cpp,
// linked into the programs that measure it): how much a piece of work allocates at its peak
// beyond what was allocated when it started, whichever threads allocate.
#pragma once

#include <cstddef>

namespace vireo::test {

class HeapPeak {
public:
    // Starts measuring from the bytes allocated now.
    HeapPeak();
    // The most bytes allocated at one time since the start, beyond those allocated then.
    [[nodiscard]] std::size_t Extra() const;

private:
    std::size_t start_;
};

} // namespace vireo::test
