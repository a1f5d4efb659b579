// The built module, loaded from its file beside the tests, driven through the
// host stand-in the way Lumivex drives it.
#include <cstring>

#include "kernels/modes.h"
#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

using lumivex::Image;

// Loads the built module and drives it as a host would, checking what it declares, which controls
// it enables, and the pixels and calls of its renders. SetUp loads a new host for each test, and
// SetUpAndDeclare takes it through global set-up and parameter declaration before the tests set
// values or layers and render. Results are read back from the host's own records: parameters, call
// counts, live handles and its error list, which Errors() joins for the failure messages.
class RealModule : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = lumivex::Host::Load(lumivex::DefaultModulePath(), &error);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // host.
        ASSERT_NE(host, nullptr) << error;
    }
    std::string Errors() const {
        std::string all;
        for (const std::string& e : host->errors()) all += e + "\n";
        return all;
    }
    void SetUpAndDeclare() {
        ASSERT_EQ(host->GlobalSetup(), ErrNone) << Errors();
        ASSERT_EQ(host->DeclareParams(), ErrNone) << Errors();
        ASSERT_EQ(host->params().size(), 6u) << Errors();
    }
    std::unique_ptr<lumivex::Host> host;
};

TEST_F(RealModule, LivesThroughSetUpAboutDeclarationAndTearDownWithoutHostErrors) {
    ASSERT_EQ(host->GlobalSetup(), ErrNone);
    EXPECT_EQ(host->moduleVersion(), VergiscopeVersion);
    std::string about;
    EXPECT_EQ(host->About(&about), ErrNone);
    // rfind with position 0 matches only at the very start, so the text must begin with this line
    // and two carriage returns.
    EXPECT_EQ(about.rfind("Vergiscope, v1.0\r\r", 0), 0u) << about;
    ASSERT_EQ(host->DeclareParams(), ErrNone);
    ASSERT_EQ(host->params().size(), 6u);
    struct Expected { int32_t index; int32_t type; const char* name; };
    const Expected expected[] = {
        {1, ParamTypeLayer, "Left View"},       {2, ParamTypeLayer, "Right View"},
        {3, ParamTypeSlider, "Convergence Offset"}, {4, ParamTypeCheckbox, " "},
        {5, ParamTypePopup, "3D View"},         {6, ParamTypeFixedSlider, "Balance"},
    };
    for (const Expected& e : expected) {
        ASSERT_NE(host->param(e.index), nullptr);
        EXPECT_EQ(host->param(e.index)->type, e.type) << e.name;
        EXPECT_EQ(host->param(e.index)->name, e.name);
    }
    // The checkbox's own name is a single space; its wording is held apart, in checkboxLabel.
    EXPECT_EQ(host->param(ParamIndexSwap)->checkboxLabel, "Swap Left-Right");
    EXPECT_EQ(host->param(ParamIndexViewMode)->popupItems.size(), 10u);
    EXPECT_EQ(host->Teardown(), ErrNone);
    EXPECT_EQ(host->liveHandles(), 0u);
    EXPECT_EQ(host->liveStringTables(), 0u);
    EXPECT_TRUE(host->errors().empty()) << Errors();
}

TEST_F(RealModule, SupervisionEnablesTheControlsEachModeUses) {
    SetUpAndDeclare();
    struct Case { int32_t mode; bool offset; bool balance; };
    const Case cases[] = {{1, false, false}, {2, true, false}, {5, true, false}, {7, true, true}, {10, true, true}};
    for (const Case& c : cases) {
        std::string error;
        // enabled() is read right after setValue, with no call between, so setting the mode must
        // itself bring the controls up to date.
        ASSERT_TRUE(host->setValue(ParamIndexViewMode, c.mode, &error)) << error;
        EXPECT_EQ(host->param(ParamIndexConvergence)->enabled(), c.offset) << "mode " << c.mode;
        EXPECT_EQ(host->param(ParamIndexBalance)->enabled(), c.balance) << "mode " << c.mode;
    }
    EXPECT_TRUE(host->errors().empty()) << Errors();
}

TEST_F(RealModule, InterlaceTakesEvenRowsFromTheLeftAndOddRowsFromTheRight) {
    SetUpAndDeclare();
    auto left = TaggedImage(1, 5, 4, 5 * 4 + 8);
    auto right = TaggedImage(2, 5, 4);
    host->setLayer(ParamIndexInput, left);
    host->setLayer(ParamIndexLeftView, left);
    host->setLayer(ParamIndexRightView, right);
    std::string error;
    ASSERT_TRUE(host->setValue(ParamIndexViewMode, ViewModeInterlace, &error)) << error;
    int32_t progressRows = 0;
    // The comma expression counts the call and then returns 0, which lets the render go on; the
    // cancelling test returns HostErrCancelled instead.
    host->setProgress([&](int32_t, int32_t) { return ++progressRows, 0; });
    Image output(5, 4, 0, ArgbPixel{0, 0, 0, 0});
    ASSERT_EQ(host->Render(lumivex::RenderRequest{}, &output), ErrNone);
    // The expected tag names view, column and row, so a pixel from the wrong place fails: (3, 1)
    // must be Tag(2, 3, 1), from the right view.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(output.at(x, y), Tag(y % 2 == 0 ? 1 : 2, x, y)) << x << "," << y;
    EXPECT_EQ(progressRows, 4);
    EXPECT_EQ(host->callCount("newBuffer"), 0);  // both views already have the output's size
    EXPECT_TRUE(host->errors().empty()) << Errors();
}

TEST_F(RealModule, StereoPairSqueezesEachViewIntoItsHalf) {
    SetUpAndDeclare();
    // One flat colour per view, so scaling cannot alter a value. 7 / 2 = 3 gives columns 0 to 2 to
    // the left view and 3 to 6 to the right.
    auto left = std::make_shared<Image>(6, 4, 0, ArgbPixel{255, 200, 0, 0});
    auto right = std::make_shared<Image>(6, 4, 0, ArgbPixel{255, 0, 0, 200});
    host->setLayer(ParamIndexInput, left);
    host->setLayer(ParamIndexLeftView, left);
    host->setLayer(ParamIndexRightView, right);
    Image output(7, 4);  // odd: the right half is one column wider
    ASSERT_EQ(host->Render(lumivex::RenderRequest{}, &output), ErrNone);  // "Stereo Pair" is the default mode
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(output.at(x, y), (x < 3 ? left->at(0, 0) : right->at(0, 0))) << x << "," << y;
    EXPECT_EQ(host->callCount("copyScaled"), 2);
    EXPECT_TRUE(host->errors().empty()) << Errors();
}

TEST_F(RealModule, CancellingTheRenderHandsTheCodeBack) {
    SetUpAndDeclare();
    // The left view already has the output's 4 by 6 size, which is why only one newBuffer is
    // expected below.
    auto left = TaggedImage(1, 4, 6);
    auto right = TaggedImage(2, 3, 3);  // conformed to the output's size through a temporary
    host->setLayer(ParamIndexInput, left);
    host->setLayer(ParamIndexLeftView, left);
    host->setLayer(ParamIndexRightView, right);
    std::string error;
    ASSERT_TRUE(host->setValue(ParamIndexViewMode, ViewModeInterlace, &error)) << error;
    host->setProgress([](int32_t row, int32_t) { return row == 2 ? lumivex::HostErrCancelled : 0; });
    Image output(4, 6);
    EXPECT_EQ(host->Render(lumivex::RenderRequest{}, &output), lumivex::HostErrCancelled);
    EXPECT_EQ(host->callCount("newBuffer"), 1);
    // Cancelling must not skip the clean-up: the one temporary is disposed of and both check-ins
    // still happen.
    EXPECT_EQ(host->callCount("disposeBuffer"), 1);
    EXPECT_EQ(host->callCount("checkinParam"), 2);
    EXPECT_TRUE(host->errors().empty()) << Errors();  // everything given back, in order
}

}  // namespace
}  // namespace hosttest
