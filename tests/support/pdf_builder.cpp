/*
 * Collects drawing calls as PDF operator text and turns them into a finished PDF through MuPDF.
 * The drawing methods append to one content string, while layers, images, forms and opacities are
 * kept in lists whose indexes become resource names such as /OC0, /Im0, /Fm0 and /GS0. The builder
 * leaves MuPDF alone until bytes(), which creates the objects behind those names, then the pages,
 * then the layer settings. bytes() doesn't change the builder, so it can be called again after
 * more drawing. Layers, images and forms have to be added before the calls that use the returned
 * index or name.
 */
#include "support/pdf_builder.h"

#include "core/base/py_format.h"
#include "mupdf_support.h"

#include <QFile>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace brelvik::test {
namespace {

// Trims the zeros after the decimal point and then the point itself: 12.5 becomes "12.5" and 100
// becomes "100", as trimming stops at the point. A tiny negative value that rounds to "-0" is
// written as "0".
std::string num(double v) {
    std::string s = format_fixed(v, 4);
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool dot = s.back() == '.';
        s.pop_back();
        if (dot) break;
    }
    return s == "-0" ? "0" : s;
}

std::string rgb_ops(Rgb c, const char* op) {
    return num(c[0]) + " " + num(c[1]) + " " + num(c[2]) + " " + op + "\n";
}

// Parentheses and backslashes delimit or escape inside a PDF literal string, so "a(b" becomes
// "(a\(b)".
std::string pdf_string(const std::string& s) {
    std::string out = "(";
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Parses PDF syntax into an object; the caller owns the result and wraps it in an ObjPtr. The
// stream reads straight from `text` without copying it, so `text` must live until the stream is
// dropped on return.
pdf_obj* parse_obj(fz_context* ctx, pdf_document* doc, const std::string& text) {
    pdf_obj* obj = nullptr;
    fz_stream* stm = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const size_t len = text.size();
    mu_try(ctx, [&] { stm = fz_open_memory(ctx, data, len); });
    StreamPtr owned = mu_own<StreamPtr>(ctx, stm);
    pdf_lexbuf* lex = new pdf_lexbuf;
    mu_try(ctx, [&] {
        pdf_lexbuf_init(ctx, lex, PDF_LEXBUF_SMALL);
        fz_try(ctx) { obj = pdf_parse_stm_obj(ctx, doc, stm, lex); }
        // Runs whether parsing succeeds or throws, so the lexer's buffer is released before the
        // error travels on.
        fz_always(ctx) { pdf_lexbuf_fin(ctx, lex); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    delete lex;
    return obj;
}

// Stores the object in the document and returns its number. The number stays valid after both
// handles are dropped, because the document keeps the object.
int add_obj(fz_context* ctx, pdf_document* doc, const std::string& text) {
    ObjPtr obj = mu_own<ObjPtr>(ctx, parse_obj(ctx, doc, text));
    pdf_obj* r = nullptr;
    pdf_obj* o = obj.get();
    mu_try(ctx, [&] { r = pdf_add_object(ctx, doc, o); });
    ObjPtr owned_ref = mu_own<ObjPtr>(ctx, r);
    return pdf_to_num(ctx, r);
}

// The buffer holds a copy, so the string may go away before the buffer does.
BufferPtr buffer_of(fz_context* ctx, const std::string& s) {
    fz_buffer* b = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
    const size_t len = s.size();
    mu_try(ctx, [&] { b = fz_new_buffer_from_copied_data(ctx, data, len); });
    return mu_own<BufferPtr>(ctx, b);
}

}  // namespace

PdfBuilder::PdfBuilder(double width, double height) : width_(width), height_(height) {}

// The index is the layer's identity everywhere else: begin_layer() takes it, /OC<index> names it
// in the resources, and the /Order text refers to it.
int PdfBuilder::add_layer(const std::string& name, bool on, bool locked) {
    layers_.push_back({name, on, locked});
    return static_cast<int>(layers_.size()) - 1;
}

void PdfBuilder::set_order(const std::string& order) { order_ = order; }

// Opens a marked section whose /OC<index> name is resolved through /Properties in bytes(). It
// needs a matching end_marked(), as begin_marked() does.
PdfBuilder& PdfBuilder::begin_layer(int layer) {
    content_ += "/OC /OC" + std::to_string(layer) + " BDC\n";
    return *this;
}
PdfBuilder& PdfBuilder::begin_marked(const std::string& tag) {
    content_ += "/" + tag + " <</MCID 0>> BDC\n";
    return *this;
}
PdfBuilder& PdfBuilder::end_marked() {
    content_ += "EMC\n";
    return *this;
}

// PDF wants the lower-left corner, which is the page rectangle's bottom edge y1 flipped. On a page
// 792 high, y0 = 10 and y1 = 100 give y = 692 and height 90, so the box spans 692 to 782.
std::string PdfBuilder::rect_ops(const Rect& r) const {
    return num(r.x0) + " " + num(y(r.y1)) + " " + num(r.width()) + " " + num(r.height()) + " re\n";
}

PdfBuilder& PdfBuilder::fill_rect(const Rect& r, Rgb fill, double opacity) {
    content_ += "q\n";
    // Opacity can't be set by a plain operator; it needs a named graphics state, written as /GS<n>
    // in bytes(). The surrounding q and Q keep it from reaching later drawing.
    if (opacity < 1.0) {
        opacities_.push_back(opacity);
        content_ += "/GS" + std::to_string(opacities_.size() - 1) + " gs\n";
    }
    content_ += rgb_ops(fill, "rg") + rect_ops(r) + "f\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::stroke_rect(const Rect& r, Rgb stroke, double width, const std::string& dash) {
    content_ += "q\n" + rgb_ops(stroke, "RG") + num(width) + " w\n";
    // The dash is inserted as PDF syntax, array and phase together, for example "[3 2] 0".
    if (!dash.empty()) content_ += dash + " d\n";
    content_ += rect_ops(r) + "S\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::fill_stroke_rect(const Rect& r, Rgb fill, Rgb stroke, double width) {
    content_ +=
        "q\n" + rgb_ops(fill, "rg") + rgb_ops(stroke, "RG") + num(width) + " w\n" + rect_ops(r) + "B\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::stroke_line(Point a, Point b, Rgb stroke, double width) {
    content_ += "q\n" + rgb_ops(stroke, "RG") + num(width) + " w\n" + num(a.x) + " " + num(y(a.y)) + " m " +
                num(b.x) + " " + num(y(b.y)) + " l S\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::frame(const Rect& outer, const Rect& inner, Rgb fill, bool even_odd) {
    // Both rectangles wound the same way: only the even-odd rule leaves the hole open.
    content_ +=
        "q\n" + rgb_ops(fill, "rg") + rect_ops(outer) + rect_ops(inner) + (even_odd ? "f*" : "f") + "\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::fill_triangle(Point a, Point b, Point c, Rgb fill) {
    content_ += "q\n" + rgb_ops(fill, "rg") + num(a.x) + " " + num(y(a.y)) + " m " + num(b.x) + " " +
                num(y(b.y)) + " l " + num(c.x) + " " + num(y(c.y)) + " l h f\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::clip_rect(const Rect& r) {
    // W marks the path as a clip and n ends it without painting. The clip lasts until the
    // enclosing Q.
    content_ += rect_ops(r) + "W n\n";
    return *this;
}
PdfBuilder& PdfBuilder::save() {
    content_ += "q\n";
    return *this;
}
PdfBuilder& PdfBuilder::restore() {
    content_ += "Q\n";
    return *this;
}

PdfBuilder& PdfBuilder::text(Point o, const std::string& t, double size, Rgb fill) {
    return rotated_text(o, t, size, fill, 0);
}

// Tm takes the rotation matrix [c s -s c] followed by the origin. At 90 degrees it reads 0 1 -1 0,
// so the baseline runs up the page. There is no q and Q here: the fill colour stays set
// afterwards, which doesn't affect the shape helpers, since they set their own.
PdfBuilder& PdfBuilder::rotated_text(Point o, const std::string& t, double size, Rgb fill, double degrees) {
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    content_ += "BT\n/F1 " + num(size) + " Tf\n" + rgb_ops(fill, "rg") + num(c) + " " + num(s) + " " +
                num(-s) + " " + num(c) + " " + num(o.x) + " " + num(y(o.y)) + " Tm\n" + pdf_string(t) +
                " Tj\nET\n";
    return *this;
}

std::string PdfBuilder::add_image(int w, int h, Rgb colour) {
    const std::string name = "Im" + std::to_string(images_.size());
    images_.push_back({name, w, h, colour});
    return name;
}

PdfBuilder& PdfBuilder::draw_image(const std::string& name, const Rect& r) {
    // An image fills the unit square, so the matrix scales it to the rectangle's size and moves
    // its lower-left corner to (x0, flipped y1).
    content_ += "q\n" + num(r.width()) + " 0 0 " + num(r.height()) + " " + num(r.x0) + " " + num(y(r.y1)) +
                " cm\n/" + name + " Do\nQ\n";
    return *this;
}

// The image name is looked up only in bytes(), which throws if no add_image() call returned it.
std::string PdfBuilder::add_form_with_image(const std::string& image, const Rect& inner, const Rect& bbox) {
    const std::string name = "Fm" + std::to_string(forms_.size());
    forms_.push_back({name, image, inner, bbox});
    return name;
}

PdfBuilder& PdfBuilder::draw_form(const std::string& name, double dx, double dy) {
    // A shift needs only its sign changed, not the page height: dy = 10 moves the form down, so
    // user space gets -10.
    content_ += "q\n1 0 0 1 " + num(dx) + " " + num(-dy) + " cm\n/" + name + " Do\nQ\n";
    return *this;
}

PdfBuilder& PdfBuilder::raw(const std::string& ops) {
    content_ += ops;
    // Without the line break the next operator would run into the last token of `ops`.
    if (!ops.empty() && ops.back() != '\n') content_ += '\n';
    return *this;
}

// Objects are created in order of dependence: forms refer to image numbers, and the page resources
// refer to layers, images and forms. Each raw MuPDF pointer is handed to an owning handle right
// after its call, so an exception further down still releases it.
QByteArray PdfBuilder::bytes() const {
    fz_context* ctx = thread_context();
    pdf_document* d = nullptr;
    mu_try(ctx, [&] { d = pdf_create_document(ctx); });
    PdfDocPtr doc = mu_own<PdfDocPtr>(ctx, d);

    std::vector<int> layer_nums;
    for (const auto& l : layers_)
        layer_nums.push_back(add_obj(ctx, d, "<< /Type /OCG /Name " + pdf_string(l.name) + " >>"));

    std::vector<int> image_nums;
    for (const auto& im : images_) {
        fz_pixmap* pix = nullptr;
        mu_try(ctx, [&] { pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), im.w, im.h, nullptr, 0); });
        PixmapPtr owned_pix = mu_own<PixmapPtr>(ctx, pix);
        unsigned char* s = fz_pixmap_samples(ctx, pix);
        const int stride = fz_pixmap_stride(ctx, pix);
        // Three bytes per pixel, as the pixmap has no alpha; rows are stepped by the stride. A
        // component of 0.6 is stored as 153.
        for (int yy = 0; yy < im.h; ++yy)
            for (int xx = 0; xx < im.w; ++xx)
                for (int k = 0; k < 3; ++k)
                    s[yy * stride + xx * 3 + k] =
                        static_cast<unsigned char>(std::lround(im.colour[static_cast<size_t>(k)] * 255));
        fz_image* img = nullptr;
        mu_try(ctx, [&] { img = fz_new_image_from_pixmap(ctx, pix, nullptr); });
        ImagePtr owned_img = mu_own<ImagePtr>(ctx, img);
        pdf_obj* r = nullptr;
        mu_try(ctx, [&] { r = pdf_add_image(ctx, d, img); });
        ObjPtr owned_ref = mu_own<ObjPtr>(ctx, r);
        image_nums.push_back(pdf_to_num(ctx, r));
    }
    auto image_num = [&](const std::string& name) {
        for (size_t i = 0; i < images_.size(); ++i)
            if (images_[i].name == name) return image_nums[i];
        throw std::runtime_error("unknown image " + name);
    };

    std::vector<int> form_nums;
    for (const auto& f : forms_) {
        const Rect& r = f.inner;
        const std::string content = "q\n" + num(r.width()) + " 0 0 " + num(r.height()) + " " + num(r.x0) +
                                    " " + num(y(r.y1)) + " cm\n/" + f.image + " Do\nQ\n";
        // /BBox lists the lower-left corner first, so the flipped y1 comes before the flipped y0.
        // The form carries its own resources, so its image name resolves inside the form.
        const std::string dict = "<< /Type /XObject /Subtype /Form /BBox [" + num(f.bbox.x0) + " " +
                                 num(y(f.bbox.y1)) + " " + num(f.bbox.x1) + " " + num(y(f.bbox.y0)) +
                                 "] /Resources << /XObject << /" + f.image + " " + ref(image_num(f.image)) +
                                 " >> >> >>";
        ObjPtr dobj = mu_own<ObjPtr>(ctx, parse_obj(ctx, d, dict));
        BufferPtr buf = buffer_of(ctx, content);
        pdf_obj* r2 = nullptr;
        pdf_obj* dp = dobj.get();
        fz_buffer* bp = buf.get();
        mu_try(ctx, [&] { r2 = pdf_add_stream(ctx, d, bp, dp, 0); });
        ObjPtr owned_ref = mu_own<ObjPtr>(ctx, r2);
        form_nums.push_back(pdf_to_num(ctx, r2));
    }

    std::string res =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
        ">>";
    if (!images_.empty() || !forms_.empty()) {
        res += " /XObject <<";
        for (size_t i = 0; i < images_.size(); ++i) res += " /" + images_[i].name + " " + ref(image_nums[i]);
        for (size_t i = 0; i < forms_.size(); ++i) res += " /" + forms_[i].name + " " + ref(form_nums[i]);
        res += " >>";
    }
    if (!layers_.empty()) {
        res += " /Properties <<";
        for (size_t i = 0; i < layers_.size(); ++i)
            res += " /OC" + std::to_string(i) + " " + ref(layer_nums[i]);
        res += " >>";
    }
    if (!opacities_.empty()) {
        res += " /ExtGState <<";
        // /ca applies to fills and /CA to strokes; both get the same value.
        for (size_t i = 0; i < opacities_.size(); ++i)
            res += " /GS" + std::to_string(i) + " << /ca " + num(opacities_[i]) + " /CA " +
                   num(opacities_[i]) + " >>";
        res += " >>";
    }
    res += " >>";

    for (int p = 0; p < pages_; ++p) {
        // Only the first page gets the drawing and its resources; the others share just its size
        // and rotation.
        ObjPtr resources = mu_own<ObjPtr>(ctx, parse_obj(ctx, d, p == 0 ? res : std::string("<< >>")));
        BufferPtr contents = buffer_of(ctx, p == 0 ? content_ : std::string());
        const fz_rect mediabox = {0, 0, static_cast<float>(width_), static_cast<float>(height_)};
        pdf_obj* page = nullptr;
        pdf_obj* rp = resources.get();
        fz_buffer* cp = contents.get();
        const int rot = rotate_;
        mu_try(ctx, [&] {
            // pdf_add_page only creates the page object. Inserting it at -1 appends it to the page
            // tree, which keeps the pages in loop order.
            page = pdf_add_page(ctx, d, mediabox, rot, rp, cp);
            pdf_insert_page(ctx, d, -1, page);
        });
        ObjPtr owned_page = mu_own<ObjPtr>(ctx, page);
    }

    // Without layers no /OCProperties is written, and a set_order() text goes unused.
    if (!layers_.empty()) {
        std::string ocgs, off, locked;
        for (size_t i = 0; i < layers_.size(); ++i) {
            ocgs += " " + ref(layer_nums[i]);
            if (!layers_[i].on) off += " " + ref(layer_nums[i]);
            if (layers_[i].locked) locked += " " + ref(layer_nums[i]);
        }
        std::string order_text;
        if (!order_) {
            order_text = "/Order [" + ocgs + " ]";
        } else if (*order_ != "none") {
            // Turns the order text into PDF recursively: arrays nest, strings become labels,
            // numbers become layer references. With layer objects 4, 5 and 6, [0, ["Group", 1, 2]]
            // gives "[ 4 0 R [ (Group) 5 0 R 6 0 R ] ]". An index past the last layer throws from
            // at(). It is a std::function because the lambda calls itself.
            std::function<std::string(const nlohmann::json&)> conv =
                [&](const nlohmann::json& j) -> std::string {
                if (j.is_array()) {
                    std::string s = "[";
                    for (const auto& e : j) s += " " + conv(e);
                    return s + " ]";
                }
                if (j.is_string()) return pdf_string(j.get<std::string>());
                return ref(layer_nums.at(j.get<size_t>()));
            };
            order_text = "/Order " + conv(nlohmann::json::parse(*order_));
        }
        const std::string props = "<< /OCGs [" + ocgs + " ] /D << /Name (Default) " + order_text + " /OFF [" +
                                  off + " ] /Locked [" + locked + " ] >> >>";
        ObjPtr p = mu_own<ObjPtr>(ctx, parse_obj(ctx, d, props));
        pdf_obj* pp = p.get();
        mu_try(ctx, [&] {
            // The dictionary takes its own reference, so `p` may drop its one at the end of the
            // block.
            pdf_dict_put(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, d), PDF_NAME(Root)), PDF_NAME(OCProperties),
                         pp);
        });
    }

    pdf_write_options opts = pdf_default_write_options;
    return write_pdf_bytes(ctx, d, opts);
}

void PdfBuilder::save(const QString& path) const {
    // Built before the file is opened, so a failure here doesn't truncate an existing file.
    const QByteArray b = bytes();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(b);
}

QByteArray zero_page_pdf() {
    // Written out by hand with no xref table, so a reader has to find the objects by scanning for
    // them.
    return QByteArray(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] "
        "/Count 0 >>\n"
        "endobj\ntrailer\n<< /Root 1 0 R /Size 3 >>\n%%EOF\n");
}

QByteArray encrypted_pdf() {
    PdfBuilder b(200, 200);
    b.fill_rect({10, 10, 100, 100}, {1, 0, 0});
    // Re-open the plain bytes and write them again encrypted.
    const QByteArray plain = b.bytes();
    fz_context* ctx = thread_context();
    fz_stream* stm = nullptr;
    // The stream reads from `plain` without copying, so `plain` has to outlive the document.
    // Locals are destroyed in reverse order, which drops the document first, then the stream, then
    // the bytes.
    const auto* data = reinterpret_cast<const unsigned char*>(plain.constData());
    const size_t len = static_cast<size_t>(plain.size());
    mu_try(ctx, [&] { stm = fz_open_memory(ctx, data, len); });
    StreamPtr owned = mu_own<StreamPtr>(ctx, stm);
    pdf_document* d = nullptr;
    mu_try(ctx, [&] { d = pdf_open_document_with_stream(ctx, stm); });
    PdfDocPtr doc = mu_own<PdfDocPtr>(ctx, d);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = PDF_ENCRYPT_AES_128;
    // All permission bits set: opening takes a password, but nothing is restricted after that.
    opts.permissions = -1;
    fz_strlcpy(opts.upwd_utf8, "secret", sizeof opts.upwd_utf8);
    fz_strlcpy(opts.opwd_utf8, "owner", sizeof opts.opwd_utf8);
    return write_pdf_bytes(ctx, d, opts);
}

}  // namespace brelvik::test
