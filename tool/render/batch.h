// vergiscope render --batch IN_DIR -o OUT_DIR: every stereo pair in a folder,
// each rendered as a single `render` of its files would render it.
#ifndef VERGISCOPE_TOOL_RENDER_BATCH_H
#define VERGISCOPE_TOOL_RENDER_BATCH_H

#include <string>
#include <vector>

#include "tool/cli/commands.h"
#include "tool/cli/options.h"

namespace tool {

// One pair found in the folder: two views (NAME_L and NAME_R, or NAME-left
// and NAME-right), one .jps file or one .mpo file; `name` is NAME, the stem
// of the output.
struct BatchPair {
    std::string name;
    std::string left, right;  // file names in the folder, for two views
    std::string sbs, mpo;     // or the one file
};

// A file of the folder that makes no pair, and why.
struct BatchSkip {
    std::string file, why;
};

// Sorts the names of a folder's files into pairs and files left out.
// Suffixes are matched whatever their case (_l, -LEFT); the two views of a
// pair must have the same NAME, spelled alike, and may have different
// extensions among the images the tool reads (.png, .jpg, .jpeg).
void FindBatchPairs(const std::vector<std::string>& files, std::vector<BatchPair>* pairs,
                    std::vector<BatchSkip>* skipped);

// Renders every pair of args' --batch folder into its -o folder with the
// other options as they are given. A pair that fails is reported and the
// next one rendered; the exit code is 1 when any failed. A usage error,
// which every pair would meet alike, stops the batch.
int RunBatch(const char* command, const ParsedArgs& args, const CommonOptions& common);

}  // namespace tool

#endif
