// The host's other services: handles, text, string tables, suites, parameters,
// progress, the trace, and the checks it makes after each command.
#include <cstdio>
#include <cstring>

#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

using ::testing::HasSubstr;
using lumivex::Image;

// The expected side of a comparison with the host's call records, matched by position. Leaving the
// line empty lets a test pin a call's place and result without fixing the wording of its text.
struct CallRecordView {
    std::string service, line;  // line "" is not compared
    int32_t result;
};

// --- Handles ------------------------------------------------------------------------

TEST_F(HostFixture, HandlesPointAtABlockAndAreTracked) {
    // A handle points at a pointer to its block, so the test checks both levels before it reads a
    // byte.
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        Handle h = in->utils->newHandle(6);
        EXPECT_NE(h, nullptr);
        // EXPECT_NE records a failure and goes on, and the ASSERT macros cannot be used in a
        // lambda that returns a value, so the body leaves by hand before it would read through
        // null.
        if (!h) return 1;
        EXPECT_NE(*h, nullptr);
        const uint8_t* block = static_cast<const uint8_t*>(*h);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(block[i], lumivex::FreshByte);  // not zeros
        in->utils->disposeHandle(h);
        // The second disposal and the null one are deliberate. The host has to report both and
        // carry on, and the count of live handles must still end at 0.
        in->utils->disposeHandle(h);
        in->utils->disposeHandle(nullptr);
        return 0;
    });
    EXPECT_TRUE(Reported("disposed of twice"));
    EXPECT_TRUE(Reported("null handle"));
    EXPECT_EQ(host.liveHandles(), 0u);
}

// Setup leaves a handle and a string table alive and no teardown body is set, so the host has to
// find both by itself. The handle is reported twice, as a leak and as the value still in
// globalData.
TEST_F(HostFixture, TeardownReportsHandlesAndStringTablesLeftAlive) {
    // The list ends with a pointer of all one bits, not with null. It is static because the host
    // hands out the module's own entries, so they must outlive the call that registers them.
    static const char* const table[] = {"one", reinterpret_cast<const char*>(~uintptr_t(0))};
    bodies[CmdGlobalSetup] = [](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
        StringTableHandle t = 0;
        in->createStringTable(table, 4160, "Leaky", 1, &t);
        out->globalData = in->utils->newHandle(4);
        return 0;
    };
    ASSERT_EQ(host.GlobalSetup(), ErrNone);
    // Things still alive after setup are no error yet: a module may keep them between commands.
    // They are judged at teardown.
    EXPECT_TRUE(host.errors().empty()) << Errors();
    EXPECT_EQ(host.Teardown(), ErrNone);  // the module gives nothing back
    EXPECT_TRUE(Reported("leak: handle"));
    EXPECT_TRUE(Reported("leak: string table"));
    EXPECT_TRUE(Reported("InvocationOut.globalData is still"));
    // Once reported, the leaked things are dropped from the host's counts, so both come back to 0.
    EXPECT_EQ(host.liveHandles(), 0u);
    EXPECT_EQ(host.liveStringTables(), 0u);
}

// What setup stores in out->globalData has to turn up in both records of the teardown command: in
// InvocationIn for use, and in InvocationOut so that the module can clear it.
TEST_F(HostFixture, GlobalDataHandleReachesLaterCommands) {
    Handle made = nullptr;
    bodies[CmdGlobalSetup] = [&](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
        made = in->utils->newHandle(4);
        out->globalData = made;
        out->version = VergiscopeVersion;
        return 0;
    };
    Handle seenIn = nullptr, seenOut = nullptr;
    bodies[CmdGlobalTeardown] = [&](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
        seenIn = in->globalData;
        seenOut = out->globalData;
        // Both steps are needed for a quiet teardown. A handle not disposed of is reported as a
        // leak, and a globalData left set is reported as well.
        in->utils->disposeHandle(in->globalData);
        out->globalData = nullptr;
        return 0;
    };
    ASSERT_EQ(host.GlobalSetup(), ErrNone);
    EXPECT_EQ(host.moduleVersion(), VergiscopeVersion);
    EXPECT_EQ(host.Teardown(), ErrNone);
    EXPECT_EQ(seenIn, made);
    EXPECT_EQ(seenOut, made);
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

// --- Text -----------------------------------------------------------------------------

TEST_F(HostFixture, FormatTextAndCopyTextStayWithinTheirDestination) {
    // Longer than both destinations used here, the 32-byte slot name and the 256-byte message, so
    // one string tests both cuts.
    std::string longText(300, 'x');
    ParamSlot slot;
    Run([&](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
        // %ld takes a 32-bit integer.
        in->utils->formatText(out->message, "Vergiscope, v%ld.%ld\r\r%s", static_cast<int32_t>(1),
                              static_cast<int32_t>(0), "end");
        EXPECT_STREQ(out->message, "Vergiscope, v1.0\r\rend");
        // The pattern makes an overrun visible. If the copy ran past the name, flags would no
        // longer read 0x11111111.
        memset(&slot, 0x11, sizeof slot);
        in->utils->copyText(slot.name, longText.c_str());
        return 0;
    });
    // 31 characters and the terminating zero fill the 32 bytes: text that is too long is cut,
    // still terminated, and reported.
    EXPECT_EQ(strlen(slot.name), 31u);
    EXPECT_EQ(slot.flags, 0x11111111u);  // nothing past the name was written
    EXPECT_TRUE(Reported("does not fit the 32-byte destination"));

    Run([&](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
        in->utils->formatText(out->message, "%s", longText.c_str());
        return 0;
    });
    // The same rule for the message: of the 300 characters, MessageCapacity - 1 are kept and the
    // last byte holds the terminator.
    EXPECT_EQ(host.lastReply().message, std::string(MessageCapacity - 1, 'x'));
    EXPECT_TRUE(Reported("does not fit the 256-byte destination"));

    Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        memset(&slot, 0x11, sizeof slot);
        // A short text in the same kind of field, with a negative number through %ld. It takes 10
        // characters and its terminator, so nothing is cut.
        in->utils->formatText(slot.name, "%s %ld", "Balance", static_cast<int32_t>(-7));
        EXPECT_EQ(in->utils->copyText(nullptr, "x"), nullptr);
        return 0;
    });
    EXPECT_STREQ(slot.name, "Balance -7");
    EXPECT_TRUE(Reported("null buffer"));
}

// --- String tables -----------------------------------------------------------------------

TEST_F(HostFixture, StringTableServiceHandsBackTheModulesEntries) {
    // Three strings before the end marker give a table of 3 entries, with indices 0 to 2. The
    // report about index 3 names that count.
    static const char* const table[] = {"zero", "one", "two", reinterpret_cast<const char*>(~uintptr_t(0))};
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        StringTableHandle t = 0;
        EXPECT_EQ(in->createStringTable(table, 4160, "Vergiscope", 1, &t), ErrNone);
        EXPECT_NE(t, 0u);
        // This compares pointers, not text: a copy with the same letters would fail.
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(in->getString(t, i), table[i]);  // the entry itself
        // Index 3 is where the end marker stands. It must come back as null and not as the
        // marker's all-ones pointer, which a module would then read through.
        EXPECT_EQ(in->getString(t, 3), nullptr);
        EXPECT_EQ(in->getString(t, -1), nullptr);
        // One table has been made, so the next number names none. An unknown table gives null,
        // just as a bad index does.
        EXPECT_EQ(in->getString(t + 1, 0), nullptr);
        EXPECT_EQ(in->disposeStringTable(t), ErrNone);
        // After disposal the number is dead: a lookup gives null, and a second disposal returns an
        // error code besides being reported.
        EXPECT_EQ(in->getString(t, 0), nullptr);
        EXPECT_EQ(in->disposeStringTable(t), lumivex::HostErrUnknownResource);
        EXPECT_EQ(in->createStringTable(nullptr, 4160, "Vergiscope", 1, &t), lumivex::HostErrBadArgument);
        return 0;
    });
    EXPECT_TRUE(Reported("outside the table's 3 entries"));
    EXPECT_TRUE(Reported("unknown string table"));
    EXPECT_TRUE(Reported("disposed of twice"));
    EXPECT_EQ(host.liveStringTables(), 0u);
}

// --- Suites -----------------------------------------------------------------------------------

TEST_F(HostFixture, SuiteIsGivenForExactlyItsNameAndVersion) {
    // One case matches and each of the others is off in one respect: the version, a trailing
    // space, the letter case, or the whole name.
    struct Case { const char* name; int32_t version; bool given; };
    const Case cases[] = {
        {"PF Param Utils Suite", 1, true},
        {"PF Param Utils Suite", 2, false},
        {"PF Param Utils Suite ", 1, false},
        {"pf param utils suite", 1, false},
        {"Other Suite", 1, false},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value, so a null afterwards shows that the host cleared the pointer
        // on refusal. Had it begun as null, a host that wrote nothing would pass too.
        const void* suite = reinterpret_cast<const void*>(1);
        Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
            SuiteAccessTable* table = InvocationSuites(in);
            table->acquire(c.name, c.version, &suite);
            // Released only if it was given, since releasing a suite that is not held is itself an
            // error and would spoil the check for an empty error list below.
            if (suite) EXPECT_EQ(table->release(c.name, c.version), ErrNone);
            return 0;
        });
        EXPECT_EQ(suite != nullptr, c.given) << c.name << " v" << c.version;
        // Checked for the refused cases as well: asking for a suite the host does not have is an
        // ordinary question, not a mistake of the module.
        EXPECT_TRUE(host.errors().empty()) << Errors();
    }
}

// The first command acquires and never releases; the second releases without acquiring. That the
// second fails shows a hold ends with its command and is not carried into the next.
TEST_F(HostFixture, SuiteHeldAcrossTheEndOfACommandOrReleasedUnheldIsReported) {
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        const void* suite = nullptr;
        InvocationSuites(in)->acquire(ParamUtilsSuiteName, ParamUtilsSuiteVersion, &suite);
        return 0;
    });
    EXPECT_TRUE(Reported("was acquired and not released"));
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        EXPECT_EQ(InvocationSuites(in)->release(ParamUtilsSuiteName, ParamUtilsSuiteVersion),
                  lumivex::HostErrUnknownResource);
        return 0;
    });
    EXPECT_TRUE(Reported("is not held"));
}

TEST_F(HostFixture, SuiteTableCanBeAbsent) {
    host.setSuiteTablePresent(false);
    // Non-null at the start, so the null seen at the end must have come from the body's own
    // lookup.
    const SuiteAccessTable* seen = reinterpret_cast<const SuiteAccessTable*>(1);
    Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        seen = InvocationSuites(in);
        return 0;
    });
    EXPECT_EQ(seen, nullptr);
}

// --- Parameters ---------------------------------------------------------------------------------

const char* const PopupItems = "Alpha|Beta|(-|Gamma";

// Declares a layer, an integer slider, a fixed-point slider, a checkbox and a
// popup flagged for supervision, the way a module does.
int32_t DeclareFive(InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
    // One slot serves for all five declarations, so each must be passed to addParam before the
    // next one overwrites it. Parameters are numbered from 1 in the order they are added, and the
    // ids here follow the same numbers.
    ParamSlot s;
    auto start = [&](int32_t id, int32_t type, const char* name) {
        // Cleared each time because the values of the different types share the slot. Without
        // this, the fixed-point slider's numbers would still lie under the checkbox and the popup.
        memset(&s, 0, sizeof s);
        s.id = id;
        s.type = type;
        strcpy(s.name, name);
    };
    start(1, ParamTypeLayer, "Other Layer");
    // The first error is kept in e: each later addParam runs only while e is 0, and the value
    // returned is that of the call that failed.
    int32_t e = in->addParam(in->effectRef, -1, &s);
    start(2, ParamTypeSlider, "Offset");
    s.uiFlags = UiFlagDisabled;
    s.flags = ParamFlagHostHint;
    // The four numbers in the middle are two ranges: -128 to 128 is what a value may be, -60 to 20
    // is what the slider itself spans. The tests rely on the two being different.
    s.value.slider = SliderValue{0, {0}, {0}, -128, 128, -60, 20, 0, 0, 0};
    if (e == 0) e = in->addParam(in->effectRef, -1, &s);
    start(3, ParamTypeFixedSlider, "Amount");
    // Fixed-point numbers with 16 fraction bits: 0x80000 / 65536 = 8.0 for the value and the
    // default, 0x320000 is 50.0 as the valid maximum, and 0x140000 is 20.0 as the slider's end.
    // The 1 after the default is the number of decimals shown.
    s.value.slider = SliderValue{0x80000, {0}, {0}, 0, 0x320000, 0, 0x140000, 0x80000, 1, 0};
    if (e == 0) e = in->addParam(in->effectRef, -1, &s);
    start(4, ParamTypeCheckbox, " ");
    // The name of this parameter is a single space, so the label is the text by which it can be
    // found and named in messages.
    s.value.checkbox.label = "Swap";
    if (e == 0) e = in->addParam(in->effectRef, -1, &s);
    start(5, ParamTypePopup, "Mode");
    s.flags = ParamFlagSupervise;
    s.value.popup.value = 1;
    // The "(-" entry counts as an item. The list has 4 items and Gamma is item 4, not 3.
    s.value.popup.itemCount = 4;
    s.value.popup.defaultItem = 1;
    s.value.popup.items = PopupItems;
    if (e == 0) e = in->addParam(in->effectRef, -1, &s);
    // Five declared parameters and slot 0, the input layer, which the module does not declare.
    if (e == 0) out->paramCount = 6;
    return e;
}

// Starts each test from a host that has been set up and has the five parameters of DeclareFive.
// The setup body makes a global handle and the teardown body gives it back, so the lifetime checks
// have nothing to report.
class Params : public HostFixture {
protected:
    // The bodies are put in place before the host is driven, and setup comes before declaration,
    // as in a module's life. A failed ASSERT here makes the framework skip the test's body, so no
    // test runs on a half-built model.
    void SetUp() override {
        bodies[CmdGlobalSetup] = [](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
            out->globalData = in->utils->newHandle(4);
            return 0;
        };
        bodies[CmdGlobalTeardown] = [](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer*) {
            in->utils->disposeHandle(in->globalData);
            out->globalData = nullptr;
            return 0;
        };
        bodies[CmdDeclareParams] = DeclareFive;
        ASSERT_EQ(host.GlobalSetup(), ErrNone);
        ASSERT_EQ(host.DeclareParams(), ErrNone) << Errors();
    }
};

TEST_F(Params, DeclarationsBuildTheParameterModel) {
    // The input layer in slot 0 is not part of this list, hence 5 and not the 6 of paramCount. The
    // indices given to param() still start at 1 for the first declared parameter.
    ASSERT_EQ(host.params().size(), 5u);
    EXPECT_TRUE(host.errors().empty()) << Errors();
    const lumivex::ParamInfo& offset = *host.param(2);
    EXPECT_EQ(offset.name, "Offset");
    EXPECT_EQ(offset.type, ParamTypeSlider);
    EXPECT_EQ(offset.validMin, -128);
    EXPECT_EQ(offset.validMax, 128);
    EXPECT_EQ(offset.sliderMin, -60);
    EXPECT_EQ(offset.sliderMax, 20);
    EXPECT_FALSE(offset.enabled());
    const lumivex::ParamInfo& amount = *host.param(3);
    // 0x80000 stored is 8.0, written with the declared precision of one decimal.
    EXPECT_EQ(amount.valueText(), "8.0");
    EXPECT_EQ(amount.precision, 1);
    EXPECT_EQ(host.param(4)->checkboxLabel, "Swap");
    // Found by its checkbox label, since its name is a blank.
    EXPECT_EQ(host.findParam("Swap"), 4);
    EXPECT_EQ(host.param(5)->popupItems, (std::vector<std::string>{"Alpha", "Beta", "(-", "Gamma"}));
    // Popup values count from 1, so the value 1 is the first item.
    EXPECT_EQ(host.param(5)->valueText(), "Alpha");
}

// Splitting drops nothing: n bars give n + 1 items, so "A||B" has an empty one in the middle and
// "A|" an empty one at the end. Dropping empty items or "(-" entries would shift the numbers of
// all items after them.
TEST(PopupItems, SplitAtEveryBar) {
    struct Case { const char* list; std::vector<std::string> items; };
    const Case cases[] = {
        {"A|B|C", {"A", "B", "C"}},
        {"Only", {"Only"}},
        {"A||B", {"A", "", "B"}},
        {"A|", {"A", ""}},
        {"Stereo Pair|Interlace Upper L Lower R|(-|Red Green LR|Red Blue LR|(-|Balanced Red Green LR|"
         "Balanced Red Blue LR|(-|Balanced Colored Red Blue",
         {"Stereo Pair", "Interlace Upper L Lower R", "(-", "Red Green LR", "Red Blue LR", "(-",
          "Balanced Red Green LR", "Balanced Red Blue LR", "(-", "Balanced Colored Red Blue"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lumivex::SplitPopupItems(c.list), c.items) << c.list;
}

// The limits are the valid range with both ends included, not the slider's range: 128 is accepted
// for Offset although its slider stops at 20. The message shows stored numbers for a fixed-point
// value because 0x320001 is 3276801 / 65536, about 50.00002, which prints as 50.0 and would seem
// to lie inside 0.0 to 50.0.
TEST_F(Params, ValuesAreCheckedAgainstTheDeclaredRange) {
    struct Case { int32_t index; int32_t value; bool ok; const char* message; };
    const Case cases[] = {
        {2, -128, true, ""},
        {2, 128, true, ""},
        {2, 129, false, "\"Offset\": 129 is outside the valid range -128 to 128"},
        {2, -200, false, "-128 to 128"},
        {3, 0x320000, true, ""},
        {3, 0x320001, false, "\"Amount\": 50.0 (stored 3276801) is outside the valid range 0.0 to 50.0 (stored 0 to 3276800)"},
        {3, -1, false, "0.0 to 50.0"},
        {4, 1, true, ""},
        {4, 2, false, "\"Swap\": a checkbox is 0 (off) or 1 (on)"},
        {5, 4, true, ""},
        {5, 0, false, "\"Mode\": item 0 is outside the valid range 1 to 4"},
        {5, 5, false, "1 to 4"},
        {1, 1, false, "is a layer"},
        {6, 1, false, "no declared parameter 6"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(host.setValue(c.index, c.value, &error), c.ok) << c.index << " = " << c.value;
        // For accepted values the expected text is empty, and an empty text is found in every
        // string, so this line checks the refusals alone.
        EXPECT_THAT(error, HasSubstr(c.message));
        if (c.ok) EXPECT_EQ(host.param(c.index)->value, c.value);
    }
}

// A value set on the host must reach the module by both ways, the slot passed with the command and
// a checkout. Bytes that belong to the host hold a fill pattern, so a module that takes them for
// zeros is noticed.
TEST_F(Params, SlotsCarryTheValuesAndHostBytesAreNotZero) {
    std::string error;
    ASSERT_TRUE(host.setValue(2, -17, &error));
    int32_t seen = 0;
    ParamSlot checkedOut;
    Run([&](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer*) {
        seen = params[2]->value.slider.value;
        EXPECT_EQ(params[1]->value.layer.image.data, nullptr);  // views only through a checkout
        EXPECT_EQ(params[4]->value.checkbox.hostBytes[0], lumivex::FillByte);
        EXPECT_STREQ(params[4]->value.checkbox.label, "Swap");
        EXPECT_EQ(in->checkoutParam(in->effectRef, 2, 0, 1, 30, &checkedOut), ErrNone);
        // Checked in before the command ends, as the host would otherwise report a leak. The
        // fields are read after Run, from the test's own copy of the slot.
        return in->checkinParam(in->effectRef, &checkedOut);
    });
    EXPECT_EQ(seen, -17);
    EXPECT_EQ(checkedOut.value.slider.value, -17);
    EXPECT_EQ(checkedOut.zero8[0], lumivex::FillByte);
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

TEST_F(Params, SupervisionFollowsDeclarationAndChangesOfTheSupervisedValue) {
    // One supervision right after the declaration.
    ASSERT_EQ(commands, (std::vector<int32_t>{CmdGlobalSetup, CmdDeclareParams, CmdSuperviseA}));
    std::string error;
    ASSERT_TRUE(host.setValue(5, 2, &error));  // supervised, changed
    ASSERT_TRUE(host.setValue(5, 2, &error));  // unchanged
    ASSERT_TRUE(host.setValue(2, 5, &error));  // not supervised
    // Three commands came from the fixture, and the three calls of setValue add one. Setting the
    // popup to the value it already has and changing the unsupervised slider send nothing.
    EXPECT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands.back(), CmdSuperviseA);
}

// Through slot 0 of the suite a module may change how a control looks, not what it holds. The body
// is set after the fixture has declared the parameters, so it first runs in the Supervise call
// below.
TEST_F(Params, SuiteSlotZeroAdoptsOnlyTheControlState) {
    bodies[CmdSuperviseA] = [](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer*) {
        const void* suite = nullptr;
        SuiteAccessTable* table = InvocationSuites(in);
        table->acquire(ParamUtilsSuiteName, ParamUtilsSuiteVersion, &suite);
        // The change is made in a copy, since the host reports a module that writes into the slots
        // it was passed.
        ParamSlot copy = *params[2];
        copy.uiFlags = 0;
        copy.value.slider.value = 99;  // not the host's to take
        static_cast<const ParamUtilsSuite*>(suite)->updateParamUi(in->effectRef, 2, &copy);
        table->release(ParamUtilsSuiteName, ParamUtilsSuiteVersion);
        return 0;
    };
    host.clearErrors();
    EXPECT_EQ(host.Supervise(), ErrNone);
    EXPECT_TRUE(host.param(2)->enabled());
    // The 99 is not adopted: the value stays at the declared 0 and the difference is reported,
    // while the cleared disabled flag is taken over.
    EXPECT_EQ(host.param(2)->value, 0);
    EXPECT_TRUE(Reported("differs from the host's"));
    // The next command's slot carries the adopted state.
    uint32_t flags = 0xFFFF;
    Run([&](InvocationIn*, InvocationOut*, ParamSlot** params, PixelBuffer*) {
        flags = params[2]->uiFlags;
        return 0;
    });
    // The variable began as 0xFFFF, so a 0 here was read from the slot and is not a leftover.
    EXPECT_EQ(flags, 0u);
}

TEST_F(Params, CheckoutsGiveTheLayerAtTheRequestedTimeAndAreTracked) {
    auto left = TaggedImage(1, 3, 2, 20);
    std::vector<int32_t> asked;
    // The source is called when a checkout needs the layer, with the time asked for. Noting the
    // times shows how often it was asked and for which.
    host.setLayerSource(1, [&](int32_t time, int32_t, int32_t) {
        asked.push_back(time);
        return left;
    });
    Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        ParamSlot a, b;
        EXPECT_EQ(in->checkoutParam(in->effectRef, 1, 77, 1, 30, &a), ErrNone);
        // The checkout gives a view of the layer's own pixels, not a copy, with the image's row
        // length: 20 bytes for 3 pixels of 4 bytes, so a module must step by rowBytes and not by
        // width.
        EXPECT_EQ(a.value.layer.image.data, left->data());
        EXPECT_EQ(a.value.layer.image.width, 3);
        EXPECT_EQ(a.value.layer.image.rowBytes, 20);
        // The last declared index is 5. A refused checkout is not held, so b is not checked in.
        EXPECT_EQ(in->checkoutParam(in->effectRef, 9, 0, 1, 30, &b), lumivex::HostErrBadArgument);
        return in->checkinParam(in->effectRef, &a);
    });
    // One entry: the source was asked once, at the requested 77, and not for the refused
    // parameter.
    EXPECT_EQ(asked, std::vector<int32_t>{77});
    EXPECT_TRUE(Reported("not a declared parameter"));

    host.setLayer(1, nullptr);
    Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        ParamSlot a;
        // Filled with a pattern so that the null pointer checked below must have been written by
        // the host. A layer with nothing chosen is a successful checkout without pixels, and it
        // still has to be checked in.
        memset(&a, 0x33, sizeof a);
        EXPECT_EQ(in->checkoutParam(in->effectRef, 1, 0, 1, 30, &a), ErrNone);
        EXPECT_EQ(a.value.layer.image.data, nullptr);  // no layer chosen
        return in->checkinParam(in->effectRef, &a);
    });
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

// What a module does with checkouts and buffers in one command.
struct CheckoutScript {
    const char* what;
    std::vector<std::string> steps;  // "out A", "in A", "make T", "dispose T"
    const char* report;              // null: no error
};

// The rules these scripts fix: each checkout gets one check-in within its command, check-ins go in
// the order of the checkouts (first out, first in, not the reverse), and buffers are disposed of
// before the check-in.
TEST_F(Params, CheckoutTrackingReportsLeaksDoublesAndDisorder) {
    const CheckoutScript scripts[] = {
        {"in the promised order", {"out A", "out B", "make T", "dispose T", "in A", "in B"}, nullptr},
        {"never checked in", {"out A", "out B", "in A"}, "was checked out and never checked in"},
        {"checked in twice", {"out A", "in A", "in A"}, "checked in twice"},
        {"never checked out", {"in A"}, "never checked out"},
        {"right before left", {"out A", "out B", "in B", "in A"}, "which was checked out first"},
        {"checked in under a live buffer", {"out A", "make T", "in A", "dispose T"}, "is still alive"},
    };
    host.setLayer(1, TaggedImage(1, 2, 2));
    for (const CheckoutScript& script : scripts) {
        Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
            ParamSlot a, b;
            PixelBuffer t;
            for (const std::string& step : script.steps) {
                // The last letter picks the slot, A for the layer (parameter 1) and B for the
                // slider (parameter 2). The T of the buffer steps also lands on b, but those steps
                // do not use the slot. The rfind calls with position 0 test how a step begins.
                ParamSlot* slot = step.back() == 'A' ? &a : &b;
                if (step.rfind("out", 0) == 0) in->checkoutParam(in->effectRef, slot == &a ? 1 : 2, 0, 1, 30, slot);
                else if (step.rfind("in", 0) == 0) in->checkinParam(in->effectRef, slot);
                else if (step.rfind("make", 0) == 0) in->utils->newBuffer(in->effectRef, 2, 2, 0, &t);
                else in->utils->disposeBuffer(in->effectRef, &t);
            }
            return 0;
        });
        if (script.report) EXPECT_TRUE(Reported(script.report)) << script.what << "\n" << Errors();
        else EXPECT_TRUE(host.errors().empty()) << script.what << "\n" << Errors();
    }
}

TEST_F(Params, AddParamOutsideDeclarationIsRefused) {
    int32_t result = 0;
    Run([&](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer*) {
        // The slot passed is a declared one and would pass as such, so the refusal is due to the
        // command, a render, and not to the slot's contents.
        result = in->addParam(in->effectRef, -1, params[1]);
        return 0;
    });
    EXPECT_EQ(result, lumivex::HostErrWrongState);
}

// Each case starts from a cleared slot with an id and a name and breaks one thing. The body runs
// as CmdDeclareParams, since in another command addParam refuses on account of the state before
// such details matter.
TEST_F(HostFixture, DeclarationsThatContradictThemselvesAreRefused) {
    struct Case { const char* what; std::function<void(ParamSlot&)> make; const char* report; };
    const Case cases[] = {
        {"popup count off", [](ParamSlot& s) {
             // The second number claims 3 items, but "A|B" splits into 2.
             s.type = ParamTypePopup;
             s.value.popup = PopupValue{1, 3, 1, "A|B", {0}};
         }, "declares 3 items but its list has 2"},
        {"default outside valid range", [](ParamSlot& s) {
             s.type = ParamTypeSlider;
             // The valid range is -5 to 5 and the default is 9.
             s.value.slider = SliderValue{0, {0}, {0}, -5, 5, -5, 5, 9, 0, 0};
         }, "outside its valid range"},
        {"unknown type", [](ParamSlot& s) { s.type = 3; }, "unknown type 3"},
    };
    for (const Case& c : cases) {
        int32_t result = Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
            ParamSlot s;
            memset(&s, 0, sizeof s);
            s.id = 1;
            strcpy(s.name, "P");
            c.make(s);
            // The host's error is passed on as the module's result, so Run returns it for the
            // check below.
            return in->addParam(in->effectRef, -1, &s);
        }, nullptr, CmdDeclareParams);
        EXPECT_EQ(result, lumivex::HostErrBadArgument) << c.what;
        EXPECT_TRUE(Reported(c.report)) << c.what << "\n" << Errors();
    }
}

// --- Progress, trace and the checks after a command ----------------------------------------

// The row watch sees the same rows, before the progress callback, and stays
// when another takes the progress callback; a row the host refuses is not shown.
TEST_F(HostFixture, ProgressHookSeesEveryRowAndCanStopTheRender) {
    std::vector<int32_t> rows, watched;
    host.setRowWatch([&](int32_t row, int32_t count) {
        watched.push_back(row);
        EXPECT_EQ(count, 4);
        // At row 0 one row has been watched and none has reached the progress callback, at row 1
        // two and one. Equal sizes would mean that the callback came first.
        EXPECT_EQ(rows.size(), watched.size() - 1) << "watched after the progress callback";
    });
    // Replaced by the next call before anything runs. It is here to show that changing the
    // progress callback leaves the row watch in place.
    host.setProgress([](int32_t, int32_t) { return 0; });
    host.setProgress([&](int32_t row, int32_t count) {
        rows.push_back(row);
        EXPECT_EQ(count, 4);
        return row == 1 ? lumivex::HostErrCancelled : 0;
    });
    int32_t result = Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        for (int32_t y = 0; y < 4; ++y) {
            int32_t e = in->rowProgress(in->effectRef, y, 4);
            // Stopping depends on the module: the host returns the callback's code, and the body
            // must leave the loop with it. Row 1 is therefore the last one seen, and rows 2 and 3
            // are never announced.
            if (e != 0) return e;
        }
        return 0;
    });
    EXPECT_EQ(result, lumivex::HostErrCancelled);
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(watched, rows);
    watched.clear();
    // With 4 rows the valid numbers are 0 to 3, so row 4 is refused before the watch hears of it.
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) { return in->rowProgress(in->effectRef, 4, 4); });
    EXPECT_TRUE(watched.empty());
    host.clearErrors();
}

// Each row's call is recorded in the same words with a trace and without
// one (where its line is written only when the calls are read), among the
// other calls in their order: rows out of turn, of another count or with
// another result among them.
TEST_F(HostFixture, RowProgressCallsAreRecordedInTheirOrderWithOrWithoutATrace) {
    for (bool traced : {false, true}) {
        std::vector<std::string> lines;
        // The lambda is wrapped so that both arms of the conditional have the same type. An empty
        // function turns the trace off.
        host.setTrace(traced ? lumivex::Host::TraceFn([&](const std::string& line) { lines.push_back(line); })
                             : lumivex::Host::TraceFn());
        // Row 2 gets a result other than 0, and the body below goes on regardless, so the record
        // must keep the 7 for that call and return to 0 for the next.
        host.setProgress([](int32_t row, int32_t) { return row == 2 ? 7 : 0; });
        Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
            in->rowProgress(in->effectRef, 0, 3);
            in->utils->sine(0.0);
            in->rowProgress(in->effectRef, 1, 3);
            in->rowProgress(in->effectRef, 2, 3);
            // From here the rows break the plain count upwards: back to 0, then another row count,
            // then the same call twice. Records that merged rows or derived them from a running
            // count would differ here.
            in->rowProgress(in->effectRef, 0, 3);
            in->rowProgress(in->effectRef, 1, 5);
            in->rowProgress(in->effectRef, 1, 5);
            return 0;
        });
        // The host's reference as it appears in the lines, in lower-case hex without leading
        // zeros, built by a lambda that is called on the spot.
        const std::string ref = "0x" + [&] {
            char text[16];
            snprintf(text, sizeof text, "%x", static_cast<unsigned>(host.effectRef()));
            return std::string(text);
        }();
        const std::vector<CallRecordView> expected = {
            {"rowProgress", "rowProgress(ref=" + ref + ", row=0, rows=3) = 0", 0},
            {"sine", "", 0},
            {"rowProgress", "rowProgress(ref=" + ref + ", row=1, rows=3) = 0", 0},
            {"rowProgress", "rowProgress(ref=" + ref + ", row=2, rows=3) = 7", 7},
            {"rowProgress", "rowProgress(ref=" + ref + ", row=0, rows=3) = 0", 0},
            {"rowProgress", "rowProgress(ref=" + ref + ", row=1, rows=5) = 0", 0},
            {"rowProgress", "rowProgress(ref=" + ref + ", row=1, rows=5) = 0", 0},
        };
        const std::vector<lumivex::CallRecord>& calls = host.lastCalls();
        ASSERT_EQ(calls.size(), expected.size()) << (traced ? "traced" : "untraced");
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].service, expected[i].service) << i;
            if (!expected[i].line.empty())
                EXPECT_EQ(calls[i].line, expected[i].line) << i << (traced ? " traced" : " untraced");
            EXPECT_EQ(calls[i].result, expected[i].result) << i;
        }
        if (traced) {
            ASSERT_EQ(lines.size(), expected.size() + 2);
            EXPECT_EQ(lines[1], "  " + expected[0].line);
            EXPECT_EQ(lines[4], "  " + expected[3].line);
        }
        EXPECT_EQ(host.callCount("rowProgress"), 6);
    }
}

TEST_F(HostFixture, TraceShowsEachCommandAndEachCallback) {
    std::vector<std::string> lines;
    host.setTrace([&](const std::string& line) { lines.push_back(line); });
    Image output(2, 2);
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
        in->utils->fillBuffer(in->effectRef, nullptr, nullptr, out);
        in->utils->sine(0.5);
        return 3;
    }, &output);
    // The command's start, two callbacks and the command's end with the body's result. The calls
    // are made with a null rectangle and a plain 0.5 so that the text of both can be predicted.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "main(11 CmdRender)");
    EXPECT_THAT(lines[1], HasSubstr("fillBuffer(ref="));
    EXPECT_THAT(lines[1], HasSubstr("rect=null, image=2x2@"));
    EXPECT_THAT(lines[2], HasSubstr("sine(0.5) = 0.479425538604203"));
    EXPECT_EQ(lines[3], "main(11 CmdRender) = 3");
    EXPECT_EQ(host.callCount("fillBuffer"), 1);
}

TEST_F(HostFixture, HostBytesOfTheRecordsAreNotZero) {
    Run([](InvocationIn* in, InvocationOut* out, ParamSlot**, PixelBuffer* output) {
        // Run was given no image, so the module gets a null output and not an empty record.
        EXPECT_EQ(output, nullptr);
        for (uint8_t b : in->hostBytes96) EXPECT_EQ(b, lumivex::FillByte);
        for (uint8_t b : in->hostBytes216) EXPECT_EQ(b, lumivex::FillByte);
        for (uint8_t b : out->hostBytes44) EXPECT_EQ(b, lumivex::FillByte);
        EXPECT_EQ(in->utils->hostSlot60, reinterpret_cast<void*>(0xA5A5A5A5u));
        return 0;
    });
}

// Each body makes one forbidden write and returns 0, so the report has to come from the host's own
// comparison after the command and not from the module's result.
TEST_F(HostFixture, WritesIntoRecordsTheModuleOnlyReadsAreReported) {
    struct Case { const char* what; Body body; const char* report; };
    const Case cases[] = {
        {"InvocationIn", [](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
             in->currentTime = 5;
             return 0;
         }, "wrote into InvocationIn"},
        {"a parameter slot", [](InvocationIn*, InvocationOut*, ParamSlot** params, PixelBuffer*) {
             params[0]->uiFlags = 1;
             return 0;
         }, "wrote into the slot of the input layer"},
        {"a host byte of InvocationOut", [](InvocationIn*, InvocationOut* out, ParamSlot**, PixelBuffer*) {
             // The array starts at offset 44 of the record, so its element 3 is the byte at offset
             // 47 named in the report.
             out->hostBytes44[3] = 0;
             return 0;
         }, "host byte of InvocationOut at offset 47"},
        {"the output's record", [](InvocationIn*, InvocationOut*, ParamSlot**, PixelBuffer* output) {
             output->width = 1;
             return 0;
         }, "changed the output's PixelBuffer record"},
        {"past a row of the output", [](InvocationIn*, InvocationOut*, ParamSlot**, PixelBuffer* output) {
             // For a width of 3 this is byte 12 of the first row, the first of its 4 padding bytes
             // (rows are 16 bytes long). The write stays inside the image's memory, so the host
             // can find it afterwards.
             output->data[4 * output->width] = 0;
             return 0;
         }, "wrote past the last pixel of a row of the output"},
    };
    for (const Case& c : cases) {
        // A new image for each case, since some of the bodies damage it.
        Image output(3, 2, 16);
        Run(c.body, &output);
        EXPECT_TRUE(Reported(c.report)) << c.what << "\n" << Errors();
    }
}

// GlobalSetup has not been called, so the host refuses all three steps by itself. The empty
// command list shows that the module was not entered, which an error code alone would not prove.
TEST_F(HostFixture, LifeStepsOutOfOrderAreRefusedWithoutCallingTheModule) {
    Image output(2, 2);
    EXPECT_EQ(host.About(nullptr), lumivex::HostErrWrongState);
    EXPECT_EQ(host.Render(lumivex::RenderRequest{}, &output), lumivex::HostErrWrongState);
    EXPECT_EQ(host.Teardown(), lumivex::HostErrWrongState);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(Reported("not set up"));
}

}  // namespace
}  // namespace hosttest
