#pragma once
// Artwork for the picking and group-panel tests: three inks (a background over three quarters
// of the page, three red and two blue rectangles), a text, an image and two die-cut paths on a
// "BK_CUT" layer. Page 400 x 300 points; rectangles in page points, y down.
#include "core/pdf/page_geometry.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace brelvik::test {

struct PickingArtwork {
    static constexpr double WIDTH = 400, HEIGHT = 300;
    static constexpr Rect BACKGROUND{0, 0, 400, 225};  // more than half the page
    static constexpr std::array<Rect, 3> RED{{{20, 20, 60, 50}, {80, 20, 120, 50}, {140, 20, 180, 50}}};
    static constexpr Rect BLUE_SMALL{20, 100, 60, 130};
    static constexpr Rect BLUE_LARGE{200, 100, 380, 210};
    static constexpr Rect IMAGE{100, 150, 160, 190};
    static constexpr std::array<Rect, 2> CUTS{{{250, 20, 290, 60}, {300, 20, 340, 60}}};
    static constexpr const char* TEXT = "Quorvane label sample text";  // 26 characters
    static constexpr Point TEXT_ORIGIN{20, 80};

    static constexpr const char* BACKGROUND_KEY = "Fill (0.90,0.90,0.90)";
    static constexpr const char* RED_KEY = "Fill (1.00,0.00,0.00)";
    static constexpr const char* BLUE_KEY = "Fill (0.00,0.00,1.00)";
    static constexpr const char* TEXT_KEY = "Text (0.00,0.00,0.00)";

    // The point in the middle of a rectangle, normalised by the page.
    static double nx(const Rect& r) { return (r.x0 + r.x1) / 2 / WIDTH; }
    static double ny(const Rect& r) { return (r.y0 + r.y1) / 2 / HEIGHT; }
    // A point on no element: below the background.
    static constexpr double EMPTY_NX = 0.5, EMPTY_NY = 0.9;
};

QByteArray picking_artwork_pdf();
void write_picking_artwork(const QString& path);

// One ink of `count` small rectangles in a grid, on a page of the given size.
QByteArray many_paths_pdf(int count, double width = 595, double height = 842);

}  // namespace brelvik::test
