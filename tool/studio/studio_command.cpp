// vergiscope studio: the HTTP server around a Studio, on the loopback address.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
// Connections that a burst of them leaves waiting to be accepted.
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/images/image_files.h"
#include "tool/cli/interrupt.h"
#include "tool/studio/studio.h"

namespace tool {

namespace {

const char* const Name = "studio";
// Requests are parameters, never uploads.
constexpr size_t MaxRequestBody = 64 * 1024;

// A client that sends its request a byte at a time, or opens a connection
// and sends nothing, holds the thread that serves the connection. Each such
// wait is bounded: a browser on this machine sends a request at once.
constexpr time_t ReadTimeoutSeconds = 2;       // for each piece of a request
constexpr auto RequestTime = std::chrono::seconds(3);  // for a whole request, from its first byte
constexpr time_t KeepAliveSeconds = 2;         // an open connection waits for its next request
constexpr size_t KeepAliveRequests = 100;      // then the connection is closed
// Connections served at once, each on a thread of its own: more than a
// browser's tabs open, and more than a crowd of slow clients, which let go
// after the times above. Threads are started as connections come, and end
// when they have been idle for a while.
constexpr size_t MostConnections = 64;
constexpr auto ThreadIdleTime = std::chrono::seconds(10);

// The server's connections, each run on a thread as soon as it is accepted
// while fewer than MostConnections run; later ones wait their turn. The
// threads share the queue's state, so that the last of them may still be
// letting go of it when shutdown has returned.
class ConnectionThreads : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->jobs.push_back(std::move(fn));
        if (state_->idle > 0 || state_->threads >= MostConnections) {
            state_->wake.notify_one();
            return;
        }
        ++state_->threads;
        try {
            std::thread(Work, state_).detach();
        } catch (const std::system_error&) {
            --state_->threads;  // the threads there are take it; with none, this one does
            if (state_->threads == 0) {
                std::function<void()> job = std::move(state_->jobs.front());
                state_->jobs.pop_front();
                hold.unlock();
                job();
            }
        }
    }

    void shutdown() override {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->stopping = true;
        state_->wake.notify_all();
        state_->ended.wait(hold, [this]() { return state_->threads == 0; });
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake, ended;
        std::deque<std::function<void()>> jobs;
        size_t threads = 0, idle = 0;
        bool stopping = false;
    };

    static void Work(std::shared_ptr<State> state) {
        std::unique_lock<std::mutex> hold(state->lock);
        for (;;) {
            ++state->idle;
            state->wake.wait_for(hold, ThreadIdleTime, [&]() { return !state->jobs.empty() || state->stopping; });
            --state->idle;
            if (state->jobs.empty()) break;  // idle for long, or the server stops
            std::function<void()> job = std::move(state->jobs.front());
            state->jobs.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
        if (--state->threads == 0) state->ended.notify_all();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A connection's stream, which gives no more of a request once its time is up.
class BoundedStream : public httplib::Stream {
public:
    explicit BoundedStream(httplib::Stream& inner) : inner_(inner), end_(std::chrono::steady_clock::now() + RequestTime) {}
    bool is_readable() const override { return inner_.is_readable(); }
    bool is_writable() const override { return inner_.is_writable(); }
    ssize_t read(char* ptr, size_t size) override {
        return std::chrono::steady_clock::now() < end_ ? inner_.read(ptr, size) : -1;
    }
    ssize_t write(const char* ptr, size_t size) override { return inner_.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { inner_.get_remote_ip_and_port(ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { inner_.get_local_ip_and_port(ip, port); }
    socket_t socket() const override { return inner_.socket(); }

private:
    httplib::Stream& inner_;
    std::chrono::steady_clock::time_point end_;
};

// cpp-httplib's server, whose requests each read through a BoundedStream:
// its own way of serving a connection (the one its TLS server also
// replaces), with the stream wrapped.
class StudioServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = httplib::detail::process_server_socket(
            svr_sock_, sock, keep_alive_max_count_, keep_alive_timeout_sec_, read_timeout_sec_, read_timeout_usec_,
            write_timeout_sec_, write_timeout_usec_,
            [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
                BoundedStream bounded(stream);
                return process_request(bounded, closeConnection, connectionClosed, nullptr);
            });
        httplib::detail::shutdown_socket(sock);
        httplib::detail::close_socket(sock);
        return ok;
    }
};

void Serve(Studio& studio, const httplib::Request& in, httplib::Response& out) {
    StudioRequest request;
    request.method = in.method;
    request.path = in.path;
    request.host = in.get_header_value("Host");
    request.origin = in.get_header_value("Origin");
    request.referer = in.get_header_value("Referer");
    StudioResponse answer;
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
    // The request's words as they came, which may hold a terminal's escapes.
    if (answer.status == 403)
        fprintf(stderr, "vergiscope studio: %s %s: %s\n", EscapeFileText(in.method).c_str(),
                EscapeFileText(in.path).c_str(), EscapeFileText(answer.body).c_str());
}

int Run(const ParsedArgs& args, const CommonOptions& common) {
    Studio::Settings settings;
    settings.inputs = ReadStudioInputs(Name, args);
    settings.common = common;
    if (args.has("--save-dir")) {
        settings.saveDir = args.value("--save-dir");
        if (settings.saveDir.empty() || !IsFolder(settings.saveDir))
            UsageFail(Name, args.show("--save-dir"), "no such folder");
    }
    int port = 0;
    if (args.has("--port")) {
        port = ParseInt32(Name, args, "--port");
        if (port < 1 || port > 65535) UsageFail(Name, args.show("--port"), "a port is 1 to 65535");
    }
    if (args.has("--debug-slow-save")) {
        settings.slowSaveRowMs = ParseInt32(Name, args, "--debug-slow-save");
        if (settings.slowSaveRowMs < 0 || settings.slowSaveRowMs > 1000)
            UsageFail(Name, args.show("--debug-slow-save"), "0 to 1000 ms a row");
    }
    Studio studio(settings);

    StudioServer server;
    server.new_task_queue = []() { return new ConnectionThreads; };
    server.set_payload_max_length(MaxRequestBody);
    server.set_read_timeout(ReadTimeoutSeconds);
    server.set_keep_alive_timeout(KeepAliveSeconds);
    server.set_keep_alive_max_count(KeepAliveRequests);
    auto handler = [&studio](const httplib::Request& in, httplib::Response& out) { Serve(studio, in, out); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Only the loopback address: other machines cannot reach it at all.
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) Fail("cannot serve", "127.0.0.1", "no free port to listen on");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        Fail("cannot serve", "127.0.0.1:" + std::to_string(port), "the port is taken or not allowed; choose another with --port, or leave it out");
    }
    studio.setPort(port);
    printf("vergiscope studio: open %s\n", studio.address().c_str());
    printf("serving %s; Ctrl-C stops\n", BaseName(studio.session().modulePath()).c_str());
    fflush(stdout);

    InstallInterruptHandler();
    std::atomic<bool> done{false};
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
        "writes into the save folder, with a progress bar; the page shows that command line.\n"
        "\n"
        "\"Align\" measures the pair once (matched features) and hands the effect the right\n"
        "view rotated, scaled and shifted vertically onto the left; the figures are shown in\n"
        "words. \"Suggest convergence\" sets the offset that puts the nearest subject at the\n"
        "screen plane. \"Flicker\" shows each eye in turn; \"1:1\" shows the picture at full\n"
        "size, panned by dragging; the arrow keys nudge the offset by 1, with Shift by 10.\n"
        "\n"
        "The printed address holds a random token that every request must carry: give it\n"
        "only to your own browser. Ctrl-C stops the server (exit code 0).";
    c.options = StudioInputOptions();
    c.options.push_back({"--port", nullptr, "N", "listen on port N (default: a free port)"});
    c.options.push_back({"--save-dir", nullptr, "DIR", "the folder \"Save\" writes into (default: the current folder)"});
    c.options.push_back({"--debug-slow-save", nullptr, "MS", nullptr});  // for the page's tests
    c.examples =
        "  vergiscope studio --left L.jpg --right R.jpg\n"
        "  vergiscope studio --mpo DSCF0001.MPO --save-dir out";
    c.run = Run;
    return c;
}

}  // namespace tool
