// How soon an update obeys a pause or a stop asked while it counts the source files, against
// the time the count takes, over a generated tree of small text files. Each request is made at
// a quarter, half and three quarters of the count's time. A pause is taken to have acted when
// the update's thread stops using the processor (the count reports no event, so nothing else
// shows it); a stop when the update has reported its completion.
//
// bench_stop
// QUILLORN_BENCH_DIR     where the generated tree lives (default /tmp/quillorn-bench)
// QUILLORN_BENCH_FILES   size of the generated tree (default 20000 here)
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/fileutil.h"
#include "core/indexmanager.h"

#include "bench/benchsupport.h"

namespace fs = boost::filesystem;
using namespace bench;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double threadCpu(pthread_t thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return 0;
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Seconds from `since` until the thread last worked, once it has done no work for a fifth of a
// second: a millisecond in which it used less than 0.4 ms of processor time counts as idle, so
// that the waiting update's wake-ups every 100 ms (some 0.1 ms each) pass for idle.
double stallAfter(pthread_t thread, double since)
{
    double lastCpu = threadCpu(thread);
    double lastBusy = now();
    while (now() - lastBusy < 0.2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double cpu = threadCpu(thread);
        if (cpu - lastCpu > 400e-6)
            lastBusy = now();
        lastCpu = cpu;
    }
    return std::max(0.0, lastBusy - since);
}

struct Trial {
    double latency = 0;     // seconds from the request until it acted
    bool walked = false;    // whether the walk began before the update ended
    int outcome = -1;
};

// One update of the index, with `state` asked `delay` seconds after it began.
Trial requestDuringCount(CIndexManager& manager, int state, double delay)
{
    Trial trial;
    std::atomic<double> completedAt{0};
    std::atomic<bool> walked{false};
    manager.prepareUpdate();
    std::thread update([&] {
        manager.updateIndex("bench", [&](const UpdateItem& item) {
            if (item.updateType == UpdateStarted)
                walked = true;
            if (item.updateType == UpdateComplete) {
                trial.outcome = item.outcome;
                completedAt = now();
            }
        });
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    const double asked = now();
    manager.setStopState(state);
    if (state == StatePaused) {
        trial.latency = stallAfter(update.native_handle(), asked);
        trial.walked = walked;
        manager.setStopState(StateStopNow);   // ends the trial without a walk
        update.join();
    } else {
        update.join();
        trial.latency = completedAt - asked;
        trial.walked = walked;
    }
    return trial;
}

} // namespace

int main()
{
    borrowProgramData();
    const int files = std::getenv("QUILLORN_BENCH_FILES") ? treeSize() : 20000;
    std::printf("(generating or reusing the tree of %d files)\n", files);
    std::fflush(stdout);
    const std::string root = generatedTree(files);
    const std::string scratch = benchDir() + "/scratch-stop";
    fs::remove_all(scratch);
    fs::create_directories(scratch + "/app");
    fs::create_directories(scratch + "/store");
    setAppDirForTesting(scratch + "/app");
    {
        CIndexManager manager;
        createBenchIndex(manager, scratch + "/store", root);

        std::vector<double> counts;
        int64_t counted = 0;
        for (int i = 0; i < 5; ++i) {
            int64_t n = 0, bytes = 0;
            const double start = now();
            manager.countFiles("bench", n, bytes);
            counts.push_back(now() - start);
            counted = n;
        }
        const double count = median(counts);
        std::printf("count of %lld files: %.3f s (median of 5, wall clock)\n",
                    static_cast<long long>(counted), count);

        const struct {
            const char* what;
            int state;
        } requests[] = {{"pause", StatePaused},
                        {"stop now", StateStopNow},
                        {"stop after saving", StateStopAfterSave}};
        for (const auto& r : requests) {
            std::vector<double> latencies;
            bool walked = false;
            for (int round = 0; round < 3; ++round)
                for (const double at : {0.25, 0.5, 0.75}) {
                    const Trial t = requestDuringCount(manager, r.state, at * count);
                    latencies.push_back(t.latency);
                    walked = walked || t.walked;
                }
            double worst = 0;
            for (double l : latencies)
                worst = std::max(worst, l);
            std::printf("%-18s acted after %.4f s (median of 9; 1 ms steps for a pause), %.4f s at worst = %.1f%% of the "
                        "count; %s\n",
                        r.what, median(latencies), worst, 100 * worst / count,
                        walked ? "the walk began in some trial" : "the walk never began");
        }
    }
    setAppDirForTesting("");
    fs::remove_all(scratch);
    return 0;
}
