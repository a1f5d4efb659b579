/*
 * Collects named durations in one list guarded by a mutex and prints them on request. A TimedStep
 * notes the time when made and passes the elapsed seconds to RecordStep when destroyed.
 */
#include "tool/cli/timings.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace tool {

namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_mutex;
std::vector<std::pair<std::string, double>> g_steps;

}  // namespace

void EnableTimings() { g_enabled = true; }
bool TimingsEnabled() { return g_enabled; }

void RecordStep(const std::string& step, double seconds) {
    if (!g_enabled) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_steps.emplace_back(step, seconds);
}

TimedStep::TimedStep(std::string step) : step_(std::move(step)), start_(std::chrono::steady_clock::now()) {}

TimedStep::~TimedStep() {
    RecordStep(step_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
}

void PrintTimings() {
    std::vector<std::pair<std::string, double>> steps;
    {
        // Takes the list out under the lock and prints after releasing it, so recording threads
        // never wait for stderr.
        std::lock_guard<std::mutex> lock(g_mutex);
        steps.swap(g_steps);
    }
    for (const auto& s : steps) fprintf(stderr, "vergiscope: timing: %s: %.4f s\n", s.first.c_str(), s.second);
}

}  // namespace tool
