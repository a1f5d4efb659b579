// The string table.
#include "plugin/strings.h"

#include "kernels/modes.h"

namespace {

// Three paragraphs joined by two carriage returns each; the last one ends in
// 46 spaces, which belong to the entry.
const char AboutText[] =
    "Vergiscope, v%ld.%ld"
    "\r\r"
    "Copyright 2026 Vergiscope developers."
    "\r\r"
    "Composite two layers for stereoscopic viewing."
    "                                              ";
static_assert(sizeof("                                              ") == 46 + 1, "46 trailing spaces");

// The host reads the table up to this value, which is not a null pointer.
const uintptr_t StringTableEnd = ~uintptr_t{0};

}  // namespace

const char EffectName[] = "Vergiscope";

const char* const StringTable[StringCount + 1] = {
    AboutText,                   // 0
    ViewModeItems.text,          // 1: joined from the mode table
    "Swap Left-Right",           // 2
    "Left View",                 // 3
    "Right View",                // 4
    "Convergence Offset",        // 5
    " ",                         // 6
    "3D View",                   // 7
    "Balance",                   // 8
    "Failed to acquire suite.",  // 9
    "Failed to release suite.",  // 10
    reinterpret_cast<const char*>(StringTableEnd),
};

const char* ModuleString(int32_t index) {
    if (index < 0 || index >= StringCount) return "";
    return StringTable[index];
}

bool GlobalStringTable(const InvocationIn* in, StringTableHandle* table) {
    const Handle handle = in->globalData;
    if (handle == nullptr || *handle == nullptr) return false;
    *table = static_cast<const GlobalData*>(*handle)->stringTable;
    return true;
}

const char* FetchString(const InvocationIn* in, int32_t index) {
    StringTableHandle table;
    if (!GlobalStringTable(in, &table)) return ModuleString(index);
    const char* text = in->getString(table, index);
    return text != nullptr ? text : ModuleString(index);
}
