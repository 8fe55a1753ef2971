#pragma once
// Page 1's text as spans: characters of one font, style, size and colour along one line.
#include "core/pdf/page_geometry.h"

#include <string>
#include <vector>

namespace brelvik {

class PdfDocument;

struct TextSpan {
    Rect bbox;     // union of the character quads
    Point origin;  // baseline start of the first character
    std::string text;
    double size = 0;
    int color = 0;  // 0xRRGGBB
    std::string font;
    int flags = 0;  // 1 superscript, 2 italic, 4 serif, 8 monospaced, 16 bold
    double ascender = 0, descender = 0;
    Point dir{1, 0};  // the line's baseline direction, page space
    int wmode = 0;
};

// Blocks, lines and spans of page 1 in reading order as the library's structured text gives them,
// with the current layer visibility. Takes the document's lock. Throws MupdfError.
std::vector<TextSpan> page1_text_spans(const PdfDocument& doc);

}  // namespace brelvik
