// make-examples: writes the sample label artwork and bottle model of examples/ (job.json, which
// names the label's element ids, is kept by hand beside them).
// The PDF is written object by object with its cross-reference table, so the output depends on
// nothing but this file and zlib.
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Shortest text of a number with at most three decimals, never in exponent form, which PDF does
// not allow. Fixed notation always writes the point here, so stripping zeros stops there: 100 goes
// "100.000", "100.", "100" and keeps its own zeros. A tiny negative such as -0.0001 ends as "-0"
// and is returned as "0".
std::string num(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    std::string s(buf, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Collects the objects of a PDF and joins them into a file. Object numbers start at 1 and follow
// the order of the add calls, so a number stays valid once handed out. An object that must refer
// to a later one is added empty and filled through set before bytes is called.
struct Pdf {
    std::vector<std::string> objects;  // bodies, object n at index n - 1
    int add(const std::string& body) {
        objects.push_back(body);
        return static_cast<int>(objects.size());
    }
    void set(int n, const std::string& body) { objects[static_cast<size_t>(n - 1)] = body; }
    static std::string stream(const std::string& dict_inner, const std::string& raw) {
        // compressBound gives the largest size the packed data can need. compress2 then puts the
        // real size in len, and the buffer is cut to it, because /Length must count the packed
        // bytes.
        uLongf len = compressBound(static_cast<uLong>(raw.size()));
        std::string data(len, '\0');
        compress2(reinterpret_cast<Bytef*>(data.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9);
        data.resize(len);
        return "<< " + dict_inner + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream";
    }
    std::string bytes(int root) const {
        // The second line is a comment of bytes above 127, the customary sign to other programs
        // that the file is binary.
        std::string out = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects.size(); ++i) {
            // The offset is taken before the object is appended, so it points at the first digit
            // of "N 0 obj", where the cross-reference table must lead.
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        // The table has one entry more than there are objects, because entry 0 is the head of the
        // free list with generation 65535. The same count goes into /Size.
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t off : offsets) {
            char line[32];
            // Each entry must be exactly 20 bytes, since readers find entry n by multiplying. Ten
            // digits, a space, five digits, a space, "n", a space and the newline add up to 20.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(root) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

// A circle as four Bézier curves, in PDF user space.
std::string circle(double cx, double cy, double r) {
    // 0.5523 times the radius is the usual handle length for a quarter circle drawn as one Bézier
    // curve; a radius of 100 gives handles of 55.23. The path runs counter-clockwise from the
    // rightmost point and is closed but not painted, so the caller appends the operator: "f", "B"
    // or "W n".
    const double k = 0.5523 * r;
    return num(cx + r) + " " + num(cy) + " m " + num(cx + r) + " " + num(cy + k) + " " + num(cx + k) + " " +
           num(cy + r) + " " + num(cx) + " " + num(cy + r) + " c " + num(cx - k) + " " + num(cy + r) + " " +
           num(cx - r) + " " + num(cy + k) + " " + num(cx - r) + " " + num(cy) + " c " + num(cx - r) + " " +
           num(cy - k) + " " + num(cx - k) + " " + num(cy - r) + " " + num(cx) + " " + num(cy - r) + " c " +
           num(cx + k) + " " + num(cy - r) + " " + num(cx + r) + " " + num(cy - k) + " " + num(cx + r) + " " +
           num(cy) + " c h\n";
}

// Runs counter-clockwise from the left end of the bottom edge, each side followed by its corner
// curve, and leaves painting to the caller like circle. The handles end r - k from the corner:
// 10.745 for r = 24. The radius must not exceed half the shorter side, or the straight edges would
// run backwards.
std::string rounded_rect(double x0, double y0, double x1, double y1, double r) {
    const double k = 0.5523 * r;
    std::string s = num(x0 + r) + " " + num(y0) + " m ";
    s += num(x1 - r) + " " + num(y0) + " l " + num(x1 - r + k) + " " + num(y0) + " " + num(x1) + " " +
         num(y0 + r - k) + " " + num(x1) + " " + num(y0 + r) + " c ";
    s += num(x1) + " " + num(y1 - r) + " l " + num(x1) + " " + num(y1 - r + k) + " " + num(x1 - r + k) + " " +
         num(y1) + " " + num(x1 - r) + " " + num(y1) + " c ";
    s += num(x0 + r) + " " + num(y1) + " l " + num(x0 + r - k) + " " + num(y1) + " " + num(x0) + " " +
         num(y1 - r + k) + " " + num(x0) + " " + num(y1 - r) + " c ";
    s += num(x0) + " " + num(y0 + r) + " l " + num(x0) + " " + num(y0 + r - k) + " " + num(x0 + r - k) + " " +
         num(y0) + " " + num(x0 + r) + " " + num(y0) + " c h\n";
    return s;
}

// The function turns a tint into process colour by straight interpolation from no ink to the given
// CMYK values. For Gold (0, 0.25, 0.85, 0.1), a tint of 0.5 gives (0, 0.125, 0.425, 0.05).
std::string separation(const std::string& name, double c, double m, double y, double k) {
    return "[/Separation /" + name + " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [" +
           num(c) + " " + num(m) + " " + num(y) + " " + num(k) + "] /N 1 >>]";
}

std::string make_label() {
    const double W = 842, H = 595;  // A4 landscape: wraps around the bottle
    Pdf pdf;
    // The catalog, page tree and page refer to objects that do not exist yet, so they reserve
    // numbers 1 to 3 here and get their bodies at the end.
    const int catalog = pdf.add("");
    const int pages = pdf.add("");
    const int page = pdf.add("");
    const int oc_art = pdf.add("<< /Type /OCG /Name (Artwork) >>");
    const int oc_text = pdf.add("<< /Type /OCG /Name (Text) >>");
    const int oc_cut = pdf.add("<< /Type /OCG /Name (BK_CUT) >>");

    // A soft radial gradient photo, 256 x 256 RGB.
    std::string pixels;
    pixels.reserve(256 * 256 * 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // 181 is about the distance from the centre to a corner, so d runs from 0 to roughly
            // 1. The centre becomes (220, 210, 160), and no channel leaves the range of a byte.
            const double d = std::hypot(x - 128.0, y - 128.0) / 181.0;
            pixels += static_cast<char>(static_cast<unsigned char>(40 + 180 * (1 - d)));
            pixels += static_cast<char>(static_cast<unsigned char>(90 + 120 * (1 - d) * (1 - d)));
            pixels += static_cast<char>(static_cast<unsigned char>(160 + 60 * d));
        }
    const int image = pdf.add(Pdf::stream(
        "/Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceRGB /BitsPerComponent 8",
        pixels));

    std::string c;
    // Background panel in process colour, outside any layer.
    c += "q 0.96 0.94 0.88 rg 0 0 " + num(W) + " " + num(H) + " re f Q\n";

    // The names after /OC are looked up in the page's /Properties, so /Art, /Txt and /Cut must
    // match the entries written there. Every BDC needs its EMC, or the following content would
    // fall into the same layer.
    c += "/OC /Art BDC\n";
    // Thousands of dots in a wave pattern: the bulk of the page's paths.
    c += "q 0.12 0.32 0.55 rg\n";
    int dots = 0;
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 90; ++col) {
            const double x = 30 + col * 8.8;
            const double y = 40 + row * 4.0 + 10 * std::sin(col * 0.21 + row * 0.05);
            const double r = 0.6 + 1.2 * (0.5 + 0.5 * std::sin(col * 0.13 + row * 0.4));
            // Every dot is filled on its own, which makes 40 x 90 = 3600 separate paths instead of
            // one large one.
            c += circle(x, y, r) + "f\n";
            ++dots;
        }
    c += "Q\n";
    // Three spot inks.
    c += "q /Gold cs 1 scn\n" + rounded_rect(60, 380, 782, 520, 24) + "f Q\n";
    c += "q /Silver CS 1 SCN 3 w\n" + rounded_rect(70, 390, 772, 510, 18) + "S Q\n";
    c += "q /Varnish cs 1 scn\n" + circle(660, 270, 90) + "f Q\n";
    // A frame with a hole (even-odd) and a fill+stroke badge.
    c += "q 0.75 0.1 0.15 rg 600 60 200 60 re 620 70 160 40 re f* Q\n";
    c += "q 1 1 1 rg 0.1 0.1 0.1 RG 2 w " + circle(160, 270, 60) + "B Q\n";
    // A photo clipped by a circle.
    c += "q " + circle(400, 270, 80) + "W n 200 0 0 200 300 170 cm /Photo Do Q\n";
    c += "EMC\n";

    c += "/OC /Txt BDC\n";
    c += "BT /F1 54 Tf 0.1 0.1 0.1 rg 1 0 0 1 180 430 Tm (AURORA SPRING) Tj ET\n";
    c += "BT /F1 14 Tf 0.12 0.32 0.55 rg 1 0 0 1 240 400 Tm (Natural mineral water - 500 ml) Tj ET\n";
    // The matrix 0 1 -1 0 turns the text by 90 degrees, so it reads upwards along the left edge.
    c += "BT /F1 7 Tf 0 0 0 rg 0 1 -1 0 30 120 Tm (Ingredients: water, minerals. Keep cool.) Tj ET\n";
    c += "EMC\n";

    // Die-cut line in its own layer.
    c += "/OC /Cut BDC\nq 1 0 1 RG 0.5 w " + rounded_rect(12, 12, W - 12, H - 12, 30) + "S Q\nEMC\n";

    // Packed only now, when all drawing operators are in the string; its object number is needed
    // by the page below.
    const int content = pdf.add(Pdf::stream("", c));
    const std::string ref = " 0 R";
    pdf.set(page, "<< /Type /Page /Parent " + std::to_string(pages) + ref + " /MediaBox [0 0 " + num(W) +
                      " " + num(H) + "] /Contents " + std::to_string(content) + ref +
                      " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                      "/Encoding /WinAnsiEncoding >> >> /XObject << /Photo " +
                      std::to_string(image) + ref + " >> /ColorSpace << /Gold " +
                      separation("Gold", 0, 0.25, 0.85, 0.1) + " /Silver " +
                      separation("Silver", 0.1, 0.05, 0, 0.35) + " /Varnish " +
                      separation("Varnish", 0.2, 0, 0.15, 0) + " >> /Properties << /Art " +
                      std::to_string(oc_art) + ref + " /Txt " + std::to_string(oc_text) + ref + " /Cut " +
                      std::to_string(oc_cut) + ref + " >> >> >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + ref + "] /Count 1 >>");
    const std::string ocgs = std::to_string(oc_art) + ref + " " + std::to_string(oc_text) + ref + " " +
                             std::to_string(oc_cut) + ref;
    // The layers are named twice: /OCGs registers them with the document, and /Order makes them
    // show in a viewer's layer list.
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + ref + " /OCProperties << /OCGs [" +
                         ocgs + "] /D << /Name (Layers) /Order [" + ocgs + "] >> >> >>");
    std::fprintf(stderr, "label: %d dots\n", dots);
    return pdf.bytes(catalog);
}

// A bottle turned around the Y axis: a body (where the label goes) and a cap, with cylindrical UVs.
std::string make_bottle() {
    struct Ring {
        double y, r;
    };
    // Profiles from bottom to top as height and radius. A radius of 0 at the start of the body and
    // at the end of the cap closes the shape there, as all points of that ring meet on the axis.
    const std::vector<Ring> body = {{0, 0},   {0, 3.2},   {0.3, 3.5}, {2, 3.5},    {4, 3.5}, {6, 3.5},
                                    {8, 3.5}, {9.5, 3.3}, {11, 2.4},  {12.2, 1.4}, {13, 1.2}};
    const std::vector<Ring> cap = {{13, 1.35}, {14.6, 1.35}, {14.6, 0}};
    const int seg = 48;
    std::string out = "# Sample bottle: Y up, body and cap groups\nmtllib bottle.mtl\n";
    // OBJ numbers vertices through the whole file, not per group, so these carry the count over
    // from one lathe call to the next.
    int v_base = 0, vt_base = 0;
    // Turns a profile into a group of quads: one ring of vertices per profile point, then faces
    // between neighbouring rings.
    auto lathe = [&](const std::string& group, const std::vector<Ring>& rings, const std::string& material) {
        std::string v, vt, f;
        const double y0 = rings.front().y, y1 = rings.back().y;
        for (size_t i = 0; i < rings.size(); ++i)
            for (int s = 0; s <= seg; ++s) {
                const double a = 2 * M_PI * s / seg;
                v += "v " + num(rings[i].r * std::sin(a)) + " " + num(rings[i].y) + " " +
                     num(rings[i].r * std::cos(a)) + "\n";
                // v is the height within the group, so the body's ring at y = 6.5 would get 0.5. A
                // profile that does not rise gets 0 instead of a division by zero.
                vt += "vt " + num(static_cast<double>(s) / seg) + " " +
                      num(y1 > y0 ? (rings[i].y - y0) / (y1 - y0) : 0) + "\n";
            }
        const int per = seg + 1;
        for (size_t i = 0; i + 1 < rings.size(); ++i)
            for (int s = 0; s < seg; ++s) {
                // OBJ indices start at 1, hence the + 1. The first body quad is 1, 2, 51, 50: two
                // neighbours on the lower ring, then the two above them. This order is
                // counter-clockwise seen from outside, so the faces point outwards.
                const int a = v_base + static_cast<int>(i) * per + s + 1, b = a + 1, c2 = a + per + 1,
                          d = a + per;
                const int ta = a - v_base + vt_base, tb = b - v_base + vt_base, tc = c2 - v_base + vt_base,
                          td = d - v_base + vt_base;
                f += "f " + std::to_string(a) + "/" + std::to_string(ta) + " " + std::to_string(b) + "/" +
                     std::to_string(tb) + " " + std::to_string(c2) + "/" + std::to_string(tc) + " " +
                     std::to_string(d) + "/" + std::to_string(td) + "\n";
            }
        out += "o " + group + "\n" + v + vt + "usemtl " + material + "\n" + f;
        // The body's 11 rings of 49 points make 539 vertices, so the cap's first vertex is number
        // 540.
        v_base += static_cast<int>(rings.size()) * per;
        vt_base += static_cast<int>(rings.size()) * per;
    };
    lathe("Bottle_Body", body, "Glass");
    lathe("Cap", cap, "Plastic");
    return out;
}

// Binary mode matters for the PDF: translated line ends would shift the offsets in its
// cross-reference table. A file that could not be opened leaves the stream failed, so the one test
// at the end covers that too.
bool write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "examples";
    // The chain stops at the first failure, so later files are not attempted. The names
    // bottle.mtl, Glass and Plastic must match the ones make_bottle writes into the model.
    const bool ok =
        write(dir + "/label.pdf", make_label()) && write(dir + "/bottle.obj", make_bottle()) &&
        write(dir + "/bottle.mtl", "newmtl Glass\nKd 0.8 0.9 0.85\nnewmtl Plastic\nKd 0.9 0.9 0.9\n");
    if (!ok) {
        std::fprintf(stderr, "error: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
