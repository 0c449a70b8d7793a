#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

// The allocation tests' program replaces the C allocator and the global operator new
// (AllocationCounter.cpp), so every heap allocation it makes passes one hook: counted while a
// CountAllocations lives, and checked against a lock while a LockProbe watches it.
namespace allocation_counter
{
// Allocations made since the last CountAllocations began.
long allocations() noexcept;

struct CountAllocations
{
    CountAllocations();
    ~CountAllocations();
};

// Counts the allocations the constructing thread makes while any thread holds `lock`. At each
// one a stand-in audio thread tries to take the lock; when it cannot, the audio thread would
// have waited on the allocator.
class LockProbe
{
public:
    explicit LockProbe (juce::CriticalSection& lockToWatch);
    ~LockProbe();

    long allocationsUnderLock() const noexcept { return underLock.load(); }

    // Called by the hook for every allocation while this probe watches.
    void allocationMade() noexcept;

private:
    void answerRequests() noexcept;

    juce::CriticalSection& lock;
    const std::thread::id probedThread;
    std::atomic<int> asked { 0 }, answered { 0 };
    std::atomic<bool> lastHeld { false }, stopping { false };
    std::atomic<long> underLock { 0 };
    std::thread standIn;
};
} // namespace allocation_counter
