// Parameter declaration, driven through main.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/boundary_expectations.h"
#include "tests/support/scripted_host.h"

namespace {

using scripted::Call;
using scripted::ScriptedHost;
using scripted::TestStringTable;

int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

constexpr int32_t HostParamCount = 0x5A5A5A5A;  // the host's bytes before the command

// The string-table entries the six declarations fetch, in order: each name,
// and the checkbox label and popup items after their names.
const std::vector<int64_t> FetchOrder = {3, 4, 5, 6, 2, 7, 1, 8};
const int32_t NameEntry[7] = {0, 3, 4, 5, 6, 7, 8};

struct NullCase {
    const char* what;
    std::set<int32_t> nullStrings;
};

TEST(DeclareParams, SixExactDeclarations) {
    const NullCase cases[] = {
        {"host answers every entry", {}},
        // The module then falls back to its own texts, and to its own
        // label and item pointers.
        {"host answers null for every entry", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"host answers null for label and items", {1, 2}},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        host.getStringOwnCopies = true;
        ASSERT_EQ(host.SetUp(), 0);
        host.nullStrings = c.nullStrings;
        host.calls.clear();
        host.out.outFlags = 0x3;
        strcpy(host.out.message, "untouched");

        EXPECT_EQ(host.Send(CmdDeclareParams), 0);
        EXPECT_EQ(host.out.paramCount, 7);
        EXPECT_EQ(host.out.outFlags, 0x3u);
        EXPECT_STREQ(host.out.message, "untouched");

        std::vector<int64_t> fetched;
        for (const Call& g : host.Named("getString")) {
            EXPECT_EQ(g.args[0], TestStringTable);
            fetched.push_back(g.args[1]);
        }
        EXPECT_EQ(fetched, FetchOrder);

        const std::vector<Call> adds = host.Named("addParam");
        ASSERT_EQ(adds.size(), 6u) << host.Transcript();
        ASSERT_EQ(host.declared.size(), 6u);
        const std::vector<Call> copies = host.Named("copyText");
        ASSERT_EQ(copies.size(), 6u);

        // A null answer is replaced by the module's own text, which is the
        // very text the table registered.
        auto answer = [&](int32_t entry) -> const char* {
            return c.nullStrings.count(entry) ? host.registeredStrings[entry] : host.HostCopyOf(entry);
        };
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t index = i + 1;
            SCOPED_TRACE(index);
            EXPECT_EQ(adds[i].args[0], -1);
            const ParamSlot want = expected::Declaration(index, answer(2), answer(1));
            EXPECT_EQ(expected::Bytes(&host.declared[i], ParamSlotSize), expected::Bytes(&want, ParamSlotSize));
            // The name was copied from the host's answer into this slot's name.
            EXPECT_EQ(copies[i].args[0], adds[i].args[1] + 16);
            EXPECT_EQ(copies[i].args[1], P(answer(NameEntry[index])));
        }
    }
}

struct FailCase {
    int nth;       // the addParam call that fails
    int32_t code;  // and what it answers
};

TEST(DeclareParams, FailingDeclarationEndsTheCommand) {
    const FailCase cases[] = {{1, 9}, {3, 5}, {6, -1}};
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.nth);
        ScriptedHost host;
        ASSERT_EQ(host.SetUp(), 0);
        host.out.paramCount = HostParamCount;
        host.FailCall("addParam", c.nth, c.code);

        EXPECT_EQ(host.Send(CmdDeclareParams), c.code);
        EXPECT_EQ(host.Named("addParam").size(), static_cast<size_t>(c.nth)) << host.Transcript();
        ASSERT_EQ(host.declared.size(), static_cast<size_t>(c.nth - 1));
        for (size_t i = 0; i < host.declared.size(); ++i) EXPECT_EQ(host.declared[i].id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(host.out.paramCount, HostParamCount);
        EXPECT_EQ(host.out.outFlags, 0u);
    }
}

}  // namespace
