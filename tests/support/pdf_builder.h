#pragma once
// Writes small artwork PDFs through the PDF library's own object API, for tests.
// Drawing helpers take page points with y down from the top of the media box; raw() takes PDF
// operators in user space (y up).
#include "core/pdf/page_geometry.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brelvik::test {

using Rgb = std::array<double, 3>;

class PdfBuilder {
public:
    explicit PdfBuilder(double width = 612, double height = 792);

    // Optional content. Layers are listed in /OCGs in the order added.
    int add_layer(const std::string& name, bool on = true, bool locked = false);
    // /Order: a JSON-like text of layer indexes, label strings and nested arrays, e.g. R"([0, ["Group", 1,
    // 2]])". Without a call every layer is listed flat; "none" writes no /Order at all.
    void set_order(const std::string& order);
    void set_rotate(int degrees) { rotate_ = degrees; }
    void set_page_count(int n) { pages_ = n; }  // extra pages are blank

    PdfBuilder& begin_layer(int layer);
    PdfBuilder& begin_marked(const std::string& tag);  // non-optional marked content, e.g. "P" or "Span"
    PdfBuilder& end_marked();

    PdfBuilder& fill_rect(const Rect& r, Rgb fill, double opacity = 1.0);
    PdfBuilder& stroke_rect(const Rect& r, Rgb stroke, double width, const std::string& dash = "");
    PdfBuilder& fill_stroke_rect(const Rect& r, Rgb fill, Rgb stroke, double width);
    PdfBuilder& stroke_line(Point a, Point b, Rgb stroke, double width);
    // A square frame: outer and inner rectangles in one path, filled by the given rule.
    PdfBuilder& frame(const Rect& outer, const Rect& inner, Rgb fill, bool even_odd);
    PdfBuilder& fill_triangle(Point a, Point b, Point c, Rgb fill);
    PdfBuilder& clip_rect(const Rect& r);  // inside a save(); ends with restore()
    PdfBuilder& save();
    PdfBuilder& restore();
    PdfBuilder& text(Point baseline_origin, const std::string& text, double size, Rgb fill);
    // Text rotated by `degrees` counter-clockwise around its origin.
    PdfBuilder& rotated_text(Point baseline_origin, const std::string& text, double size, Rgb fill,
                             double degrees);

    // An RGB image of w x h pixels in one colour; returns its resource name.
    std::string add_image(int w, int h, Rgb colour);
    PdfBuilder& draw_image(const std::string& name, const Rect& r);
    // A form XObject drawing `image` at `inner` (form space = page space of the form's bbox) whose
    // invocation matrix translates it by (dx, dy) in page points.
    std::string add_form_with_image(const std::string& image, const Rect& inner, const Rect& bbox);
    PdfBuilder& draw_form(const std::string& name, double dx, double dy);

    PdfBuilder& raw(const std::string& ops);

    QByteArray bytes() const;  // throws on failure
    void save(const QString& path) const;
    double width() const { return width_; }
    double height() const { return height_; }

private:
    struct Image {
        std::string name;
        int w, h;
        Rgb colour;
    };
    struct Form {
        std::string name;
        std::string image;
        Rect inner, bbox;
    };
    struct Layer {
        std::string name;
        bool on, locked;
    };
    double y(double page_y) const { return height_ - page_y; }
    std::string rect_ops(const Rect& r) const;

    double width_, height_;
    int rotate_ = 0;
    int pages_ = 1;
    std::string content_;
    std::vector<Layer> layers_;
    std::optional<std::string> order_;
    std::vector<Image> images_;
    std::vector<Form> forms_;
    std::vector<double> opacities_;
};

// A file that claims to be a PDF but has no pages.
QByteArray zero_page_pdf();
// A one-page PDF that needs the user password "secret".
QByteArray encrypted_pdf();

}  // namespace brelvik::test
