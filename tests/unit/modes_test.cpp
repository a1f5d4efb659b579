// The mode table: its items against the string table's popup entry, its
// kernels against the kernels the tests cover, and a row function chosen at
// run time taking the scalar one's place.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plugin/strings.h"
#include "tests/unit/kernels_test_support.h"

namespace {

using kerneltest::Image;
using kerneltest::KernelHost;
using kerneltest::Px;

std::vector<std::string> SplitItems(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
        items.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    items.push_back(text.substr(start));
    return items;
}

TEST(ModeTable, ItemsAreThePopupEntryOfTheStringTable) {
    const std::string entry = ModuleString(StrViewModeItems);
    EXPECT_EQ(entry,
              "Stereo Pair|Interlace Upper L Lower R|(-|Red Green LR|Red Blue LR|(-|"
              "Balanced Red Green LR|Balanced Red Blue LR|(-|Balanced Colored Red Blue");
    const std::vector<std::string> items = SplitItems(entry);
    ASSERT_EQ(items.size(), static_cast<size_t>(ViewModeCount));
    for (int32_t item = 1; item <= ViewModeCount; ++item) {
        const ViewModeEntry* mode = FindViewMode(item);
        ASSERT_NE(mode, nullptr) << item;
        EXPECT_EQ(mode->item, item);
        EXPECT_EQ(mode->label, items[item - 1]) << item;
        EXPECT_EQ(mode->separator, items[item - 1] == "(-") << item;
        EXPECT_EQ(mode->kernels != nullptr, mode->composition == CompositionKernel) << item;
    }
    for (int32_t outside : {INT32_MIN, -1, 0, ViewModeCount + 1, INT32_MAX}) {
        EXPECT_EQ(FindViewMode(outside), nullptr) << outside;
    }
}

// Every kernel mode of the table is covered by the kernel tests, under the
// kernels' names, and the tests cover no kernel the table lacks.
TEST(ModeTable, KernelsAreThoseTheTestsCover) {
    std::set<std::string> fromTable, covered;
    for (const ViewModeEntry& mode : ViewModeTable) {
        if (mode.composition != CompositionKernel) continue;
        fromTable.insert(std::string("Composite") + mode.kernels->name);
        fromTable.insert(std::string("Composite") + mode.kernels->name + "Offset");
    }
    for (const kerneltest::KernelUnderTest& kernel : kerneltest::AllKernels()) {
        covered.insert(kernel.name);
        const ViewModeEntry* mode = kerneltest::ModeOf(kernel.family);
        ASSERT_NE(mode, nullptr) << kernel.name;
        EXPECT_EQ(std::string("Composite") + mode->kernels->name + (kernel.offset ? "Offset" : ""), kernel.name);
        EXPECT_EQ(mode->balanceScale != 0.0, kerneltest::TakesBalance(kernel.family)) << kernel.name;
    }
    EXPECT_EQ(fromTable, covered);
}

// A stand-in row function: each row filled with the row number and the
// constants' balance factor, so that what it was given shows.
std::vector<int32_t> g_chosenRowsSeen;
void ChosenRow(const KernelRow* row) {
    g_chosenRowsSeen.push_back(row->y);
    for (int32_t x = 0; x < row->width; ++x) {
        uint8_t* d = row->dest + 4 * x;
        d[0] = static_cast<uint8_t>(row->y);
        d[1] = static_cast<uint8_t>(row->constants.balance);
        d[2] = static_cast<uint8_t>(row->offset);
        d[3] = 0x5A;
    }
}

TEST(ModeTable, ChosenRowFunctionTakesTheScalarOnesPlace) {
    const ViewModeEntry* mode = FindViewMode(ViewModeBalancedRedBlue);
    Image left(3, 2), right(3, 2), scalarPlain(3, 2), scalarOffset(3, 2);
    std::mt19937 random(11);
    left.FillRandom(random);
    right.FillRandom(random);
    KernelHost host;
    ASSERT_EQ(RunModeKernel(host.in(), mode, AddressingPlain, 0, 12.0, left.buffer(), right.buffer(),
                            scalarPlain.buffer()),
              ErrNone);
    ASSERT_EQ(RunModeKernel(host.in(), mode, AddressingOffset, 1, 12.0, left.buffer(), right.buffer(),
                            scalarOffset.buffer()),
              ErrNone);

    g_chosenRowsSeen.clear();
    SetModeRows(mode, ModeRows{ChosenRow, nullptr});  // plain rows chosen; offset rows stay scalar
    Image plain(3, 2), offset(3, 2);
    const int32_t plainResult =
        RunModeKernel(host.in(), mode, AddressingPlain, 0, 12.0, left.buffer(), right.buffer(), plain.buffer());
    const int32_t offsetResult =
        RunModeKernel(host.in(), mode, AddressingOffset, 1, 12.0, left.buffer(), right.buffer(), offset.buffer());
    SetModeRows(mode, ModeRows{nullptr, nullptr});
    ASSERT_EQ(plainResult, ErrNone);
    ASSERT_EQ(offsetResult, ErrNone);
    EXPECT_EQ(g_chosenRowsSeen, (std::vector<int32_t>{0, 1}));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(plain.Get(x, y), (Px{static_cast<uint8_t>(y), 12, 0, 0x5A}));
    EXPECT_EQ(offset.PixelBytes(), scalarOffset.PixelBytes());

    // Put back, the scalar rows run again.
    Image again(3, 2);
    ASSERT_EQ(RunModeKernel(host.in(), mode, AddressingPlain, 0, 12.0, left.buffer(), right.buffer(), again.buffer()),
              ErrNone);
    EXPECT_EQ(again.PixelBytes(), scalarPlain.PixelBytes());
    EXPECT_EQ(g_chosenRowsSeen.size(), 2u);
}

}  // namespace
