#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

// Runs `work` on a thread of its own and waits for it at most `seconds`. Input that once
// hung a reader must not hang the whole test run: past the limit the test binary stops
// with a failure, since a spinning thread cannot be joined.
template <typename Work>
void finishesWithin (double seconds, const char* what, Work&& work)
{
    std::packaged_task<void()> task (std::forward<Work> (work));
    auto done = task.get_future();
    std::thread runner (std::move (task));

    if (done.wait_for (std::chrono::duration<double> (seconds)) != std::future_status::ready)
    {
        std::fprintf (stderr, "FAILED: %s did not finish within %g s\n", what, seconds);
        std::fflush (stderr);
        std::_Exit (1);
    }

    runner.join();
    done.get();
}
