/*
 * Draws text as filled rectangles and lays out labelled images in a grid on one picture. Strings
 * are first reduced to characters the font has, then measured or turned into quads by
 * stb_easy_font, and the quads are scaled and filled pixel by pixel. The sheet is sized in full
 * from its tiles and title before anything is drawn, then receives the title, and then each tile's
 * label and image. No state is kept between calls.
 */
#include "tool/commands/sheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <stb_easy_font.h>

namespace tool {

namespace {

// Returns a writable, zero-ended copy because stb_easy_font takes a plain char pointer. Its glyph
// table covers codes 32 to 126 only, so other characters except the newline must be replaced
// before they index it.
std::vector<char> FontText(const std::string& text) {
    std::vector<char> out;
    for (char c : text) out.push_back(c == '\n' || (c >= 32 && c < 127) ? c : '?');
    out.push_back(0);
    return out;
}

struct Vertex {
    float x, y, z;
    unsigned char colour[4];
};
// The library writes 16 bytes per vertex, 64 per quad, into a raw buffer; another size here would
// make the quads read back wrongly.
static_assert(sizeof(Vertex) == 16, "stb_easy_font's vertex");

}  // namespace

int32_t TextWidth(const std::string& text, int32_t scale) {
    std::vector<char> t = FontText(text);
    return stb_easy_font_width(t.data()) * scale;
}

void DrawText(lumivex::Image* image, int32_t x, int32_t y, const std::string& text, ArgbPixel colour, int32_t scale) {
    std::vector<char> t = FontText(text);
    // Room for 80 quads per character, with the closing zero counted, plus 16: "abc" gets 4 * 80 +
    // 16 = 336 quads. The print call is told the size in bytes, not in vertices.
    std::vector<Vertex> quads(4 * (t.size() * 80 + 16));
    int count = stb_easy_font_print(0, 0, t.data(), nullptr, quads.data(), static_cast<int>(quads.size() * sizeof(Vertex)));
    for (int q = 0; q < count; ++q) {
        const Vertex* v = &quads[4 * static_cast<size_t>(q)];
        // Taking the extremes makes the corner order irrelevant.
        float x0 = std::min({v[0].x, v[1].x, v[2].x, v[3].x}), x1 = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
        float y0 = std::min({v[0].y, v[1].y, v[2].y, v[3].y}), y1 = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
        int32_t left = x + static_cast<int32_t>(std::lround(x0 * static_cast<float>(scale)));
        int32_t right = x + static_cast<int32_t>(std::lround(x1 * static_cast<float>(scale)));
        int32_t top = y + static_cast<int32_t>(std::lround(y0 * static_cast<float>(scale)));
        int32_t bottom = y + static_cast<int32_t>(std::lround(y1 * static_cast<float>(scale)));
        // Right and bottom edges are exclusive, so touching quads don't overlap. Clamping to the
        // image lets text start or end outside it.
        for (int32_t py = std::max(top, 0); py < std::min(bottom, image->height()); ++py)
            for (int32_t px = std::max(left, 0); px < std::min(right, image->width()); ++px) image->set(px, py, colour);
    }
}

lumivex::Image MakeContactSheet(const std::string& title, const std::vector<SheetTile>& tiles, int32_t columns) {
    constexpr int32_t Margin = 16, Gap = 12, LabelBand = 26, TitleScale = 3, LabelScale = 2;
    const ArgbPixel ground = lumivex::Argb(255, 28, 28, 32);
    const ArgbPixel ink = lumivex::Argb(255, 235, 235, 235);
    int32_t tileW = 1, tileH = 1;
    for (const SheetTile& t : tiles) {
        tileW = std::max(tileW, t.image->width());
        tileH = std::max(tileH, t.image->height());
    }
    // At least one column, even with no tiles, keeps the divisions below valid. Rows round up: 7
    // tiles in 3 columns give (7 + 2) / 3 = 3.
    columns = std::max<int32_t>(1, std::min<int32_t>(columns, static_cast<int32_t>(tiles.size())));
    int32_t rows = (static_cast<int32_t>(tiles.size()) + columns - 1) / columns;
    int32_t titleBand = title.empty() ? 0 : 12 * TitleScale + Gap;
    int32_t width = 2 * Margin + columns * tileW + (columns - 1) * Gap;
    int32_t height = 2 * Margin + titleBand + rows * (LabelBand + tileH) + (rows - 1) * Gap;
    // A long title widens the sheet but not the tiles, which stay at the left.
    width = std::max(width, 2 * Margin + TextWidth(title, TitleScale));
    lumivex::Image sheet(width, height, 0, ground);
    if (!title.empty()) DrawText(&sheet, Margin, Margin, title, ink, TitleScale);
    for (size_t i = 0; i < tiles.size(); ++i) {
        int32_t col = static_cast<int32_t>(i) % columns, row = static_cast<int32_t>(i) / columns;
        int32_t x = Margin + col * (tileW + Gap);
        int32_t y = Margin + titleBand + row * (LabelBand + tileH + Gap);
        // A label too long for its tile is drawn at half size.
        int32_t scale = TextWidth(tiles[i].label, LabelScale) <= tileW ? LabelScale : 1;
        DrawText(&sheet, x, y + (scale == LabelScale ? 4 : 10), tiles[i].label, ink, scale);
        const lumivex::Image& image = *tiles[i].image;
        for (int32_t py = 0; py < image.height(); ++py)
            for (int32_t px = 0; px < image.width(); ++px) {
                ArgbPixel p = image.at(px, py);
                // Over black: each channel times its alpha.
                auto over = [&](uint8_t c) { return static_cast<uint8_t>((c * p.alpha + 127) / 255); };
                // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
                // 100, and alpha 255 leaves a channel unchanged.
                sheet.set(x + px, y + LabelBand + py, lumivex::Argb(255, over(p.red), over(p.green), over(p.blue)));
            }
    }
    return sheet;
}

}  // namespace tool
