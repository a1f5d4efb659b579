// vergiscope studio: the host's control panel as a web page, with the effect
// live on the photos given on the command line.
//
// Studio is the server's whole behaviour without the sockets: it takes one
// request (method, path, Host header, parameters) and gives the answer. The
// HTTP server in studio_command.cpp only carries requests to it, so that the
// tests drive exactly what a browser drives.
//
// Safety. Every request must name the loopback address in its Host header,
// come from no other site's page (its Origin, or else its Referer, is the
// studio's own when it is sent at all) and carry the studio's random token
// (parameter "t"); the page reads no file but
// the inputs given on the command line (it gets renders of them, never a path
// it chose), and Save writes only a plain file name inside the save folder.
//
// One host, one render at a time: every request that touches the host takes
// the same lock, so several tabs share one set of controls, as users of one
// host project do. A change of a control or a new picture request makes the
// render in progress stale; the host's per-row progress callback then asks the
// module to stop, and the stale request is answered 409. How far a full-size
// render (Save, or the full-size picture) has come is answered beside it,
// without the lock (/api/progress).
//
// Align. The pair is measured once, when Align is first switched on or a
// convergence is first suggested (tool/align); with Align on, the host is
// handed the right view aligned onto the left, and Save asks for --align.
#ifndef VERGISCOPE_TOOL_STUDIO_H
#define VERGISCOPE_TOOL_STUDIO_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool/align/align.h"
#include "tool/cli/commands.h"
#include "tool/cli/options.h"
#include "tool/render/frame_inputs.h"
#include "tool/render/render_scale.h"
#include "tool/render/session.h"

namespace tool {

// The render command's input options, for the studio's own table.
std::vector<OptionDef> StudioInputOptions();
// Reads and checks the inputs of a command line, as the render command does;
// a usage error of `command`.
InputFiles ReadStudioInputs(const std::string& command, const ParsedArgs& args);

struct StudioRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // "/api/state"
    std::string host;    // the Host header, as sent
    std::string origin, referer;  // the Origin and Referer headers; empty when not sent
    std::map<std::string, std::string> params;  // query and form parameters
};

struct StudioResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;  // for a status of 400 and above, the message
    std::vector<std::pair<std::string, std::string>> headers;
};

// A fresh random token, 32 hexadecimal digits.
std::string NewStudioToken();

// The page's files, made into the tool at build time (studio/page/).
const std::map<std::string, std::string>& StudioPageFiles();

class Studio {
public:
    struct Settings {
        InputFiles inputs;  // as the render command takes them
        CommonOptions common;
        std::string saveDir = ".";
        std::string token;  // empty: a new random one
        int port = 0;       // the port in the accepted Host header
        // For tests of the page's progress bar: each row of Save's render
        // takes this much longer (--debug-slow-save MS).
        int slowSaveRowMs = 0;
    };

    // Loads the module and the input images; throws a Failure when either fails.
    explicit Studio(Settings settings);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // Answers one request; never throws.
    StudioResponse handle(const StudioRequest& request);

    void setPort(int port) { port_ = port; }
    const std::string& token() const { return token_; }
    std::string address() const;  // "http://127.0.0.1:PORT/?t=TOKEN"

    // The vergiscope render command line that writes what Save writes to
    // the save folder under `name`.
    std::string commandLine(const std::string& name);

    // --- For tests ------------------------------------------------------------------
    Session& session() { return *session_; }
    // Called after each output row of every render (Save's too), before the
    // render's staleness is checked.
    void setRowHook(std::function<void(int32_t row, int32_t rows)> hook) { rowHook_ = std::move(hook); }
    // Changes and picture requests asked for so far; a render made for an
    // earlier one is stale.
    uint64_t changes() const { return changes_.load(); }
    // Measurement options for the pair (before it is first measured).
    void setMeasureOptions(const align::MeasureOptions& options) { measureOptions_ = options; }

private:
    struct Layer;
    StudioResponse route(const StudioRequest& request);
    StudioResponse state();
    StudioResponse setControl(const StudioRequest& request);
    StudioResponse chooseLayer(const StudioRequest& request);
    StudioResponse about();
    StudioResponse frame(const StudioRequest& request, uint64_t change);
    StudioResponse save(const StudioRequest& request);
    StudioResponse command(const StudioRequest& request);
    StudioResponse setAlign(const StudioRequest& request);
    StudioResponse suggest();
    StudioResponse progress() const;
    // The pair's measurement, made on first use; null without two views.
    const align::PairMeasurement* measurement();
    nlohmann::json alignState();
    lumivex::Image eyeView(const std::string& eye, RenderScale scale);
    std::vector<std::string> renderWords(const std::string& outputPath);
    std::string outputPath(const std::string& name) const;
    std::string defaultName();
    void note(const std::string& after);  // keeps the module's reply to the last command
    const std::shared_ptr<const lumivex::Image>& scaled(Layer& layer, RenderScale scale);
    void watchProgress();  // the host's progress callback: a stale render stops


    Settings settings_;
    std::string token_;
    int port_ = 0;
    std::unique_ptr<Session> session_;
    std::unique_ptr<FrameInputs> inputs_;  // the images, read once; Save renders from them too
    std::unique_ptr<Layer> input_layer_, left_, right_;
    bool leftChosen_ = false, rightChosen_ = false;
    std::vector<std::string> replies_;  // JSON objects, the latest last
    std::mutex lock_;
    std::atomic<uint64_t> changes_{0};
    uint64_t rendering_ = 0;  // the change the render in progress was made for
    std::function<void(int32_t, int32_t)> rowHook_;

    align::MeasureOptions measureOptions_;
    std::unique_ptr<align::PairMeasurement> measured_;
    std::unique_ptr<Layer> aligned_;  // the right view aligned onto the left, once Align was on
    bool alignOn_ = false;
    std::string alignProblem_;  // why Align could not be switched on, in words
    // The full-size render in progress: "save" or "picture", and its rows.
    std::atomic<int> fullRender_{0};  // 0 none, 1 the picture, 2 Save
    std::atomic<int32_t> rowsDone_{0}, rows_{0};
};

}  // namespace tool

#endif
