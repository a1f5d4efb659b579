/*
 * Turns the files named on the command line into the left, right and input images of one frame.
 * FrameInputs::load resets the memory count, gets the two views from one shared file or from their
 * own files, then names them and settles the input layer. Decoded images go through a map keyed by
 * option name, so an input that is the same in every frame is decoded for the first frame and then
 * reused. The bytes of those kept images are the starting count of each later frame's budget.
 */
#include "tool/render/frame_inputs.h"

#include "tool/cli/commands.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"

namespace tool {

// The order matches the branches of load. With nothing given, the result is the input option,
// itself not given.
const FileOption& InputFiles::first() const {
    return sbs.given ? sbs : mpo.given ? mpo : left.given ? left : right.given ? right : input;
}

bool HoldsCrossedPair(const std::string& path) { return LowerExtension(path) == "jps"; }

std::string DefaultOutputName(const std::string& stem, const std::string& modeText) {
    return stem + "-" + Slug(modeText) + ".png";
}

FrameViews FrameInputs::load(int64_t frame) {
    const InputFiles& in = files_;
    std::shared_ptr<const lumivex::Image> left, right;
    // The images the frame holds are checked together, those read once included.
    budget_.used = constantBytes_;
    if (in.sbs.given) {
        // The lambda runs only when the map has no pair for this path, so the odd-width warning
        // comes with a decode, not with a reuse.
        auto pair = cached(in.sbs, frame, [&](const std::string& which, const std::string& path) {
            // Turned upright as a whole, then split: the pair is side by side as it stands.
            std::shared_ptr<const lumivex::Image> both =
                LoadImageOrFail(which, path, &budget_, CountTwice, in.keepOrientation);
            auto first = std::make_shared<lumivex::Image>(), second = std::make_shared<lumivex::Image>();
            SplitSideBySide(which, *both, first.get(), second.get());
            // Integer division: 2001 pixels give two views of 1000, and column 2000 is lost.
            if (both->width() % 2 != 0)
                Warn(which + ": " + std::to_string(both->width()) + " pixels wide, an odd width: each view is " +
                     std::to_string(both->width() / 2) + " wide and the last column is dropped");
            // Either condition swaps the halves once; a .jps file with cross set is not swapped
            // back.
            const bool cross = in.cross || HoldsCrossedPair(path);
            return cross ? Pair{second, first} : Pair{first, second};
        });
        left = pair.first;
        right = pair.second;
    } else if (in.mpo.given) {
        auto pair = cached(in.mpo, frame, [&](const std::string& which, const std::string& path) {
            Pair p;
            LoadMpoOrFail(which, path, &p.first, &p.second, &budget_, in.keepOrientation);
            return p;
        });
        left = pair.first;
        right = pair.second;
    } else {
        // Without --input the first view given is the input layer.
        const int leftCopies = in.input.given ? CountOnce : CountTwice;
        // The right view counts twice only when it stands in for the input layer, with neither
        // --input nor --left given.
        const int rightCopies = in.input.given || in.left.given ? CountOnce : CountTwice;
        // If one view is held, as when only the other is numbered by frame, the else branch reuses
        // it and decodes just the other.
        if (in.left.given && in.right.given && !held(in.left, frame) && !held(in.right, frame)) {
            // Both views are decoded at once.
            LoadImagePairOrFail({in.left.show(frame), in.left.path(frame), leftCopies, in.keepOrientation},
                                {in.right.show(frame), in.right.path(frame), rightCopies, in.keepOrientation},
                                &budget_, &left, &right);
            keep(in.left, frame, {left, nullptr}, leftCopies);
            keep(in.right, frame, {right, nullptr}, rightCopies);
        } else {
            if (in.left.given) left = single(in.left, frame, leftCopies);
            if (in.right.given) right = single(in.right, frame, rightCopies);
        }
    }
    FrameViews v;
    v.left = view(in.left, left, "the left view", frame);
    v.right = view(in.right, right, "the right view", frame);
    if (in.input.given) {
        v.input.image = single(in.input, frame, CountTwice);
        v.input.which = in.input.show(frame);
        v.input.name = BaseName(in.input.path(frame));
    } else {
        const bool fromLeft = left != nullptr;
        const FrameImage& stand = fromLeft ? v.left : v.right;
        const std::string role = fromLeft ? "the left view" : "the right view";
        // The pointer is shared, not the pixels copied. The renderer relies on this: it scales the
        // image once for both layers and skips the shape warning for a view that is the input
        // itself.
        v.input.image = stand.image;
        v.input.which = role + " (" + source(frame, false) + ")";
        v.input.name = stand.name + " (" + role + ")";
    }
    return v;
}

// The file the views come from: "--sbs pair.jps", or on a page "pair.jps".
std::string FrameInputs::source(int64_t frame, bool page) const {
    const InputFiles& in = files_;
    const FileOption& f = in.sbs.given ? in.sbs : in.mpo.given ? in.mpo : in.left.given ? in.left : in.right;
    return page ? BaseName(f.path(frame)) : f.show(frame);
}

// "--left L.png", or "the left view of --sbs pair.jps".
FrameImage FrameInputs::view(const FileOption& own, const std::shared_ptr<const lumivex::Image>& image,
                             const char* which, int64_t frame) const {
    FrameImage v;
    v.image = image;
    if (own.given) {
        v.which = own.show(frame);
        v.name = BaseName(own.path(frame));
    } else {
        v.which = std::string(which) + " of " + source(frame, false);
        v.name = std::string(which) + " of " + source(frame, true);
    }
    return v;
}

// Whether the file's images are read already.
bool FrameInputs::held(const FileOption& f, int64_t frame) const {
    // The path must match too, since the map has one entry per option.
    auto it = pairs_.find(f.option);
    return it != pairs_.end() && it->second.first == f.path(frame);
}

// Keeps the image of a file that is the same in every frame, read with
// LoadImagePairOrFail.
void FrameInputs::keep(const FileOption& f, int64_t frame, const Pair& p, int copies) {
    if (f.perFrame()) return;
    pairs_[f.option] = {f.path(frame), p};
    // Computed from the size, because both views were added to the budget in one call and the
    // growth can't be split between them. At 4 bytes a pixel, 1920x1080 counted twice is
    // 16,588,800 bytes. The casts keep the product in 64 bits.
    constantBytes_ += static_cast<uint64_t>(copies) * 4 * static_cast<uint64_t>(p.first->width()) *
                      static_cast<uint64_t>(p.first->height());
}

template <typename Make>
FrameInputs::Pair FrameInputs::cached(const FileOption& f, int64_t frame, Make make) {
    std::string path = f.path(frame);
    auto it = pairs_.find(f.option);
    if (it != pairs_.end() && it->second.first == path) return it->second.second;
    // The growth of the budget during make is what this file costs. If make throws, nothing is
    // stored and constantBytes_ stays as it was.
    uint64_t before = budget_.used;
    Pair p = make(f.show(frame), path);
    if (!f.perFrame()) {
        pairs_[f.option] = {path, p};
        constantBytes_ += budget_.used - before;
    }
    return p;
}

// A single image is stored as a pair with a null second, so it shares the map with the two-view
// files.
std::shared_ptr<const lumivex::Image> FrameInputs::single(const FileOption& f, int64_t frame, int copies) {
    return cached(f, frame, [&](const std::string& which, const std::string& path) {
               return Pair{LoadImageOrFail(which, path, &budget_, copies, files_.keepOrientation), nullptr};
           })
        .first;
}

}  // namespace tool
