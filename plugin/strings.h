// The effect's string table: every text the user sees, registered with the
// host at global set-up and fetched back by index afterwards.
#ifndef VERGISCOPE_PLUGIN_STRINGS_H
#define VERGISCOPE_PLUGIN_STRINGS_H

#include "plugin/records.h"

// Entries of the string table.
constexpr int32_t StrAbout = 0;             // a format: version major and minor, "%ld"
constexpr int32_t StrViewModeItems = 1;     // the "3D View" items, "|"-separated
constexpr int32_t StrSwapLabel = 2;         // label beside the checkbox
constexpr int32_t StrLeftView = 3;
constexpr int32_t StrRightView = 4;
constexpr int32_t StrConvergence = 5;
constexpr int32_t StrSwapName = 6;          // the checkbox's name, a single space
constexpr int32_t StrViewMode = 7;
constexpr int32_t StrBalance = 8;
constexpr int32_t StrAcquireFailed = 9;
constexpr int32_t StrReleaseFailed = 10;
constexpr int32_t StringCount = 11;

// The two words the host's registration callback takes beside the table,
// the one before the effect's name and the one after it. What they mean is
// the host's business; they are passed as they stand.
constexpr int32_t RegistrationWordBeforeName = 4160;
constexpr int32_t RegistrationWordAfterName = 1;
extern const char EffectName[];

// The table as handed to the host: StringCount text pointers followed by one
// pointer-sized value with every bit set, which ends it.
extern const char* const StringTable[StringCount + 1];

// The module's own copy of entry `index` (0 to StringCount - 1).
const char* ModuleString(int32_t index);

// The registered table's handle from the GlobalData block. False when there is
// no block to read it from: no handle, or a handle without a block (set-up never
// succeeded, or the host passes none).
bool GlobalStringTable(const InvocationIn* in, StringTableHandle* table);

// Entry `index` as the host gives it back, never null: the module's own copy
// when there is no GlobalData block or the host answers null.
const char* FetchString(const InvocationIn* in, int32_t index);

#endif
