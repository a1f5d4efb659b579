// A contact sheet: labelled images side by side in one picture, with text drawn
// from stb_easy_font's quads.
#ifndef VERGISCOPE_TOOL_SHEET_H
#define VERGISCOPE_TOOL_SHEET_H

#include <memory>
#include <string>
#include <vector>

#include "host/image.h"

namespace tool {

// Text in a blocky font, each font unit `scale` pixels; printable ASCII
// (anything else shows as "?"), "\n" starts a new line 12 units lower.
int32_t TextWidth(const std::string& text, int32_t scale);
void DrawText(lumivex::Image* image, int32_t x, int32_t y, const std::string& text, ArgbPixel colour, int32_t scale);

struct SheetTile {
    std::string label;
    std::shared_ptr<const lumivex::Image> image;
};

// The tiles in rows of `columns`, each under its label, over a dark ground; a
// tile's transparent parts show black, as on a screen.
lumivex::Image MakeContactSheet(const std::string& title, const std::vector<SheetTile>& tiles, int32_t columns);

}  // namespace tool

#endif
