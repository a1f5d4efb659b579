// The studio's Save and the command line it shows: the picture written at
// full size as `vergiscope render` writes it, and that command's words.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/cli/commands.h"
#include "tool/images/files.h"
#include "tool/images/image_files.h"
#include "tool/render/alignment.h"
#include "tool/render/controls.h"
#include "tool/render/frame_renderer.h"
#include "tool/render/render_files.h"
#include "tool/render/render_plan.h"
#include "tool/studio/answers.h"
#include "tool/studio/studio.h"
#include "tool/studio/studio_text.h"

namespace tool {

using namespace studio;

namespace {

const char* const Name = "render";  // Save stands for the render command line the page shows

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

InputFiles ReadStudioInputs(const std::string& command, const ParsedArgs& args) {
    // The render command's own reading of its inputs; a single frame, so a
    // name is taken as it stands.
    InputFiles in = ReadRenderPlan(command, args);
    return in;
}

std::string Studio::outputPath(const std::string& name) const {
    const std::string& dir = settings_.saveDir;
    if (dir == "." || dir.empty()) return name;
    return dir.back() == '/' || dir.back() == '\\' ? dir + name : dir + "/" + name;
}

std::string Studio::defaultName() {
    // The render command's default name, of a stem that is a plain save name.
    std::string stem = Stem(settings_.inputs.first().pattern.text()), name;
    for (char c : stem) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    while (!name.empty() && name[0] == '-') name.erase(0, 1);
    return DefaultOutputName(name.empty() ? std::string("studio") : name, session_->modeText());
}

std::vector<std::string> Studio::renderWords(const std::string& output) {
    const InputFiles& in = settings_.inputs;
    std::vector<std::string> w;
    auto add = [&w](const char* option, const std::string& value) {
        if (value.empty()) return;
        w.push_back(option);
        w.push_back(value);
    };
    auto file = [&add](const FileOption& f) {
        if (f.given) add(f.option.c_str(), f.pattern.text());
    };
    file(in.left);
    file(in.right);
    file(in.sbs);
    if (in.cross) w.push_back("--cross");
    file(in.mpo);
    file(in.input);
    if (in.keepOrientation) w.push_back("--keep-orientation");
    if (!leftChosen_) w.push_back("--no-left");
    if (!rightChosen_) w.push_back("--no-right");
    if (alignOn_) w.push_back("--align");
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
    // Written as the render command writes the command line the page shows:
    // through the same frame renderer, from the same images, with the
    // controls as they are set.
    RenderPlan plan;
    static_cast<InputFiles&>(plan) = settings_.inputs;
    plan.noLeft = !leftChosen_;
    plan.noRight = !rightChosen_;
    plan.alignment.align = alignOn_;
    // Aligned by the page's own measurement, so that the file is the picture shown.
    if (alignOn_ && measured_ && measured_->applicable()) plan.alignment.figures = FiguresText(*measured_, 0);
    plan.output = path;
    OutputGuard guard(Name, plan);
    guard.checkAhead();
    // The page's progress bar follows the rows while the frame renders.
    struct Rendering {
        Studio& studio;
        ~Rendering() {
            studio.fullRender_ = 0;
            studio.watchProgress();
        }
    } rendering{*this};
    rowsDone_ = 0;
    rows_ = input_layer_->image->height();
    fullRender_ = 2;
    RenderFrames(plan, *inputs_, *session_, guard, false);
    return saved;
}

}  // namespace tool
