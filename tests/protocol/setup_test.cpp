// Global set-up, about and tear-down, driven through main.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/boundary_expectations.h"
#include "tests/support/scripted_host.h"

namespace {

using scripted::Call;
using scripted::ScriptedHost;
using scripted::TestStringTable;

// Turns a pointer into the integer form in which the scripted host logs its arguments, so
// addresses can be compared with logged calls.
int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Not zero, so that a module which assigns its own flags instead of adding them loses these bits
// and fails the comparison.
constexpr uint32_t HostFlags = 0x3;  // bits the host set before the command
const char* const Untouched = "untouched";
const char* const SetupFailed = "Vergiscope could not be initialized.";

// One set-up attempt: how the host answers, the result expected and the complete list of host
// calls in order.
struct SetupCase {
    const char* what;
    int32_t registration;       // createStringTable's answer
    bool registrationStores;    // does it leave a handle behind
    bool newHandleFails;
    int32_t result;
    std::vector<std::string> calls;
};

// A failure must undo what went before it. A table handle left behind is disposed of even when the
// registration itself was refused, and only if there is one; the message is copied last. The
// result is the host's own error, 7 here, or ErrOutOfMemory when the block cannot be had.
TEST(GlobalSetup, SuccessAndEveryFailure) {
    const SetupCase cases[] = {
        {"success", 0, true, false, 0, {"createStringTable", "newHandle"}},
        {"registration refused, handle left behind", 7, true, false, 7,
         {"createStringTable", "disposeStringTable", "copyText"}},
        {"registration refused, no handle", 7, false, false, 7, {"createStringTable", "copyText"}},
        {"no memory for the block", 0, true, true, ErrOutOfMemory,
         {"createStringTable", "newHandle", "disposeStringTable", "copyText"}},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        host.createStringTableResult = c.registration;
        host.createStringTableStoresHandle = c.registrationStores;
        host.newHandleFails = c.newHandleFails;
        host.out.outFlags = HostFlags;
        strcpy(host.out.message, Untouched);
        // Kept from before the command, because a failed set-up must leave the version and the
        // global data as it found them.
        const uint32_t versionBefore = host.out.version;
        const Handle globalBefore = host.out.globalData;

        EXPECT_EQ(host.Send(CmdGlobalSetup), c.result);
        EXPECT_EQ(host.Names(), c.calls) << host.Transcript();

        const std::vector<Call> reg = host.Named("createStringTable");
        ASSERT_EQ(reg.size(), 1u);
        EXPECT_EQ(reg[0].args[0], P(host.registeredStrings));
        EXPECT_EQ(reg[0].args[1], 4160);
        EXPECT_EQ(reg[0].text, "Vergiscope");
        EXPECT_EQ(reg[0].args[2], 1);
        EXPECT_NE(reg[0].args[3], 0);

        // The call list above already settles whether a disposal takes place; this loop adds that
        // it names the handle the registration gave out. The loop after it does the same for the
        // size of the block.
        for (const Call& d : host.Named("disposeStringTable")) {
            EXPECT_EQ(d.args, std::vector<int64_t>{TestStringTable});
        }
        for (const Call& n : host.Named("newHandle")) {
            EXPECT_EQ(n.args, std::vector<int64_t>{4});
        }

        if (c.result == 0) {
            EXPECT_EQ(host.out.outFlags, HostFlags);
            EXPECT_STREQ(host.out.message, Untouched);
            EXPECT_EQ(host.out.version, VergiscopeVersion);
            EXPECT_EQ(host.out.version, 0x80E00u);
            // Both levels are asserted, since the block is read through the handle and then
            // through the pointer it holds.
            ASSERT_NE(host.out.globalData, nullptr);
            ASSERT_NE(*host.out.globalData, nullptr);
            EXPECT_EQ(static_cast<GlobalData*>(*host.out.globalData)->stringTable, TestStringTable);
            EXPECT_EQ(host.liveHandles(), 1);
        } else {
            // The show-message bit is added to the host's bits, so both must be present.
            EXPECT_EQ(host.out.outFlags, HostFlags | OutFlagShowMessage);
            EXPECT_STREQ(host.out.message, SetupFailed);
            const std::vector<Call> copies = host.Named("copyText");
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0].args[0], P(host.out.message));
            EXPECT_EQ(copies[0].text, SetupFailed);
            EXPECT_EQ(host.out.version, versionBefore);
            EXPECT_EQ(host.out.globalData, globalBefore);
            EXPECT_EQ(host.liveHandles(), 0);
        }
    }
}

// The array has to stay readable after set-up has returned, as it is read here through the pointer
// the host kept. Entries 0 to 10 are the texts and entry 11 is the end mark.
TEST(GlobalSetup, RegistersElevenTextsEndedByAllOnes) {
    ScriptedHost host;
    ASSERT_EQ(host.SetUp(), 0);
    ASSERT_NE(host.registeredStrings, nullptr);
    const std::vector<std::string> texts = expected::StringTableTexts();
    ASSERT_EQ(texts.size(), 11u);
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_NE(host.registeredStrings[i], nullptr) << i;
        EXPECT_EQ(std::string(host.registeredStrings[i]), texts[i]) << i;
    }
    // The mark is 32 one bits. Where pointers are wider, the upper half must be zero, so a pointer
    // made from -1 would not match.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.registeredStrings[11]), uintptr_t{0xFFFFFFFF});
}

// The format comes from entry 0 of the table and is printed straight into the host's message, with
// no copy in between.
TEST(About, PrintsTheAboutTextFromTheTable) {
    ScriptedHost host;
    host.getStringOwnCopies = true;  // the format must be the host's answer
    ASSERT_EQ(host.SetUp(), 0);
    host.calls.clear();
    host.out.outFlags = HostFlags;

    EXPECT_EQ(host.Send(CmdAbout), 0);
    EXPECT_EQ(host.Names(), (std::vector<std::string>{"getString", "formatText"})) << host.Transcript();
    EXPECT_EQ(host.calls[0].args, (std::vector<int64_t>{TestStringTable, 0}));
    EXPECT_EQ(host.calls[1].args[0], P(host.out.message));
    // Compares addresses, not texts: the format must be the very pointer getString returned, which
    // differs from the module's own string because the host hands out copies.
    EXPECT_EQ(host.calls[1].args[1], host.calls[0].result);

    const std::string about = expected::AboutMessage();
    EXPECT_EQ(std::string(host.out.message), about);
    EXPECT_EQ(host.calls[1].produced, about);
    EXPECT_EQ(about.find('\n'), std::string::npos);
    // The whole text, with its terminator, fits the host's message with room to spare.
    EXPECT_LT(about.size() + 1 + 64, MessageCapacity) << about.size();
    EXPECT_EQ(host.out.outFlags, HostFlags);  // the host shows it of its own accord
}

// When the host returns null for entry 0, the module prints with the string it registered itself,
// so the message comes out the same.
TEST(About, NullEntryFallsBackToTheModulesOwnFormat) {
    ScriptedHost host;
    ASSERT_EQ(host.SetUp(), 0);
    host.nullStrings = {0};
    host.calls.clear();
    EXPECT_EQ(host.Send(CmdAbout), 0);
    const std::vector<Call> printed = host.Named("formatText");
    ASSERT_EQ(printed.size(), 1u) << host.Transcript();
    EXPECT_EQ(printed[0].args[1], P(host.registeredStrings[0]));
    EXPECT_EQ(std::string(host.out.message), expected::AboutMessage());
}

TEST(GlobalTeardown, ClearsTheBlockThenFreesItsHandle) {
    ScriptedHost host;
    ASSERT_EQ(host.SetUp(), 0);
    // Saved beforehand, because tear-down sets the host's field to null and the disposal is
    // checked against the old handle.
    const Handle handle = host.out.globalData;
    ASSERT_NE(handle, nullptr);
    host.calls.clear();

    EXPECT_EQ(host.Send(CmdGlobalTeardown), 0);
    // The order matters: the table's handle is stored in the block, so the table has to go while
    // the block still exists.
    EXPECT_EQ(host.Names(), (std::vector<std::string>{"disposeStringTable", "disposeHandle"}))
        << host.Transcript();
    EXPECT_EQ(host.calls[0].args, std::vector<int64_t>{TestStringTable});
    EXPECT_EQ(host.calls[1].args, std::vector<int64_t>{P(handle)});
    // The block as it was when the host freed it: its table handle already 0.
    EXPECT_EQ(host.calls[1].block, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(host.out.globalData, nullptr);
    EXPECT_EQ(host.liveHandles(), 0);
}

}  // namespace
