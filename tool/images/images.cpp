/*
 * Loads the images of a frame and saves the ones made from them, turning the codecs'
 * false-and-reason results into thrown failures that name the image. Load reads a file's bytes and
 * decodes them under a Watch, whose callbacks check the size against the shared FrameBudget, move
 * the progress bar and stop the decode on Ctrl-C. When two images are decoded at once, a promise
 * hands the budget from the first to the second, so its plain counter has one user at a time.
 * Saving encodes in memory first and then writes.
 */
#include "tool/images/images.h"

#include <atomic>
#include <cstring>
#include <future>
#include <system_error>

#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/cli/interrupt.h"
#include "tool/images/mpo.h"
#include "tool/cli/options.h"
#include "tool/cli/progress.h"
#include "tool/cli/timings.h"

namespace tool {

namespace {

// Images of at least this many pixels show their decoding on a terminal.
constexpr uint64_t ProgressPixels = uint64_t(1) << 22;
// A plain bool that check may read on the second thread of LoadImagePairOrFail, so it is to be set
// before a load starts, not during one.
bool g_readProgress = true;

// How a decode runs beside another one (LoadImagePairOrFail).
struct Beside {
    std::shared_future<void> turn;            // the budget is the other's until this is ready
    std::promise<void>* given = nullptr;      // made ready once this one's size is checked
    const std::atomic<bool>* stop = nullptr;  // the other failed: this one's result is not wanted
    std::string barLabel;                     // for the one bar of both ("" shows none)
};

// What a decode of `which` reports to: the frame's budget, a progress bar
// for a large image, and Ctrl-C.
class Watch {
public:
    Watch(const std::string& which, FrameBudget* budget, int copies, bool keepOrientation, Beside* beside = nullptr)
        : which_(which),
          budget_(budget),
          copies_(static_cast<uint64_t>(copies)),
          keepOrientation_(keepOrientation),
          beside_(beside) {}
    // A first image that fails before its size is checked does not reach accept; without the turn
    // given here the second thread would wait for good.
    ~Watch() { giveTurn(); }

    // The next decode beside this one may check its size now.
    void giveTurn() {
        // Both accept and the destructor come here, and a promise's set_value throws the second
        // time, so turnGiven_ lets it through once.
        if (beside_ && beside_->given && !turnGiven_) {
            turnGiven_ = true;
            beside_->given->set_value();
        }
    }

    // The callbacks hold this Watch by pointer: it has to stay alive and in place until the decode
    // returns.
    ReadWatch get() {
        ReadWatch w;
        w.keepOrientation = keepOrientation_;
        w.acceptSize = [this](int32_t width, int32_t height, uint64_t workBytes, std::string* why) {
            return accept(static_cast<uint64_t>(width), static_cast<uint64_t>(height), workBytes, why);
        };
        w.progress = [this](int64_t done, int64_t total) {
            // Rows count from 0: 500 done of 1000 gives row 499, and done equal to total gives
            // 999, the last. There is no bar until check has passed a large image.
            if (bar_ && total > 0) bar_->row(static_cast<int32_t>(done * 1000 / total) - 1, 1000);
            return !InterruptRequested() && !stopped();
        };
        return w;
    }

private:
    bool stopped() const { return beside_ && beside_->stop && beside_->stop->load(); }

    bool accept(uint64_t width, uint64_t height, uint64_t workBytes, std::string* why) {
        // Only the second of a pair has a valid turn; others go straight on. The wait also makes
        // the first's change to budget_->used visible to this thread, which is why the counter
        // needs no lock.
        if (beside_ && beside_->turn.valid()) beside_->turn.wait();
        // Looked at after the wait, since the turn also comes when the first has failed.
        if (stopped()) {
            *why = "not wanted";
            return false;
        }
        bool accepted = check(width, height, workBytes, why);
        // Given once the budget is settled, accepted or not, and before the pixels are decoded:
        // this is what lets the two decodes overlap.
        giveTurn();
        return accepted;
    }

    // Pixels take 4 bytes each, times copies_, plus the decoder's working memory: a 4000x3000
    // image counted twice needs 96,000,000 bytes and workBytes. Without a budget the image is
    // checked alone.
    bool check(uint64_t width, uint64_t height, uint64_t workBytes, std::string* why) {
        uint64_t pixels = 4 * width * height, need = copies_ * pixels + workBytes;
        uint64_t held = budget_ ? budget_->used : 0;
        // The first test keeps MaxImageBytes - need from wrapping below zero in the second.
        if (need > MaxImageBytes || held > MaxImageBytes - need) {
            std::string parts;
            if (copies_ > 1)
                parts += " (" + std::to_string(copies_ * pixels) + " with the copy of its size that the frame makes)";
            if (workBytes > 0) parts += ", " + std::to_string(workBytes) + " more bytes while it is decoded";
            if (held > 0) parts += ", beside the " + std::to_string(held) + " bytes of the frame's other images";
            *why = std::to_string(width) + "x" + std::to_string(height) + " pixels need " + std::to_string(pixels) +
                   " bytes" + parts + ": more than the " + MaxImageBytesText +
                   " the images of a frame may take together in a 32-bit process";
            return false;
        }
        // Only the pixels stay on the budget. workBytes had to fit for this check but is not
        // carried over to the images that follow.
        if (budget_) budget_->used += copies_ * pixels;
        // The second of a pair has an empty label and so no bar; the first's bar names both.
        std::string label = beside_ ? beside_->barLabel : "reading " + which_;
        if (g_readProgress && width * height >= ProgressPixels && !label.empty()) {
            bar_.reset(new ProgressBar(true));
            bar_->start(label);
        }
        return true;
    }

    std::string which_;
    FrameBudget* budget_;
    uint64_t copies_;
    bool keepOrientation_;
    Beside* beside_;
    bool turnGiven_ = false;
    std::unique_ptr<ProgressBar> bar_;
};

// No case has a break: this relies on Fail not returning. Kinds without a case of their own are
// reported as a decode failure.
[[noreturn]] void ReadFail(ReadFailure kind, const std::string& which, const std::string& why) {
    switch (kind) {
        case ReadFailure::TooLarge: Fail("image too large", which, why);
        case ReadFailure::Unreadable: Fail("cannot read image", which, why);
        case ReadFailure::Stopped: throw Stopped(which, "while it was decoded");
        default: Fail("cannot decode image", which, why);
    }
}

}  // namespace

void SetReadProgress(bool shown) { g_readProgress = shown; }

namespace {

std::shared_ptr<const lumivex::Image> Load(const std::string& which, const std::string& path, Watch& watch,
                                           ImageMetadata* metadata) {
    auto image = std::make_shared<lumivex::Image>();
    std::string why;
    std::vector<uint8_t> bytes;
    {
        // In a block of its own so that this step ends before the decode's begins and the two
        // times stay apart.
        TimedStep timed("read " + which);
        if (!ReadFileBytes(path, MaxImageBytes, &bytes, &why)) ReadFail(ReadFailure::Unreadable, which, why);
    }
    TimedStep timed("decode " + which);
    ReadFailure kind = ReadFailure::None;
    // The size check, the bar and Ctrl-C all reach the decoder through watch.get(); kind then
    // picks the message in ReadFail.
    if (!DecodeImageBytes(bytes.data(), bytes.size(), watch.get(), image.get(), &why, &kind, metadata))
        ReadFail(kind, which, why);
    return image;
}

}  // namespace

std::shared_ptr<const lumivex::Image> LoadImageOrFail(const std::string& which, const std::string& path,
                                                      FrameBudget* budget, int copies, bool keepOrientation,
                                                      ImageMetadata* metadata) {
    Watch watch(which, budget, copies, keepOrientation);
    return Load(which, path, watch, metadata);
}

void LoadImagePairOrFail(const ImageToRead& first, const ImageToRead& second, FrameBudget* budget,
                         std::shared_ptr<const lumivex::Image>* a, std::shared_ptr<const lumivex::Image>* b) {
    std::promise<void> firstChecked;
    std::atomic<bool> firstFailed{false};
    Beside leader, follower;
    leader.given = &firstChecked;
    leader.barLabel = "reading " + first.which + " and " + second.which;
    follower.turn = firstChecked.get_future().share();
    follower.stop = &firstFailed;
    // Declared after everything the thread refers to: a future from std::async waits for its
    // thread when destroyed, and locals go in reverse order, so the promise, the flag and both
    // Beside outlive the thread.
    std::future<std::shared_ptr<const lumivex::Image>> later;
    try {
        // A failure thrown in here is kept in the future and comes out of later.get() on the
        // calling thread.
        later = std::async(std::launch::async, [&]() {
            Watch watch(second.which, budget, second.copies, second.keepOrientation, &follower);
            return Load(second.which, second.path, watch, second.metadata);
        });
    } catch (const std::system_error&) {  // no thread to be had: one after the other
        *a = LoadImageOrFail(first.which, first.path, budget, first.copies, first.keepOrientation, first.metadata);
        *b = LoadImageOrFail(second.which, second.path, budget, second.copies, second.keepOrientation,
                             second.metadata);
        return;
    }
    try {
        // Stands outside the inner try so that it is still alive when the handler sets
        // firstFailed. If the turn was not given yet, its destructor gives it then, and the
        // waiting second finds the flag already set.
        Watch watch(first.which, budget, first.copies, first.keepOrientation, &leader);
        try {
            *a = Load(first.which, first.path, watch, first.metadata);
        } catch (...) {
            firstFailed = true;
            throw;
        }
    } catch (...) {
        // wait, not get: a failure of the second stays in the future, and the first's is the one
        // thrown on.
        later.wait();  // its failure, if any, comes second
        throw;
    }
    *b = later.get();
}

// Neither output may be the same image as `both`: they are replaced before its rows are read.
void SplitSideBySide(const std::string& which, const lumivex::Image& both, lumivex::Image* first,
                     lumivex::Image* second) {
    // Width 5 gives halves of 2: columns 0 and 1 go left, 2 and 3 go right, and column 4 is
    // dropped.
    int32_t half = both.width() / 2;
    if (half < 1) Fail("cannot split a side-by-side image", which, "it is only 1 pixel wide");
    *first = lumivex::Image(half, both.height());
    *second = lumivex::Image(half, both.height());
    size_t rowBytes = 4 * static_cast<size_t>(half);
    for (int32_t y = 0; y < both.height(); ++y) {
        std::memcpy(first->row(y), both.row(y), rowBytes);
        std::memcpy(second->row(y), both.row(y) + rowBytes, rowBytes);
    }
}

void LoadMpoOrFail(const std::string& which, const std::string& path, std::shared_ptr<const lumivex::Image>* left,
                   std::shared_ptr<const lumivex::Image>* right, FrameBudget* budget, bool keepOrientation,
                   ImageMetadata* leftMetadata) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadFileBytes(path, MaxImageBytes, &bytes, &why)) Fail("cannot read image", which, why);
    auto l = std::make_shared<lumivex::Image>();
    auto r = std::make_shared<lumivex::Image>();
    // Each view has its own Watch, for its own name and bar, but both add to one budget: two views
    // of 1000x1000 count 8,000,000 bytes for the left and 4,000,000 for the right.
    Watch leftWatch(which + " (left image)", budget, CountTwice, keepOrientation);
    Watch rightWatch(which + " (right image)", budget, CountOnce, keepOrientation);
    ReadFailure kind = ReadFailure::None;
    std::string note;
    if (!DecodeMpoPair(bytes, leftWatch.get(), rightWatch.get(), l.get(), r.get(), &why, &kind, &note,
                       leftMetadata)) {
        if (kind == ReadFailure::None) Fail("not a stereo MPO file", which, why);
        ReadFail(kind, which, why);
    }
    if (!note.empty()) Warn(which + ": " + note);
    *left = l;
    *right = r;
}

ImageFormat OutputFormatOrFail(const std::string& command, const std::string& option, const std::string& path) {
    ImageFormat format;
    if (!ImageFormatForPath(path, &format))
        UsageFail(command, option + " " + path, "the output is written as PNG (.png) or JPEG (.jpg, .jpeg); name it so");
    return format;
}

void SaveImageOrFail(const std::string& which, const std::string& path, const lumivex::Image& image,
                     const WriteSettings& settings, OnStop onStop) {
    SaveImageOrFail(which, path, image, settings, ImageMetadata(), onStop);
}

void SaveImageOrFail(const std::string& which, const std::string& path, const lumivex::Image& image,
                     const WriteSettings& settings, const ImageMetadata& metadata, OnStop onStop) {
    ImageFormat format = ImageFormat::Png;
    // The result is not looked at here; OutputFormatOrFail is where a name of another kind is
    // refused.
    ImageFormatForPath(path, &format);
    std::vector<uint8_t> bytes;
    std::string why;
    bool done = false;
    {
        TimedStep timed("encode " + which);
        done = EncodeImageBytes(image, format, settings, metadata, &bytes, &why);
    }
    // Writing is tried only after a whole encode, so a failed encode leaves the file at the path
    // untouched; `why` holds the reason of the step that failed.
    if (done) {
        TimedStep timed("write " + which);
        done = WriteFileAtomically(path, bytes, &why, onStop);
    }
    if (!done) {
        // Asked first, so that a write given up because of Ctrl-C is reported as stopped and not
        // as a fault of the file.
        if (InterruptRequested()) throw Stopped(which, "the file was not written");
        Fail("cannot write image", which, why);
    }
}

// Goes from the cheap tests to the dear one: name, signature and end marker come before the full
// decode. An unreadable file gives false, not a thrown failure.
bool WrittenWhole(const std::string& path, int32_t width, int32_t height) {
    ImageFormat format, found;
    if (!IsFile(path) || !ImageFormatForPath(path, &format)) return false;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadFileBytes(path, MaxImageBytes, &bytes, &why)) return false;
    const size_t n = bytes.size();
    // A file cut short may still decode (a JPEG's decoder fills in what is
    // missing), so the format's end marker must stand at the very end.
    if (!ImageFormatOfContent(bytes.data(), n, &found) || found != format) return false;
    if (format == ImageFormat::Png) {
        static const uint8_t End[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        // A PNG has at least its signature, its IHDR chunk and IEND, 45 bytes; the length test
        // also keeps n - 12 from wrapping below zero.
        if (n < 8 + 25 + 12 || std::memcmp(bytes.data() + n - 12, End, 12) != 0) return false;
    } else if (n < 4 || bytes[n - 2] != 0xFF || bytes[n - 1] != 0xD9) {
        return false;
    }
    // Decoded with a default ReadWatch instead of a Watch, so this check shows no bar and adds
    // nothing to a frame's budget.
    lumivex::Image image;
    return DecodeImageBytes(bytes.data(), n, ReadWatch{}, &image, &why) && image.width() == width &&
           image.height() == height;
}

bool ParseSizeText(const std::string& text, int32_t* width, int32_t* height, std::string* why) {
    size_t x = text.find_first_of("xX");
    int64_t w = 0, h = 0;
    // The signs are tested on their own, so "+640x480" is refused even where the number itself
    // parses. With nothing after the x, text[x + 1] is the string's terminating zero, which may be
    // read.
    if (x == std::string::npos || !ParseInt64Text(text.substr(0, x), &w) || !ParseInt64Text(text.substr(x + 1), &h) ||
        text[0] == '-' || text[0] == '+' || text[x + 1] == '-' || text[x + 1] == '+') {
        *why = "give WIDTHxHEIGHT, as 640x480";
        return false;
    }
    if (w < 1 || h < 1) {
        *why = "width and height are at least 1";
        return false;
    }
    // The limits on each side come first: with both at most 1048576, 4 * w * h is at most 2 to the
    // 42nd and cannot overflow. 640x480 comes to 1,228,800 bytes.
    if (w > 1 << 20 || h > 1 << 20 || static_cast<uint64_t>(4 * w * h) > MaxImageBytes) {
        *why = "4 x width x height is more than the " + std::string(MaxImageBytesText) + " an image may take";
        return false;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

}  // namespace tool
