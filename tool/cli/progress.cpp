/*
 * Keeps one progress line on stderr, rewritten in place after a carriage return, and prints
 * nothing unless enabled on a terminal. Rows and frame counts both end in draw(), while status()
 * puts a text in the bar's place. label_ and drawn_ tell clear() how much to blank and whether
 * there is anything to blank.
 */
#include "tool/cli/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tool {

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressBar::ProgressBar(bool enabled) : shown_(enabled && StderrIsTerminal()) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::start(const std::string& label) {
    label_ = label;
    lastPercent_ = -1;
    if (shown_) draw(0, 1);
}

void ProgressBar::row(int32_t row, int32_t rows) {
    if (!shown_ || rows <= 0) return;
    int32_t done = row + 1;
    int percent = static_cast<int>(100LL * done / rows);
    // Redrawn when the figure changes, at most about thirty times a second
    // (the clock read only then: this runs after every row).
    if (percent == lastPercent_) return;
    auto now = std::chrono::steady_clock::now();
    // The last row skips the time limit, so that 100% is shown.
    if (done < rows && now - lastDraw_ < std::chrono::milliseconds(30)) return;
    lastDraw_ = now;
    draw(done, rows);
}

void ProgressBar::frames(int64_t done, int64_t total) {
    if (!shown_ || total <= 0) return;
    label_ = "frames " + std::to_string(done) + " of " + std::to_string(total);
    // The bar counts in thousandths, so that any number of frames fits its arithmetic.
    draw(static_cast<int32_t>(1000 * done / total), 1000);
}

void ProgressBar::draw(int32_t done, int32_t rows) {
    constexpr int Width = 30;
    int percent = static_cast<int>(100LL * done / rows);
    // Rounds down: 3 of 8 frames arrive as 375 of 1000 and give 37% and 11 signs of 30.
    int filled = static_cast<int>(static_cast<long long>(Width) * done / rows);
    lastPercent_ = percent;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(Width - filled), '.');
    fprintf(stderr, "\r%s [%s] %3d%%  ", label_.c_str(), bar.c_str(), percent);
    fflush(stderr);
    drawn_ = true;
}

void ProgressBar::status(const std::string& text) {
    if (!shown_) return;
    clear();
    // Changed only after clear(), which measures the old line by label_; the text joins the label
    // so that the next clear() covers it too.
    label_ += ": " + text;
    fprintf(stderr, "%s", label_.c_str());
    fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    // Beyond the label, draw() prints 40 columns: 30 for the bar and 10 for brackets, blanks and
    // percentage. 42 covers them, and the last "\r" returns to the line's start.
    fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 42, "");
    fflush(stderr);
    drawn_ = false;
}

}  // namespace tool
