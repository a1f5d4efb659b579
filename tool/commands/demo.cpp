// vergiscope demo [DIR]: the built-in stereo scene through every "3D View"
// mode and the preview, and a contact sheet of them all.
#include <cstdio>
#include <memory>
#include <string>

#include "tool/cli/commands.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tool/images/images.h"
#include "tool/commands/scene.h"
#include "tool/render/session.h"
#include "tool/commands/sheet.h"

namespace tool {

namespace {

// Also passed to setControl, not just to the usage errors.
const char* const Name = "demo";
constexpr int32_t PreviewTime = 640;  // a turned cube
constexpr int32_t SheetColumns = 5;

// The flush makes each line appear as soon as its file is written, even when stdout goes to a pipe
// and would otherwise hold the lines back.
void Save(const std::string& path, const lumivex::Image& image, const std::string& what) {
    SaveImageOrFail(path, path, image, WriteSettings());
    printf("wrote %s  (%s, %dx%d)\n", path.c_str(), what.c_str(), image.width(), image.height());
    fflush(stdout);
}

// Writes the two views, then one picture for each mode, then the preview and the sheet. Files are
// saved as they are made, so a failure part of the way leaves the earlier ones in the folder.
int Run(const ParsedArgs& args, const CommonOptions& common) {
    if (args.positional().size() > 1) UsageFail(Name, args.positional()[1], "give one output folder");
    int32_t width = 320, height = 240;
    std::string why;
    if (args.has("--size") && !ParseSizeText(args.value("--size"), &width, &height, &why))
        UsageFail(Name, args.show("--size"), why);
    std::string dir = args.positional().empty() ? "out/demo" : args.positional()[0];
    if (!MakeFolders(dir, &why)) Fail("cannot make the folder", dir, why);

    Session session(common);
    lumivex::Host& host = session.host();

    StereoPair pair = MakeDemoPair(width, height);
    // Shared pointers, because the host's layers and the sheet's tiles use the same two pictures.
    // The images are moved out of pair, which must not be read for them afterwards.
    auto left = std::make_shared<const lumivex::Image>(std::move(pair.left));
    auto right = std::make_shared<const lumivex::Image>(std::move(pair.right));
    Save(dir + "/left.png", *left, "left view");
    Save(dir + "/right.png", *right, "right view");
    std::vector<SheetTile> tiles{{"Left View", left}, {"Right View", right}};

    // These layers hold for the whole loop; between renders only the mode control changes.
    host.setLayer(ParamIndexInput, left);
    host.setLayer(session.leftView(), left);
    host.setLayer(session.rightView(), right);
    lumivex::RenderRequest request;
    for (const auto& mode : session.modes()) {
        session.setControl(Name, "mode " + std::to_string(mode.first), session.mode(), mode.first);
        // A new image for each mode, since the tile keeps a pointer to it until the sheet is
        // drawn; one reused image would show the last mode in every tile.
        auto output = std::make_shared<lumivex::Image>(width, height);
        int32_t result = host.Render(request, output.get());
        // Errors the host reported are looked at before the module's answer, as they can say more
        // than a result code.
        session.checkHostErrors("render of \"" + mode.second + "\"");
        if (result != ErrNone)
            Fail("render failed", "\"" + mode.second + "\"", "the module answered " + ResultText(result));
        // Two digits keep the files in mode order when sorted by name: mode 3 gives "03-". The
        // buffer has room for six digits, the dash and the null.
        char number[8];
        snprintf(number, sizeof number, "%02d-", mode.first);
        Save(dir + "/" + number + Slug(mode.second) + ".png", *output, "\"" + mode.second + "\"");
        tiles.push_back({std::to_string(mode.first) + " " + mode.second, output});
    }

    // With neither view chosen the module draws its wireframe preview.
    host.setLayer(session.leftView(), nullptr);
    // The input layer is still the left picture here, and the mode is still the last one of the
    // loop; only the two view layers are emptied.
    host.setLayer(session.rightView(), nullptr);
    auto preview = std::make_shared<lumivex::Image>(width, height);
    // Set only now, so the modes above were all rendered at the request's default time.
    request.time = PreviewTime;
    int32_t result = host.Render(request, preview.get());
    session.checkHostErrors("render of the preview");
    if (result != ErrNone) Fail("render failed", "the preview", "the module answered " + ResultText(result));
    Save(dir + "/preview.png", *preview, "no view chosen: preview at time " + std::to_string(PreviewTime));
    tiles.push_back({"Preview (no view), time " + std::to_string(PreviewTime), preview});
    session.finish();

    // Drawn from the pictures the tiles hold, so it can follow the end of the session.
    lumivex::Image sheet = MakeContactSheet("Vergiscope: every \"3D View\" mode of one stereo pair", tiles, SheetColumns);
    Save(dir + "/contact-sheet.png", sheet, "every mode, labelled");
    printf("\nOpen %s/contact-sheet.png to compare the modes at a glance.\n", dir.c_str());
    return ExitOk;
}

}  // namespace

Command DemoCommand() {
    Command c;
    c.name = Name;
    c.usage = "[DIR] [--size WxH]";
    c.summary = "render a built-in stereo scene in every mode, with a contact sheet, into DIR";
    c.help =
        "Makes a stereo pair of a generated scene (textured objects at several depths, seen by\n"
        "two eyes), renders it in every \"3D View\" mode with the default controls, draws the\n"
        "preview, and writes each as a PNG into DIR (default out/demo), together with\n"
        "contact-sheet.png, which shows them all, labelled, side by side.";
    // The default named here and in the help repeats the starting width and height in Run; change
    // them together.
    c.options = {{"--size", nullptr, "WxH", "the size of the scene and of every output (default 320x240)"}};
    c.examples = "  vergiscope demo out/demo\n  vergiscope demo big --size 1280x960";
    c.run = Run;
    return c;
}

}  // namespace tool
