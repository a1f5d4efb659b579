// Commands that need the GlobalData block, sent when global set-up never
// succeeded: no handle at all, or a handle whose block is gone. The module
// then works from its own copy of the texts and releases only what it reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/boundary_expectations.h"
#include "tests/support/scripted_host.h"

namespace {

using scripted::Call;
using scripted::ScriptedHost;

// Recorded call arguments are kept as int64_t, so an address has to take the same form before it
// can be compared with an entry of args.
int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

enum class Missing { Handle, Block };

struct Case {
    const char* what;
    Missing missing;
};
const Case Cases[] = {{"no handle", Missing::Handle}, {"handle without a block", Missing::Block}};

// The host's records for the case; the output record's handle keeps the
// host's bytes when there is no handle (nothing has written it).
Handle Arrange(ScriptedHost& host, Missing missing) {
    // Cleared for both cases, since the Handle case leaves right below with nothing else arranged.
    host.in.globalData = nullptr;
    if (missing == Missing::Handle) return nullptr;
    // A live handle whose content is null stands for the lost block. It is made directly on the
    // host rather than through a command, and the exact call lists below count on that leaving no
    // entry in the transcript.
    Handle h = host.DoNewHandle(4);
    *h = nullptr;
    // Both records carry the same handle, so the block is equally missing whichever of them is
    // consulted.
    host.in.globalData = h;
    host.out.globalData = h;
    return h;
}

TEST(WithoutSetup, AboutUsesTheModulesOwnText) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        Arrange(host, c.missing);
        EXPECT_EQ(host.Send(CmdAbout), 0);
        // The complete list holds one call, so no string-table fetch is even attempted before the
        // module turns to its own text.
        EXPECT_EQ(host.Names(), std::vector<std::string>{"formatText"}) << host.Transcript();
        EXPECT_EQ(std::string(host.out.message), expected::AboutMessage());
        EXPECT_EQ(host.out.outFlags, 0u);
    }
}

TEST(WithoutSetup, DeclarationUsesTheModulesOwnTexts) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        Arrange(host, c.missing);
        EXPECT_EQ(host.Send(CmdDeclareParams), 0);
        EXPECT_TRUE(host.Named("getString").empty()) << host.Transcript();
        // This has to stop the test on a mismatch, because entries 3 and 4 are indexed below.
        ASSERT_EQ(host.declared.size(), 6u);
        // Entry i of declared is parameter i + 1, so six declarations end at parameter 6 and the
        // count of 7 includes parameter 0, which is not declared here.
        EXPECT_EQ(host.out.paramCount, 7);
        const std::vector<std::string> texts = expected::StringTableTexts();
        const ParamSlot& swap = host.declared[3];
        const ParamSlot& mode = host.declared[4];
        // A std::string built from a null pointer is undefined behaviour, hence the two assertions
        // before the texts are compared.
        ASSERT_NE(swap.value.checkbox.label, nullptr);
        ASSERT_NE(mode.value.popup.items, nullptr);
        EXPECT_EQ(std::string(swap.value.checkbox.label), texts[2]);
        EXPECT_EQ(std::string(mode.value.popup.items), texts[1]);
        // The expected slot borrows the label and item pointers from the declared ones, whose
        // texts were checked above. The byte comparison then covers the remaining fields without
        // depending on where the module keeps its texts.
        for (int32_t i = 0; i < 6; ++i) {
            const ParamSlot want =
                expected::Declaration(i + 1, swap.value.checkbox.label, mode.value.popup.items);
            EXPECT_EQ(expected::Bytes(&host.declared[i], ParamSlotSize), expected::Bytes(&want, ParamSlotSize))
                << i + 1;
        }
    }
}

TEST(WithoutSetup, SupervisionStillUpdatesAndReportsWithOwnTexts) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        {
            ScriptedHost host;
            Arrange(host, c.missing);
            host.SetViewMode(7);
            EXPECT_EQ(host.Send(CmdSuperviseA), 0);
            // The suite is acquired and released around two control updates, none of which needs
            // the block.
            EXPECT_EQ(host.Names(), (std::vector<std::string>{"acquireSuite", "updateParamUi", "updateParamUi",
                                                              "releaseSuite"}))
                << host.Transcript();
            EXPECT_EQ(host.out.outFlags, OutFlagControlsChanged);
        }
        {
            ScriptedHost host;
            Arrange(host, c.missing);
            // With no suite table, neither acquiring nor releasing can succeed, and each failure
            // formats a message. The second overwrites the first in the output record, so the
            // first is read from the recorded call.
            host.suiteTablePresent = false;
            EXPECT_EQ(host.Send(CmdSuperviseA), 0);
            EXPECT_EQ(host.Names(), (std::vector<std::string>{"formatText", "formatText"})) << host.Transcript();
            EXPECT_EQ(host.calls[0].produced, "Failed to acquire suite.");
            EXPECT_STREQ(host.out.message, "Failed to release suite.");
            EXPECT_EQ(host.out.outFlags, OutFlagShowMessage | OutFlagControlsChanged);
        }
    }
}

TEST(WithoutSetup, TeardownReleasesOnlyWhatItReaches) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        const Handle h = Arrange(host, c.missing);
        EXPECT_EQ(host.Send(CmdGlobalTeardown), 0);
        if (c.missing == Missing::Handle) {
            // Without a handle there is nothing to dispose of, so teardown must not call the host
            // at all.
            EXPECT_TRUE(host.calls.empty()) << host.Transcript();
        } else {
            // No table can be reached, but the handle itself is the module's.
            EXPECT_EQ(host.Names(), std::vector<std::string>{"disposeHandle"}) << host.Transcript();
            EXPECT_EQ(host.calls[0].args, std::vector<int64_t>{P(h)});
        }
        // Holds in both cases, even where the field still had the host's own bytes before the
        // command.
        EXPECT_EQ(host.out.globalData, nullptr);
        EXPECT_EQ(host.liveHandles(), 0);
    }
}

TEST(WithoutSetup, AfterAFailedSetUp) {
    // What a host holds after set-up failed: the records as they were.
    ScriptedHost host;
    // The code the host answers for the string table becomes the result of set-up itself.
    host.createStringTableResult = 7;
    EXPECT_EQ(host.SetUp(), 7);
    host.in.globalData = nullptr;
    host.out.outFlags = 0;
    // One host serves all four commands, with teardown last because the output handle is checked
    // after the loop. Clearing the calls each time ties the two checks to the current command,
    // while declared is left to accumulate: six entries at the end mean that one command declared,
    // once.
    for (int32_t command : {CmdAbout, CmdDeclareParams, CmdSuperviseA, CmdGlobalTeardown}) {
        SCOPED_TRACE(command);
        host.calls.clear();
        EXPECT_EQ(host.Send(command), 0);
        EXPECT_TRUE(host.Named("getString").empty());
        EXPECT_TRUE(host.Named("disposeStringTable").empty());
    }
    EXPECT_EQ(host.declared.size(), 6u);
    EXPECT_EQ(host.out.globalData, nullptr);
}

}  // namespace
