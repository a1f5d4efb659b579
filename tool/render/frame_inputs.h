// A frame's inputs: the files its images come from (two views, one
// side-by-side file, a .jps file among them, or one MPO file, and the input
// layer), how messages and the studio's page name each image, and the images
// themselves, read once when they are the same in every frame. render and
// the studio both read their pictures here.
#ifndef VERGISCOPE_TOOL_RENDER_FRAME_INPUTS_H
#define VERGISCOPE_TOOL_RENDER_FRAME_INPUTS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "host/image.h"
#include "tool/cli/pattern.h"
#include "tool/images/images.h"

namespace tool {

// One file-name option; in a sequence perhaps a pattern with a frame number.
struct FileOption {
    explicit FileOption(const char* name) : option(name) {}
    // A single frame's file, named as it stands (the studio's inputs, say).
    FileOption& operator=(const std::string& name) {
        given = true;
        pattern = FramePattern::Literal(name);
        return *this;
    }
    std::string option;  // "--left"
    bool given = false;
    FramePattern pattern;
    bool sequence = false;  // rendering frames, so that a frame number is read

    std::string path(int64_t frame) const { return pattern.name(frame); }
    // How a message names the file: "--left L_0007.png".
    std::string show(int64_t frame) const { return option + " " + path(frame); }
    bool perFrame() const { return sequence && pattern.hasFrame(); }
};

// The files of a frame's images, as the command line gives them.
struct InputFiles {
    FileOption left{"--left"}, right{"--right"}, sbs{"--sbs"}, mpo{"--mpo"}, input{"--input"};
    bool cross = false;
    bool keepOrientation = false;  // --keep-orientation: photos as stored, their EXIF Orientation not applied
    bool noLeft = false, noRight = false;

    // Both views come from one file (--sbs or --mpo).
    bool pair() const { return sbs.given || mpo.given; }
    // With neither view chosen the module draws its wireframe preview.
    bool previewDrawn() const {
        return (noLeft || !(left.given || pair())) && (noRight || !(right.given || pair()));
    }
    // The file the output's default name comes from: the pair, else the first view, else --input.
    const FileOption& first() const;
};

// A .jps file holds both views, cross-eyed: the right eye's view comes first.
bool HoldsCrossedPair(const std::string& path);

// The default output name, for a file stem and the mode's text:
// "L" and "Stereo Pair" -> "L-stereo-pair.png".
std::string DefaultOutputName(const std::string& stem, const std::string& modeText);

// One image of a frame, and how it is named: `which` in messages ("--left
// L.png", "the left view of --sbs pair.jps"), `name` on a page, without the
// option ("L.png", "the left view of pair.jps").
struct FrameImage {
    std::shared_ptr<const lumivex::Image> image;
    std::string which, name;
};

// The images of one frame; a view not given has no image.
struct FrameViews {
    FrameImage left, right, input;
};

// Reads the images of each frame. Images of inputs that are the same in
// every frame are read once; the images a frame holds are checked together
// against the memory budget, those read once included.
class FrameInputs {
public:
    explicit FrameInputs(const InputFiles& files) : files_(files) {}
    FrameViews load(int64_t frame);

private:
    using Pair = std::pair<std::shared_ptr<const lumivex::Image>, std::shared_ptr<const lumivex::Image>>;
    std::string source(int64_t frame, bool page) const;
    FrameImage view(const FileOption& own, const std::shared_ptr<const lumivex::Image>& image, const char* which,
                    int64_t frame) const;
    bool held(const FileOption& f, int64_t frame) const;
    void keep(const FileOption& f, int64_t frame, const Pair& p, int copies);
    template <typename Make>
    Pair cached(const FileOption& f, int64_t frame, Make make);
    std::shared_ptr<const lumivex::Image> single(const FileOption& f, int64_t frame, int copies);

    const InputFiles& files_;
    std::map<std::string, std::pair<std::string, Pair>> pairs_;
    FrameBudget budget_;
    uint64_t constantBytes_ = 0;  // of the images read once
};

}  // namespace tool

#endif
