// main's dispatch, driven through the module file as the host loads it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/scripted_host.h"

namespace {

using scripted::ScriptedHost;

// Takes a copy, so a record's state before a command can be compared with its state after it.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

TEST(Dispatch, CodesWithoutHandlerAnswerZeroAndTouchNothing) {
    // 12 and 15 lie right beside the handled 13 and 14; the negative codes and both int32_t
    // extremes try a range check from each side.
    const int32_t codes[] = {2, 5, 6, 7, 8, 9, 10, 12, 15, 16, 1000, -1, -14, INT32_MIN, INT32_MAX};
    for (int32_t code : codes) {
        ScriptedHost host;
        // Each code gets a fresh host, so a change made by one cannot hide in the next one's
        // snapshot.
        const auto inBefore = Bytes(&host.in, sizeof host.in);
        const auto outBefore = Bytes(&host.out, sizeof host.out);
        EXPECT_EQ(host.Send(code), 0) << code;
        EXPECT_EQ(Bytes(&host.in, sizeof host.in), inBefore) << code;
        EXPECT_EQ(Bytes(&host.out, sizeof host.out), outBefore) << code;
        EXPECT_TRUE(host.calls.empty()) << code << "\n" << host.Transcript();
    }
}

TEST(Dispatch, SupervisionAlwaysAnswersZeroAndAddsControlsChanged) {
    for (int32_t code : {13, 14}) {
        ScriptedHost host;
        host.out.outFlags = 0x1 | 0x40000000;  // bits the host set beforehand stay set
        EXPECT_EQ(host.Send(code), 0);
        EXPECT_EQ(host.out.outFlags, 0x1u | 0x40000000u | OutFlagControlsChanged) << code;
    }
}

TEST(Dispatch, ExtraArgumentIsNeverRead) {
    ScriptedHost host;
    // An address that faults if touched.
    EXPECT_EQ(host.Send(2, reinterpret_cast<void*>(uintptr_t{16})), 0);
    // Code 2 has no handler and 13 has one, so both ways through the dispatch are given the
    // unreadable address.
    EXPECT_EQ(host.Send(13, reinterpret_cast<void*>(uintptr_t{16})), 0);
}

}  // namespace
