/*
 * Finds the stereo pairs in a folder and renders them one after another, each with its own plan
 * and session. The options are checked and the folder listed first; FindBatchPairs then sorts the
 * names into pairs and skipped files without touching the disk. RunBatch turns each pair into the
 * arguments of a single render, after making sure that its output would replace neither an earlier
 * pair's output nor an input. A pair's ordinary failure is collected for the summary, while other
 * failures end the batch.
 */
#include "tool/render/batch.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "tool/cli/failure.h"
#include "tool/cli/interrupt.h"
#include "tool/images/files.h"
#include "tool/images/quality.h"
#include "tool/render/alignment.h"
#include "tool/render/controls.h"
#include "tool/render/frame_inputs.h"
#include "tool/render/frame_renderer.h"
#include "tool/render/render_files.h"
#include "tool/render/render_plan.h"
#include "tool/render/session.h"

namespace tool {

namespace {

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char may hold for bytes beyond
    // ASCII, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The text must be longer than the suffix, so a file called just "_L.png" is not a view and
    // NAME is never empty.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A view's file: its NAME and which eye, from a suffix in any case.
bool ReadViewName(const std::string& stem, std::string* name, bool* left) {
    static const struct {
        const char* suffix;
        bool left;
    } suffixes[] = {{"_l", true}, {"_r", false}, {"-left", true}, {"-right", false}};
    // Only the comparison uses lower case. NAME is cut from the stem as spelled, so "Beach_L"
    // gives "Beach" and the output keeps its capitals.
    const std::string lower = Lower(stem);
    for (const auto& s : suffixes)
        if (EndsWith(lower, s.suffix)) {
            *name = stem.substr(0, stem.size() - std::string(s.suffix).size());
            *left = s.left;
            return true;
        }
    return false;
}

// The regular files of a folder, by name, sorted; hidden files (and the
// temporary files of writers) left out.
std::vector<std::string> FolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) Fail("cannot read folder", "--batch " + folder, "it cannot be opened");
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name[0] != '.' && IsFile(folder + "/" + name)) names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the batch run and report the same way each time.
    std::sort(names.begin(), names.end());
    return names;
}

// Names a pair by its files in messages, and also breaks ties when pairs are sorted.
std::string PairFiles(const BatchPair& p) {
    if (!p.sbs.empty()) return p.sbs;
    if (!p.mpo.empty()) return p.mpo;
    return p.left + " + " + p.right;
}

}  // namespace

// Single-file pairs are added at once, while views are gathered by NAME and matched after the
// loop, when all the files have been seen. Both lists are appended to and then sorted whole.
void FindBatchPairs(const std::vector<std::string>& files, std::vector<BatchPair>* pairs,
                    std::vector<BatchSkip>* skipped) {
    struct Views {
        std::vector<std::string> left, right;
    };
    // The key is NAME exactly as spelled, so Beach_L and beach_R do not meet and each is skipped
    // for want of the other.
    std::map<std::string, Views> views;
    for (const std::string& file : files) {
        const std::string ext = LowerExtension(file), stem = Stem(file);
        BatchPair p;
        p.name = stem;
        if (ext == "jps") {
            p.sbs = file;
            pairs->push_back(p);
        } else if (ext == "mpo") {
            p.mpo = file;
            pairs->push_back(p);
        } else if (ext == "png" || ext == "jpg" || ext == "jpeg") {
            std::string name;
            bool left = false;
            if (ReadViewName(stem, &name, &left))
                (left ? views[name].left : views[name].right).push_back(file);
            else
                skipped->push_back({file, "not a view: its name ends in neither _L/_R nor -left/-right"});
        } else {
            skipped->push_back({file, "not an image the tool reads (.png, .jpg, .jpeg, .jps, .mpo)"});
        }
    }
    for (const auto& v : views) {
        const Views& w = v.second;
        // Only one view of each eye makes a pair. With a_L.png, a_L.jpg and a_R.png there is no
        // telling which left view is meant, so all three are skipped.
        if (w.left.size() == 1 && w.right.size() == 1) {
            BatchPair p;
            p.name = v.first;
            p.left = w.left[0];
            p.right = w.right[0];
            pairs->push_back(p);
            continue;
        }
        for (const std::string& f : w.left)
            skipped->push_back({f, w.right.empty() ? "no right view beside it (" + v.first + "_R or " + v.first +
                                                         "-right)"
                                                   : "more than one view of each eye for " + v.first});
        for (const std::string& f : w.right)
            skipped->push_back({f, w.left.empty() ? "no left view beside it (" + v.first + "_L or " + v.first +
                                                        "-left)"
                                                  : "more than one view of each eye for " + v.first});
    }
    // The order decides which pair gets a contested output name, since RunBatch gives it to the
    // first. For a.jps and a.mpo the names are equal, so the file names decide and a.jps is
    // rendered.
    std::sort(pairs->begin(), pairs->end(), [](const BatchPair& a, const BatchPair& b) {
        return a.name != b.name ? a.name < b.name : PairFiles(a) < PairFiles(b);
    });
    std::sort(skipped->begin(), skipped->end(), [](const BatchSkip& a, const BatchSkip& b) { return a.file < b.file; });
}

namespace {

// The options of one pair's render: those given, less the batch's own,
// with the pair's files and output.
ParsedArgs PairArgs(const ParsedArgs& args, const std::string& in, const BatchPair& p, const std::string& out) {
    ParsedArgs pair;
    for (const auto& v : args.values())
        if (v.first != "--batch" && v.first != "--batch-format" && v.first != "-o" && v.first != "--jobs")
            pair.set(v.first, v.second);
    if (!p.sbs.empty()) pair.set("--sbs", in + "/" + p.sbs);
    if (!p.mpo.empty()) pair.set("--mpo", in + "/" + p.mpo);
    if (!p.left.empty()) {
        pair.set("--left", in + "/" + p.left);
        pair.set("--right", in + "/" + p.right);
    }
    pair.set("-o", out);
    return pair;
}

// Renders one pair as a single `render` would.
void RenderPair(const char* command, const ParsedArgs& pairArgs, const CommonOptions& common) {
    RenderPlan plan = ReadRenderPlan(command, pairArgs, common.trace);
    Session session(common);
    SetControls(command, session, plan.controls, plan.previewDrawn());
    CheckAlignmentForMode(command, session, plan.alignment.offsetAuto, plan.alignment.crop);
    OutputGuard guard(command, plan);
    guard.checkAhead();
    // A dry run stops after the plan, the controls and the output checks, before the inputs are
    // opened or anything is rendered.
    if (plan.dryRun) {
        if (!plan.quiet) printf("dry run: %s would be written\n", plan.output.pattern.text().c_str());
        return;
    }
    SetReadProgress(!plan.quiet && !common.trace);
    FrameInputs inputs(plan);
    RenderFrames(plan, inputs, session, guard, !plan.quiet && !common.trace);
    session.finish();
}

// Refuses what would clash with choosing files per pair. It runs before the output folder is made,
// so a usage error found here leaves nothing behind.
void CheckBatchOptions(const char* command, const ParsedArgs& args) {
    for (const char* o : {"--left", "--right", "--sbs", "--mpo", "--input", "--cross", "--no-left", "--no-right",
                          "--frames", "--skip-existing", "--debug-interrupt-at", "--debug-kill-at", "--worker"})
        if (args.has(o))
            UsageFail(command, o, "--batch finds each pair's files in its folder; leave " + std::string(o) + " out");
    if (!args.positional().empty())
        UsageFail(command, args.positional()[0], "unexpected word; --batch finds the pairs in its folder");
    if (!args.has("-o")) UsageFail(command, "--batch", "give the folder to write into with -o OUT_DIR");
    const std::string format = Lower(args.value("--batch-format"));
    if (args.has("--batch-format") && format != "png" && format != "jpg")
        UsageFail(command, args.show("--batch-format"), "the outputs are written as png or jpg");
    if (args.has("--batch-format") && !args.has("--batch"))
        UsageFail(command, "--batch-format", "names the outputs of --batch; give --batch IN_DIR too");
    if (!IsFolder(args.value("--batch")))
        UsageFail(command, args.show("--batch"), "not a folder");
    const std::string out = args.value("-o");
    // A folder that does not exist yet is accepted, since RunBatch makes it; only an existing file
    // is refused.
    if (IsFile(out)) UsageFail(command, "-o " + out, "with --batch, -o names the folder to write into; this is a file");
}

}  // namespace

int RunBatch(const char* command, const ParsedArgs& args, const CommonOptions& common) {
    CheckBatchOptions(command, args);
    const std::string in = args.value("--batch"), out = args.value("-o");
    const std::string ext = args.has("--batch-format") ? Lower(args.value("--batch-format")) : "png";
    const bool quiet = args.has("--quiet");
    if (args.has("--jobs") && args.value("--jobs") != "1")
        Warn("--batch renders its pairs one after another; --jobs is for the frames of a sequence");
    std::string why;
    if (!args.has("--dry-run") && !MakeFolders(out, &why)) Fail("cannot make folder", "-o " + out, why);

    // Listed once, before anything is rendered, so outputs written into the same folder are not
    // taken for inputs.
    const std::vector<std::string> files = FolderFiles(in);
    std::vector<BatchPair> pairs;
    std::vector<BatchSkip> skipped;
    FindBatchPairs(files, &pairs, &skipped);
    // Compares the folders themselves and not their paths, so "photos" and "./photos" count as the
    // same. On a dry run the output folder may not exist, and then it cannot be the input folder.
    const bool sameFolder = IsFolder(out) && FileIdentity(in) == FileIdentity(out);
    const std::set<std::string> inputs(files.begin(), files.end());

    InstallInterruptHandler();
    std::vector<std::string> written;
    std::vector<std::pair<std::string, std::string>> failed;  // the pair's files, why
    std::set<std::string> outputs;
    size_t n = 0;
    for (const BatchPair& p : pairs) {
        ++n;
        const std::string outName = p.name + "." + ext, outPath = out + "/" + outName;
        // Names are compared in lower case because Beach.png and beach.png are one file on a file
        // system that ignores case. The first pair keeps the name.
        if (!outputs.insert(Lower(outName)).second) {
            skipped.push_back({PairFiles(p), "another pair of the folder is written to " + outName});
            continue;
        }
        // With a_L.png, a_R.png and a.png in one folder, the pair's output would be a.png, an
        // input file that must survive.
        if (sameFolder && inputs.count(outName) != 0) {
            skipped.push_back({PairFiles(p), "its output " + outName + " would replace a file of the input folder"});
            continue;
        }
        if (!quiet) printf("[%zu/%zu] %s\n", n, pairs.size(), PairFiles(p).c_str());
        // Flushed so that the progress line comes before whatever the render writes to stderr.
        fflush(stdout);
        try {
            RenderPair(command, PairArgs(args, in, p, outPath), common);
            written.push_back(outPath + " (" + PairFiles(p) + ")");
        } catch (const Failure& f) {
            // Other exit codes, such as that of a usage error, would not be cured by the next
            // pair. Rethrowing leaves the function, so no summary is printed then.
            if (f.exitCode != ExitFailed) throw;
            fprintf(stderr, "vergiscope: %s\n", f.text.c_str());
            for (const std::string& note : f.notes) fprintf(stderr, "  %s\n", note.c_str());
            failed.push_back({PairFiles(p), f.text});
        }
    }
    // The summary goes out even with --quiet: it is the batch's result.
    printf("batch: %zu written, %zu skipped, %zu failed\n", written.size(), skipped.size(), failed.size());
    for (const std::string& w : written) printf("  written: %s\n", w.c_str());
    for (const BatchSkip& s : skipped) printf("  skipped: %s: %s\n", s.file.c_str(), s.why.c_str());
    for (const auto& f : failed) printf("  failed: %s: %s\n", f.first.c_str(), f.second.c_str());
    fflush(stdout);
    // Skipped files do not count as failures, so a folder without pairs still ends with ExitOk.
    return failed.empty() ? ExitOk : ExitFailed;
}

}  // namespace tool
