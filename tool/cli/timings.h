// render --timings: where the time of each frame goes, printed on stderr
// after the frame, one step a line ("vergiscope: timing: encode -o out.png:
// 0.2310 s"). Steps may be timed on several threads at once.
#ifndef VERGISCOPE_TOOL_TIMINGS_H
#define VERGISCOPE_TOOL_TIMINGS_H

#include <chrono>
#include <string>

namespace tool {

void EnableTimings();
bool TimingsEnabled();

// Records a step that took so many seconds (when timings are enabled).
void RecordStep(const std::string& step, double seconds);

// Records the time from its making to its end as a step.
class TimedStep {
public:
    explicit TimedStep(std::string step);
    ~TimedStep();
    TimedStep(const TimedStep&) = delete;
    TimedStep& operator=(const TimedStep&) = delete;

private:
    std::string step_;
    std::chrono::steady_clock::time_point start_;
};

// Prints the steps recorded since the last call, in the order they ended, and forgets them.
void PrintTimings();

}  // namespace tool

#endif
