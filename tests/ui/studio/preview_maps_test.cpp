// The studio's ten preview maps, composed at 16 px from layer records and mask files.
#include "studio_fixture.h"

#include "core/base/user_paths.h"
#include "ui/studio/preview_maps.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPainter>

#include <array>

using namespace brelvik;

namespace {

// Side of the composed maps in pixels; it is also part of the file names, as in albedo_16.png.
constexpr int SIZE = 16;

// Packs the channels into an array so that one EXPECT_EQ compares all four and prints them
// together on failure.
std::array<int, 4> rgba(const QImage& img, int x, int y) {
    const QColor c = img.pixelColor(x, y);
    return {c.red(), c.green(), c.blue(), c.alpha()};
}

// The tests here put layer records into the studio with stack(), run compose() to get the ten
// maps, and read single pixels through map() and grey().
class PreviewMapsTest : public test::StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        // The temporary folder is moved inside the test's own folder. Setting the variable does
        // not create the directory, hence the mkpath.
        env.set("TMPDIR", tmp.filePath("tmp"));
        QDir().mkpath(tmp.filePath("tmp"));
    }

    // A mask file: white where `white(x, y)` holds (x, y in 0..1 of its side), else black.
    QString mask_file(const QString& name, const std::function<bool(double, double)>& white, int w = 40,
                      int h = 40) {
        // One byte per pixel, so scanLine(y)[x] is the pixel itself. The predicate gets pixel
        // centres: at width 40, column 19 gives 0.4875 and column 20 gives 0.5125, so a split at
        // 0.5 falls exactly between them.
        QImage img(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.scanLine(y)[x] = white((x + 0.5) / w, (y + 0.5) / h) ? 255 : 0;
        const QString path = tmp.filePath(name);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(img.save(path));
        return path;
    }
    // Writing under a name already used replaces that file, so repeated calls within a test are
    // fine.
    QString white_mask(const QString& name) {
        return mask_file(name, [](double, double) { return true; });
    }
    QString left_half(const QString& name) {
        return mask_file(name, [](double x, double) { return x < 0.5; });
    }

    // Layers top first, then the base.
    void stack(std::vector<std::pair<std::string, Json>> layers, std::optional<Json> base = std::nullopt) {
        // Earlier records and order are dropped, so each call describes the whole stack. Other
        // studio state, such as _base_path or the flip box, stays as it was.
        studio->_layer_data = Json::object();
        studio->_layers_order.clear();
        for (auto& [key, rec] : layers) {
            studio->_layer_data[key] = rec;
            studio->_layers_order.push_back(key);
        }
        // The order runs from top to bottom, so the base goes last. Without one, no "__base__"
        // record exists at all.
        if (base) {
            studio->_layer_data["__base__"] = *base;
            studio->_layers_order.push_back("__base__");
        }
    }

    // Composes and then reads the maps back from their PNG files, so encoding is tested too. The
    // returned images live in memory, and a later compose() that rewrites the files leaves them
    // unchanged.
    std::array<QImage, PREVIEW_MAP_COUNT> compose() {
        studio->_refresh_preview(SIZE);
        std::array<QImage, PREVIEW_MAP_COUNT> maps;
        const QDir dir(private_temp_dir("Brelvik_ShaderStudio"));
        for (int i = 0; i < PREVIEW_MAP_COUNT; ++i) {
            maps[static_cast<size_t>(i)] =
                QImage(dir.filePath(preview_map_file_name(static_cast<PreviewMap>(i), SIZE)));
            // A file that is missing or does not load gives a null image of size 0 x 0, which
            // fails here with the map's index.
            EXPECT_EQ(maps[static_cast<size_t>(i)].size(), QSize(SIZE, SIZE)) << i;
        }
        return maps;
    }
    static const QImage& map(const std::array<QImage, PREVIEW_MAP_COUNT>& maps, PreviewMap m) {
        return maps[static_cast<size_t>(m)];
    }
    // For a grey pixel qGray returns the level itself, as its weights add up to one. The default
    // row 8 is the middle of the map.
    static int grey(const std::array<QImage, PREVIEW_MAP_COUNT>& maps, PreviewMap m, int x, int y = 8) {
        return qGray(map(maps, m).pixel(x, y));
    }
};

// The given values are laid over the defaults and win, so {"enabled", false} switches the layer
// off and a "diffuse" replaces the 121 grey.
Json mask_layer(const QString& mask, Json values = Json::object()) {
    Json rec = Json{{"mask_path", mask.toStdString()}, {"enabled", true}, {"diffuse", {121, 121, 121}}};
    for (const auto& [k, v] : values.items()) rec[k] = v;
    return rec;
}

}  // namespace

TEST_F(PreviewMapsTest, WithoutRecordsEveryMapIsUniformWithTheDefaults) {
    const auto maps = compose();
    // The files' pixel forms: albedo RGBA, the scalar maps grey, emission and thin film RGB.
    const QDir dir(private_temp_dir("Brelvik_ShaderStudio"));
    // The numbers are PNG colour types: 6 is RGB with alpha, 0 is greyscale and 2 is RGB.
    EXPECT_EQ(test::png_color_type(dir.filePath("albedo_16.png")), 6);
    EXPECT_EQ(test::png_color_type(dir.filePath("metallic_16.png")), 0);
    EXPECT_EQ(test::png_color_type(dir.filePath("emission_16.png")), 2);
    EXPECT_EQ(test::png_color_type(dir.filePath("thin_film_16.png")), 2);
    EXPECT_EQ(studio->_preview_temp, dir.filePath("albedo_16.png"));

    // Levels are cut down, not rounded: half of 255 is 127.5 and is stored as 127.
    const std::pair<PreviewMap, int> levels[] = {
        {PreviewMap::Metallic, 0},        {PreviewMap::Roughness, 51},    {PreviewMap::Reflection, 127},
        {PreviewMap::Coating, 0},         {PreviewMap::CoatRoughness, 7}, {PreviewMap::Sheen, 0},
        {PreviewMap::SheenRoughness, 127}};
    // Corners, edges and inner points, enough to notice a map that is not uniform.
    for (int y : {0, 7, 15})
        for (int x : {0, 9, 15}) {
            EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), x, y), (std::array<int, 4>{128, 128, 128, 255}));
            for (const auto& [m, level] : levels)
                EXPECT_EQ(grey(maps, m, x, y), level) << preview_map_stem(m);
            EXPECT_EQ(rgba(map(maps, PreviewMap::Emission), x, y), (std::array<int, 4>{0, 0, 0, 255}));
            EXPECT_EQ(rgba(map(maps, PreviewMap::ThinFilm), x, y), (std::array<int, 4>{0, 0, 28, 255}));
        }
}

TEST_F(PreviewMapsTest, OpacityScalesTheMaskAndTheUpperLayerWins) {
    // Half-opaque white mask: metallic 1.0 over 0 gives int(255 x 0.5) = 127.
    stack({{"Foil", mask_layer(white_mask("white.png"), {{"metallic", 1.0}, {"opacity", 0.5}})}});
    EXPECT_EQ(grey(compose(), PreviewMap::Metallic, 3), 127);

    // Upper (left half, metallic 0, colour red) over Lower (everywhere, metallic 1, sheen 1).
    stack({{"Upper", mask_layer(left_half("left.png"), {{"metallic", 0.0}, {"diffuse", {255, 0, 0}}})},
           {"Lower", mask_layer(white_mask("white.png"),
                                {{"metallic", 1.0}, {"sheen", 1.0}, {"diffuse", {0, 0, 255}}})}});
    // Column 1 lies well inside the white left half and column 14 well outside it. Both stay clear
    // of the boundary at column 8, where scaling the 40 px mask down to 16 could blend values.
    const auto maps = compose();
    EXPECT_EQ(grey(maps, PreviewMap::Metallic, 1), 0);
    EXPECT_EQ(grey(maps, PreviewMap::Metallic, 14), 255);
    EXPECT_EQ(grey(maps, PreviewMap::Sheen, 1), 0);  // the upper layer's own sheen, 0
    EXPECT_EQ(grey(maps, PreviewMap::Sheen, 14), 255);
    EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), 1, 8), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), 14, 8), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(PreviewMapsTest, DisabledLayersAndDeletedMasksChangeNoMap) {
    // The reference is taken before any records exist; every layer below must leave the maps equal
    // to it.
    const auto plain = compose();
    // The file is written and then removed, so the record holds a path that leads nowhere. That is
    // a different case from the empty path of "Empty".
    const QString deleted = white_mask("gone.png");
    QFile::remove(deleted);
    // Each of these layers asks for metallic 1.0, so any one that was wrongly applied would show
    // in the metallic map.
    stack({{"Off", mask_layer(white_mask("white.png"), {{"metallic", 1.0}, {"enabled", false}})},
           {"Gone", mask_layer(deleted, {{"metallic", 1.0}, {"coating", 1.0}})},
           {"Empty", mask_layer(QString(), {{"metallic", 1.0}})},
           // Stored flags as Python reads them: empty text and zero are false.
           {"Blank", mask_layer(white_mask("white.png"), {{"metallic", 1.0}, {"enabled", ""}})},
           {"Zero", mask_layer(white_mask("white.png"), {{"metallic", 1.0}, {"enabled", 0}})}});
    const auto maps = compose();
    for (int i = 0; i < PREVIEW_MAP_COUNT; ++i)
        EXPECT_EQ(maps[static_cast<size_t>(i)], plain[static_cast<size_t>(i)]) << i;
    // A mask that no longer exists is passed over silently, unlike one that exists but cannot be
    // decoded.
    EXPECT_FALSE(studio->status_lbl->text().contains("Preview error"));
}

TEST_F(PreviewMapsTest, FlipMirrorsAllTenMaps) {
    // Every map gets a value far from its default, so the masked left half differs from the right
    // half in all ten.
    const Json values = {{"metallic", 1.0},
                         {"roughness", 1.0},
                         {"reflection", 1.0},
                         {"coating", 1.0},
                         {"coat_roughness", 1.0},
                         {"sheen", 1.0},
                         {"sheen_roughness", 1.0},
                         {"emission_color", {200, 100, 50}},
                         {"emission_strength", 1.0},
                         {"thin_film_weight", 1.0},
                         {"thin_film_thickness_nm", 5000.0},
                         {"diffuse", {250, 10, 10}}};
    stack({{"Left", mask_layer(left_half("left.png"), values)}});
    const auto straight = compose();
    studio->chk_flip_x->setChecked(true);  // recomposes at 1024, then again here at 16
    const auto flipped = compose();
    for (int i = 0; i < PREVIEW_MAP_COUNT; ++i) {
        const QImage& s = straight[static_cast<size_t>(i)];
        // A uniform map equals its own mirror image, so without this check the comparison below
        // could pass without proving anything.
        EXPECT_NE(s.pixel(1, 8), s.pixel(14, 8)) << i;  // the layer shows in every map
        EXPECT_EQ(flipped[static_cast<size_t>(i)], s.mirrored(true, false)) << i;
    }
}

TEST_F(PreviewMapsTest, LabelCoversTheBaseThroughItsBrightness) {
    // A label white on the left, black on the right.
    const QString label = left_half("label.png");
    const Json base = {
        {"mask_path", label.toStdString()}, {"diffuse", {10, 20, 30}}, {"use_label_artwork", true}};
    stack({}, base);
    auto maps = compose();
    // The label's brightness acts as its opacity over the base: white covers it completely, black
    // lets the base colour (10, 20, 30) through.
    EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), 1, 8), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), 14, 8), (std::array<int, 4>{10, 20, 30, 255}));

    // Without the artwork the base is its plain colour, label or not.
    Json plain = base;
    plain["use_label_artwork"] = false;
    stack({}, plain);
    // The label is now reachable both as the base's mask_path and as _base_path, and neither may
    // bring it into the map while the artwork is off.
    studio->_base_path = label;
    maps = compose();
    for (int x : {1, 14})
        EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), x, 8), (std::array<int, 4>{10, 20, 30, 255}));

    // A mask layer with the artwork shows the label inside its mask.
    stack({{"Art", mask_layer(white_mask("white.png"), {{"use_label_artwork", true}})}}, plain);
    maps = compose();
    EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), 1, 8), (std::array<int, 4>{255, 255, 255, 255}));
    // Unlike on the base, the label's black part is shown as black here and does not let the base
    // colour through.
    EXPECT_EQ(rgba(map(maps, PreviewMap::Albedo), 14, 8), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(PreviewMapsTest, CachedCompositionsEqualFreshOnesAndFollowRewrittenFiles) {
    const QString mask = left_half("mask.png");
    stack({{"Foil", mask_layer(mask, {{"metallic", 1.0}})}},
          Json{{"mask_path", left_half("label.png").toStdString()}});
    // Fills the cache; the maps themselves are not needed.
    compose();
    studio->_layer_data["Foil"]["metallic"] = 0.5;  // an edit: the files come from the cache
    const auto cached = compose();
    EXPECT_EQ(studio->last_preview_timings.files_read, 0);
    EXPECT_EQ(studio->last_preview_timings.maps_composed, 1);  // only the metallic map changes
    EXPECT_EQ(studio->last_preview_timings.maps_encoded, 1);
    // With the cache off the files are read again, which gives an independent result to hold the
    // cached one against.
    studio->preview_image_cache().enabled = false;
    const auto fresh = compose();
    EXPECT_GT(studio->last_preview_timings.files_read, 0);
    for (int i = 0; i < PREVIEW_MAP_COUNT; ++i)
        EXPECT_EQ(cached[static_cast<size_t>(i)], fresh[static_cast<size_t>(i)]) << i;

    studio->preview_image_cache().enabled = true;
    // Runs once with the cache on before the file changes, so the rewrite has to be noticed by a
    // cache already in use.
    compose();
    // Name and dimensions stay the same and only the white half moves, so neither of these can
    // reveal the change.
    mask_file("mask.png", [](double x, double) { return x >= 0.5; });  // the same file rewritten
    const auto after = compose();
    EXPECT_EQ(grey(after, PreviewMap::Metallic, 1), 0);
    // Metallic is still 0.5 from the edit above, and int(255 x 0.5) is 127.
    EXPECT_EQ(grey(after, PreviewMap::Metallic, 14), 127);
}

TEST_F(PreviewMapsTest, UnreadableMaskShowsThePreviewError) {
    const QString broken = tmp.filePath("broken.png");
    test::write_file(broken, "not a picture");
    stack({{"Foil", mask_layer(broken)}});
    // Called directly because compose() also expects ten readable maps, which a failed run need
    // not leave behind.
    studio->_refresh_preview(SIZE);
    EXPECT_TRUE(studio->status_lbl->text().startsWith(QString::fromUtf8("⚠️ Preview error: ")))
        << studio->status_lbl->text().toStdString();
    EXPECT_TRUE(studio->status_lbl->text().contains("broken.png"));
}
