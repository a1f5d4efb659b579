// What the host expects to receive from the effect at its boundary, written
// out independently of the module: the about text and the six declarations.
#ifndef VERGISCOPE_TESTS_SUPPORT_BOUNDARY_EXPECTATIONS_H
#define VERGISCOPE_TESTS_SUPPORT_BOUNDARY_EXPECTATIONS_H

#include <cstring>
#include <string>
#include <vector>

#include "plugin/records.h"

namespace expected {

// The about text as the user reads it (version 1.0 filled in).
inline std::string AboutMessage() {
    return std::string("Vergiscope, v1.0") + "\r\r" + "Copyright 2026 Vergiscope developers." + "\r\r" +
           "Composite two layers for stereoscopic viewing." + std::string(46, ' ');
}

// The eleven texts of the string table.
inline std::vector<std::string> StringTableTexts() {
    return {
        std::string("Vergiscope, v%ld.%ld\r\rCopyright 2026 Vergiscope developers.\r\r"
                    "Composite two layers for stereoscopic viewing.") +
            std::string(46, ' '),
        "Stereo Pair|Interlace Upper L Lower R|(-|Red Green LR|Red Blue LR|(-|Balanced Red Green LR|"
        "Balanced Red Blue LR|(-|Balanced Colored Red Blue",
        "Swap Left-Right",
        "Left View",
        "Right View",
        "Convergence Offset",
        " ",
        "3D View",
        "Balance",
        "Failed to acquire suite.",
        "Failed to release suite.",
    };
}

inline void PutI32(ParamSlot* slot, size_t offset, int32_t v) { memcpy(reinterpret_cast<uint8_t*>(slot) + offset, &v, 4); }
inline void PutI16(ParamSlot* slot, size_t offset, int16_t v) { memcpy(reinterpret_cast<uint8_t*>(slot) + offset, &v, 2); }
inline void PutPtr(ParamSlot* slot, size_t offset, const void* p) { memcpy(reinterpret_cast<uint8_t*>(slot) + offset, &p, 4); }
inline void PutName(ParamSlot* slot, const char* name) { strcpy(reinterpret_cast<char*>(slot) + 16, name); }

// The 148-byte declaration of parameter `index` (1 to 6), built byte by byte
// at the host's offsets. `label` and `items` are the pointers the checkbox and
// the popup must carry.
inline ParamSlot Declaration(int32_t index, const char* label, const char* items) {
    ParamSlot s;
    memset(&s, 0, sizeof s);
    PutI32(&s, 0, index);  // id
    switch (index) {
        case 1:
        case 2:
            PutI32(&s, 12, 0);  // layer
            PutName(&s, index == 1 ? "Left View" : "Right View");
            PutI32(&s, 128, 0);
            break;
        case 3:
            PutI32(&s, 4, 0x20);   // disabled
            PutI32(&s, 12, 1);     // slider
            PutName(&s, "Convergence Offset");
            PutI32(&s, 48, 0x20);  // host hint
            PutI32(&s, 56, 0);
            PutI32(&s, 124, -128);
            PutI32(&s, 128, 128);
            PutI32(&s, 132, -60);
            PutI32(&s, 136, 20);
            PutI32(&s, 140, 0);
            PutI16(&s, 144, 0);
            PutI16(&s, 146, 0);
            break;
        case 4:
            PutI32(&s, 12, 4);  // checkbox
            PutName(&s, " ");
            PutI32(&s, 56, 0);
            PutPtr(&s, 64, label);
            break;
        case 5:
            PutI32(&s, 12, 7);     // popup
            PutName(&s, "3D View");
            PutI32(&s, 48, 0x40);  // supervised
            PutI32(&s, 56, 1);
            PutI16(&s, 60, 10);
            PutI16(&s, 62, 1);
            PutPtr(&s, 64, items);
            break;
        case 6:
            PutI32(&s, 4, 0x20);   // disabled
            PutI32(&s, 12, 2);     // fixed-point slider
            PutName(&s, "Balance");
            PutI32(&s, 48, 0x20);  // host hint
            PutI32(&s, 56, 0x80000);
            PutI32(&s, 124, 0);
            PutI32(&s, 128, 0x320000);
            PutI32(&s, 132, 0);
            PutI32(&s, 136, 0x140000);
            PutI32(&s, 140, 0x80000);
            PutI16(&s, 144, 1);
            PutI16(&s, 146, 0);
            break;
        default:
            break;
    }
    return s;
}

// The bytes of a record, for comparisons that show where two differ.
inline std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

}  // namespace expected

#endif
