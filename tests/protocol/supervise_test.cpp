// Control supervision and suite access, driven through main.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "tests/support/boundary_expectations.h"
#include "tests/support/scripted_host.h"

namespace {

using scripted::Call;
using scripted::ScriptedHost;
using scripted::TestStringTable;

// Gives a pointer the integer form of the logged call arguments.
int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

const char* const Untouched = "untouched";

// A set-up host whose Balance and Convergence Offset slots are full of
// distinct bytes, so that any byte the module fails to copy shows.
void Prepare(ScriptedHost& host, int32_t mode, uint32_t uiFlags) {
    // An assertion in a helper returns only from the helper, so after a failed set-up the calling
    // test still runs on.
    ASSERT_EQ(host.SetUp(), 0);
    for (int32_t index : {ParamIndexConvergence, ParamIndexBalance}) {
        uint8_t* b = reinterpret_cast<uint8_t*>(&host.slots[index]);
        // The factor 7 makes neighbouring bytes differ and the index term sets the two slots
        // apart, so a shifted copy or one from the wrong slot shows as well.
        for (size_t i = 0; i < ParamSlotSize; ++i) b[i] = static_cast<uint8_t>(i * 7 + index * 31 + 1);
        // Has to come after the fill, which would otherwise overwrite the flags.
        host.slots[index].uiFlags = uiFlags;
    }
    host.SetViewMode(mode);
    // Drops the calls of set-up, so a test sees only those of the command it sends.
    host.calls.clear();
    strcpy(host.out.message, Untouched);
}

// Takes the raw bytes of the whole slot array. Compared before and after a command, they show a
// write to any slot, not just to the two being updated.
std::vector<uint8_t> AllSlots(const ScriptedHost& host) {
    return expected::Bytes(host.slots, sizeof host.slots);
}

struct ModeCase {
    int32_t mode;
    uint32_t balance;      // uiFlags sent for Balance
    uint32_t convergence;  // then for Convergence Offset
};

// The flags change at two borders. Up to mode 1 both controls get 0x20, from 2 to 6 only Balance
// does, and from 7 on neither. Values outside the list follow the nearest range, so -7 acts like 1
// and 1000 like 10.
TEST(Supervise, ControlStateForEveryViewMode) {
    const ModeCase cases[] = {
        {INT32_MIN, 0x20, 0x20}, {-7, 0x20, 0x20}, {-1, 0x20, 0x20}, {0, 0x20, 0x20},
        {1, 0x20, 0x20},         {2, 0x20, 0},     {3, 0x20, 0},     {4, 0x20, 0},
        {5, 0x20, 0},            {6, 0x20, 0},     {7, 0, 0},        {8, 0, 0},
        {9, 0, 0},               {10, 0, 0},       {11, 0, 0},       {1000, 0, 0},
        {INT32_MAX, 0, 0},
    };
    // The word sent is exactly 0 or 0x20, whatever the host's slot held.
    const uint32_t hostFlags[] = {0x20, 0, 0x21, 0xFFFFFFFF};
    for (const ModeCase& c : cases) {
        for (uint32_t held : hostFlags) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", slots held uiFlags " << held);
            ScriptedHost host;
            Prepare(host, c.mode, held);
            const std::vector<uint8_t> before = AllSlots(host);

            // Odd modes go through one command and even ones through the other, which holds both
            // to the same expectations. For a negative odd mode the remainder is -1, which also
            // counts as true.
            EXPECT_EQ(host.Send(c.mode % 2 ? CmdSuperviseA : CmdSuperviseB), 0);
            // The failure texts are fetched before they are known to be needed: entry 9 ahead of
            // acquiring the suite, entry 10 ahead of releasing it.
            EXPECT_EQ(host.Names(), (std::vector<std::string>{"getString", "acquireSuite", "updateParamUi",
                                                              "updateParamUi", "getString", "releaseSuite"}))
                << host.Transcript();
            const std::vector<Call> strings = host.Named("getString");
            ASSERT_EQ(strings.size(), 2u);
            EXPECT_EQ(strings[0].args, (std::vector<int64_t>{TestStringTable, 9}));
            EXPECT_EQ(strings[1].args, (std::vector<int64_t>{TestStringTable, 10}));
            for (const char* name : {"acquireSuite", "releaseSuite"}) {
                const std::vector<Call> s = host.Named(name);
                ASSERT_EQ(s.size(), 1u);
                EXPECT_EQ(s[0].text, "PF Param Utils Suite");
                EXPECT_EQ(s[0].args[0], 1);
            }

            const std::vector<Call> updates = host.Named("updateParamUi");
            ASSERT_EQ(updates.size(), 2u);
            const int32_t order[2] = {ParamIndexBalance, ParamIndexConvergence};
            const uint32_t sent[2] = {c.balance, c.convergence};
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(updates[k].args[0], order[k]);
                ASSERT_TRUE(updates[k].hasSlot);
                EXPECT_EQ(updates[k].slot.uiFlags, sent[k]) << k;
                // The expected slot is the host's with only uiFlags replaced, so the remaining
                // bytes must arrive unchanged. With held flags of 0x21 and mode 2, Balance is sent
                // 0x20, not 0x21.
                ParamSlot want = host.slots[order[k]];
                want.uiFlags = sent[k];
                EXPECT_EQ(expected::Bytes(&updates[k].slot, ParamSlotSize), expected::Bytes(&want, ParamSlotSize))
                    << k;
                // A copy of the module's own, not the host's slot.
                EXPECT_NE(updates[k].args[1], P(&host.slots[order[k]]));
            }
            // The new state reaches the host through the update calls alone; its slots must not be
            // written directly.
            EXPECT_EQ(AllSlots(host), before);
            EXPECT_EQ(host.out.outFlags, OutFlagControlsChanged);
            EXPECT_STREQ(host.out.message, Untouched);
        }
    }
}

// One way of not getting the suite. The printed list holds the messages in order, and releases
// counts the release calls that reach the host.
struct SuiteFailure {
    const char* what;
    bool tablePresent;
    bool delivered;
    std::set<int32_t> nullStrings;
    std::vector<std::string> printed;  // the messages, in order; the last one stays
    size_t releases;
};

// Without the access table both steps fail and both print, but no suite call is made. With a table
// that delivers nothing, only the acquisition prints, and one release still follows. In either
// case the command returns 0 and no control is updated.
TEST(Supervise, SuiteFailuresAreShown) {
    const SuiteFailure cases[] = {
        {"no suite access table", false, true, {}, {"Failed to acquire suite.", "Failed to release suite."}, 0},
        {"no suite access table, null messages", false, true, {9, 10},
         {"Not able to acquire LMVX Suite.", "Not able to release LMVX Suite."}, 0},
        {"suite not delivered", true, false, {}, {"Failed to acquire suite."}, 1},
        {"suite not delivered, null messages", true, false, {9, 10}, {"Not able to acquire LMVX Suite."}, 1},
    };
    for (const SuiteFailure& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        Prepare(host, 8, UiFlagDisabled);
        host.suiteTablePresent = c.tablePresent;
        host.suiteDelivered = c.delivered;
        host.nullStrings = c.nullStrings;
        // A bit set beforehand shows that the module adds its flags to those already there.
        host.out.outFlags = 0x1;
        const std::vector<uint8_t> before = AllSlots(host);

        EXPECT_EQ(host.Send(CmdSuperviseA), 0);
        EXPECT_TRUE(host.Named("updateParamUi").empty()) << host.Transcript();
        EXPECT_EQ(host.Named("acquireSuite").size(), c.tablePresent ? 1u : 0u);
        EXPECT_EQ(host.Named("releaseSuite").size(), c.releases);
        std::vector<std::string> printed;
        for (const Call& f : host.Named("formatText")) {
            // The message is a value of a "%s" format, never the format itself.
            EXPECT_EQ(f.text, "%s");
            EXPECT_EQ(f.args[0], P(host.out.message));
            printed.push_back(f.produced);
        }
        EXPECT_EQ(printed, c.printed);
        // Both messages are printed into the same buffer, so the later replaces the earlier:
        // without a table the release message is what remains.
        EXPECT_EQ(std::string(host.out.message), c.printed.back());
        EXPECT_EQ(host.out.outFlags, 0x1u | OutFlagShowMessage | OutFlagControlsChanged);
        EXPECT_EQ(AllSlots(host), before);
    }
}

// The overrides contain conversions that would read or write through arguments that were not
// passed if the text were used as the format. Printed through "%s", they must come out character
// for character, including the doubled percent sign.
TEST(Supervise, HostMessagesArePrintedAsTheyStand) {
    ScriptedHost host;
    Prepare(host, 8, UiFlagDisabled);
    host.suiteTablePresent = false;
    host.stringOverrides[9] = "100% %s%s%d";
    host.stringOverrides[10] = "50%% %n done";

    EXPECT_EQ(host.Send(CmdSuperviseA), 0);
    const std::vector<Call> printed = host.Named("formatText");
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].produced, "100% %s%s%d");
    EXPECT_STREQ(host.out.message, "50%% %n done");
}

struct UpdateFailure {
    int nth;  // the update that fails: 1 Balance, 2 Convergence Offset
    size_t updates;
};

// The first failure ends the updates: if Balance fails, Convergence Offset is not sent. The suite
// is still released, and the user sees no message.
TEST(Supervise, FailingUpdateIsNotReported) {
    const UpdateFailure cases[] = {{1, 1}, {2, 2}};
    for (const UpdateFailure& c : cases) {
        SCOPED_TRACE(c.nth);
        ScriptedHost host;
        Prepare(host, 10, UiFlagDisabled);
        // Makes the nth update return 3; the command must nevertheless return 0.
        host.FailCall("updateParamUi", c.nth, 3);

        EXPECT_EQ(host.Send(CmdSuperviseA), 0);
        const std::vector<Call> updates = host.Named("updateParamUi");
        ASSERT_EQ(updates.size(), c.updates) << host.Transcript();
        EXPECT_EQ(updates[0].args[0], ParamIndexBalance);
        EXPECT_EQ(host.Names().back(), "releaseSuite");
        EXPECT_TRUE(host.Named("formatText").empty());
        // The controls-changed flag is set even when an update failed, and the show-message flag
        // stays off.
        EXPECT_EQ(host.out.outFlags, OutFlagControlsChanged);
        EXPECT_STREQ(host.out.message, Untouched);
    }
}

}  // namespace
