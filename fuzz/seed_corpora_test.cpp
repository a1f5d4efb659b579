// Writes the seed corpus of every fuzz target into $VERGISCOPE_SEED_DIR/TARGET,
// with the same builders the tests use: the lives the protocol tests run, the
// module files as built, multi-picture files from the tool tests' MakeMpo, and
// the texts the tool tests type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/life.h"
#include "host/module_loader.h"
#include "host/registration.h"
#include "kernels/modes.h"
#include "plugin/records.h"
#include "tool/images/image_files.h"
#include "tests/tool/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// The root comes from the environment, or is the folder "seeds" under the working directory when
// the variable is unset. Missing parents are created too, and a folder that already exists is no
// error, so several tests may ask for the same target.
std::string SeedFolder(const std::string& target) {
    const char* root = std::getenv("VERGISCOPE_SEED_DIR");
    fs::path dir = fs::path(root != nullptr ? root : "seeds") / target;
    fs::create_directories(dir);
    return dir.string();
}

// A seed's name comes from its position, seed_0, seed_1 and so on, so putting one in the middle
// renames those after it. Nothing empties the folder first: after a list gets shorter, the
// higher-numbered files of an earlier run remain.
void WriteSeeds(const std::string& target, const std::vector<std::vector<uint8_t>>& seeds) {
    const std::string dir = SeedFolder(target);
    for (size_t i = 0; i < seeds.size(); ++i) tooltest::WriteBytes(dir + "/seed_" + std::to_string(i), seeds[i]);
}

// --- Lives ------------------------------------------------------------------------

struct LayerSpec {
    // The tests fill these by position in braces, so changing the order of the fields changes the
    // meaning of every such list without a compile error.
    bool present;
    uint8_t width, height, padding, seed;
};

// Writes the operation byte and then five bytes for each layer, in the order input, left, right.
// An absent layer still gets its five bytes, so the record keeps one length. {true, 8, 6, 4, 2}
// becomes 1, 8, 6, 4, 2.
life::Writer& Layers(life::Writer& w, LayerSpec input, LayerSpec left, LayerSpec right) {
    w.u8(life::OpLayers);
    for (const LayerSpec& l : {input, left, right}) w.u8(l.present ? 1 : 0).u8(l.width).u8(l.height).u8(l.padding).u8(l.seed);
    return w;
}

// The defaults describe an 8x6 stereo pair render at full scale with no failing callback, so a
// test sets only the fields it is about.
struct RenderSpec {
    uint8_t width = 8, height = 6, padding = 0;
    int32_t mode = ViewModeStereoPair, convergence = 0, swap = 0, balance = 0x80000;
    int32_t time = 0, timeStep = 1, timeScale = 30, scaleNum = 1;
    uint32_t scaleDen = 1;
    uint8_t failAt = 0, failCode = 0;
};

// The order of the calls is the record's layout, not the order of a life's commands: the size and
// padding, the mode, the 32-bit values, and the failure pair last. A field added to RenderSpec
// reaches the seeds only if it is written here.
life::Writer& Render(life::Writer& w, const RenderSpec& r) {
    w.u8(life::OpRender).u8(r.width).u8(r.height).u8(r.padding).mode(r.mode);
    w.i32(r.convergence).i32(r.swap).i32(r.balance).i32(r.time).i32(r.timeStep).i32(r.timeScale).i32(r.scaleNum);
    return w.u32(r.scaleDen).fail(r.failAt, r.failCode);
}

// Only the call at which a callback fails can be chosen here; the failure code is written as 0.
life::Writer& Supervise(life::Writer& w, int32_t mode, bool suiteTable = true, uint8_t failAt = 0) {
    return w.u8(life::OpSupervise).u8(0).mode(mode).u8(suiteTable ? 1 : 0).fail(failAt, 0);
}

// The usual opening of a life: set-up, about and declare, none of them given a failure. Layers are
// written separately, and a life about failures writes its own set-up instead.
life::Writer& Begin(life::Writer& w) {
    w.u8(life::OpSetup).fail();
    w.u8(life::OpAbout).fail();
    return w.u8(life::OpDeclare).fail();
}

// Every item of the "3D View" popup that is a mode.
std::vector<int32_t> ModeItems() {
    // Separators are left out because the tests use each item as the mode of a render.
    std::vector<int32_t> items;
    for (const ViewModeEntry& e : ViewModeTable)
        if (!e.separator) items.push_back(e.item);
    return items;
}
// Built once, before the tests run. It must not be empty, since the failing life takes an index
// modulo its size.
const std::vector<int32_t> Modes = ModeItems();

TEST(SeedCorpora, ModuleBoundaryLives) {
    std::vector<std::vector<uint8_t>> lives;
    {  // Every mode over two views of the output's size, with an offset, and its supervision.
        life::Writer w;
        Layers(w, {true, 8, 6, 0, 1}, {true, 8, 6, 4, 2}, {true, 8, 6, 0, 3});
        Begin(w);
        // One life carries all the modes, so a single set-up serves many renders, and each mode is
        // supervised just before it is rendered.
        for (int32_t mode : Modes) {
            Supervise(w, mode);
            RenderSpec r;
            r.mode = mode;
            r.convergence = 3;
            r.padding = 8;
            Render(w, r);
        }
        lives.push_back(w.u8(life::OpTeardown).fail().bytes);
    }
    {  // Views of other sizes than the output, swapped, at half scale, with a negative offset.
        life::Writer w;
        // No layer has the 9x5 size of the output or the size of another layer, and only the left
        // view has row padding.
        Layers(w, {true, 6, 4, 0, 1}, {true, 5, 3, 12, 2}, {true, 7, 9, 0, 3});
        Begin(w);
        for (int32_t mode : Modes) {
            RenderSpec r;
            r.mode = mode;
            r.width = 9;
            r.height = 5;
            r.swap = 1;
            r.convergence = -7;
            r.scaleDen = 2;
            Render(w, r);
        }
        lives.push_back(w.u8(life::OpTeardown).fail().bytes);
    }
    {  // The preview at several times, and one view missing.
        life::Writer w;
        Layers(w, {true, 24, 16, 0, 1}, {false, 0, 0, 0, 0}, {false, 0, 0, 0, 0});
        Begin(w);
        for (int32_t time : {0, 32, 320, -64}) {
            RenderSpec r;
            r.width = 24;
            r.height = 16;
            r.time = time;
            Render(w, r);
        }
        // The layers change in the middle of the life, with no new set-up. The render after it
        // uses the default 8x6 output, which matches the two layers present, while the right view
        // is absent.
        Layers(w, {true, 8, 6, 0, 1}, {true, 8, 6, 0, 2}, {false, 0, 0, 0, 0});
        RenderSpec r;
        r.mode = ViewModeRedBlue;
        Render(w, r);
        lives.push_back(w.u8(life::OpTeardown).fail().bytes);
    }
    {  // Callbacks failing in each command, at their first few calls.
        life::Writer w;
        Layers(w, {true, 8, 6, 0, 1}, {true, 4, 6, 0, 2}, {true, 8, 6, 0, 3});
        // Two set-ups with a failure come first, then one without, so that the later commands
        // follow a set-up that was given no failure. Declare is treated the same way below.
        for (uint8_t n = 1; n <= 2; ++n) w.u8(life::OpSetup).fail(n, n);
        w.u8(life::OpSetup).fail();
        w.u8(life::OpDeclare).fail(3, 2);
        w.u8(life::OpDeclare).fail();
        for (uint8_t n = 1; n <= 8; ++n) {
            RenderSpec r;
            // The modulo keeps the index in range however many modes there are: with five modes, n
            // = 6 would pick entry 1. Each render thus has a different failing call and moves on
            // to the next mode.
            r.mode = Modes[n % Modes.size()];
            r.failAt = n;
            r.failCode = n;
            Render(w, r);
        }
        Supervise(w, ViewModeBalancedRedBlue, true, 1);
        Supervise(w, ViewModeInterlace, true, 2);
        lives.push_back(w.u8(life::OpTeardown).fail(1, 0).bytes);
    }
    {  // Supervision without a suite table, and commands the module does not handle.
        life::Writer w;
        Begin(w);
        Supervise(w, ViewModeBalancedColored, false);
        for (int32_t code : {2, 5, 12, 15, -1}) w.u8(life::OpOther).i32(code);
        lives.push_back(w.u8(life::OpTeardown).fail().bytes);
    }
    WriteSeeds("module_boundary_fuzzer", lives);
}

// --- Module files --------------------------------------------------------------------

TEST(SeedCorpora, ModuleFiles) {
    std::vector<std::vector<uint8_t>> files;
    // Both assertions leave the test before WriteSeeds, so a missing module or section writes no
    // seeds at all instead of a partial set.
    const std::vector<uint8_t> elf = tooltest::ReadBytes(lumivex::DefaultModulePath());
    ASSERT_FALSE(elf.empty());
    files.push_back(elf);
    size_t offset = 0, size = 0;
    std::string error;
    ASSERT_TRUE(lumivex::FindElfSection(elf, lumivex::RegistrationSectionName, &offset, &size, &error)) << error;
    // The section's bytes alone. The registration fuzzer also decodes the start of its input
    // directly as a block, so this seed reaches the decoder without an ELF file around it.
    files.emplace_back(elf.begin() + static_cast<std::ptrdiff_t>(offset),
                       elf.begin() + static_cast<std::ptrdiff_t>(offset + size));
    // The Windows module of the mingw32 build, when it has been built.
    const char* windows = std::getenv("VERGISCOPE_WINDOWS_MODULE");
    // A path that is set but names no file only drops this seed; the test still passes.
    if (windows != nullptr && fs::exists(windows)) files.push_back(tooltest::ReadBytes(windows));
    WriteSeeds("registration_fuzzer", files);
}

// --- Multi-picture files -----------------------------------------------------------------

TEST(SeedCorpora, MultiPictureFiles) {
    const std::vector<uint8_t> a = tooltest::EncodeJpeg(tooltest::Flat(8, 8, lumivex::Argb(255, 200, 10, 10)));
    const std::vector<uint8_t> b = tooltest::EncodeJpeg(tooltest::Flat(8, 8, lumivex::Argb(255, 10, 10, 200)));
    // The MP Entry tag's type spoilt (10 bytes to the MP header, 8 to its
    // IFD, 2 to its first tag; the third tag's type): its views are found by their markers.
    std::vector<uint8_t> damaged = tooltest::MakeMpo({a, b}, {0x20020002u, 0x00020002u}, true);
    damaged[10 + 10 + 24 + 2] = 4;
    WriteSeeds("mpo_index_fuzzer", {
                                       damaged,
                                       tooltest::MakeMpo({a, b}, {0x20020002u, 0x00020002u}, true),
                                       tooltest::MakeMpo({a, b}, {0x20020002u, 0x00020002u}, false),
                                       tooltest::MakeMpo({a, b, a}, {0x20030000u, 0x00010001u, 0x00030000u}, true),
                                       tooltest::MakeMpo({a}, {0x20020002u}, false),
                                   });
}

// --- Image files -------------------------------------------------------------------------

TEST(SeedCorpora, ImageFiles) {
    const lumivex::Image pair = tooltest::Gradient(12, 5, 3);
    const std::string png = SeedFolder("image_files_fuzzer") + "/pair.png";
    tooltest::WritePng(png, pair);
    // A photo's metadata: a bare profile (its size and signature) and an
    // EXIF block with an Orientation, written into each format.
    const std::vector<uint8_t> exif = tooltest::ExifOrientationBlock(6);
    tool::ImageMetadata metadata;
    metadata.icc.assign(132, 0);
    metadata.icc[3] = 132;
    std::memcpy(&metadata.icc[36], "acsp", 4);
    metadata.exif.assign(exif.begin() + 6, exif.end());  // after "Exif\0\0"
    std::vector<uint8_t> withMetadata[2];
    std::string error;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(tool::EncodeImageBytes(pair, i ? tool::ImageFormat::Jpeg : tool::ImageFormat::Png,
                                           tool::WriteSettings(), metadata, &withMetadata[i], &error)) << error;
    WriteSeeds("image_files_fuzzer", {
                                         tooltest::ReadBytes(png),
                                         tooltest::EncodeJpeg(pair, 95),
                                         tooltest::EncodeJpeg(tooltest::Gradient(7, 3, 9), 40),
                                         tooltest::EncodeJpeg(tooltest::Flat(1, 1, lumivex::Argb(255, 1, 2, 3))),
                                         tooltest::WithApp1(tooltest::EncodeJpeg(pair, 95), exif),
                                         withMetadata[0],
                                         withMetadata[1],
                                     });
}

// --- Texts -----------------------------------------------------------------------------------

TEST(SeedCorpora, ToolTexts) {
    // The first byte chooses the reader (see tool_options_fuzzer.cpp).
    const std::vector<std::pair<uint8_t, std::string>> texts = {
        {0, "L_%04d.png"}, {0, "out_%d.png"}, {0, "100%%_%03d.jpg"}, {0, "plain.png"},
        {1, "1-48"}, {1, "7"}, {2, "0-960:32"}, {2, "-64--32:32"}, {3, "1-100:2"}, {4, "-10-10"},
        {5, "640x480"}, {5, "6.5"}, {5, "-128"}, {5, "99999999999"},
        {6, "--left L.png --offset 4 -q -o out.png"}, {6, "--offset=129 -- --quiet"}, {6, "--quiet=1"},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& t : texts) {
        // Braces make a vector of one byte with this value; parentheses would make a vector of
        // that many zero bytes. {5, "6.5"} becomes 05 36 2E 35, with no terminator.
        std::vector<uint8_t> bytes{t.first};
        bytes.insert(bytes.end(), t.second.begin(), t.second.end());
        seeds.push_back(bytes);
    }
    WriteSeeds("tool_options_fuzzer", seeds);
}

}  // namespace
