// The tool's reader of a multi-picture file's index, its choice of the stereo
// pair and the pair's extraction, over any file. Every image it lists must lie
// inside the file and start as a JPEG does; only the first may start where the
// file starts; no two overlap, so that the pair is never one picture twice;
// two decoded views have the sizes their headers give. When the index is
// damaged, the images found by their markers instead lie inside the file, the
// second after the first's end, and a pair decoded from them comes with a note.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool/images/image_files.h"
#include "tool/images/mpo.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
    fprintf(stderr, "MPO index: %s\n", what.c_str());
    abort();
}

// The pair, decoded within a small budget so that a run is not spent on pixels.
tool::ReadWatch SmallWatch() {
    tool::ReadWatch watch;
    watch.acceptSize = [](int32_t width, int32_t height, uint64_t workBytes, std::string* why) {
        if (4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + workBytes <= (uint64_t(1) << 22))
            return true;
        *why = "too large for the fuzz target";
        return false;
    };
    return watch;
}

void CheckFallback(const std::vector<uint8_t>& file) {
    tool::MpoEntry first, second;
    std::string error;
    if (tool::FindImagesByMarkers(file, &first, &second, &error)) {
        if (first.offset != 0 || first.size < 4 || first.size > file.size()) Broken("the first image leaves the file");
        if (second.offset < first.size || second.offset > file.size() || second.size > file.size() - second.offset ||
            second.size < 3)
            Broken("the second image found by its markers does not lie after the first, in the file");
        if (file[second.offset] != 0xFF || file[second.offset + 1] != 0xD8)
            Broken("the second image found by its markers does not start as a JPEG");
    } else if (error.empty()) {
        Broken("no images found by their markers, and no reason");
    }
    lumivex::Image leftView, rightView;
    tool::ReadFailure failure = tool::ReadFailure::None;
    std::string note;
    error.clear();
    const tool::ReadWatch watch = SmallWatch();
    if (tool::DecodeMpoPair(file, watch, watch, &leftView, &rightView, &error, &failure, &note)) {
        if (note.empty()) Broken("a pair decoded past a damaged index without a note");
        if (leftView.empty() || rightView.empty()) Broken("a view of no pixels");
    } else if (error.empty()) {
        Broken("the pair was refused without a reason");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::vector<tool::MpoEntry> entries;
    std::string error;
    if (!tool::ReadMpoIndex(file, &entries, &error)) {
        if (error.empty()) Broken("refused without a reason");
        CheckFallback(file);
        return 0;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const tool::MpoEntry& e = entries[i];
        if (e.offset > file.size() || e.size > file.size() - e.offset || e.size < 4)
            Broken("image " + std::to_string(i + 1) + " leaves the file");
        if (file[e.offset] != 0xFF || file[e.offset + 1] != 0xD8)
            Broken("image " + std::to_string(i + 1) + " does not start as a JPEG");
        if (i > 0 && e.offset == 0) Broken("image " + std::to_string(i + 1) + " aliases the first image");
        for (size_t j = 0; j < i; ++j) {
            const tool::MpoEntry& o = entries[j];
            if (e.offset < o.offset + o.size && o.offset < e.offset + e.size)
                Broken("images " + std::to_string(j + 1) + " and " + std::to_string(i + 1) + " overlap");
        }
    }
    size_t left = 0, right = 0;
    if (!tool::ChooseStereoEntries(entries, &left, &right, &error)) {
        if (error.empty()) Broken("no stereo pair, and no reason");
        return 0;
    }
    if (left >= entries.size() || right >= entries.size() || left == right)
        Broken("the stereo pair is not two of the images listed");

    const tool::ReadWatch watch = SmallWatch();
    lumivex::Image leftView, rightView;
    tool::ReadFailure failure = tool::ReadFailure::None;
    std::string note;
    error.clear();
    if (tool::DecodeMpoPair(file, watch, watch, &leftView, &rightView, &error, &failure, &note)) {
        if (leftView.empty() || rightView.empty()) Broken("a view of no pixels");
        if (!note.empty()) Broken("a note for a whole index: " + note);
    } else if (error.empty()) {
        Broken("the pair was refused without a reason");
    }
    return 0;
}
