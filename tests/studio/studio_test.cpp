// The studio's request handling, driven through Studio::handle as the HTTP
// server drives it: refusals, bad values, supervision as the page sees it,
// the picture at a reduced render scale, stale renders, and Save.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tool/images/image_files.h"
#include "host/scaled_copy.h"
#include "tests/tool/tool_runner.h"
#include "tool/cli/failure.h"
#include "tool/images/files.h"
#include "tests/studio/studio_fixture.h"
#include "tool/studio/studio.h"
#include "tool/studio/studio_text.h"

namespace {

using namespace studiotest;

// --- Who may ask -------------------------------------------------------------------------

TEST(StudioRequests, OnlyTheLoopbackHostWithTheTokenIsServed) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // Host must match the loopback address or localhost, with the studio's port, exactly. The two
    // rows that expect 400 "missing parameter" are accepted ones: a POST to /api/control without
    // an index reaches the handler, so the complaint about the parameter shows that Host, token
    // and Origin all passed. The 404 and 405 rows likewise carry a good Host and token, so that
    // nothing else can be the reason for their answer.
    struct Case {
        const char* what;
        std::string host;
        const char* token;  // null: none given
        const char* method;
        const char* path;
        int status;
        const char* says;
        std::string origin = "", referer = "";  // the headers; empty: not sent
    } const cases[] = {
        {"the page", LoopbackHost, Token, "GET", "/", 200, "<!DOCTYPE html>"},
        {"the page by localhost", "localhost:4242", Token, "GET", "/api/state", 200, "controls"},
        {"no token", LoopbackHost, nullptr, "GET", "/", 403, "token is missing"},
        {"a wrong token", LoopbackHost, "0123456789abcdef0123456789abcdee", "GET", "/api/state", 403, "wrong token"},
        {"the token's first half", LoopbackHost, "0123456789abcdef", "GET", "/api/state", 403, "wrong token"},
        {"the token and more", LoopbackHost, "0123456789abcdef0123456789abcdef0", "GET", "/", 403, "wrong token"},
        {"an empty token", LoopbackHost, "", "GET", "/studio.js", 403, "wrong token"},
        {"another site's name", "evil.example:4242", Token, "GET", "/api/state", 403, "Host header"},
        {"a name that ends like the loopback", "x127.0.0.1:4242", Token, "GET", "/", 403, "Host header"},
        {"no port", "127.0.0.1", Token, "GET", "/", 403, "Host header"},
        {"another port", "127.0.0.1:4243", Token, "GET", "/", 403, "Host header"},
        {"no Host header", "", Token, "GET", "/", 403, "Host header"},
        {"another loopback address", "127.0.0.2:4242", Token, "GET", "/", 403, "Host header"},
        {"a file beside the inputs", LoopbackHost, Token, "GET", "/L.png", 404, "no such page"},
        {"a path out of the page", LoopbackHost, Token, "GET", "/../../etc/passwd", 404, "no such page"},
        {"a change by GET", LoopbackHost, Token, "GET", "/api/control", 405, "POST /api/control"},
        {"the state by POST", LoopbackHost, Token, "POST", "/api/state", 405, "GET /api/state"},
        {"another method", LoopbackHost, Token, "PUT", "/api/save", 405, "not served"},
        // A page of another site that holds the token is still refused.
        {"another site's page", LoopbackHost, Token, "POST", "/api/control", 403, "Origin \"http://evil.example\"",
         "http://evil.example"},
        {"another site's page by GET", LoopbackHost, Token, "GET", "/api/state", 403, "from another site",
         "http://evil.example"},
        {"a page of no origin", LoopbackHost, Token, "POST", "/api/control", 403, "from another site", "null"},
        {"a page on another port", LoopbackHost, Token, "POST", "/api/control", 403, "from another site",
         "http://127.0.0.1:4243"},
        {"a site named like the studio", LoopbackHost, Token, "POST", "/api/control", 403, "from another site",
         "http://127.0.0.1:4242.evil.example"},
        {"https on the studio's port", LoopbackHost, Token, "POST", "/api/control", 403, "from another site",
         "https://127.0.0.1:4242"},
        {"the Origin beats the Referer", LoopbackHost, Token, "POST", "/api/control", 403, "from another site",
         "http://evil.example", "http://127.0.0.1:4242/?t=0123456789abcdef0123456789abcdef"},
        {"another site's Referer", LoopbackHost, Token, "POST", "/api/control", 403, "from another page", "",
         "http://evil.example/page"},
        {"a Referer that starts like the studio", LoopbackHost, Token, "GET", "/api/state", 403, "from another page",
         "", "http://127.0.0.1:4242.evil.example/"},
        {"the studio's own page", LoopbackHost, Token, "POST", "/api/control", 400, "missing parameter",
         "http://127.0.0.1:4242"},
        {"the studio's page by localhost", "localhost:4242", Token, "POST", "/api/control", 400, "missing parameter",
         "http://localhost:4242"},
        {"the studio's own Referer", LoopbackHost, Token, "GET", "/api/state", 200, "controls", "",
         "http://127.0.0.1:4242/?t=0123456789abcdef0123456789abcdef"},
    };
    for (const Case& c : cases) {
        // Filled in by hand, since Request() would supply the loopback host and the token that
        // some rows need to be absent or different.
        StudioRequest r;
        r.method = c.method;
        r.path = c.path;
        r.host = c.host;
        r.origin = c.origin;
        r.referer = c.referer;
        // A null token leaves "t" out and is answered "missing"; an empty one is sent and is
        // answered "wrong token". Merging the two would lose one of these cases.
        if (c.token) r.params["t"] = c.token;
        StudioResponse a = studio->handle(r);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.substr(0, 200);
        EXPECT_NE(a.body.find(c.says), std::string::npos) << c.what << ": " << a.body.substr(0, 200);
        // Holds also for rows that sent the right token but came from a wrong host or site: the
        // refusal must not repeat it.
        if (a.status == 403) EXPECT_EQ(a.body.find(Token), std::string::npos) << c.what << " shows the token";
    }
}

// The script's address in the page has to carry the token, because /studio.js is refused without
// it like the page itself. The placeholder @TOKEN@ must be gone, which shows that the page was
// filled in before it was sent. As the body then holds the token, no-store tells the browser to
// keep no copy. With default-src 'none', a kind of source that the policy does not name is
// blocked.
TEST(StudioRequests, ThePageCarriesItsTokenAndForbidsOtherSources) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    StudioResponse page = studio->handle(Request("GET", "/"));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(std::string("studio.js?t=") + Token), std::string::npos);
    EXPECT_EQ(page.body.find("@TOKEN@"), std::string::npos);
    EXPECT_NE(Header(page, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(Header(page, "Cache-Control"), "no-store");
    EXPECT_EQ(studio->handle(Request("GET", "/studio.js")).contentType, "text/javascript; charset=utf-8");
}

// --- Bad values ------------------------------------------------------------------------------

TEST(StudioRequests, BadValuesAreRefusedAndChangeNothing) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // One studio takes all the cases, so a value changed by any of them, even one that was
    // answered with an error, shows in the comparison at the end.
    const json before = State(*studio);
    // The status tells two kinds of bad value apart. 400 is for one that cannot be read or cannot
    // be meant: "12px" for a whole number, "1e400", which overflows a double, or a control that is
    // not there. 422 is for one that reads well but lies outside the valid range, such as 129
    // where 128 is the limit. Item 3 of the mode menu gets 400 although it lies within 1 to 10,
    // because it is a separator. For a frame, "full=yes" does not count as full, so "w" is still
    // asked for.
    struct Case {
        const char* method;
        const char* path;
        std::map<std::string, std::string> params;
        int status;
        const char* says;
    } const cases[] = {
        {"POST", "/api/control", {{"value", "4"}}, 400, "missing parameter \"index\""},
        {"POST", "/api/control", {{"index", "three"}, {"value", "4"}}, 400, "whole number from 1"},
        {"POST", "/api/control", {{"index", "99"}, {"value", "4"}}, 400, "no control 99"},
        {"POST", "/api/control", {{"index", "1"}, {"value", "1"}}, 400, "is a layer"},
        {"POST", "/api/control", {{"index", "3"}}, 400, "missing parameter \"value\""},
        {"POST", "/api/control", {{"index", "3"}, {"value", "129"}}, 422, "valid range -128 to 128"},
        {"POST", "/api/control", {{"index", "3"}, {"value", "-129"}}, 422, "valid range -128 to 128"},
        {"POST", "/api/control", {{"index", "3"}, {"value", "12px"}}, 400, "whole number"},
        {"POST", "/api/control", {{"index", "3"}, {"value", "1.5"}}, 400, "whole number"},
        {"POST", "/api/control", {{"index", "3"}, {"value", "99999999999"}}, 400, "whole number"},
        {"POST", "/api/control", {{"index", "3"}, {"value", ""}}, 400, "whole number"},
        {"POST", "/api/control", {{"index", "6"}, {"value", "50.1"}}, 422, "valid range 0.0 to 50.0"},
        {"POST", "/api/control", {{"index", "6"}, {"value", "-0.1"}}, 422, "valid range"},
        {"POST", "/api/control", {{"index", "6"}, {"value", "eight"}}, 400, "decimal number"},
        {"POST", "/api/control", {{"index", "6"}, {"value", "1e400"}}, 400, "decimal number"},
        {"POST", "/api/control", {{"index", "4"}, {"value", "2"}}, 422, "0 (off) or 1 (on)"},
        {"POST", "/api/control", {{"index", "5"}, {"value", "3"}}, 400, "separator"},
        {"POST", "/api/control", {{"index", "5"}, {"value", "9"}}, 400, "separator"},
        {"POST", "/api/control", {{"index", "5"}, {"value", "0"}}, 422, "valid range 1 to 10"},
        {"POST", "/api/control", {{"index", "5"}, {"value", "11"}}, 422, "valid range 1 to 10"},
        {"POST", "/api/layer", {{"index", "1"}, {"choice", "maybe"}}, 400, "\"none\" or \"image\""},
        {"POST", "/api/layer", {{"index", "3"}, {"choice", "none"}}, 400, "not a view layer"},
        {"POST", "/api/layer", {{"index", "0"}, {"choice", "none"}}, 400, "whole number from 1"},
        {"GET", "/api/frame", {{"w", "0"}, {"h", "100"}}, 400, "\"w\" must be a whole number from 1 to 16384"},
        {"GET", "/api/frame", {{"w", "100"}, {"h", "16385"}}, 400, "\"h\" must be"},
        {"GET", "/api/frame", {{"w", "100"}}, 400, "missing parameter \"h\""},
        {"GET", "/api/frame", {{"full", "yes"}}, 400, "missing parameter \"w\""},
        {"GET", "/api/command", {{"name", "../out.png"}}, 400, "plain file name"},
    };
    for (const Case& c : cases) {
        // Request() adds a good host and token, so the answer comes from the checks on the
        // parameters.
        StudioResponse a = studio->handle(Request(c.method, c.path, c.params));
        std::string what = std::string(c.path) + " " + json(c.params).dump();
        EXPECT_EQ(a.status, c.status) << what << ": " << a.body;
        EXPECT_NE(a.body.find(c.says), std::string::npos) << what << ": " << a.body;
    }
    json after = State(*studio);
    // The comparison covers values and enabled flags alike, as both are part of a control's JSON.
    EXPECT_EQ(after["controls"], before["controls"]);
}

TEST(StudioRequests, SaveNamesStayInTheSaveFolder) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // The name is a std::string, not a char pointer, so that the row with a zero byte keeps its
    // full 8 bytes instead of ending at "out". The last row is 197 letters plus ".png", 201
    // characters, one more than allowed.
    struct Case {
        std::string name;
        const char* says;
    } const cases[] = {
        {"../out.png", "plain file name"},
        {"sub/out.png", "plain file name"},
        {"sub\\out.png", "plain file name"},
        {"/tmp/out.png", "plain file name"},
        {"C:out.png", "plain file name"},
        {"out%04d.png", "plain file name"},
        {"out .png", "plain file name"},
        {"out.png\n", "plain file name"},
        {std::string("out\0.png", 8), "plain file name"},
        {"..png", "does not begin with"},
        {".out.png", "does not begin with"},
        {"-o.png", "does not begin with"},
        {"out.txt", "PNG (.png) or JPEG"},
        {"out", "PNG (.png) or JPEG"},
        {"nul.png", "device on Windows"},
        {"COM1.jpg", "device on Windows"},
        {"", "1 to 200 characters"},
        {std::string(197, 'a') + ".png", "1 to 200 characters"},
    };
    for (const Case& c : cases) {
        StudioResponse a = studio->handle(Request("POST", "/api/save", {{"name", c.name}}));
        EXPECT_EQ(a.status, 400) << c.name << ": " << a.body;
        EXPECT_NE(a.body.find(c.says), std::string::npos) << c.name << ": " << a.body;
    }
    // The two inputs are still the whole content, so no refused name left a file here, not even an
    // empty or a temporary one.
    EXPECT_EQ(tooltest::FilesIn(f.folder), (std::vector<std::string>{"L.png", "R.png"}));
}

// --- The controls as the host keeps them ------------------------------------------------------

TEST(StudioControls, SupervisionEnablesTheControlsTheModeUses) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // item is the value the page sends for the menu. It counts from 1 and counts the separators
    // too, which is why five modes reach up to 10. The two flags are the enabled states expected
    // of "Convergence Offset" and "Balance".
    struct Case {
        const char* mode;
        int item;
        bool offset, balance;
    } const cases[] = {
        {"Red Blue LR", 5, true, false},          {"Balanced Red Blue LR", 8, true, true},
        {"Stereo Pair", 1, false, false},         {"Interlace Upper L Lower R", 2, true, false},
        {"Balanced Colored Red Blue", 10, true, true},
    };
    // The cases run on one studio, so each starts from what the last one left. Balance goes on
    // with item 8, off with item 1 and on again with item 10, which shows that supervision
    // disables as well as enables. Neighbouring rows must differ in their item: choosing the same
    // mode again sends no supervision, and the newest reply would be an old one.
    for (const Case& c : cases) {
        StudioResponse a = studio->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", std::to_string(c.item)}}));
        ASSERT_EQ(a.status, 200) << a.body;
        json s = json::parse(a.body);
        EXPECT_EQ(Control(s, "3D View")["text"], c.mode);
        EXPECT_EQ(Control(s, "Convergence Offset")["enabled"], c.offset) << c.mode;
        EXPECT_EQ(Control(s, "Balance")["enabled"], c.balance) << c.mode;
        // The newest reply is the last in the list, so back() is the one this change brought
        // about.
        const json& reply = s["replies"].back();
        EXPECT_EQ(reply["command"], "supervision") << c.mode;
        EXPECT_EQ(reply["after"], "\"3D View\" changed") << c.mode;
        EXPECT_EQ(reply["result"], 0);
    }
    // Choosing the mode that is already chosen sends no supervision.
    size_t replies = State(*studio)["replies"].size();
    // Item 10 is what the table's last row left chosen. If another row is put last, this value has
    // to follow it, or the request becomes a real change and the count grows.
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", "10"}})).status, 200);
    EXPECT_EQ(State(*studio)["replies"].size(), replies);
}

// A message from the module does not make the request fail. The answer is still 200, and the flag
// text names both effects of the reply: the message is to be shown and the controls have changed.
TEST(StudioControls, TheModulesMessagesAreShownWithTheirReplyFlag) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // A host without a suite table: the module's supervision says it could not release the suite.
    studio->session().host().setSuiteTablePresent(false);
    // Any other mode would do as well, as long as it is not the one already chosen, because only a
    // change makes the host send supervision.
    StudioResponse a = studio->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", "4"}}));
    ASSERT_EQ(a.status, 200) << a.body;
    // Copied, not bound by reference: the parsed document is a temporary that is gone after this
    // line.
    const json reply = json::parse(a.body)["replies"].back();
    EXPECT_EQ(reply["message"], "Failed to release suite.");
    EXPECT_EQ(reply["show"], true);
    EXPECT_EQ(reply["flagText"], "show message, controls changed");
    EXPECT_EQ(reply["command"], "supervision");
}

// Keeps two ranges apart: the slider's, which is what the page lets one drag over, and the valid
// one, which decides what a request may set. An offset of 100 lies beyond the slider's 20 but
// within the valid 128, while 129 is refused.
TEST(StudioControls, TheDeclaredControlsAreShownAsDeclared) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    json s = State(*studio);
    const json& offset = Control(s, "Convergence Offset");
    EXPECT_EQ(offset["type"], "slider");
    EXPECT_EQ(offset["sliderMin"], -60);
    EXPECT_EQ(offset["sliderMax"], 20);
    EXPECT_EQ(offset["validMin"], -128);
    EXPECT_EQ(offset["validMax"], 128);
    const json& balance = Control(s, "Balance");
    EXPECT_EQ(balance["type"], "fixed");
    EXPECT_EQ(balance["value"], 8.0);
    EXPECT_EQ(balance["sliderMax"], 20.0);
    EXPECT_EQ(balance["validMax"], 50.0);
    EXPECT_EQ(balance["precision"], 1);
    // The checkbox is really named by a single space, so that is what Control() has to look for;
    // the words on the page come from its label. Requests reach it as index 4.
    EXPECT_EQ(Control(s, " ")["label"], "Swap Left-Right");
    const json& mode = Control(s, "3D View");
    ASSERT_EQ(mode["items"].size(), 10u);
    // The JSON array counts from 0 and the request value from 1, so entries 2, 5 and 8 are the
    // items 3, 6 and 9 that a request may not choose.
    for (int i : {2, 5, 8}) EXPECT_TRUE(mode["items"][i]["separator"]) << i;
    EXPECT_EQ(mode["items"][9]["text"], "Balanced Colored Red Blue");
    // The second choice is the image, shown by its bare file name and its size, without the
    // folder.
    EXPECT_EQ(Control(s, "Left View")["choices"][1]["text"], "L.png (64x48)");
}

// --- The picture -----------------------------------------------------------------------------

TEST(StudioPicture, FitsTheBoxAtARenderScaleThatScalesTheOffset) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // "Interlace Upper L Lower R", a mode in which the offset is enabled. In "Stereo Pair" it is
    // not, and the test would have nothing to compare.
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", "2"}})).status, 200);
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "3"}, {"value", "8"}})).status, 200);
    // The width decides the scale: 32 of 64 columns give 1/2, and 48 rows then become 24, well
    // within the 100 allowed. Taking the height instead would ask for an enlarged picture.
    StudioResponse half = studio->handle(Request("GET", "/api/frame", {{"w", "32"}, {"h", "100"}}));
    ASSERT_EQ(half.status, 200) << half.body;
    EXPECT_EQ(Header(half, "X-Render-Scale"), "1/2");
    EXPECT_EQ(Header(half, "X-Render-Size"), "32x24");
    lumivex::Image preview = Decode(half);

    // A host at half resolution hands over half-size layers and scales the
    // offset: the same as rendering the half-size views at full scale with
    // half the offset.
    Fixture small;
    small.folder = f.folder + "/half";
    std::string why;
    ASSERT_TRUE(tool::MakeFolders(small.folder, &why)) << why;
    small.left = small.folder + "/L.png";
    small.right = small.folder + "/R.png";
    // The small inputs are made with the host's own ScaledCopy. Another filter would give slightly
    // different pixels, and the exact comparison below would fail without any error in the offset.
    for (auto [from, to] : {std::pair{f.left, small.left}, std::pair{f.right, small.right}}) {
        lumivex::Image copy;
        ASSERT_TRUE(lumivex::ScaledCopy(tooltest::ReadImage(from), 32, 24, &copy));
        tooltest::WritePng(to, copy);
    }
    auto reference = MakeStudio(small);
    ASSERT_EQ(reference->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", "2"}})).status, 200);
    // Half of the 8 set above, as the views are half as wide. The mode has to be the same in both
    // studios.
    ASSERT_EQ(reference->handle(Request("POST", "/api/control", {{"index", "3"}, {"value", "4"}})).status, 200);
    StudioResponse full = reference->handle(Request("GET", "/api/frame", {{"full", "1"}}));
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(Header(full, "X-Render-Scale"), "1/1");
    // The pixels must be equal, with no tolerance: both ways feed the module the same layers and
    // the same offset in pixels.
    EXPECT_TRUE(preview.samePixels(Decode(full)));

    // And the offset did move the picture.
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "3"}, {"value", "0"}})).status, 200);
    // Without this, a renderer that ignored the offset altogether would pass the comparison above,
    // since 8 and 4 would then give the same picture.
    StudioResponse unmoved = studio->handle(Request("GET", "/api/frame", {{"w", "32"}, {"h", "100"}}));
    EXPECT_FALSE(preview.samePixels(Decode(unmoved)));
}

// The box is an upper limit and not a size to fill: 1000 over 64 would allow more than
// fifteenfold, yet the scale stays at 1/1.
TEST(StudioPicture, ABoxLargerThanTheInputRendersFullSize) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    StudioResponse a = studio->handle(Request("GET", "/api/frame", {{"w", "1000"}, {"h", "1000"}}));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(Header(a, "X-Render-Scale"), "1/1");
    EXPECT_EQ(Header(a, "X-Render-Size"), "64x48");
}

TEST(StudioPicture, AChangeCancelsTheRenderItMadeStale) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    // A kernel reports rows; "Stereo Pair" is two scaled copies by the host.
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", "5"}})).status, 200);
    std::atomic<int> rowsSeen{0};
    // Declared outside the hook, because the thread outlives the hook call that starts it and is
    // joined after the render. It writes changed, which may be read only after that join.
    std::thread change;
    StudioResponse changed;
    studio->setRowHook([&](int32_t row, int32_t) {
        ++rowsSeen;
        // joinable() doubles as the mark that the change was already sent. Without it, a second
        // call for row 5 would assign to a running thread, which ends the program.
        if (row != 5 || change.joinable()) return;
        // A change from another tab arrives while the render runs: it waits
        // for the render, but makes it stale at once.
        uint64_t before = studio->changes();
        // The change needs a thread of its own: it waits for the render, and the render waits for
        // this hook to return, so calling handle right here would block both for good. The loop
        // below holds the row back until the counter has moved from the value read before the
        // thread began. Otherwise the render could finish first and be answered with 200.
        change = std::thread([&]() {
            changed = studio->handle(Request("POST", "/api/control", {{"index", "4"}, {"value", "1"}}));
        });
        while (studio->changes() == before) std::this_thread::yield();
    });
    StudioResponse frame = studio->handle(Request("GET", "/api/frame", {{"full", "1"}}));
    // Has to come before the join, which throws for a thread that was not started.
    ASSERT_TRUE(change.joinable()) << "the render reported no row 5";
    change.join();
    EXPECT_EQ(frame.status, 409) << frame.body;
    EXPECT_NE(frame.body.find("a newer change made this render stale"), std::string::npos) << frame.body;
    // The module stopped at the next row: the host's progress callback asked it to.
    EXPECT_EQ(rowsSeen.load(), 6);
    // Rows 0 to 5 make the six counted above: row 5 was already reported when the change came. The
    // change has been joined by now, yet the last reply is expected to be the render's, so setting
    // the checkbox must not add a reply of its own.
    EXPECT_EQ(studio->session().host().lastReply().result, lumivex::HostErrCancelled);
    // Cancelling the render loses nothing of the change: it waited its turn, was answered normally
    // and its value is set.
    EXPECT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(Control(json::parse(changed.body), " ")["value"], 1);

    studio->setRowHook(nullptr);
    rowsSeen = 0;
    // A cancelled render must not leave the studio in a cancelled state: with no newer change, the
    // same request now succeeds.
    EXPECT_EQ(studio->handle(Request("GET", "/api/frame", {{"full", "1"}})).status, 200);
}

// A change may make another tab's render stale, but two renders must not run at once, and each
// request has to end in a picture or a 409.
TEST(StudioPicture, SeveralTabsAreServedOneRenderAtATime) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "5"}, {"value", "2"}})).status, 200);
    // Each render marks itself as the one running; a render that finds
    // another's mark after its first row ran beside it.
    std::mutex mark;
    // Guarded by mark, since hooks may run on several threads if renders do overlap.
    std::thread::id running;
    std::atomic<int> overlaps{0};
    studio->setRowHook([&](int32_t row, int32_t) {
        std::lock_guard<std::mutex> hold(mark);
        // Row 0 writes the mark and the later rows only check it. If a second render starts during
        // the first, its row 0 replaces the id, and the first render's next row counts an overlap.
        // This relies on a render reporting all its rows from one thread; spreading rows over
        // workers would be counted as overlaps too.
        if (row == 0) running = std::this_thread::get_id();
        else if (running != std::this_thread::get_id()) ++overlaps;
    });
    std::vector<std::thread> tabs;
    std::atomic<int> pictures{0}, stale{0}, other{0};
    for (int t = 0; t < 4; ++t)
        tabs.emplace_back([&, t]() {
            for (int i = 0; i < 10; ++i) {
                // Gives each request an offset of its own: t * 10 + i runs from 0 to 39, so the
                // offsets run from -20 to 19, all valid. Tab 2 at i = 5 sends 25 - 20 = 5.
                std::string offset = std::to_string((t * 10 + i) % 40 - 20);
                if (studio->handle(Request("POST", "/api/control", {{"index", "3"}, {"value", offset}})).status != 200)
                    ++other;
                // 409 is a proper answer here, as any other tab may change the offset while this
                // frame renders. Other statuses, from the frame or the change before it, end up in
                // other.
                int status = studio->handle(Request("GET", "/api/frame", {{"w", "40"}, {"h", "40"}})).status;
                (status == 200 ? pictures : status == 409 ? stale : other)++;
            }
        });
    for (std::thread& t : tabs) t.join();
    EXPECT_EQ(other.load(), 0);
    // Four tabs with ten frames each.
    EXPECT_EQ(pictures + stale, 40);
    // At least one picture is certain: the tab whose change is answered last asks for its frame
    // when no further change can come, so nothing can make that render stale.
    EXPECT_GT(pictures.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    // Read after the joins, when no tab uses the host any more.
    EXPECT_TRUE(studio->session().host().errors().empty());
}

// --- Save --------------------------------------------------------------------------------

TEST(StudioSave, SavesWhatTheRenderCommandWritesAndReplacesOnlyWhenAsked) {
    // Four ways to the same picture are compared: the printed command, Save, the full-size frame,
    // and the command-line tool. Changing an option's spelling or a default in one of them shows
    // up here.
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    for (auto [index, value] : {std::pair{"5", "8"}, std::pair{"3", "-6"}, std::pair{"6", "12.5"}, std::pair{"4", "1"}})
        ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", index}, {"value", value}})).status, 200);
    StudioResponse command = studio->handle(Request("GET", "/api/command", {{"name", "saved.png"}}));
    ASSERT_EQ(command.status, 200);
    const std::string line = json::parse(command.body)["command"];
    // The command is asked for before the file exists, so it depends on the settings and the name
    // alone. The paths are expected without quotes, which holds as long as the test folder has no
    // character that the shell treats specially.
    EXPECT_EQ(line, "vergiscope render --left " + f.left + " --right " + f.right +
                        " --mode balanced-red-blue-lr --offset -6 --swap --balance 12.5 -o " + f.folder + "/saved.png");

    StudioResponse saved = studio->handle(Request("POST", "/api/save", {{"name", "saved.png"}}));
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(json::parse(saved.body)["path"], f.folder + "/saved.png");
    // The full-size picture of the page is the saved one.
    StudioResponse full = studio->handle(Request("GET", "/api/frame", {{"full", "1"}}));
    // Compared by pixels, as the page's frame need not be encoded like the saved file. The two
    // files further down must match byte for byte.
    EXPECT_TRUE(tooltest::ReadImage(f.folder + "/saved.png").samePixels(Decode(full)));

    // The command line, run as the page shows it, writes the same bytes.
    std::vector<uint8_t> bytes = tooltest::ReadBytes(f.folder + "/saved.png");
    // The words are written out here and not taken from line, so an option that changes has to be
    // changed in both places. The output has another name, which keeps saved.png in place for the
    // steps that follow.
    tooltest::ToolRun run = tooltest::RunTool({"render", "--left", f.left, "--right", f.right, "--mode",
                                               "balanced-red-blue-lr", "--offset", "-6", "--swap", "--balance", "12.5",
                                               "-o", f.folder + "/again.png"},
                                              f.folder);
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(tooltest::ReadBytes(f.folder + "/again.png"), bytes);

    StudioResponse twice = studio->handle(Request("POST", "/api/save", {{"name", "saved.png"}}));
    EXPECT_EQ(twice.status, 409);
    EXPECT_NE(twice.body.find("exists"), std::string::npos);
    // The offset must change before replacing. With the old settings the new file would have the
    // same bytes, and the last check could not tell a replaced file from one left alone.
    ASSERT_EQ(studio->handle(Request("POST", "/api/control", {{"index", "3"}, {"value", "6"}})).status, 200);
    StudioResponse replaced = studio->handle(Request("POST", "/api/save", {{"name", "saved.png"}, {"replace", "1"}}));
    EXPECT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_NE(tooltest::ReadBytes(f.folder + "/saved.png"), bytes);
}

// Choosing "none" for a view does not drop its file from the inputs. The line therefore keeps
// --right with the path and adds --no-right, which leaves the layer unset as on the page.
TEST(StudioSave, AnUnchosenViewIsOnTheCommandLine) {
    Fixture f = MakeInputs();
    auto studio = MakeStudio(f);
    ASSERT_EQ(studio->handle(Request("POST", "/api/layer", {{"index", "2"}, {"choice", "none"}})).status, 200);
    StudioResponse command = studio->handle(Request("GET", "/api/command", {{"name", "x.jpg"}}));
    EXPECT_EQ(json::parse(command.body)["command"],
              "vergiscope render --left " + f.left + " --right " + f.right + " --no-right --mode stereo-pair -o " +
                  f.folder + "/x.jpg");
}

// A photo stands as the render command loads it: upright by its EXIF
// Orientation, or as stored with --keep-orientation, which Save passes on.
TEST(StudioInputs, PhotosStandAsTheRenderCommandLoadsThem) {
    const std::string folder = tooltest::TestFolder(), photo = folder + "/L6.jpg";
    // Stored as 24 x 16 with Orientation 6, which asks for a quarter turn, so the upright photo is
    // 16 x 24. The sides differ so that a missing turn shows in the size alone.
    tooltest::WriteBytes(photo, tooltest::WithApp1(tooltest::EncodeJpeg(Gradient(24, 16, 3)),
                                                   tooltest::ExifOrientationBlock(6)));
    for (bool keep : {false, true}) {
        // Set up by hand, since MakeStudio neither passes on keepOrientation nor leaves the right
        // view out. With no right file, the command is expected to say --no-right by itself.
        Studio::Settings s;
        s.inputs.left = photo;
        s.inputs.keepOrientation = keep;
        s.saveDir = folder;
        s.token = Token;
        s.port = Port;
        Studio studio(s);
        lumivex::Image full = Decode(studio.handle(Request("GET", "/api/frame", {{"full", "1"}})));
        EXPECT_EQ(full.width(), keep ? 24 : 16) << keep;
        EXPECT_EQ(full.height(), keep ? 16 : 24) << keep;
        StudioResponse command = studio.handle(Request("GET", "/api/command", {{"name", "x.png"}}));
        EXPECT_EQ(json::parse(command.body)["command"],
                  "vergiscope render --left " + photo + (keep ? " --keep-orientation" : "") +
                      " --no-right --mode stereo-pair -o " + folder + "/x.png");
    }
}

// A file name is bytes: one that is not UTF-8 is shown escaped on the page,
// and the command line gives its bytes exactly; Save reads the real file and
// says so.
TEST(StudioInputs, NamesThatAreNotUtf8) {
    Fixture f = MakeInputs();
    // In UTF-8 the byte E9 opens a sequence of three, but a dot follows it, so the name is not
    // valid UTF-8. Put into JSON as it is, it could not be sent to the page.
    const std::string left = f.folder + "/caf\xE9.png";
    tooltest::WritePng(left, Gradient(64, 48, 3));
    Studio::Settings s;
    s.inputs.left = left;
    s.inputs.right = f.right;
    s.saveDir = f.folder;
    s.token = Token;
    s.port = Port;
    Studio studio(s);
    StudioResponse state = studio.handle(Request("GET", "/api/state"));
    ASSERT_EQ(state.status, 200) << state.body;
    EXPECT_EQ(Control(json::parse(state.body), "Left View")["choices"][1]["text"], "caf\\xE9.png (64x48)");
    EXPECT_EQ(json::parse(state.body)["input"]["name"], "caf\\xE9.png (the left view)");
    // The accented letter is valid UTF-8 and stays. The escape character 1B is valid too but is a
    // control character, so it is written out. ED A0 80 encodes a surrogate and C0 AF is an
    // overlong form; UTF-8 allows neither, so they are escaped byte by byte.
    EXPECT_EQ(tool::PageText("caf\xC3\xA9 \x1B[0m\xED\xA0\x80\xC0\xAF"), "caf\xC3\xA9 \\x1B[0m\\xED\\xA0\\x80\\xC0\\xAF");

    StudioResponse command = studio.handle(Request("GET", "/api/command", {{"name", "again.png"}}));
    ASSERT_EQ(command.status, 200) << command.body;
    const std::string line = json::parse(command.body)["command"];
#ifndef _WIN32
    // The shell joins three quoted pieces into one word: the part up to "caf", the output of
    // printf, and ".png". Octal 351 is 3 * 64 + 5 * 8 + 1 = 233, which is E9, so the line stays
    // plain text and still yields the exact byte.
    EXPECT_EQ(line, "vergiscope render --left '" + f.folder + "/caf'\"$(printf '\\351')\"'.png' --right " + f.right +
                        " --mode stereo-pair -o " + f.folder + "/again.png");
#endif

    StudioResponse saved = studio.handle(Request("POST", "/api/save", {{"name", "saved.png"}}));
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(json::parse(saved.body)["path"], f.folder + "/saved.png");
    // direct.png is made from the raw name, passed as an argument without the printed line. It is
    // the reference for saved.png here and for again.png below.
    tooltest::ToolRun run = tooltest::RunTool(
        {"render", "--left", left, "--right", f.right, "--mode", "stereo-pair", "-o", f.folder + "/direct.png"}, f.folder);
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(tooltest::ReadBytes(f.folder + "/saved.png"), tooltest::ReadBytes(f.folder + "/direct.png"));
#ifndef _WIN32
    // The command line, run by the shell as the page shows it, reads the same file.
    const std::string tool = tooltest::ToolPath();
    tooltest::WriteBytes(f.folder + "/again.sh", std::vector<uint8_t>(line.begin(), line.end()));
    // The script calls the tool by its bare name, so the folder of the tool under test goes first
    // in PATH, ahead of any installed one. The cd lets sh find again.sh. Both paths stand in
    // single quotes and so must not contain one themselves.
    const std::string shell = "cd '" + f.folder + "' && PATH='" + tool.substr(0, tool.rfind('/')) +
                              "':\"$PATH\" sh again.sh >/dev/null";
    ASSERT_EQ(std::system(shell.c_str()), 0) << line;
    EXPECT_EQ(tooltest::ReadBytes(f.folder + "/again.png"), tooltest::ReadBytes(f.folder + "/direct.png"));
#endif
}

// The inputs are judged by their words: the test creates none of the files it names, so the
// refusal has to come before a file is opened.
TEST(StudioInputs, TheRenderCommandsInputRulesHold) {
    struct Case {
        std::vector<std::string> words;
        const char* says;
    } const cases[] = {
        {{}, "nothing to render"},
        {{"--sbs", "p.png", "--left", "L.png"}, "either as one side-by-side file"},
        {{"--mpo", "p.mpo", "--right", "R.png"}, "either as one MPO file"},
        {{"--left", "L.png", "--cross"}, "only a side-by-side file"},
        {{"--left", "pair.jps"}, "give it with --sbs"},
        {{"--left", "L_%04d.png"}, "has a frame number"},
        {{"L.png"}, "unexpected word"},
    };
    for (const Case& c : cases) {
        // Outside the try on purpose of the check: parsing has to accept all these words, even the
        // stray "L.png", and the refusal must come from ReadStudioInputs. A Failure thrown here
        // would end the test as an error.
        tool::ParsedArgs args = tool::ParseArgs("studio", tool::StudioInputOptions(), c.words);
        try {
            tool::ReadStudioInputs("studio", args);
            ADD_FAILURE() << "taken: " << json(c.words).dump();
        } catch (const tool::Failure& failure) {
            // A wrong use of the options has an exit code of its own, so a failure of another kind
            // with a similar text would not pass.
            EXPECT_EQ(failure.exitCode, tool::ExitUsage);
            EXPECT_NE(failure.text.find(c.says), std::string::npos) << failure.text;
        }
    }
}

}  // namespace
