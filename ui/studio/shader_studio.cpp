/*
 * Builds the studio's widget tree in code and wires each control to the method that reacts to it.
 * The constructor puts a left pane of product, layer, material and export controls beside a right
 * pane with the 3D view and its environment bar. The builders fill widget members that the
 * handlers use later, and set starting values before connecting signals, so that construction
 * triggers no handler. Two steps happen after construction: the first show loads the starting
 * environment, and set_project_assets replaces the product list and resets the selection that
 * refers to it.
 */
#include "ui/studio/shader_studio.h"

#include "core/base/console.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/base/worker.h"
#include "core/image/export_resolution.h"
#include "ui/gl/gl_support.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/layer_item_widget.h"
#include "ui/studio/preview_maps.h"
#include "ui/studio/standard_material_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QSurfaceFormat>
#include <QUrl>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// The parent owns the label, so callers only place it in a layout and keep the pointer when the
// text has to change later.
QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

// Holds a %1 for the width, so it is not a usable style sheet until scroll_bar_style has filled it
// in.
const char* SCROLL_BAR_STYLE =
    "QScrollBar:vertical { width: %1px; background: #1A1A1A; margin: 0px; }"
    "QScrollBar::handle:vertical { background: #333; min-height: 20px; border-radius: 3px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }";

// A width of 7 gives "width: 7px". The template must keep %1 as its only placeholder, since a
// single arg() call fills just the lowest numbered one.
QString scroll_bar_style(int width) { return QString::fromLatin1(SCROLL_BAR_STYLE).arg(width); }

// Only the enabled background takes the colour. The disabled rule is fixed grey, so a host button
// that cannot be used looks the same whatever its colour.
QString host_button_style(const char* colour) {
    return QString(
               "QPushButton { background: %1; color: white; font-weight: bold; border-radius: 4px;"
               " border: none; padding: 0px 10px; }"
               "QPushButton:disabled { background: #2A2A2A; color: #555; }")
        .arg(colour);
}

// The negative vertical margin lets the 12 px handle stand out above and below the 3 px groove;
// without it the handle would be confined to the groove.
const char* SLIDER_STYLE =
    "QSlider::groove:horizontal { height: 3px; background: #222; border-radius: 1px; }"
    "QSlider::sub-page:horizontal { background: #00A3FF; border-radius: 1px; }"
    "QSlider::handle:horizontal { background: #00A3FF; width: 12px; height: 12px; margin: -5px 0;"
    " border-radius: 6px; }";

}  // namespace

// The left pane is built before the right one, so the viewer does not exist while the left
// controls are created. Nothing in build_left_pane may therefore emit a signal whose handler needs
// the viewer.
ShaderStudioWidget::ShaderStudioWidget(QWidget* parent)
    : QWidget(parent), preview_images_(std::make_unique<PreviewImageCache>()) {
    setObjectName("shader_studio");
    hdri_dir = QDir(resources_dir()).filePath("hdri");
    // Kept as a callable member, so the action can be replaced without touching the code that
    // opens folders. fromLocalFile turns a plain path into a proper file URL, including paths with
    // spaces or drive letters.
    open_folder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("studio_splitter");
    splitter->setHandleWidth(4);
    splitter->setStyleSheet("QSplitter::handle { background: #1A1A1A; }");
    splitter->addWidget(build_left_pane());
    splitter->addWidget(build_right_pane());
    // Extra window width goes to the 3D side: the left pane has stretch 0 and stays within its own
    // limits of 520 to 720 px, while the right pane has stretch 1.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
}

// Defined here because deleting the cache held by preview_images_ needs PreviewImageCache as a
// complete type, which the include of preview_maps.h provides.
ShaderStudioWidget::~ShaderStudioWidget() = default;

// Stacks the controls from top to bottom and stores those needed later in members. The pane gets
// its final parent when the constructor adds it to the splitter.
QWidget* ShaderStudioWidget::build_left_pane() {
    auto* pane = new QWidget(this);
    pane->setObjectName("studio_left_pane");
    pane->setMinimumWidth(520);
    pane->setMaximumWidth(720);
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);

    col->addWidget(styled_label(QString::fromUtf8("🎯 TARGET 3D PRODUCT:"),
                                "font-size: 11px; font-weight: bold; color: #00A3FF;", pane));
    active_asset_combo = new QComboBox(pane);
    active_asset_combo->setObjectName("active_asset_combo");
    active_asset_combo->setStyleSheet(
        "QComboBox { background: #1E3A5F; color: white; font-weight: bold; border: 1px solid #55B5FF;"
        " border-radius: 4px; padding: 4px 8px; }"
        "QComboBox QAbstractItemView { background: #1E3A5F; color: white; selection-background-color: "
        "#55B5FF; }");
    // This signal also fires when code changes the selection, and with -1 when the combo is
    // cleared. Code that refills the list has to block it, as set_project_assets does.
    connect(active_asset_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { on_asset_selected(index); });
    col->addWidget(active_asset_combo);

    auto* inner = new QSplitter(Qt::Horizontal, pane);
    inner->setObjectName("studio_inner_splitter");
    inner->setHandleWidth(4);
    inner->setStyleSheet("QSplitter::handle { background: #2A2A2A; }");
    // Neither column can be dragged shut. Their minimum widths of 185 and 200 plus the 4 px handle
    // make 389, which fits the 496 px left at the pane's minimum of 520 after two margins of 12.
    inner->setChildrenCollapsible(false);

    auto* layers_col = new QWidget(inner);
    layers_col->setMinimumWidth(185);
    auto* layers_box = new QVBoxLayout(layers_col);
    layers_box->setContentsMargins(0, 0, 0, 0);
    layers_box->setSpacing(4);
    layers_box->addWidget(
        styled_label("SHADER LAYERS", "font-size: 11px; font-weight: bold; color: #555; letter-spacing: 1px;",
                     layers_col));
    auto* layers_scroll = new QScrollArea(layers_col);
    layers_scroll->setObjectName("layers_scroll");
    // Lets the list follow the width of the scroll area, so that rows fill it instead of keeping
    // their own preferred width.
    layers_scroll->setWidgetResizable(true);
    layers_scroll->setStyleSheet("QScrollArea { border: 1px solid #222; background: transparent; }" +
                                 scroll_bar_style(7));
    auto* list = new QWidget(layers_scroll);
    list->setObjectName("layers_list");
    list->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background on the list itself. A bare declaration would be
    // inherited by every row placed inside it.
    list->setStyleSheet("QWidget#layers_list { background: #141414; }");
    _layers_layout = new QVBoxLayout(list);
    _layers_layout->setContentsMargins(0, 0, 0, 0);
    _layers_layout->setSpacing(3);
    // With few layers the rows stay together at the top; otherwise the layout would spread them
    // over the full height of the list.
    _layers_layout->setAlignment(Qt::AlignTop);
    layers_scroll->setWidget(list);
    layers_box->addWidget(layers_scroll, 1);
    inner->addWidget(layers_col);

    auto* mat_box = new QGroupBox(inner);
    mat_box->setObjectName("material_box");
    mat_box->setMinimumWidth(200);
    mat_box->setStyleSheet("QGroupBox#material_box { border: 1px solid #252525; border-radius: 5px; }");
    auto* mat_layout = new QVBoxLayout(mat_box);
    mat_layout->setContentsMargins(2, 2, 2, 2);
    auto* mat_scroll = new QScrollArea(mat_box);
    mat_scroll->setWidgetResizable(true);
    mat_scroll->setFrameShape(QFrame::NoFrame);
    mat_scroll->setStyleSheet("QScrollArea { border: none; background: transparent; }" + scroll_bar_style(6));
    mat_panel = new StandardMaterialPanel(mat_scroll);
    // The scroll area takes ownership of the panel; mat_panel is only a pointer to it and must not
    // be deleted separately.
    mat_scroll->setWidget(mat_panel);
    mat_layout->addWidget(mat_scroll);
    connect(mat_panel, &StandardMaterialPanel::changed, this, &ShaderStudioWidget::_on_mat_changed);
    inner->addWidget(mat_box);

    inner->setStretchFactor(0, 4);
    inner->setStretchFactor(1, 6);
    // Starting widths in a ratio of 43 to 57. Qt scales them to the space there is, and the
    // stretch factors of 4 and 6 share out later resizing.
    inner->setSizes({215, 285});
    col->addWidget(inner, 1);

    auto* res_row = new QHBoxLayout();
    res_row->addWidget(styled_label("Resolution:", "color: #777; font-size: 11px;", pane));
    res_combo = new QComboBox(pane);
    res_combo->setObjectName("res_combo");
    for (int r : ALL_EXPORT_RESOLUTIONS) res_combo->addItem(QString::number(r));
    // Selected before the signal is connected, so this does not write _res_val. Only later changes
    // reach it, through normalize_export_resolution. If 1024 were not among the listed
    // resolutions, the call would leave the first entry selected.
    res_combo->setCurrentText("1024");
    connect(res_combo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { _res_val = normalize_export_resolution(text); });
    res_row->addWidget(res_combo);
    chk_flip_x = new QCheckBox("Flip X (Mirror)", pane);
    chk_flip_x->setObjectName("chk_flip_x");
    connect(chk_flip_x, &QCheckBox::toggled, this, [this] { _refresh_preview(); });
    res_row->addWidget(chk_flip_x);
    chk_smooth_normals = new QCheckBox("Smooth Normals", pane);
    chk_smooth_normals->setObjectName("chk_smooth_normals");
    // Ticked before connecting, because the handler would otherwise run before the viewer exists.
    // build_right_pane gives the viewer the same starting state, so the two values must be changed
    // together.
    chk_smooth_normals->setChecked(true);
    connect(chk_smooth_normals, &QCheckBox::toggled, this, &ShaderStudioWidget::_on_smooth_normals_toggled);
    res_row->addWidget(chk_smooth_normals);
    res_row->addStretch();
    col->addLayout(res_row);

    chk_sync_layers = new QCheckBox("Sync identical layers across all 3D objects", pane);
    chk_sync_layers->setObjectName("chk_sync_layers");
    // Set before the connection below, so building the pane does not start a sync while no
    // products are loaded.
    chk_sync_layers->setChecked(true);
    chk_sync_layers->setStyleSheet("QCheckBox { color: #00A3FF; font-size: 11px; font-weight: bold; }");
    chk_sync_layers->setToolTip(
        "When enabled, matching layer names share material parameters and stack order "
        "on every 3D product.");
    // Runs on ticking and on unticking alike, and the new state is not passed on.
    connect(chk_sync_layers, &QCheckBox::stateChanged, this, [this] { _sync_layers_order_across_assets(); });
    col->addWidget(chk_sync_layers);

    progress_bar = new QProgressBar(pane);
    progress_bar->setObjectName("studio_progress_bar");
    progress_bar->setFixedHeight(16);
    progress_bar->setAlignment(Qt::AlignCenter);
    progress_bar->setStyleSheet(
        "QProgressBar { border: 1px solid #333; border-radius: 4px; background: #111; color: white;"
        " font-size: 10px; text-align: center; }"
        "QProgressBar::chunk { background: #00A3FF; border-radius: 3px; }");
    // Hidden until there is progress to show; the layout gives its space to the other rows
    // meanwhile.
    progress_bar->hide();
    col->addWidget(progress_bar);

    status_lbl = new QLabel("Create groups in Mask Designer, then come back here.", pane);
    status_lbl->setObjectName("status_lbl");
    // Long messages, such as error texts with a path, wrap onto more lines instead of forcing the
    // pane wider.
    status_lbl->setWordWrap(true);
    status_lbl->setStyleSheet("color: #555; font-size: 10px;");
    col->addWidget(status_lbl);

    col->addWidget(styled_label(
        "Export USD Scene with Auto-Node Scripts:", "color: #777; font-size: 11px; margin-top: 10px;", pane));
    btn_export_univ = new QPushButton(QString::fromUtf8("🚀 EXPORT 3D ASSETS (UNIVERSAL)"), pane);
    btn_export_univ->setObjectName("btn_export_univ");
    btn_export_univ->setFixedHeight(40);
    btn_export_univ->setCursor(Qt::PointingHandCursor);
    btn_export_univ->setStyleSheet(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #8A2BE2, stop:1 #FF007F);"
        " color: white; font-weight: bold; font-size: 14px; letter-spacing: 1px; border: none;"
        " border-radius: 6px; padding: 0px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #9D3DF5,"
        " stop:1 #FF3399); }"
        "QPushButton:disabled { background: #2A2A2A; color: #555; }");
    connect(btn_export_univ, &QPushButton::clicked, this, [this] { _on_export_clicked("Universal"); });
    col->addWidget(btn_export_univ);

    col->addWidget(styled_label("Remote Open in DCC (Requires Universal Export First):",
                                "color: #777; font-size: 11px; margin-top: 5px;", pane));
    auto* hosts = new QHBoxLayout();
    // One row per host program. The button field points at the member that receives the new
    // button, so the loop can fill btn_blender, btn_c4d and btn_houdini without a case for each.
    // The target string ends up both in the object name, such as "btn_dcc_c4d", and in the call to
    // _on_send_dcc.
    const struct {
        const char* text;
        const char* colour;
        const char* target;
        QPushButton** button;
    } host_buttons[] = {{"Blender", "#E87D0D", "blender", &btn_blender},
                        {"Cinema 4D", "#1E55FF", "c4d", &btn_c4d},
                        {"Houdini", "#FF5500", "houdini", &btn_houdini}};
    for (const auto& h : host_buttons) {
        auto* b = new QPushButton(h.text, pane);
        b->setObjectName(QString("btn_dcc_") + h.target);
        b->setFixedHeight(24);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(host_button_style(h.colour));
        // The click handler outlives this table, so it captures its own copy of the target rather
        // than a reference to the row.
        const QString target = h.target;
        connect(b, &QPushButton::clicked, this, [this, target] { _on_send_dcc(target); });
        hosts->addWidget(b);
        *h.button = b;
    }
    col->addLayout(hosts);

    btn_generate_masks = new QPushButton("Generate Textures mask only", pane);
    btn_generate_masks->setObjectName("btn_generate_masks");
    btn_generate_masks->setFixedHeight(32);
    btn_generate_masks->setCursor(Qt::PointingHandCursor);
    btn_generate_masks->setStyleSheet(
        "QPushButton { background: #00A3FF; color: white; font-weight: bold; font-size: 13px; border: none;"
        " border-radius: 4px; padding: 0px; }"
        "QPushButton:hover { background: #0081CC; }"
        "QPushButton:disabled { background: #444444; }");
    col->addWidget(btn_generate_masks);
    return pane;
}

// Puts the header, the 3D view and the environment bar in one column. The view has stretch 1 and
// takes whatever height the other two leave.
QWidget* ShaderStudioWidget::build_right_pane() {
    auto* pane = new QWidget(this);
    pane->setObjectName("studio_right_pane");
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(10, 8, 10, 4);
    header->addWidget(styled_label(QString::fromUtf8("3D PREVIEW — PBR LAYERS"),
                                   "font-size: 11px; font-weight: bold; color: #555; letter-spacing: 1px;",
                                   pane));
    header->addStretch();
    header->addWidget(styled_label(QString::fromUtf8("Orbit: Left Click  ∙  Zoom: Scroll"),
                                   "color: #333; font-size: 10px;", pane));
    col->addLayout(header);

    // Created without a parent, because the check below decides who owns it.
    viewer = new ShaderStudioViewerWidget();  // sets its own surface format
    viewer->uv_source_mode = "Original";
    // Matches the Smooth Normals box, which was ticked before its signal was connected and so
    // never told the viewer.
    viewer->set_smooth_normals(true);
    // An environment map read before the view's first initialisation is uploaded there; a failure
    // then must not stay behind the "Loaded HDRI" that the read gave.
    connect(viewer, &ShaderStudioViewerWidget::hdri_upload_failed, this,
            [this](const QString& error) { status_lbl->setText("HDRI Error: " + error); });
    // Each branch gives the viewer exactly one owner: the pane as its Qt parent, or
    // detached_viewer_. Either way the viewer member points to a live object, so handlers can set
    // its state even when nothing is drawn.
    if (gl_widgets_supported()) {
        viewer->setParent(pane);
        col->addWidget(viewer, 1);
    } else {
        // The view keeps its state for the studio but is never shown; an empty surface takes its place.
        detached_viewer_.reset(viewer);
        // Takes the viewer's place with the same stretch, so the environment bar stays at the
        // bottom.
        auto* stand_in = new QWidget(pane);
        stand_in->setObjectName("shader_viewer_placeholder");
        stand_in->setAttribute(Qt::WA_StyledBackground);
        stand_in->setStyleSheet("background: #121214;");
        col->addWidget(stand_in, 1);
    }
    col->addWidget(build_environment_bar());
    return pane;
}

// Builds a row of environment presets above two sliders. Preset buttons are kept in _hdri_btns
// under their file name, the same string that is passed to _on_preset_hdri.
QWidget* ShaderStudioWidget::build_environment_bar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("hdri_bar");
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setMaximumHeight(110);
    bar->setStyleSheet("QWidget#hdri_bar { background: #111; border-top: 1px solid #1A1A1A; }");
    auto* col = new QVBoxLayout(bar);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(6);

    auto* presets = new QHBoxLayout();
    presets->setSpacing(6);
    const char* preset_style =
        "QPushButton { background: #1C1C1C; color: #888; border: 1px solid #333; border-radius: 4px;"
        " font-size: 10px; font-weight: bold; padding: 0px; }"
        "QPushButton:hover { background: #2A2A2A; color: white; border-color: #555; }"
        "QPushButton:checked { background: #00A3FF; color: white; }";
    const std::pair<const char*, const char*> files[] = {{"Studio", "studio.hdr"},
                                                         {"Parking", "parking.hdr"},
                                                         {"Warehouse", "warehouse.hdr"},
                                                         {"Night", "night.hdr"},
                                                         {"Sky", "sky.hdr"}};
    for (const auto& [text, file] : files) {
        auto* b = new QPushButton(text, bar);
        b->setObjectName(QString("hdri_") + file);
        b->setCheckable(true);
        b->setFixedSize(70, 32);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(preset_style);
        const QString name = file;
        connect(b, &QPushButton::clicked, this, [this, name] { _on_preset_hdri(name); });
        presets->addWidget(b);
        _hdri_btns[name] = b;
    }
    // setChecked does not emit clicked, so this only marks the button and loads nothing. showEvent
    // loads the same file later; if one name changes, the other has to follow, or the marked
    // preset will not be the one in use.
    _hdri_btns["warehouse.hdr"]->setChecked(true);
    btn_load_hdri = new QPushButton(QString::fromUtf8("📂 LOAD…"), bar);
    btn_load_hdri->setObjectName("btn_load_hdri");
    btn_load_hdri->setFixedSize(70, 32);
    btn_load_hdri->setCursor(Qt::PointingHandCursor);
    btn_load_hdri->setStyleSheet(
        "QPushButton { background: #151515; color: #AAA; border: 1px dashed #444;"
        " border-radius: 4px; font-size: 9px; font-weight: bold; padding: 0px; }");
    connect(btn_load_hdri, &QPushButton::clicked, this, &ShaderStudioWidget::_on_load_hdri);
    presets->addWidget(btn_load_hdri);
    presets->addStretch();
    col->addLayout(presets);

    auto* sliders = new QHBoxLayout();
    sliders->setSpacing(6);
    // Creates one slider row and writes the slider and its value label into the members passed by
    // reference. The text function turns the slider's integer into what the label shows, for the
    // starting value here and for each change later.
    auto add_slider = [&](const char* name, int max, int start, QSlider*& slider, QLabel*& value,
                          std::function<QString(int)> text) {
        auto* label = styled_label(name, "color: #555; font-size: 10px; font-weight: bold;", bar);
        label->setFixedWidth(52);
        slider = new QSlider(Qt::Horizontal, bar);
        slider->setRange(0, max);
        // Set before the connection, so _on_hdri_changed does not run during construction, when
        // the second slider may not exist yet.
        slider->setValue(start);
        slider->setStyleSheet(SLIDER_STYLE);
        value = styled_label(text(start), "color: #777; font-size: 10px;", bar);
        // A fixed width keeps the slider from changing length as the text grows, for example from
        // "0°" to "360°".
        value->setFixedWidth(30);
        // A plain copy of the pointer for the handler below. Both it and the text function are
        // captured by value, because the lambda's parameters are gone by the time the slider
        // moves.
        QLabel* shown = value;
        connect(slider, &QSlider::valueChanged, this, [this, shown, text](int v) {
            shown->setText(text(v));
            _on_hdri_changed();
        });
        sliders->addWidget(label);
        sliders->addWidget(slider, 1);
        sliders->addWidget(value);
    };
    // The slider counts in hundredths: its range of 0 to 300 stands for 0.00 to 3.00, and the
    // start of 70 is shown as 0.70.
    add_slider("Intensity", 300, 70, _sl_hdri_int, _lbl_hdri_int,
               [](int v) { return QString::fromStdString(format_fixed(v / 100.0, 2)); });
    // Whole degrees, so the slider value is shown unscaled.
    add_slider("Rotation", 360, 0, _sl_hdri_rot, _lbl_hdri_rot,
               [](int v) { return QString::number(v) + QString::fromUtf8("°"); });
    col->addLayout(sliders);
    return bar;
}

// Qt sends a show event each time the widget reappears, for example after switching tabs. The flag
// limits the preset to the first one, so that an environment chosen later is not replaced. Waiting
// for that event also keeps the file from being read for a studio that is never opened.
void ShaderStudioWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_first_show) return;
    // Cleared before loading, so that a show event arriving during the load cannot start it again.
    _first_show = false;
    _on_preset_hdri("warehouse.hdr");
}

// Replaces the product list and resets the indexes into it. The JSON is shared with the caller
// rather than copied, so changes made on either side are seen by both. With three products the
// combo gets rows 0 to 2 and the current index becomes 0; a null pointer, a non-array or an empty
// array gives the current index -1.
void ShaderStudioWidget::set_project_assets(std::shared_ptr<Json> assets) {
    _project_assets = std::move(assets);
    const int count =
        _project_assets && _project_assets->is_array() ? static_cast<int>(_project_assets->size()) : 0;
    {
        // clear() and the first addItem() change the current index. Unblocked, on_asset_selected
        // would run with a half-filled combo and with indexes still belonging to the previous
        // list. The block ends with this scope.
        const QSignalBlocker quiet(active_asset_combo);
        active_asset_combo->clear();
        // The placeholder occupies row 0 although there is no product 0, so a combo row is a valid
        // product index only when the list is not empty.
        if (count == 0) active_asset_combo->addItem("No Products Found");
        // Adds one row per entry, even for a product without a name, so that row and array index
        // stay equal.
        for (int i = 0; i < count; ++i)
            active_asset_combo->addItem(QString::fromUtf8("📦 ") +
                                        QString::fromStdString(value_or((*_project_assets)[i], "name", "")));
    }
    // No write-back may copy the previous list's records into a product of this one.
    ++records_epoch_;
    // Set by hand because the blocked combo selected its first row without telling
    // on_asset_selected.
    _current_asset_idx = count > 0 ? 0 : -1;
    // The old value was an index into the previous list and could point at an unrelated product in
    // this one; -1 means none.
    _layer_data_source_idx = -1;
    if (count > 0)
        console_tagged("ShaderStudio",
                       "set_project_assets: " + std::to_string(count) + " asset(s), _current_asset_idx=0");
}

}  // namespace brelvik
