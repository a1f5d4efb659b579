#include "tool/studio/studio.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <random>

#include <nlohmann/json.hpp>

#include "tool/images/image_files.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/images/images.h"
#include "tool/cli/interrupt.h"
#include "tool/cli/pattern.h"
#include "tool/render/render_plan.h"
#include "tool/studio/studio_text.h"

namespace tool {

using nlohmann::json;

namespace {

// The largest picture the page may ask for, each side.
constexpr int64_t MaxPictureSide = 16384;
// Replies kept for the page's list of the module's messages.
constexpr size_t MaxReplies = 40;

StudioResponse Answer(int status, const std::string& message) {
    StudioResponse r;
    r.status = status;
    r.body = message;
    return r;
}

// Text that is not UTF-8 (a module's strings, say) is sent with U+FFFD in
// its place rather than failing the answer; file names come as PageText.
std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

StudioResponse Json(const json& value) {
    StudioResponse r;
    r.contentType = "application/json";
    r.body = JsonText(value);
    return r;
}

// A parameter that must be there; *value unchanged and false otherwise.
bool Param(const StudioRequest& request, const char* name, std::string* value) {
    auto it = request.params.find(name);
    if (it == request.params.end()) return false;
    *value = it->second;
    return true;
}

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

bool IsSeparatorItem(const std::string& item) { return item.compare(0, 2, "(-") == 0; }

// A 16.16 value as the render command reads a decimal: nearest, halves up.
bool FixedFromText(const std::string& text, int32_t* stored) {
    double v = 0;
    if (!ParseDecimalText(text, &v)) return false;
    double s = std::floor(v * 65536.0 + 0.5);
    if (!(s >= INT32_MIN && s <= INT32_MAX)) return false;
    *stored = static_cast<int32_t>(s);
    return true;
}

// The decimal that a command line gives for a stored 16.16 value: the
// control's own precision when that reads back as the same value, else the
// exact decimal (a 16.16 value has at most 16 decimals).
std::string FixedForCommandLine(int32_t stored, int precision) {
    std::string text = lumivex::FixedText(stored, precision);
    int32_t back = 0;
    if (FixedFromText(text, &back) && back == stored) return text;
    char exact[64];
    snprintf(exact, sizeof exact, "%.16f", stored / 65536.0);
    std::string s = exact;
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

// A save name is one plain file name in the save folder: no folder part, no
// name the shell or Windows reads otherwise, and the extension of an image
// format the render command writes.
bool CheckSaveName(const std::string& name, std::string* why) {
    if (name.empty() || name.size() > 200) {
        *why = "a save name has 1 to 200 characters";
        return false;
    }
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+')) {
            *why = "a save name is a plain file name of letters, digits and . _ - + (no folder, no \"" +
                   std::string(1, c) + "\")";
            return false;
        }
    if (name[0] == '.' || name[0] == '-') {
        *why = "a save name does not begin with \".\" or \"-\"";
        return false;
    }
    ImageFormat format;
    if (!ImageFormatForPath(name, &format)) {
        *why = "the picture is saved as PNG (.png) or JPEG (.jpg, .jpeg); name it so";
        return false;
    }
    std::string stem = Stem(name);
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const reserved[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                           "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                           "LPT6", "LPT7", "LPT8", "LPT9"};
    for (const char* r : reserved)
        if (stem == r) {
            *why = "\"" + Stem(name) + "\" names a device on Windows";
            return false;
        }
    return true;
}

// A whole number parameter within [low, high].
bool IntParam(const StudioRequest& request, const char* name, int64_t low, int64_t high, int64_t* value,
              std::string* why) {
    std::string text;
    if (!Param(request, name, &text)) {
        *why = std::string("missing parameter \"") + name + "\"";
        return false;
    }
    if (!ParseInt64Text(text, value) || *value < low || *value > high) {
        *why = std::string("parameter \"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not \"" + text.substr(0, 40) + "\"";
        return false;
    }
    return true;
}

std::string FailureText(const Failure& f) {
    std::string text = f.text;
    for (const std::string& n : f.notes)
        if (n.compare(0, 5, "see: ") != 0) text += "\n" + n;
    return text;
}

}  // namespace

// --- Inputs --------------------------------------------------------------------------

std::vector<OptionDef> StudioInputOptions() {
    static const std::string inputs[] = {"--left",  "--right",   "--sbs",      "--cross",           "--mpo",
                                         "--input", "--no-left", "--no-right", "--keep-orientation"};
    std::vector<OptionDef> table;
    for (const OptionDef& o : RenderCommand().options)
        for (const std::string& name : inputs)
            if (name == o.name) table.push_back(o);
    return table;
}

StudioInputs ReadStudioInputs(const std::string& command, const ParsedArgs& args) {
    // The render command's own reading of its inputs; a single frame, so a
    // name is taken as it stands.
    RenderPlan plan = ReadRenderPlan(command, args);
    auto text = [](const FileOption& f) { return f.given ? f.pattern.text() : std::string(); };
    StudioInputs in;
    in.left = text(plan.left);
    in.right = text(plan.right);
    in.sbs = text(plan.sbs);
    in.mpo = text(plan.mpo);
    in.input = text(plan.input);
    in.cross = plan.cross;
    in.noLeft = plan.noLeft;
    in.noRight = plan.noRight;
    in.keepOrientation = plan.keepOrientation;
    return in;
}

// --- The studio ------------------------------------------------------------------------

// An image the host can hand over as a layer, with its copy at the last
// reduced scale asked for (a slider drag asks for the same scale again and
// again).
struct Studio::Layer {
    std::string name;  // how the page names it: "L.png", "the left half of pair.jps"
    std::shared_ptr<const lumivex::Image> image;
    RenderScale scale;
    std::shared_ptr<const lumivex::Image> copy;
};

std::string NewStudioToken() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

Studio::Studio(Settings settings) : settings_(std::move(settings)) {
    token_ = settings_.token.empty() ? NewStudioToken() : settings_.token;
    port_ = settings_.port;
    const StudioInputs& in = settings_.inputs;
    auto layer = [](const std::string& name, std::shared_ptr<const lumivex::Image> image) {
        auto l = std::make_unique<Layer>();
        l->name = name;
        l->image = std::move(image);
        return l;
    };
    auto load = [&in](const std::string& which, const std::string& name) {
        return LoadImageOrFail(which, FramePattern::Literal(name).name(0), nullptr, CountOnce, in.keepOrientation);
    };
    if (!in.sbs.empty()) {
        std::string which = "--sbs " + in.sbs;
        std::shared_ptr<const lumivex::Image> both = load(which, in.sbs);
        auto first = std::make_shared<lumivex::Image>(), second = std::make_shared<lumivex::Image>();
        SplitSideBySide(which, *both, first.get(), second.get());
        // A .jps file is a cross-eyed pair: the right eye's view comes first.
        bool cross = in.cross || LowerExtension(in.sbs) == "jps";
        left_ = layer((cross ? "the right half of " : "the left half of ") + BaseName(in.sbs), cross ? second : first);
        right_ = layer((cross ? "the left half of " : "the right half of ") + BaseName(in.sbs), cross ? first : second);
    } else if (!in.mpo.empty()) {
        std::shared_ptr<const lumivex::Image> l, r;
        LoadMpoOrFail("--mpo " + in.mpo, FramePattern::Literal(in.mpo).name(0), &l, &r, nullptr, in.keepOrientation);
        left_ = layer("the first view of " + BaseName(in.mpo), l);
        right_ = layer("the second view of " + BaseName(in.mpo), r);
    } else {
        if (!in.left.empty()) left_ = layer(BaseName(in.left), load("--left " + in.left, in.left));
        if (!in.right.empty()) right_ = layer(BaseName(in.right), load("--right " + in.right, in.right));
    }
    if (!in.input.empty()) input_ = layer(BaseName(in.input), load("--input " + in.input, in.input));
    else if (left_)
        input_ = layer(left_->name + " (the left view)", left_->image);
    else
        input_ = layer(right_->name + " (the right view)", right_->image);
    leftChosen_ = left_ && !in.noLeft;
    rightChosen_ = right_ && !in.noRight;

    session_ = std::make_unique<Session>(settings_.common);
    note("declaration");
    lumivex::Host& host = session_->host();
    host.setProgress([this](int32_t row, int32_t rows) -> int32_t {
        if (rowHook_) rowHook_(row, rows);
        bool stale = changes_.load() != rendering_;
        return stale || InterruptRequested() ? lumivex::HostErrCancelled : ErrNone;
    });
}

Studio::~Studio() {
    std::lock_guard<std::mutex> hold(lock_);
    try {
        session_->finish();
    } catch (const Failure& f) {
        fprintf(stderr, "vergiscope: %s\n", f.text.c_str());
    }
}

std::string Studio::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + token_;
}

StudioResponse Studio::handle(const StudioRequest& request) {
    StudioResponse r;
    try {
        r = route(request);
    } catch (const Failure& f) {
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
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
                           "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    return r;
}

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
        for (const std::string& own : {"http://127.0.0.1" + port, "http://localhost" + port})
            if (url == own || (withPath && url.compare(0, own.size() + 1, own + "/") == 0)) return true;
        return false;
    };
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
                      {"/api/control", true}, {"/api/layer", true}, {"/api/save", true}};
    for (const Api& a : apis) {
        if (path != a.path) continue;
        if (post != a.post) return Answer(405, std::string(a.post ? "POST " : "GET ") + path);
        if (path == "/api/frame") {
            // A new picture request makes the one in progress stale before it waits.
            uint64_t change = ++changes_;
            return frame(request, change);
        }
        if (path == "/api/control" || path == "/api/layer") ++changes_;
        std::lock_guard<std::mutex> hold(lock_);
        if (path == "/api/state") return state();
        if (path == "/api/about") return about();
        if (path == "/api/command") return command(request);
        if (path == "/api/control") return setControl(request);
        if (path == "/api/layer") return chooseLayer(request);
        return save(request);
    }
    return Answer(404, "no such page: " + path.substr(0, 80));
}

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
                  {"flags", flags},
                  {"show", reply.showMessage()},
                  {"message", reply.message}};
    replies_.push_back(JsonText(entry));
    if (replies_.size() > MaxReplies) replies_.erase(replies_.begin());
}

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
                const Layer* own = p.index == s.leftView() ? left_.get() : p.index == s.rightView() ? right_.get() : nullptr;
                bool chosen = p.index == s.leftView() ? leftChosen_ : rightChosen_;
                json choices = json::array({{{"id", "none"}, {"text", "None"}}});
                if (own)
                    choices.push_back({{"id", "image"},
                                       {"text", PageText(own->name) + " (" + std::to_string(own->image->width()) +
                                                    "x" + std::to_string(own->image->height()) + ")"}});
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
    std::string name = defaultName();
    return Json({{"effect", PageText(BaseName(session_->modulePath()))},
                 {"input",
                  {{"name", PageText(input_->name)}, {"width", input_->image->width()}, {"height", input_->image->height()}}},
                 {"controls", controls},
                 {"replies", replies},
                 {"saveDir", PageText(settings_.saveDir)},
                 {"saveName", name},
                 {"command", commandLine(name)}});
}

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
        if (!ParseInt64Text(text, &v) || v < INT32_MIN || v > INT32_MAX)
            return Answer(400, "\"" + p->name + "\" takes a whole number, not \"" + text.substr(0, 40) + "\"");
        value = static_cast<int32_t>(v);
    }
    if (p->type == ParamTypePopup && value >= 1 && value <= static_cast<int32_t>(p->popupItems.size()) &&
        IsSeparatorItem(p->popupItems[value - 1]))
        return Answer(400, "item " + std::to_string(value) + " of \"" + p->name + "\" is a separator; a menu cannot choose it");
    // The host sends a supervision when a control that asks for it changes.
    bool supervises = p->supervised() && p->value != value;
    if (!session_->host().setValue(p->index, value, &why)) return Answer(422, why);
    if (supervises) note("\"" + p->name + "\" changed");
    session_->checkHostErrors("supervision");
    return state();
}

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
    note("about");
    session_->checkHostErrors("about");
    if (result != ErrNone) return Answer(500, "the module's about failed: " + ResultText(result));
    std::string lines;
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

const std::shared_ptr<const lumivex::Image>& Studio::scaled(Layer& layer, RenderScale scale) {
    if (scale.full()) return layer.image;
    if (!layer.copy || layer.scale.num != scale.num || layer.scale.den != scale.den) {
        layer.copy = ScaledLayer(layer.image, scale, layer.name);
        layer.scale = scale;
    }
    return layer.copy;
}

StudioResponse Studio::frame(const StudioRequest& request, uint64_t change) {
    std::string why, full;
    RenderScale scale;
    const lumivex::Image& whole = *input_->image;
    if (Param(request, "full", &full) && full == "1") {
        // full size
    } else {
        int64_t w = 0, h = 0;
        if (!IntParam(request, "w", 1, MaxPictureSide, &w, &why) || !IntParam(request, "h", 1, MaxPictureSide, &h, &why))
            return Answer(400, why + " (the picture's size in pixels, or full=1)");
        scale = FitScale(whole.width(), whole.height(), static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (changes_.load() != change) return Answer(409, "stale: a newer change came before this render started");
    lumivex::Host& host = session_->host();
    const std::shared_ptr<const lumivex::Image>& input = scaled(*input_, scale);
    host.setLayer(ParamIndexInput, input);
    host.setLayer(session_->leftView(), leftChosen_ ? scaled(*left_, scale) : nullptr);
    host.setLayer(session_->rightView(), rightChosen_ ? scaled(*right_, scale) : nullptr);
    lumivex::RenderRequest render;
    render.scaleXNum = scale.num;
    render.scaleXDen = scale.den;
    lumivex::Image output(input->width(), input->height());
    rendering_ = change;
    int32_t result = host.Render(render, &output);
    if (result != ErrNone || !host.lastReply().message.empty()) note("render");
    session_->checkHostErrors("render");
    if (result == lumivex::HostErrCancelled)
        return Answer(409, InterruptRequested() ? "cancelled: the studio is stopping"
                                                : "cancelled: a newer change made this render stale");
    if (result != ErrNone) return Answer(500, "render failed: the module answered " + ResultText(result));
    std::vector<uint8_t> png;
    if (!EncodeImageBytes(output, ImageFormat::Png, WriteSettings{}, &png, &why))
        return Answer(500, "cannot encode the picture: " + why);
    StudioResponse r;
    r.contentType = "image/png";
    r.body.assign(png.begin(), png.end());
    r.headers.emplace_back("X-Render-Scale", scale.text());
    r.headers.emplace_back("X-Render-Size", std::to_string(output.width()) + "x" + std::to_string(output.height()));
    return r;
}

std::string Studio::outputPath(const std::string& name) const {
    const std::string& dir = settings_.saveDir;
    if (dir == "." || dir.empty()) return name;
    return dir.back() == '/' || dir.back() == '\\' ? dir + name : dir + "/" + name;
}

std::string Studio::defaultName() {
    const StudioInputs& in = settings_.inputs;
    const std::string& first = !in.sbs.empty()    ? in.sbs
                               : !in.mpo.empty()  ? in.mpo
                               : !in.left.empty() ? in.left
                               : !in.right.empty() ? in.right
                                                   : in.input;
    std::string stem = Stem(first), name;
    for (char c : stem) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    while (!name.empty() && name[0] == '-') name.erase(0, 1);
    return (name.empty() ? std::string("studio") : name) + "-" + Slug(session_->modeText()) + ".png";
}

std::vector<std::string> Studio::renderWords(const std::string& output) {
    const StudioInputs& in = settings_.inputs;
    std::vector<std::string> w;
    auto add = [&w](const char* option, const std::string& value) {
        if (value.empty()) return;
        w.push_back(option);
        w.push_back(value);
    };
    add("--left", in.left);
    add("--right", in.right);
    add("--sbs", in.sbs);
    if (in.cross) w.push_back("--cross");
    add("--mpo", in.mpo);
    add("--input", in.input);
    if (in.keepOrientation) w.push_back("--keep-orientation");
    if (!leftChosen_) w.push_back("--no-left");
    if (!rightChosen_) w.push_back("--no-right");
    const Session& s = *session_;
    w.push_back("--mode");
    w.push_back(Slug(s.modeText()));
    const lumivex::ParamInfo& offset = s.param(s.offset());
    if (offset.value != offset.defaultValue) add("--offset", std::to_string(offset.value));
    if (s.param(s.swap()).value != 0) w.push_back("--swap");
    const lumivex::ParamInfo& balance = s.param(s.balance());
    if (balance.value != balance.defaultValue) add("--balance", FixedForCommandLine(balance.value, balance.precision));
    add("-o", output);
    return w;
}

std::string Studio::commandLine(const std::string& name) {
    std::string line = "vergiscope";
    if (!settings_.common.modulePath.empty()) line += " --module " + ShellWord(settings_.common.modulePath);
    line += " render";
    for (const std::string& w : renderWords(outputPath(name))) line += " " + ShellWord(w);
    return line;
}

StudioResponse Studio::command(const StudioRequest& request) {
    std::string name, why;
    if (!Param(request, "name", &name)) name = defaultName();
    if (!CheckSaveName(name, &why)) return Answer(400, why);
    return Json({{"command", commandLine(name)}, {"path", PageText(outputPath(name))}});
}

StudioResponse Studio::save(const StudioRequest& request) {
    std::string name, why, replace;
    if (!Param(request, "name", &name)) return Answer(400, "missing parameter \"name\"");
    if (!CheckSaveName(name, &why)) return Answer(400, why);
    const std::string path = outputPath(name), shown = PageText(path);
    if (!IsFolder(settings_.saveDir))
        return Answer(500, "the save folder " + PageText(settings_.saveDir) + " is not there");
    if (IsFile(path) && !(Param(request, "replace", &replace) && replace == "1"))
        return Answer(409, shown + " exists; save with replace=1 to replace it");
    if (!IsFile(path) && (IsFolder(path))) return Answer(409, shown + " is a folder");
    // The answer is made before the file is written, so that it tells what
    // happened: once the render has written the file, nothing is left to fail.
    StudioResponse saved = Json({{"path", shown}, {"command", commandLine(name)}});
    // The render command itself, given the command line the page shows.
    Command render = RenderCommand();
    std::vector<std::string> words = renderWords(path);
    ParsedArgs args = ParseArgs(render.name, render.options, words);
    int code = render.run(args, settings_.common);
    if (code != ExitOk) return Answer(500, "the render command ended with exit code " + std::to_string(code));
    return saved;
}

}  // namespace tool
