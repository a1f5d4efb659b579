// Every processor for a sequence: the tool runs itself once per worker, each
// on a part of the frame range (`render ... --frames A-B --jobs 1 --worker`),
// each with its own host stand-in and module. A worker tells the process that
// started it about every frame it finishes and how it ends, in lines on its
// standard output; it stops when that process writes to its standard input
// or closes it.
#ifndef VERGISCOPE_TOOL_WORKERS_H
#define VERGISCOPE_TOOL_WORKERS_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tool/cli/commands.h"
#include "tool/cli/command_line.h"
#include "tool/cli/failure.h"
#include "tool/cli/options.h"

namespace tool {

// --jobs N of a command over `frames` frames: at least 1; by default one per
// processor (1 with --trace, whose lines would mix), never more than the frames.
int64_t ReadJobs(const std::string& command, const ParsedArgs& args, bool trace, int64_t frames);

// The processors this process may run on.
int ProcessorCount();

// This process is a worker: it reports to its parent and watches it for a stop.
void BecomeWorker();
bool IsWorker();
// A worker tells its parent of each temporary file it creates (its watcher
// of temporary files); nothing otherwise.
void TellTemporary(const std::string& path);

enum WorkerEvent { WorkerWrote, WorkerSkipped };
// A frame is done: a worker tells its parent; otherwise the line (if any)
// goes to the standard output.
void ReportFrame(WorkerEvent event, int64_t frame, const std::string& line);
// How a worker failed, for its parent (main calls it instead of printing).
void SendFailure(const Failure& failure);

struct WorkerRun {
    std::string command;                // "render"
    const ParsedArgs* args = nullptr;   // the command line, handed on to every worker
    std::vector<OptionDef> options;     // the command's options (which take a value)
    CommonOptions common;
    int64_t first = 0, last = 0, jobs = 1;
    bool quiet = false;
};

// Renders frames first..last in `jobs` workers on equal parts of the range,
// showing frames done of frames total; prints their "wrote" lines. A failing
// frame stops every worker and becomes the failure, a signal stops them all;
// either way the failure says which frames are written.
int RunInWorkers(const WorkerRun& run);

}  // namespace tool

#endif
