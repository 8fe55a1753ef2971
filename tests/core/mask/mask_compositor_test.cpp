/*
 * Runs compose_group_mask with the options of each mask site and checks single pixels of the
 * result. A test fills the Fixture's input with layer entries; the compositor asks FakeSource for
 * the colour, element and layer renders, which it gets as PNG files, and lays them with shapes and
 * painted masks on a black canvas. The sites differ in the order of composing, in colour or grey
 * output, in blurring and in the names of their work files, so many tests loop over ALL_SITES and
 * derive the expected pixel from by_type() and written().
 */
#include "core/mask/mask_compositor.h"

#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "support/pdf_builder.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <map>

using namespace brelvik;

namespace {

// Twice as wide as high, so a mix-up of the axes shows. A normalised x of 0.5 falls on column 20
// and a y of 0.5 on row 10.
constexpr int W = 40, H = 20;

const MaskSite ALL_SITES[] = {MaskSite::Construction, MaskSite::Staging, MaskSite::MaskOnly,
                              MaskSite::StudioPreview, MaskSite::SceneExport};

const char* site_name(MaskSite s) {
    switch (s) {
        case MaskSite::Construction:
            return "construction";
        case MaskSite::Staging:
            return "staging";
        case MaskSite::MaskOnly:
            return "mask-only";
        case MaskSite::StudioPreview:
            return "studio";
        case MaskSite::SceneExport:
            return "scene";
    }
    return "?";
}

// Sites that compose by kind, with shapes and painted masks after the inks wherever they are
// listed. The others take the element batch first and then follow the list.
bool by_type(MaskSite s) { return s == MaskSite::Construction || s == MaskSite::StudioPreview; }
// Sites whose result is an 8-bit grey image; the others keep colour and alpha.
bool written(MaskSite s) { return s == MaskSite::MaskOnly || s == MaskSite::SceneExport; }

// Renders of a page the size of the canvas (or `render_size`), written as PNG like the analysers do.
class FakeSource : public MaskEntrySource {
public:
    // Tests change this to make renders that do not match the canvas and have to be fitted.
    QSize render_size{W, H};
    std::map<std::string, std::pair<QColor, QRectF>> inks;  // key -> colour over a normalised area
    // Ids missing here draw nothing, but their batch still succeeds.
    std::map<std::string, QRectF> elements;
    std::map<std::string, QColor> layers;  // by id text
    bool batch_throws = false;
    // Requests in the order they arrive, logged before the fake can fail, so failed requests are
    // listed too.
    std::vector<std::string> calls;
    std::vector<int> dpis;
    // Kept as Json, not text, so that a test can see whether a numeric id is still a number.
    Json last_layer_id;

    // Offers three ways for a colour render to go wrong: success with an empty file, success with
    // a file that is no picture, and a plain false for a key missing in `inks`.
    bool export_color_mask(const std::string& key, const QString& path, int dpi) override {
        calls.push_back("color:" + key);
        dpis.push_back(dpi);
        if (key == "empty") {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            return true;
        }
        if (key == "junk") {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("not a picture");
            return true;
        }
        const auto it = inks.find(key);
        if (it == inks.end()) return false;
        QImage img(render_size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory. The area outside the ink has to be transparent,
        // so that it leaves the canvas below alone.
        img.fill(Qt::transparent);
        fill(img, it->second.second, it->second.first);
        return img.save(path);
    }
    // All elements come in one opaque picture, white on black, unlike the colour renders with
    // their transparent surround. The log joins the ids with commas in the order they were passed.
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& path,
                                    int dpi) override {
        std::string all;
        for (const auto& id : ids) all += (all.empty() ? "" : ",") + id;
        calls.push_back("batch:" + all);
        dpis.push_back(dpi);
        if (ids.empty()) return false;
        if (batch_throws) throw std::runtime_error("engine down");
        QImage img(render_size, QImage::Format_RGB32);
        img.fill(Qt::black);
        for (const auto& id : ids)
            if (elements.count(id)) fill(img, elements[id], Qt::white);
        return img.save(path);
    }
    // Reports an unknown layer by throwing, where the colour export returns false, so the
    // compositor meets both styles of failure. A known layer fills the whole page with its colour.
    QString export_layer_mask(const Json& id, const QString& path, int dpi) override {
        calls.push_back("layer:" + entry_id_text(id));
        dpis.push_back(dpi);
        last_layer_id = id;
        // Looked up by text, so the numeric id 3 is found under "3".
        const auto it = layers.find(entry_id_text(id));
        if (it == layers.end()) throw std::runtime_error("no such layer");
        QImage img(render_size, QImage::Format_ARGB32);
        img.fill(it->second);
        img.save(path);
        return path;
    }

private:
    // Scales the normalised area by the picture's own size, so the same ink fits whatever
    // render_size a test sets.
    static void fill(QImage& img, const QRectF& n, const QColor& c) {
        QPainter p(&img);
        p.fillRect(QRectF(n.x() * img.width(), n.y() * img.height(), n.width() * img.width(),
                          n.height() * img.height()),
                   c);
    }
};

// Builds the entry through RectShape and to_dict, so the compositor reads a record in the form
// that real shapes write.
Json rect_shape(double x0, double y0, double x1, double y1, const char* mode = "add", double fading = 0) {
    RectShape r(x0, y0, x1, y1);
    r.set_blend_mode(mode);
    r.fading = fading;
    Json e = make_shape_entry(r.to_dict());
    return e;
}

// Each fixture has its own temporary directory, removed with it, so work files of one case cannot
// be met by the next.
struct Fixture {
    QTemporaryDir dir;
    FakeSource src;
    MaskCompositeInput in;
    Fixture() {
        in.width = W;
        in.height = H;
        in.dpi = 72;
        // Only the path is set here. The directory does not exist yet, and the compositor has to
        // create it before it writes.
        in.work_dir = dir.filePath("work");
        src.inks["red"] = {QColor(255, 0, 0), QRectF(0, 0, 1, 1)};
        src.inks["white"] = {QColor(255, 255, 255), QRectF(0, 0, 1, 1)};
    }
    // The site is unnamed because compose_group_mask never sees it: whatever sets one site apart
    // must come in through the options.
    MaskComposite run(MaskSite, const MaskCompositeOptions& opt) { return compose_group_mask(in, src, opt); }
    MaskComposite run(MaskSite site) { return run(site, mask_site_options(site)); }
};

QColor at(const MaskComposite& m, int x, int y) { return m.image.pixelColor(x, y); }

// The value a colour site shows for `c`, or its BT.601 grey at a written site.
QColor expect_for(MaskSite s, QColor c) {
    if (!written(s)) return c;
    // The three weights add up to 65536, so the shift by 16 divides by their sum, and adding 32768
    // first rounds to nearest. Pure red gives (19595 * 255 + 32768) >> 16 = 76; white stays 255
    // and black stays 0.
    const int g = (19595 * c.red() + 38470 * c.green() + 7471 * c.blue() + 32768) >> 16;
    return QColor(g, g, g);
}

}  // namespace

TEST(MaskCompositor, AddRectangleOnTheLeftHalfAtEverySite) {
    for (MaskSite site : ALL_SITES) {
        Fixture f;
        f.in.layers = Json::array({rect_shape(0, 0, 0.5, 1)});
        const auto m = f.run(site);
        ASSERT_EQ(m.image.size(), QSize(W, H)) << site_name(site);
        EXPECT_EQ(at(m, 5, 10), QColor(Qt::white)) << site_name(site);
        // Column 19 is the last one inside the shape, since 0.5 * 40 = 20 is where the black
        // begins. Both sides of the edge are checked, so a shift by one pixel fails.
        EXPECT_EQ(at(m, 19, 0), QColor(Qt::white)) << site_name(site);
        EXPECT_EQ(at(m, 20, 19), QColor(Qt::black)) << site_name(site);
        EXPECT_EQ(m.composed, 1);
        EXPECT_EQ(m.image.format(),
                  written(site) ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied);
    }
}

TEST(MaskCompositor, SubtractShapeAgainstAFullPageInkInBothOrders) {
    const Json ink = make_color_entry("red");
    // The hole covers columns 10..29 and rows 5..14, so (20, 10) lies inside it and (2, 2)
    // outside.
    const Json hole = rect_shape(0.25, 0.25, 0.75, 0.75, "subtract");
    for (MaskSite site : ALL_SITES) {
        for (bool shape_first : {true, false}) {
            Fixture f;
            f.in.layers = shape_first ? Json::array({hole, ink}) : Json::array({ink, hole});
            const auto m = f.run(site);
            // A hole can only cut what is already there. Where the list order counts and the shape
            // is listed first, the ink arrives later and fills the hole again; by type the shape
            // comes after the ink in both orders.
            const bool covered_again = shape_first && !by_type(site);
            EXPECT_EQ(at(m, 20, 10), expect_for(site, covered_again ? QColor(255, 0, 0) : QColor(Qt::black)))
                << site_name(site) << (shape_first ? " shape first" : " ink first");
            EXPECT_EQ(at(m, 2, 2), expect_for(site, QColor(255, 0, 0))) << site_name(site);
        }
    }
}

TEST(MaskCompositor, PaintedMaskStrokeWinsAtEveryListPositionAndTransparencyKeepsTheRest) {
    Fixture f0;
    const QString paint = f0.dir.filePath("paint.png");
    QImage p(W * 2, H * 2, QImage::Format_ARGB32);  // painted at another size: fitted like any entry
    p.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the picture is complete before it is
    // saved. Rows 16..23 of 40 become rows 8..11 once the picture is halved to the canvas.
    QPainter(&p).fillRect(QRect(0, 16, W * 2, 8), Qt::white);
    ASSERT_TRUE(p.save(paint));
    const Json raster = make_raster_entry(paint);
    const Json ink = make_color_entry("red");
    const Json elem = make_element_entry("path", "e1", "Fill (0.00,0.00,1.00)");
    for (MaskSite site : ALL_SITES) {
        for (int pos = 0; pos < 3; ++pos) {
            Fixture f;
            f.src.elements["e1"] = QRectF(0.75, 0, 0.25, 1);
            Json layers = Json::array({ink, elem});
            // At position 0 the full-page red ink is listed after the stroke, yet the stroke must
            // stay white, also at the sites that follow the list.
            layers.insert(layers.begin() + pos, raster);
            f.in.layers = layers;
            const auto m = f.run(site);
            EXPECT_EQ(at(m, 10, 10), expect_for(site, QColor(Qt::white))) << site_name(site) << " at " << pos;
            EXPECT_EQ(at(m, 10, 2), expect_for(site, QColor(255, 0, 0))) << site_name(site) << " at " << pos;
            // The element covers columns 30..39. It stays white although the red ink covers the
            // whole page too.
            EXPECT_EQ(at(m, 35, 2), expect_for(site, QColor(Qt::white))) << site_name(site) << " at " << pos;
            // The result is opaque even where the painted mask is transparent.
            EXPECT_EQ(m.image.pixelColor(10, 2).alpha(), 255);
            EXPECT_EQ(m.composed, 3);
        }
    }
}

TEST(MaskCompositor, PaintedMaskBlackDecidesOverWhatCameBefore) {
    Fixture f;
    const QString paint = f.dir.filePath("paint.png");
    QImage p(W, H, QImage::Format_ARGB32);
    p.fill(Qt::transparent);
    // Black paint on columns 0..9 only: x = 5 tests the paint and x = 15 the transparent part,
    // which must decide nothing.
    QPainter(&p).fillRect(QRect(0, 0, 10, H), Qt::black);
    p.save(paint);
    f.in.layers = Json::array({make_raster_entry(paint), make_color_entry("white")});
    // By type the paint comes last; batch first it comes where it is listed.
    EXPECT_EQ(at(f.run(MaskSite::Construction), 5, 5), QColor(Qt::black));
    EXPECT_EQ(at(f.run(MaskSite::SceneExport), 5, 5), QColor(Qt::white));
    f.in.layers = Json::array({make_color_entry("white"), make_raster_entry(paint)});
    EXPECT_EQ(at(f.run(MaskSite::SceneExport), 5, 5), QColor(Qt::black));
    EXPECT_EQ(at(f.run(MaskSite::SceneExport), 15, 5), QColor(Qt::white));
}

TEST(MaskCompositor, RendersAreFittedAndCentredKeepingTheirAspect) {
    for (MaskSite site : ALL_SITES) {
        Fixture f;
        // The scale is the smaller of 40 / 10 and 20 / 10, so columns 0..9 and 30..39 are left
        // without any render.
        f.src.render_size = QSize(10, 10);  // a square render on a 2:1 canvas: 20 x 20 at x = 10
        f.in.layers = Json::array({make_color_entry("red")});
        const auto m = f.run(site);
        EXPECT_EQ(at(m, 5, 10), QColor(Qt::black)) << site_name(site);
        EXPECT_EQ(at(m, 20, 10), expect_for(site, QColor(255, 0, 0))) << site_name(site);
        EXPECT_EQ(at(m, 34, 10), QColor(Qt::black)) << site_name(site);
    }
}

TEST(MaskCompositor, BoxUnwrapSquareAroundTheUnionOutsideFilled) {
    for (MaskSite site : ALL_SITES) {
        Fixture f;
        f.in.width = 400;
        f.in.height = 200;
        f.src.render_size = QSize(400, 200);
        f.in.layers = Json::array({make_color_entry("white")});
        f.in.roi = QRectF(0, 0, 0.1, 0.1);  // the square wins over the ROI
        // Union 300 x 100 px at (50, 0): the square is (50, -100, 300, 300).
        f.in.box_rects = {QRectF(0.125, 0, 0.25, 0.5), QRectF(0.5, 0.1, 0.375, 0.2)};
        MaskCompositeOptions opt = mask_site_options(site);
        // 300 is already the side of the square, so the same pixel positions can be checked at
        // every site.
        if (written(site)) opt.final_resolution = 300;
        const auto m = f.run(site, opt);
        ASSERT_EQ(m.image.size(), QSize(300, 300)) << site_name(site);
        EXPECT_EQ(m.crop, QRect(50, -100, 300, 300));
        EXPECT_EQ(at(m, 150, 150), QColor(Qt::white)) << site_name(site);
        // Row 50 of the crop is page row 50 - 100 = -50, above the page, while row 150 is page row
        // 50.
        const QColor outside = at(m, 150, 50);
        // Staging leaves the part outside the page transparent; the other sites fill it with
        // black.
        if (site == MaskSite::Staging)
            EXPECT_EQ(outside.alpha(), 0);
        else
            EXPECT_EQ(outside, QColor(Qt::black)) << site_name(site);
        EXPECT_EQ(at(m, 150, 299), QColor(Qt::white)) << site_name(site);  // the page's last row
    }
}

TEST(MaskCompositor, RoiCropAndAnRoiWithoutWidth) {
    Fixture f;
    f.in.layers = Json::array({rect_shape(0, 0, 0.5, 1)});
    f.in.roi = QRectF(0.25, 0.5, 0.5, 0.5);
    auto m = f.run(MaskSite::Construction);
    // 0.25 * 40 = 10 and 0.5 * 20 = 10. The shape ends at canvas column 20, which is column 10 of
    // the crop, so 5 is white and 15 is black.
    EXPECT_EQ(m.crop, QRect(10, 10, 20, 10));
    ASSERT_EQ(m.image.size(), QSize(20, 10));
    EXPECT_EQ(at(m, 5, 5), QColor(Qt::white));
    EXPECT_EQ(at(m, 15, 5), QColor(Qt::black));
    for (MaskSite site : ALL_SITES) {
        // An ROI of zero width is ignored instead of giving an empty picture: the full canvas
        // comes back and the crop stays null.
        f.in.roi = QRectF(0.2, 0.2, 0.0, 0.5);
        m = f.run(site);
        EXPECT_EQ(m.image.size(), QSize(W, H)) << site_name(site);
        EXPECT_TRUE(m.crop.isNull());
    }
}

// An ROI far off the page once overflowed the crop arithmetic (a crash in the paste); it is refused
// with a clear error at every site, and a crop that misses the canvas is black at the export size.
TEST(MaskCompositor, RoiFarOffThePageIsRefusedAndOneBesideItIsBlack) {
    Fixture f;
    f.in.layers = Json::array({make_color_entry("white")});
    for (MaskSite site : ALL_SITES) {
        MaskCompositeOptions opt = mask_site_options(site);
        opt.cylindrical = true;
        for (const QRectF& roi :
             {QRectF(0.02, -2147483648.0, 0.96, 0.96), QRectF(0, 0, 1e308, 1e308), QRectF(-1e7, 0, 1, 1)}) {
            f.in.roi = roi;
            EXPECT_THROW(f.run(site, opt), std::invalid_argument) << site_name(site);
        }
        // This one is within the allowed -1..2 range, so it is not refused, but it starts at
        // column 60 of a canvas 40 wide.
        f.in.roi = QRectF(1.5, 0, 0.5, 1);
        opt.final_resolution = written(site) ? 64 : 0;
        const auto m = f.run(site, opt);
        ASSERT_FALSE(m.image.isNull()) << site_name(site);
        // Only the red channel is compared, which leaves open whether a site returns opaque black
        // or transparent pixels.
        EXPECT_EQ(at(m, 1, 1).red(), 0) << site_name(site);
    }
    // Also without widening, where the crop is never built.
    f.in.roi = QRectF(0, 1.5, 1, 0.5);
    MaskCompositeOptions opt = mask_site_options(MaskSite::SceneExport);
    opt.widening = Widening::None;
    opt.final_resolution = 64;
    const auto m = f.run(MaskSite::SceneExport, opt);
    EXPECT_EQ(m.image.size(), QSize(64, 16));
    EXPECT_EQ(m.image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(at(m, 30, 8), QColor(Qt::black));
}

TEST(MaskCompositor, CylindricalWideningAndFinalSize) {
    Fixture f;
    f.in.layers = Json::array({make_color_entry("white")});
    MaskCompositeOptions scene = mask_site_options(MaskSite::SceneExport);
    scene.cylindrical = true;
    auto m = f.run(MaskSite::SceneExport, scene);  // int(40 x pi) = 125, the mask at x = 42
    ASSERT_EQ(m.image.size(), QSize(125, 20));
    // (125 - 40) / 2 truncates to 42, so the mask fills columns 42..81. The four checks sit on
    // both sides of each edge.
    EXPECT_EQ(at(m, 41, 10), QColor(Qt::black));
    EXPECT_EQ(at(m, 42, 10), QColor(Qt::white));
    EXPECT_EQ(at(m, 81, 10), QColor(Qt::white));
    EXPECT_EQ(at(m, 82, 10), QColor(Qt::black));
    // The width becomes 250 and the height follows, 20 * 250 / 125 = 40. The mask now begins near
    // column 84, so 70 is still black.
    scene.final_resolution = 250;  // widened and enlarged in one pass
    m = f.run(MaskSite::SceneExport, scene);
    ASSERT_EQ(m.image.size(), QSize(250, 40));
    EXPECT_EQ(at(m, 70, 20), QColor(Qt::black));
    EXPECT_EQ(at(m, 125, 20), QColor(Qt::white));

    MaskCompositeOptions only = mask_site_options(MaskSite::MaskOnly);
    only.cylindrical = true;
    // At this site widening depends on a crop box, and an ROI over the whole page is enough to
    // count as one.
    f.in.roi = QRectF(0, 0, 1, 1);
    EXPECT_EQ(f.run(MaskSite::MaskOnly, only).image.size(), QSize(125, 20));
    f.in.roi = QRectF(0, 0, 0, 1);  // no crop box: no widening either
    EXPECT_EQ(f.run(MaskSite::MaskOnly, only).image.size(), QSize(40, 20));
    f.in.roi.reset();
    // With box rectangles the crop is a 20 x 20 square and the result stays square although
    // `cylindrical` is on. Widened first, it would be 62 x 20 and could not end as 64 x 64.
    f.in.box_rects = {QRectF(0, 0, 0.5, 1)};
    only.final_resolution = 64;
    EXPECT_EQ(f.run(MaskSite::MaskOnly, only).image.size(), QSize(64, 64));
    scene.final_resolution = 64;
    EXPECT_EQ(f.run(MaskSite::SceneExport, scene).image.size(), QSize(64, 64));
    // A rectangle without size gives a square of side 0, so there is nothing to export and the
    // image is null. Callers have to check for that.
    f.in.box_rects = {QRectF(0.5, 0.5, 0, 0)};
    EXPECT_TRUE(f.run(MaskSite::MaskOnly, only).image.isNull());
}

TEST(MaskCompositor, FadingBlursOnlyAtTheBlurringSites) {
    for (MaskSite site : ALL_SITES) {
        Fixture f;
        f.in.layers =
            Json::array({rect_shape(0, 0, 0.5, 1, "add", 0.5), rect_shape(0.6, 0, 0.8, 1, "subtract", 1.0)});
        std::vector<std::tuple<double, ShapeBlur, QColor>> seen;
        MaskCompositeOptions opt = mask_site_options(site);
        // The hook stands in for the real blur: it records its arguments and paints flat grey.
        // Pixels therefore say nothing at the blurring sites, and only the recorded calls are
        // compared there.
        opt.blur_hook = [&](QImage& img, const QColor& bg, double radius, ShapeBlur hint) {
            seen.emplace_back(radius, hint, bg);
            img.fill(QColor(128, 128, 128));
        };
        const auto m = f.run(site, opt);
        const bool blurs =
            site == MaskSite::Construction || site == MaskSite::StudioPreview || site == MaskSite::MaskOnly;
        ASSERT_EQ(seen.size(), blurs ? 2u : 0u) << site_name(site);
        if (blurs) {
            // The radius grows with the square of the fading: 0.5 gives 0.25 * 40 * 0.05 = 0.5 px
            // and 1.0 gives 2 px, 40 being the canvas width.
            EXPECT_DOUBLE_EQ(std::get<0>(seen[0]), 0.25 * 40 * 0.05);
            EXPECT_DOUBLE_EQ(std::get<0>(seen[1]), 1.0 * 40 * 0.05);
            EXPECT_EQ(std::get<1>(seen[0]),
                      site == MaskSite::MaskOnly ? ShapeBlur::Performance : ShapeBlur::Quality);
            // The background handed to the blur is the opposite of what the shape paints: black
            // behind an added shape, white behind a subtracted one.
            EXPECT_EQ(std::get<2>(seen[0]), QColor(Qt::black));
            EXPECT_EQ(std::get<2>(seen[1]), QColor(Qt::white));
        } else {
            EXPECT_EQ(at(m, 5, 5), QColor(Qt::white)) << site_name(site);  // hard edge
        }
    }
}

TEST(MaskCompositor, OrderDpiAndWorkFiles) {
    Fixture f;
    f.src.layers["3"] = QColor(0, 0, 255);
    f.in.dpi = 150;
    // The two elements stand apart in the list, with a layer between them, and e2 comes before e1,
    // so both the grouping and the order within the batch are tested.
    f.in.layers = Json::array({make_color_entry("red"), make_element_entry("path", "e2", "k"),
                               make_layer_entry(parse_json(R"({"id": 3, "name": "L"})")),
                               make_element_entry("path", "e1", "k")});
    f.run(MaskSite::Construction);
    // Both elements go into a single request, in list order, ahead of the colours and layers.
    EXPECT_EQ(f.src.calls, (std::vector<std::string>{"batch:e2,e1", "color:red", "layer:3"}));
    EXPECT_EQ(f.src.dpis, (std::vector<int>{150, 150, 150}));
    EXPECT_TRUE(f.src.last_layer_id.is_number_integer());
    auto md5 = [](const char* s) {
        return QString(QCryptographicHash::hash(s, QCryptographicHash::Md5).toHex());
    };
    // File names carry a hash of the entry's id. Construction joins the element ids in list order,
    // without a separator.
    EXPECT_TRUE(QFileInfo::exists(f.in.work_dir + "/batch_elems_" + md5("e2e1") + ".png"));
    EXPECT_TRUE(QFileInfo::exists(f.in.work_dir + "/color_" + md5("red") + ".png"));
    f.run(MaskSite::Staging);
    // Staging hashes the ids in sorted order, e1 before e2, with a prefix and separators. Each
    // site's own name prefix keeps the runs apart in the shared directory.
    EXPECT_TRUE(QFileInfo::exists(f.in.work_dir + "/stg_batch_" + md5("BATCH_e1_e2") + ".png"));
    f.run(MaskSite::SceneExport);
    EXPECT_TRUE(QFileInfo::exists(f.in.work_dir + "/pbr_" + md5("3") + ".png"));

    // Batch first keeps the list order after the batch; progress counts within each kind.
    f.src.calls.clear();
    // The layer is listed before the colours. A site that composes by type would ask for the
    // colours first, so the expected calls tell the two orders apart.
    f.in.layers = Json::array({make_layer_entry(parse_json(R"({"id": 3, "name": "L"})")),
                               make_color_entry("red"), make_color_entry("white")});
    std::vector<std::string> steps;
    MaskCompositeOptions opt = mask_site_options(MaskSite::MaskOnly);
    // Each finished step is noted as kind:index/count. The index starts at 0 again for each kind,
    // so the single layer gives 2:0/1 and the two colours 1:0/2 and 1:1/2.
    opt.on_step = [&](const EntryStep& s) {
        if (s.done)
            steps.push_back(std::to_string(static_cast<int>(s.kind)) + ":" + std::to_string(s.index) + "/" +
                            std::to_string(s.count));
    };
    f.run(MaskSite::MaskOnly, opt);
    EXPECT_EQ(f.src.calls, (std::vector<std::string>{"layer:3", "color:red", "color:white"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"2:0/1", "1:0/2", "1:1/2"}));
}

TEST(MaskCompositor, PaintedMaskCopiesKeepTheirTimesWhereTheSiteCopies) {
    Fixture f;
    const QString paint = f.dir.filePath("paint.png");
    QImage p(W, H, QImage::Format_ARGB32);
    p.fill(Qt::transparent);
    p.save(paint);
    const Json raster = make_raster_entry(paint);
    f.in.layers = Json::array({raster});
    // Construction has to run before Staging here, because the copy that Staging leaves behind
    // would spoil the count of files.
    f.run(MaskSite::Construction);
    EXPECT_EQ(QDir(f.in.work_dir).entryList(QDir::Files).size(), 0);  // read in place
    f.run(MaskSite::Staging);
    const auto md5 = QCryptographicHash::hash(QByteArray::fromStdString(raster["id"].get<std::string>()),
                                              QCryptographicHash::Md5)
                         .toHex();
    const QFileInfo copy(f.in.work_dir + "/stg_r_" + md5 + ".png");
    ASSERT_TRUE(copy.exists());
    // The copy takes over the modification time of the original instead of the moment of copying.
    EXPECT_EQ(copy.lastModified(), QFileInfo(paint).lastModified());
}

TEST(MaskCompositor, FailedAndEmptyRendersAreSkipped) {
    Fixture f;
    f.src.batch_throws = true;
    // Ten unusable entries surround one good ink. They cover broken renders, a throwing batch, a
    // layer the source does not know, a rectangle without all its corners, a shape of unknown type
    // and three painted masks without a usable file. /dev/zero exists but never ends, so it must
    // be turned down before it is read.
    f.in.layers =
        Json::array({make_color_entry("empty"), make_color_entry("junk"), make_color_entry("unknown"),
                     make_element_entry("path", "e1", "k"), make_color_entry("red"),
                     make_layer_entry(parse_json(R"({"id": "group_9", "name": "Isolated Elements",
                                                                "type": "Sub-Layer"})")),
                     make_shape_entry(parse_json(R"({"type": "rect", "x0": 0})")),
                     make_shape_entry(parse_json(R"({"type": "star"})")),
                     make_raster_entry(f.dir.filePath("no_paint.png")), make_raster_entry("/dev/zero"),
                     make_raster_entry("")});
    for (MaskSite site : {MaskSite::Construction, MaskSite::SceneExport}) {
        std::vector<std::string> failures;
        MaskCompositeOptions opt = mask_site_options(site);
        opt.on_failure = [&](const EntryFailure& e) {
            failures.push_back(std::to_string(static_cast<int>(e.kind)) +
                               (e.composing ? " composing" : " render"));
        };
        const auto m = f.run(site, opt);
        // Only the red ink counts as composed, and it is drawn although entries before and after
        // it fail.
        EXPECT_EQ(m.composed, 1) << site_name(site);
        EXPECT_EQ(at(m, 5, 5), expect_for(site, QColor(255, 0, 0))) << site_name(site);
        // The sites compose in different orders, so the failures are sorted before they are
        // compared. Not every skipped entry is reported: of the three bad colours and the two bad
        // shapes, one each reaches the hook.
        std::sort(failures.begin(), failures.end());
        // A painted mask that is missing or no regular file fails too (kind 4), never in silence.
        EXPECT_EQ(failures, (std::vector<std::string>{"0 render", "1 composing", "2 render", "3 render",
                                                      "4 render", "4 render", "4 render"}))
            << site_name(site);
    }
    // A site whose batch failure ends the whole run throws from its hook.
    MaskCompositeOptions opt = mask_site_options(MaskSite::MaskOnly);
    // An exception from the hook is not swallowed like one from the source; it leaves
    // compose_group_mask and reaches the caller.
    opt.on_failure = [](const EntryFailure& e) {
        if (e.kind == EntryKind::ElementBatch) throw std::runtime_error(e.message);
    };
    EXPECT_THROW(f.run(MaskSite::MaskOnly, opt), std::runtime_error);
    f.in.layers = Json::array();
    const auto black = f.run(MaskSite::Staging);
    EXPECT_EQ(black.composed, 0);
    // With no layers at all the result is still a full canvas of opaque black, also at Staging,
    // which uses transparency outside the page.
    EXPECT_EQ(at(black, 20, 10), QColor(Qt::black));
}

TEST(MaskCompositor, PageGeometryKeepsTheRenderedOrientation) {
    EXPECT_DOUBLE_EQ(page_aspect(600, 800), 0.75);
    // A page without height has no ratio; 1.0 is returned instead of dividing by zero.
    EXPECT_DOUBLE_EQ(page_aspect(600, 0), 1.0);
    // Sizes are truncated: 841.89 * 150 / 72 = 1753.9 gives 1753, not 1754.
    EXPECT_EQ(page_pixel_size(595.28, 841.89, 150), QSize(1240, 1753));
    // A page turned by /Rotate: its rectangle is already turned, and so are the helpers' results,
    // like the render's.
    for (const int rotate : {0, 90, 180, 270}) {
        test::PdfBuilder b(600, 800);
        b.set_rotate(rotate);
        const auto doc = PdfDocument::open_bytes(b.bytes(), "turned.pdf");
        const Rect& page = doc->page1().rect;
        const QSize rendered = render_page1(*doc, 144, RenderColor::Rgb, false).size();
        EXPECT_EQ(page_pixel_size(page.width(), page.height(), 144), rendered) << rotate;
        // The remainder is non-zero for 90 and 270 degrees, where width and height have changed
        // places.
        EXPECT_DOUBLE_EQ(page_aspect(page.width(), page.height()), rotate % 180 ? 800.0 / 600 : 0.75)
            << rotate;
    }
}
