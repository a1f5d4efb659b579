// The scripted host hands the render and supervision tests parameter slots of
// its own making; they must be what the module itself declares, or those tests
// would exercise a host that does not exist.
#include <gtest/gtest.h>

#include "tests/support/scripted_host.h"

namespace {

using scripted::ScriptedHost;

TEST(ScriptedSlots, MatchWhatTheModuleDeclares) {
    ScriptedHost host;
    ASSERT_EQ(host.SetUp(), 0);
    ASSERT_EQ(host.Send(CmdDeclareParams), 0);
    ASSERT_EQ(host.declared.size(), 6u);
    for (int32_t index = 1; index < ParamCount; ++index) {
        SCOPED_TRACE(index);
        const ParamSlot& declared = host.declared[index - 1];
        const ParamSlot& ours = host.slots[index];
        EXPECT_EQ(ours.id, declared.id);
        EXPECT_EQ(ours.type, declared.type);
        EXPECT_EQ(ours.uiFlags, declared.uiFlags);
        switch (declared.type) {
            case ParamTypeSlider:
            case ParamTypeFixedSlider:
            case ParamTypeCheckbox:
                EXPECT_EQ(ours.value.slider.value, declared.value.slider.value);
                break;
            case ParamTypePopup:
                EXPECT_EQ(ours.value.popup.value, declared.value.popup.value);
                EXPECT_EQ(ours.value.popup.itemCount, declared.value.popup.itemCount);
                EXPECT_EQ(ours.value.popup.defaultItem, declared.value.popup.defaultItem);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(host.Send(CmdGlobalTeardown), 0);
}

}  // namespace
