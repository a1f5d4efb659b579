/*
 * Answers the requests of a local web page that shows and changes the controls of a module held in
 * one session. A request enters through handle, which turns exceptions into error answers and adds
 * the common headers; route checks where it came from and its token, then serves a page file or
 * runs one handler. Handlers that change a control or a layer answer with the whole new state, so
 * the page redraws from one source. The constructor must load the pictures and the session first,
 * since the handlers use both unchecked. Besides the lock, an atomic change counter is shared with
 * the render's callbacks, so a newer request can stop a render that still holds the lock.
 */
#include "tool/studio/studio.h"

#include <cstdio>
#include <exception>
#include <new>
#include <chrono>
#include <random>
#include <thread>

#include "tool/cli/failure.h"
#include "tool/cli/interrupt.h"
#include "tool/images/files.h"
#include "tool/render/controls.h"
#include "tool/render/session.h"
#include "tool/studio/answers.h"
#include "tool/studio/studio_text.h"

namespace tool {

using namespace studio;

namespace {

// Replies kept for the page's list of the module's messages.
constexpr size_t MaxReplies = 40;

// These words are part of the JSON that state sends for each control. A type not listed here goes
// out as "unknown", with only the fields common to all controls.
const char* TypeName(int32_t type) {
    switch (type) {
        case ParamTypeLayer: return "layer";
        case ParamTypeSlider: return "slider";
        case ParamTypeFixedSlider: return "fixed";
        case ParamTypeCheckbox: return "checkbox";
        case ParamTypePopup: return "popup";
        default: return "unknown";
    }
}

// Both supervision commands share one word, so the page's reply list does not tell them apart.
const char* CommandName(int32_t command) {
    switch (command) {
        case CmdDeclareParams: return "declaration";
        case CmdSuperviseA:
        case CmdSuperviseB: return "supervision";
        case CmdRender: return "render";
        case CmdAbout: return "about";
        default: return "command";
    }
}

// Joins the failure's text and its notes, one to a line, for the body of an error answer. Notes
// that begin with "see: " are dropped; the others keep their order.
std::string FailureText(const Failure& f) {
    std::string text = f.text;
    for (const std::string& n : f.notes)
        if (n.compare(0, 5, "see: ") != 0) text += "\n" + n;
    return text;
}


}  // namespace

// --- The studio ------------------------------------------------------------------------

std::string NewStudioToken() {
    // Four draws of 32 bits give 8 digits each, 32 in all. The zero padding keeps the length fixed
    // (0x1f becomes 0000001f), and the ninth byte of the buffer holds the terminating null.
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

// Builds everything the handlers rely on, in order: token and port, pictures, session, then the
// callbacks, which are set on the session's host and so need it to exist.
Studio::Studio(Settings settings) : settings_(std::move(settings)) {
    token_ = settings_.token.empty() ? NewStudioToken() : settings_.token;
    port_ = settings_.port;
    auto layer = [](const FrameImage& from) {
        auto l = std::make_unique<Layer>();
        l->name = from.name;
        l->image = from.image;
        return l;
    };
    // The pictures are read as the render command reads them.
    const InputFiles& in = settings_.inputs;
    // The pictures are loaded before the session is made, so an unreadable one ends the
    // constructor before the module is loaded. A view without a picture leaves its layer pointer
    // null, which later code reads as "no image given".
    inputs_ = std::make_unique<FrameInputs>(in);
    const FrameViews views = inputs_->load(0);
    if (views.left.image) left_ = layer(views.left);
    if (views.right.image) right_ = layer(views.right);
    input_layer_ = layer(views.input);
    // A view switched off on the command line only starts unchosen. Its layer is still kept, so
    // the page can offer the picture and chooseLayer can turn it on.
    leftChosen_ = left_ && !in.noLeft;
    rightChosen_ = right_ && !in.noRight;

    session_ = std::make_unique<Session>(settings_.common);
    // Records the reply left by loading the module, so it must come before any other command
    // replaces the host's last reply.
    note("declaration");
    // Every row of every render, whoever holds the progress callback (Save's
    // frame renderer does), for the page's progress bar.
    session_->host().setRowWatch([this](int32_t row, int32_t rows) {
        // Rows count from 0, so after row 0 of 600 this stores 1, and the last row brings the
        // count to 600. The two counters are atomic because progress reads them without the lock.
        rowsDone_ = row + 1;
        rows_ = rows;
        if (rowHook_) rowHook_(row, rows);
        // The delay applies while the full-size render is a Save (2), not while it is the
        // full-size picture (1).
        if (settings_.slowSaveRowMs > 0 && fullRender_ == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(settings_.slowSaveRowMs));
    });
    watchProgress();
#ifndef VERGISCOPE_ALIGN_WITH_OPENCV
    // A build without the measuring answers at once that it has none; the
    // page then shows why Align is off.
    measurement();
#endif
}

// Installs the callback that lets a render be abandoned midway. Session code that sets its own
// progress callback replaces this one, so it has to be installed again before staleness can stop a
// render.
void Studio::watchProgress() {
    session_->host().setProgress([this](int32_t, int32_t) -> int32_t {
        // A render made for change 7 sees 8 here as soon as a newer request has counted itself,
        // and the cancel code goes back to the module. An interrupt of the tool cancels in the
        // same way.
        bool stale = changes_.load() != rendering_;
        return stale || InterruptRequested() ? lumivex::HostErrCancelled : ErrNone;
    });
}

// Waits for a handler that still holds the lock before finishing the session. A Failure is printed
// rather than passed on, because an exception leaving a destructor ends the program.
Studio::~Studio() {
    std::lock_guard<std::mutex> hold(lock_);
    try {
        session_->finish();
    } catch (const Failure& f) {
        fprintf(stderr, "vergiscope: %s\n", f.text.c_str());
    }
}

// Puts the token in the query as parameter t, where route looks for it. The port must already be
// the one being listened on, or the Host check will refuse the page.
std::string Studio::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + token_;
}

// The order of the catches matters: bad_alloc is a std::exception, so it must be caught first to
// be answered as 503 rather than 500. The headers are added after the try block, so refusals and
// errors carry them too.
StudioResponse Studio::handle(const StudioRequest& request) {
    StudioResponse r;
    try {
        r = route(request);
    } catch (const Failure& f) {
        // A usage failure means the request asked for something wrong (400); other failures are
        // the studio's or the module's own (500).
        r = Answer(f.exitCode == ExitUsage ? 400 : 500, FailureText(f));
    } catch (const std::bad_alloc&) {
        r = Answer(503, "out of memory");
    } catch (const std::exception& e) {
        r = Answer(500, std::string("internal error: ") + e.what());
    }
    // The page is for this studio alone: no caching, no framing, no
    // guessing of types, and no reference to its address elsewhere.
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    // Scripts and styles load only from the studio's own files, so inline ones in the page will
    // not run. Images may also be blob: or data: URLs, which the page can build from bytes it has
    // fetched.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
                           "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    return r;
}

// The checks run from the outside in: Host, then Origin or Referer, then token, and only then
// method and path. A request that fails one of them therefore has no effect on the change counter,
// the lock or the host.
StudioResponse Studio::route(const StudioRequest& request) {
    // The Host header names the loopback address and this studio's port, so
    // that a page of another site that a name server points at 127.0.0.1
    // cannot talk to it.
    const std::string port = ":" + std::to_string(port_);
    if (request.host != "127.0.0.1" + port && request.host != "localhost" + port)
        return Answer(403, "refused: the Host header must be 127.0.0.1" + port + ", not \"" +
                               request.host.substr(0, 80) + "\"");
    // A page of another site can still make a browser send requests here (a
    // form, an image, a fetch without reading the answer); the browser names
    // that page in the Origin header, or failing that in the Referer. Only
    // the studio's own page may ask. A request that names neither (the
    // page's own GETs, a client that is not a browser) is left to the token.
    auto ours = [&port](const std::string& url, bool withPath) {
        // The slash is part of the prefix compared, so with port 8080 a Referer on port 80801 does
        // not match just because its digits begin the same way.
        for (const std::string& own : {"http://127.0.0.1" + port, "http://localhost" + port})
            if (url == own || (withPath && url.compare(0, own.size() + 1, own + "/") == 0)) return true;
        return false;
    };
    // An Origin is only scheme, host and port, so it must match in full. The literal value "null",
    // which browsers send for some pages, is refused like any other mismatch.
    if (!request.origin.empty() && !ours(request.origin, false))
        return Answer(403, "refused: the request comes from another site (Origin \"" + request.origin.substr(0, 80) +
                               "\"); only the studio's own page, http://127.0.0.1" + port + ", may ask");
    if (request.origin.empty() && !request.referer.empty() && !ours(request.referer, true))
        return Answer(403, "refused: the request comes from another page (its Referer is not on http://127.0.0.1" +
                               port + "); only the studio's own page may ask");
    std::string token;
    if (!Param(request, "t", &token)) return Answer(403, "refused: the studio's token is missing (parameter t)");
    // Compared without stopping at the first difference.
    unsigned diff = token.size() == token_.size() ? 0u : 1u;
    // Differences are OR-ed together, so a later match cannot clear an earlier mismatch. A token
    // that is too short keeps the 1 set above even when all its characters agree.
    for (size_t i = 0; i < token.size() && i < token_.size(); ++i)
        diff |= static_cast<unsigned>(token[i] ^ token_[i]);
    if (diff != 0) return Answer(403, "refused: wrong token; use the address the studio printed");

    const std::string& path = request.path;
    bool get = request.method == "GET", post = request.method == "POST";
    if (!get && !post) return Answer(405, "method " + request.method.substr(0, 16) + " is not served");
    const auto& page = StudioPageFiles();
    struct Static {
        const char* path;
        const char* file;
        const char* type;
    } const statics[] = {{"/", "index.html", "text/html; charset=utf-8"},
                         {"/studio.css", "studio.css", "text/css; charset=utf-8"},
                         {"/studio.js", "studio.js", "text/javascript; charset=utf-8"}};
    for (const Static& s : statics)
        if (path == s.path) {
            if (!get) return Answer(405, "GET " + path);
            StudioResponse r;
            r.contentType = s.type;
            // Works on a copy, so the shared page files keep their placeholder. A file name
            // missing from the map makes at() throw, which handle answers as 500.
            r.body = page.at(s.file);
            // The page's own links carry the token.
            for (size_t at = r.body.find("@TOKEN@"); at != std::string::npos; at = r.body.find("@TOKEN@", at))
                r.body.replace(at, 7, token_);
            return r;
        }
    struct Api {
        const char* path;
        bool post;
    } const apis[] = {{"/api/state", false}, {"/api/about", false},  {"/api/frame", false}, {"/api/command", false},
                      {"/api/control", true}, {"/api/layer", true}, {"/api/save", true},
                      {"/api/align", true},   {"/api/suggest", true}, {"/api/progress", false}};
    // The table fixes the method for each path, so the wrong one gets 405 and an unlisted path
    // falls through to 404.
    for (const Api& a : apis) {
        if (path != a.path) continue;
        if (post != a.post) return Answer(405, std::string(a.post ? "POST " : "GET ") + path);
        if (path == "/api/frame") {
            // A new picture request makes the one in progress stale before it waits.
            uint64_t change = ++changes_;
            // Called without the lock, unlike the handlers below, and given its own number so that
            // it can tell whether a newer request has overtaken it.
            return frame(request, change);
        }
        // How far a full-size render has come, told while it runs.
        if (path == "/api/progress") return progress();
        // Counted before waiting for the lock: the render in progress holds it, and would
        // otherwise run to its end before the change got in. Paths not named here, such as state
        // and save, wait without making that render stale.
        if (path == "/api/control" || path == "/api/layer" || path == "/api/align" || path == "/api/suggest") ++changes_;
        std::lock_guard<std::mutex> hold(lock_);
        if (path == "/api/state") return state();
        if (path == "/api/about") return about();
        if (path == "/api/command") return command(request);
        if (path == "/api/control") return setControl(request);
        if (path == "/api/layer") return chooseLayer(request);
        if (path == "/api/align") return setAlign(request);
        if (path == "/api/suggest") return suggest();
        // Reached by /api/save, the one path in the table not tested above. A path added to the
        // table needs its own branch before this line, or it will run a save.
        return save(request);
    }
    return Answer(404, "no such page: " + path.substr(0, 80));
}

// Reads the host's last reply, so it must be called right after the command it describes, before
// another command overwrites it.
void Studio::note(const std::string& after) {
    const lumivex::Reply& reply = session_->host().lastReply();
    char flags[16];
    snprintf(flags, sizeof flags, "0x%x", static_cast<unsigned>(reply.outFlags));
    // The flags as the host reads them.
    std::string meaning;
    struct {
        uint32_t flag;
        const char* text;
    } const known[] = {{OutFlagShowMessage, "show message"}, {OutFlagControlsChanged, "controls changed"}};
    // Known flags are cleared as they are named, and whatever bits remain are summed up as
    // "others". A reply with both known flags and one more reads "show message, controls changed,
    // others".
    uint32_t rest = reply.outFlags;
    for (const auto& k : known)
        if (reply.outFlags & k.flag) {
            meaning += (meaning.empty() ? "" : ", ") + std::string(k.text);
            rest &= ~k.flag;
        }
    if (rest != 0) meaning += (meaning.empty() ? "" : ", ") + std::string("others");
    json entry = {{"after", after},
                  {"flagText", meaning},
                  {"command", CommandName(reply.command)},
                  {"result", reply.result},
                  {"resultText", reply.result == ErrNone ? std::string() : ResultText(reply.result)},
                  {"flags", flags},
                  {"show", reply.showMessage()},
                  {"message", reply.message}};
    // Kept as text whose invalid UTF-8 has already been replaced, so state can parse it back
    // without failing. Once there are more than MaxReplies entries, the oldest goes.
    replies_.push_back(JsonText(entry));
    if (replies_.size() > MaxReplies) replies_.erase(replies_.begin());
}

// Describes the whole panel as one JSON object, and is also the answer to a control or layer
// change. It must run with the lock held, since it reads the host's parameters and the layer
// choices.
StudioResponse Studio::state() {
    const Session& s = *session_;
    json controls = json::array();
    for (const lumivex::ParamInfo& p : session_->host().params()) {
        json c = {{"index", p.index},       {"name", p.name},         {"type", TypeName(p.type)},
                  {"enabled", p.enabled()}, {"supervised", p.supervised()}, {"value", p.value},
                  {"text", p.valueText()}};
        switch (p.type) {
            case ParamTypeSlider:
                c.update({{"validMin", p.validMin}, {"validMax", p.validMax}, {"sliderMin", p.sliderMin},
                          {"sliderMax", p.sliderMax}, {"default", p.defaultValue}});
                break;
            case ParamTypeFixedSlider:
                // As the numbers they stand for; the page sends decimals back.
                c.update({{"validMin", p.validMin / 65536.0}, {"validMax", p.validMax / 65536.0},
                          {"sliderMin", p.sliderMin / 65536.0}, {"sliderMax", p.sliderMax / 65536.0},
                          {"default", p.defaultValue / 65536.0}, {"value", p.value / 65536.0},
                          {"precision", p.precision}});
                break;
            case ParamTypeCheckbox:
                c.update({{"label", p.checkboxLabel}, {"default", p.defaultValue}});
                break;
            case ParamTypePopup: {
                json items = json::array();
                for (const std::string& item : p.popupItems)
                    items.push_back({{"text", item}, {"separator", IsSeparatorItem(item)}});
                c.update({{"items", items}, {"default", p.defaultValue}});
                break;
            }
            case ParamTypeLayer: {
                // Stays null for a layer that is neither view and for a view without a picture;
                // "None" is then the only choice offered.
                const Layer* own = p.index == s.leftView() ? left_.get() : p.index == s.rightView() ? right_.get() : nullptr;
                bool chosen = p.index == s.leftView() ? leftChosen_ : rightChosen_;
                json choices = json::array({{{"id", "none"}, {"text", "None"}}});
                if (own)
                    choices.push_back({{"id", "image"},
                                       {"text", PageText(own->name) + " (" + std::to_string(own->image->width()) +
                                                    "x" + std::to_string(own->image->height()) + ")"}});
                // Replaces the numeric value with the id of a choice, the same ids that
                // chooseLayer accepts.
                c.update({{"choices", choices}, {"value", chosen ? "image" : "none"}});
                break;
            }
            default:
                break;
        }
        controls.push_back(c);
    }
    json replies = json::array();
    for (const std::string& r : replies_) replies.push_back(json::parse(r));
    // Worked out once, so the suggested file name and the command line shown beside it agree.
    std::string name = defaultName();
    return Json({{"effect", PageText(BaseName(session_->modulePath()))},
                 {"input",
                  {{"name", PageText(input_layer_->name)}, {"width", input_layer_->image->width()}, {"height", input_layer_->image->height()}}},
                 {"controls", controls},
                 {"replies", replies},
                 {"saveDir", PageText(settings_.saveDir)},
                 {"align", alignState()},
                 {"saveName", name},
                 {"command", commandLine(name)}});
}

// Checks the request against the control's type, converts the text to the host's integer, and
// hands it over. Malformed requests get 400; a value the host itself refuses gets 422 with the
// host's reason.
StudioResponse Studio::setControl(const StudioRequest& request) {
    std::string why, text;
    int64_t index = 0;
    if (!IntParam(request, "index", 1, 1000, &index, &why)) return Answer(400, why);
    const lumivex::ParamInfo* p = session_->host().param(static_cast<int32_t>(index));
    if (p == nullptr) return Answer(400, "there is no control " + std::to_string(index));
    if (p->type == ParamTypeLayer) return Answer(400, "\"" + p->name + "\" is a layer; choose it with /api/layer");
    if (!Param(request, "value", &text)) return Answer(400, "missing parameter \"value\"");
    int32_t value = 0;
    if (p->type == ParamTypeFixedSlider) {
        if (!FixedFromText(text, &value))
            return Answer(400, "\"" + p->name + "\" takes a decimal number (as 8.5), not \"" + text.substr(0, 40) + "\"");
    } else {
        int64_t v = 0;
        // The range is checked before narrowing to 32 bits, so 2147483648 is refused instead of
        // turning into another number.
        if (!ParseInt64Text(text, &v) || v < INT32_MIN || v > INT32_MAX)
            return Answer(400, "\"" + p->name + "\" takes a whole number, not \"" + text.substr(0, 40) + "\"");
        value = static_cast<int32_t>(v);
    }
    // Menu values count from 1, so value 3 looks at popupItems[2]. Values outside the menu skip
    // this test, which keeps the index in bounds, and are left to setValue.
    if (p->type == ParamTypePopup && value >= 1 && value <= static_cast<int32_t>(p->popupItems.size()) &&
        IsSeparatorItem(p->popupItems[value - 1]))
        return Answer(400, "item " + std::to_string(value) + " of \"" + p->name + "\" is a separator; a menu cannot choose it");
    // The host sends a supervision when a control that asks for it changes.
    bool supervises = p->supervised() && p->value != value;
    // The comparison with the old value has to be made before this call, which may change it.
    if (!session_->host().setValue(p->index, value, &why)) return Answer(422, why);
    // Noted only when a supervision was due; otherwise the last reply would belong to an earlier
    // command and be listed again. The error check follows, so the reply is kept even if that
    // check throws.
    if (supervises) note("\"" + p->name + "\" changed");
    session_->checkHostErrors("supervision");
    return state();
}

// Only records which choice is on. No command goes to the module here, so there is no reply to
// note.
StudioResponse Studio::chooseLayer(const StudioRequest& request) {
    std::string why, choice;
    int64_t index = 0;
    if (!IntParam(request, "index", 1, 1000, &index, &why)) return Answer(400, why);
    bool left = index == session_->leftView(), right = index == session_->rightView();
    if (!left && !right) return Answer(400, "control " + std::to_string(index) + " is not a view layer");
    if (!Param(request, "choice", &choice) || (choice != "none" && choice != "image"))
        return Answer(400, "parameter \"choice\" is \"none\" or \"image\"");
    const Layer* own = left ? left_.get() : right_.get();
    if (choice == "image" && !own)
        return Answer(400, std::string("no image was given for ") + (left ? "\"Left View\"" : "\"Right View\""));
    (left ? leftChosen_ : rightChosen_) = choice == "image";
    return state();
}

StudioResponse Studio::about() {
    std::string text;
    int32_t result = session_->host().About(&text);
    // Noted before the result is tested, so a failed about also shows in the page's list of
    // replies.
    note("about");
    session_->checkHostErrors("about");
    if (result != ErrNone) return Answer(500, "the module's about failed: " + ResultText(result));
    std::string lines;
    // Turns carriage returns into line feeds, counting a CR LF pair as one line end: "a\r\nb\rc"
    // becomes "a\nb\nc". Line feeds standing alone pass through unchanged.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
            continue;
        }
        lines += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return Json({{"text", lines}});
}

}  // namespace tool
