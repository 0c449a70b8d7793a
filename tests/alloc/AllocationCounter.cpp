// Replaces the global operator new and delete, and the C allocator, for the whole test program.
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <new>

namespace
{
// Read by the hook on every allocation from any thread, so counting stays off except while a
// CountAllocations lives.
std::atomic<bool> counting { false };
// Counts the allocations of every thread while counting is on, not only the thread that turned it
// on.
std::atomic<long> allocationCount { 0 };
std::atomic<allocation_counter::LockProbe*> activeProbe { nullptr };

// Called for malloc, calloc, realloc and over-aligned new. Frees are never counted, so the total
// is allocations made, not memory still held.
void countOne() noexcept
{
    if (counting.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);

    if (auto* probe = activeProbe.load (std::memory_order_acquire))
        probe->allocationMade();
}
} // namespace

// JUCE's own buffers take their memory from malloc directly, so the C allocator is counted
// too (glibc lets the program interpose it), and operator new goes through it.
extern "C"
{
// glibc's own allocator entry points; the replacements forward to these so they never call
// themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

// realloc counts once per call whatever its arguments, since it may move the block.
void* malloc (std::size_t size) { countOne(); return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size) { countOne(); return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size) { countOne(); return __libc_realloc (p, size); }
// Every operator delete below ends here, so memory from malloc and memalign alike goes back
// through glibc.
void free (void* p) { __libc_free (p); }
}

namespace
{
// Size 0 becomes 1 so each new gets its own block. Over-aligned requests count here and go to
// memalign; the rest count once inside malloc, so each new counts exactly once.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (alignment > alignof (std::max_align_t))
    {
        countOne();
        return __libc_memalign (alignment, size == 0 ? 1 : size);
    }
    return malloc (size == 0 ? 1 : size);
}
} // namespace

// The throwing forms turn a null from the C allocator into std::bad_alloc; the nothrow forms hand
// the null back.
void* operator new (std::size_t size) { if (auto* p = allocate (size)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t size) { if (auto* p = allocate (size)) return p; throw std::bad_alloc(); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { if (auto* p = allocate (size, (std::size_t) a)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t size, std::align_val_t a) { if (auto* p = allocate (size, (std::size_t) a)) return p; throw std::bad_alloc(); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }

namespace allocation_counter
{
long allocations() noexcept { return allocationCount.load(); }

CountAllocations::CountAllocations()
{
    // Reset before counting starts, so allocations() reports only this scope's.
    allocationCount = 0;
    counting = true;
}

CountAllocations::~CountAllocations() { counting = false; }

LockProbe::LockProbe (juce::CriticalSection& lockToWatch)
    : lock (lockToWatch), probedThread (std::this_thread::get_id())
{
    // The thread starts before the probe is published, so no hooked allocation can wait on a
    // thread that does not exist yet.
    standIn = std::thread ([this] { answerRequests(); });
    activeProbe = this;
}

LockProbe::~LockProbe()
{
    activeProbe = nullptr;
    stopping = true;
    standIn.join();
}

void LockProbe::allocationMade() noexcept
{
    if (std::this_thread::get_id() != probedThread)
        return;

    // Neither side allocates while it waits for the other.
    const int request = asked.fetch_add (1, std::memory_order_acq_rel) + 1;
    while (answered.load (std::memory_order_acquire) != request)
        std::this_thread::yield();

    if (lastHeld.load (std::memory_order_acquire))
        ++underLock;
}

void LockProbe::answerRequests() noexcept
{
    int seen = 0;

    while (! stopping.load (std::memory_order_acquire))
    {
        const int request = asked.load (std::memory_order_acquire);

        if (request == seen)
        {
            std::this_thread::yield();
            continue;
        }

        seen = request;
        const bool free = lock.tryEnter();
        if (free)
            lock.exit();

        // Stored before the answer, so the release on answered makes it visible to the waiting
        // thread.
        lastHeld.store (! free, std::memory_order_release);
        answered.store (request, std::memory_order_release);
    }
}
} // namespace allocation_counter

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
