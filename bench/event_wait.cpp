// The event type under the load of the download engine: 250 workers, each
// waiting on its own stop and wake events as a pool worker does, woken by a
// few driver threads that each serve a share of them and wait for the
// answer (the worker's own auto-reset "done" event).
//
//   bench_event_wait [workers] [drivers] [rounds]   (default 250 8 400)
//
// Prints the hand-offs per second (a wake and its answer) and the total time.
// A lock shared by all events shows as a figure that falls as drivers are
// added; events with locks of their own scale with the drivers.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sync/event.h"

using tarvell::platform::CEvent;
using tarvell::platform::kWaitInfinite;
using tarvell::platform::kWaitObject0;
using tarvell::platform::WaitForEvents;

namespace {

struct TWorker {
    CEvent stop{true, false};
    CEvent wake{true, false};
    CEvent done{false, false};
    std::thread thread;

    void Run()
    {
        CEvent* events[] = {&stop, &wake};
        for (;;) {
            if (WaitForEvents(events, 2, kWaitInfinite) != kWaitObject0 + 1)
                return;
            wake.Reset();
            done.Set();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int workers = argc > 1 ? std::atoi(argv[1]) : 250;
    const int drivers = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 400;
    if (workers < 1 || drivers < 1 || drivers > workers || rounds < 1) {
        std::fprintf(stderr, "usage: bench_event_wait [workers] [drivers] [rounds]\n");
        return 2;
    }

    std::vector<std::unique_ptr<TWorker>> pool;
    for (int i = 0; i < workers; ++i) {
        pool.push_back(std::make_unique<TWorker>());
        pool.back()->thread = std::thread(&TWorker::Run, pool.back().get());
    }

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> driving;
    for (int d = 0; d < drivers; ++d) {
        driving.emplace_back([&, d] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                for (int w = d; w < workers; w += drivers)
                    pool[static_cast<std::size_t>(w)]->wake.Set();
                for (int w = d; w < workers; w += drivers)
                    pool[static_cast<std::size_t>(w)]->done.Wait();
            }
        });
    }
    while (ready.load() < drivers)
        std::this_thread::yield();
    const auto begin = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : driving)
        t.join();
    const auto end = std::chrono::steady_clock::now();

    for (auto& w : pool)
        w->stop.Set();
    for (auto& w : pool)
        w->thread.join();

    const double seconds = std::chrono::duration<double>(end - begin).count();
    const double handoffs = static_cast<double>(workers) * rounds;
    std::printf("workers %d drivers %d rounds %d: %.0f hand-offs in %.3f s, %.0f hand-offs/s\n", workers, drivers,
                rounds, handoffs, seconds, handoffs / seconds);
    return 0;
}
