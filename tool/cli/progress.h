// A progress bar on stderr, drawn only when stderr is a terminal.
#ifndef VERGISCOPE_TOOL_PROGRESS_H
#define VERGISCOPE_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tool {

bool StderrIsTerminal();

class ProgressBar {
public:
    // Shown only when enabled and stderr is a terminal.
    explicit ProgressBar(bool enabled);
    ~ProgressBar();
    bool shown() const { return shown_; }
    // A new frame: "frame 3 of 10" is drawn before the bar.
    void start(const std::string& label);
    // After output row `row` of `rows` (from the host's progress callback).
    void row(int32_t row, int32_t rows);
    // Frames done of a sequence: "frames 12 of 48" and the bar.
    void frames(int64_t done, int64_t total);
    // Shows what happens after the rows: "writing out_0003.png".
    void status(const std::string& text);
    // Removes the bar from the line, so that other text can be printed.
    void clear();

private:
    void draw(int32_t done, int32_t rows);
    bool shown_;
    bool drawn_ = false;
    std::string label_;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace tool

#endif
