// vergiscope studio: the HTTP server around a Studio, on the loopback address.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tool/failure.h"
#include "tool/files.h"
#include "tool/interrupt.h"
#include "tool/studio.h"

namespace tool {

namespace {

const char* const Name = "studio";
// Requests are parameters, never uploads.
constexpr size_t MaxRequestBody = 64 * 1024;

// Translates an httplib request into a StudioRequest, lets Studio::handle decide the answer and
// copies that answer back. httplib calls handlers from its pool threads, so calls for different
// connections can overlap on the one Studio.
void Serve(Studio& studio, const httplib::Request& in, httplib::Response& out) {
    StudioRequest request;
    request.method = in.method;
    request.path = in.path;
    request.host = in.get_header_value("Host");
    StudioResponse answer;
    // The emplace into request.params refuses a key it already holds, so a=1&a=2 keeps the 1 and
    // sets this flag. The request is then answered with 400 and never reaches the studio. The
    // emplace stands left of the || so that it still runs once the flag is set.
    bool twice = false;
    // Query parameters and, for a POST, form parameters.
    for (const auto& p : in.params) twice = !request.params.emplace(p.first, p.second).second || twice;
    if (twice)
        answer = StudioResponse{400, "text/plain; charset=utf-8", "a parameter is given twice", {}};
    else
        answer = studio.handle(request);
    out.status = answer.status;
    for (const auto& h : answer.headers) out.set_header(h.first.c_str(), h.second);
    out.set_content(answer.body, answer.contentType.c_str());
    // Of the refusals only a 403 is logged, with its body as the reason; other error answers go to
    // the client alone.
    if (answer.status == 403) fprintf(stderr, "vergiscope studio: %s %s: %s\n", in.method.c_str(), in.path.c_str(), answer.body.c_str());
}

int Run(const ParsedArgs& args, const CommonOptions& common) {
    Studio::Settings settings;
    settings.inputs = ReadStudioInputs(Name, args);
    settings.common = common;
    if (args.has("--save-dir")) {
        settings.saveDir = args.value("--save-dir");
        // An empty value counts as no folder, so the check runs before the port is opened and not
        // at the first save.
        if (settings.saveDir.empty() || !IsFolder(settings.saveDir))
            UsageFail(Name, args.show("--save-dir"), "no such folder");
    }
    // 0 stands for "no --port given". An explicit --port 0 is refused below, so the two cases
    // cannot be confused.
    int port = 0;
    if (args.has("--port")) {
        port = ParseInt32(Name, args, "--port");
        if (port < 1 || port > 65535) UsageFail(Name, args.show("--port"), "a port is 1 to 65535");
    }
    Studio studio(settings);

    httplib::Server server;
    server.set_payload_max_length(MaxRequestBody);
    server.set_keep_alive_max_count(1000);
    // Holds the studio by reference, which works because the studio is declared before the server
    // and so outlives it. The pattern .* on the methods below leaves the judgement of path and
    // method to Studio::handle.
    auto handler = [&studio](const httplib::Request& in, httplib::Response& out) { Serve(studio, in, out); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Only the loopback address: other machines cannot reach it at all.
    if (port == 0) {
        // Binding is separate from listening because the system picks the port here, and the
        // number is needed for setPort and the printed address before listen_after_bind blocks.
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) Fail("cannot serve", "127.0.0.1", "no free port to listen on");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        Fail("cannot serve", "127.0.0.1:" + std::to_string(port), "the port is taken or not allowed; choose another with --port, or leave it out");
    }
    studio.setPort(port);
    printf("vergiscope studio: open %s\n", studio.address().c_str());
    printf("serving %s; Ctrl-C stops\n", BaseName(studio.session().modulePath()).c_str());
    // Output into a pipe or file is buffered, and the next call that matters blocks until the end;
    // without the flush the address could stay unseen.
    fflush(stdout);

    InstallInterruptHandler();
    std::atomic<bool> done{false};
    // listen_after_bind occupies this thread, so a second one polls the interrupt flag every 100
    // ms and calls stop().
    std::thread watcher([&]() {
        while (!done.load()) {
            if (InterruptRequested()) {
                server.stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    bool listened = server.listen_after_bind();
    // Ends the watcher when listening returned without an interrupt; without it the join would
    // wait forever.
    done.store(true);
    watcher.join();
    if (!listened && !InterruptRequested()) Fail("the server stopped", "127.0.0.1:" + std::to_string(port), "listening failed");
    printf("vergiscope studio: stopped\n");
    return ExitOk;
}

}  // namespace

Command StudioCommand() {
    Command c;
    c.name = Name;
    c.usage = "(--left FILE --right FILE | --sbs FILE | --mpo FILE) [--port N] [--save-dir DIR]";
    c.summary = "the effect's controls in a web page, with the picture live";
    c.help =
        "Serves a page on this machine's loopback address (127.0.0.1) that shows the effect's\n"
        "controls as the host built them from the module's declaration, greyed as the\n"
        "module's supervision leaves them, and the picture rendered through the module after\n"
        "every change, at the size of the window (at a reduced render scale, as a host\n"
        "renders a preview). \"Save\" renders at full size through vergiscope render and\n"
        "writes into the save folder; the page shows that command line.\n"
        "\n"
        "The printed address holds a random token that every request must carry: give it\n"
        "only to your own browser. Ctrl-C stops the server (exit code 0).";
    c.options = StudioInputOptions();
    c.options.push_back({"--port", nullptr, "N", "listen on port N (default: a free port)"});
    c.options.push_back({"--save-dir", nullptr, "DIR", "the folder \"Save\" writes into (default: the current folder)"});
    c.examples =
        "  vergiscope studio --left L.jpg --right R.jpg\n"
        "  vergiscope studio --mpo DSCF0001.MPO --save-dir out";
    c.run = Run;
    return c;
}

}  // namespace tool
