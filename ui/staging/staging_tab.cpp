// The PREVIEW PROJECTION page's layout: the control panel in a scroll area beside the staging view,
// and the wiring of every control to its handler.
#include "ui/staging/staging_tab.h"

#include "ui/gl/gl_support.h"
#include "ui/staging/staging_tab_style.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and assigned in one expression. The template is what spares the callers a cast back from
// QWidget.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The range is set before the value because setValue() clamps to the range in force. With Qt's
// default of 0.0 to 99.99, a negative start value set first would turn into 0.
QDoubleSpinBox* spin_box(QWidget* parent, const char* name, double low, double high, double step,
                         double value, const QString& prefix = {}) {
    auto* s = named(new QDoubleSpinBox(parent), name);
    s->setRange(low, high);
    s->setSingleStep(step);
    s->setDecimals(2);
    s->setPrefix(prefix);
    s->setValue(value);
    return s;
}

}  // namespace

// The controls must exist before wire_controls connects them. Connecting last also means that the
// start values set in build_layout do not run any of the page's handlers.
StagingWidget::StagingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("staging_tab");
    build_layout();
    wire_controls();
    setStyleSheet(staging_tab_style_sheet());
}

StagingWidget::~StagingWidget() = default;

void StagingWidget::build_layout() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter = named(new QSplitter(Qt::Horizontal, this), "splitter");
    outer->addWidget(splitter);

    scroll_area = named(new QScrollArea(splitter), "scroll_area");
    scroll_area->setWidgetResizable(true);
    // With no horizontal bar, anything wider than the panel would be cut off, so the controls have
    // to fit the panel's width; the minimum below keeps it from getting too narrow.
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->setMinimumWidth(300);
    scroll_area->setFrameShape(QFrame::NoFrame);
    control_panel = named(new QWidget(scroll_area), "ControlPanel");
    auto* panel = new QVBoxLayout(control_panel);
    panel->setContentsMargins(10, 10, 10, 10);
    panel->setSpacing(20);

    // TARGET MODEL / PRODUCT
    target_group = named(new QGroupBox("TARGET MODEL / PRODUCT", control_panel), "target_group");
    auto* target = new QVBoxLayout(target_group);
    active_asset_combo = named(new QComboBox(target_group), "active_asset_combo");
    // A placeholder, so the combo is not blank before there are products to list.
    active_asset_combo->addItem("No Products Found");
    target->addWidget(active_asset_combo);
    preview_layer_label =
        named(new QLabel(QString::fromUtf8("🎨 Preview layer:"), target_group), "preview_layer_label");
    target->addWidget(preview_layer_label);
    preview_layer_combo = named(new QComboBox(target_group), "preview_layer_combo");
    preview_layer_combo->addItem(QString::fromUtf8("⧆ All layers (combined)"));
    target->addWidget(preview_layer_combo);
    panel->addWidget(target_group);

    // UV SOURCE
    uv_source_group = named(new QGroupBox("UV SOURCE", control_panel), "uv_source_group");
    auto* uv = new QVBoxLayout(uv_source_group);
    radio_uv_original =
        named(new QRadioButton("Original UVs (From File)", uv_source_group), "radio_uv_original");
    radio_uv_custom = named(new QRadioButton("Custom Projection", uv_source_group), "radio_uv_custom");
    // The group makes the two choices exclusive and has the page as its parent, which deletes it.
    // It lays nothing out; the buttons are placed by the box's own layout below.
    uv_source_buttons = new QButtonGroup(this);
    uv_source_buttons->setExclusive(true);
    uv_source_buttons->addButton(radio_uv_original);
    uv_source_buttons->addButton(radio_uv_custom);
    radio_uv_custom->setChecked(true);
    uv->addWidget(radio_uv_original);
    uv->addWidget(radio_uv_custom);
    panel->addWidget(uv_source_group);

    // PROJECTION MAPPING
    proj_group = named(new QGroupBox("PROJECTION MAPPING", control_panel), "proj_group");
    auto* proj = new QVBoxLayout(proj_group);
    auto* type_row = new QHBoxLayout();
    type_row->addWidget(new QLabel("Type:", proj_group));
    combo_proj_type = named(new QComboBox(proj_group), "combo_proj_type");
    // "Planar" comes first and is therefore the current type at the start, which fits the checked
    // front-only box and the hidden panel row below.
    combo_proj_type->addItems({"Planar", "Cylindrical", "Unwrap_uv"});
    type_row->addWidget(combo_proj_type, 1);
    proj->addLayout(type_row);
    chk_planar_front_only =
        named(new QCheckBox("Face avant uniquement", proj_group), "chk_planar_front_only");
    chk_planar_front_only->setToolTip(QString::fromUtf8(
        "Projection planaire : n'applique le label que sur les faces dont la normale est alignée avec "
        "l'axe de projection (évite le doublon avant/arrière)."));
    chk_planar_front_only->setChecked(true);
    proj->addWidget(chk_planar_front_only);
    front_face_row = named(new QWidget(proj_group), "front_face_row");
    auto* face = new QHBoxLayout(front_face_row);
    face->setContentsMargins(0, 0, 0, 0);
    face->addWidget(new QLabel("1st panel =", front_face_row));
    spin_front_face = named(new QComboBox(front_face_row), "spin_front_face");
    // Each item carries a number from 0 to 3 as its data, and wire_controls passes on that number,
    // not the text. Choosing "Back" passes 2, so the wording can change freely while the numbers
    // must keep their meaning.
    spin_front_face->addItem(QString::fromUtf8("Front  →R→B→L"), 0);
    spin_front_face->addItem(QString::fromUtf8("Left   →F→R→B"), 1);
    spin_front_face->addItem(QString::fromUtf8("Back   →L→F→R"), 2);
    spin_front_face->addItem(QString::fromUtf8("Right  →B→L→F"), 3);
    spin_front_face->setToolTip(
        "Defines what the first (leftmost) die-cut panel represents.\n"
        "Rotate until the 3D preview matches your packaging.");
    face->addWidget(spin_front_face, 1);
    proj->addWidget(front_face_row);
    // Hides the label and the combo together, which is why both sit in a widget of their own: a
    // bare layout cannot be hidden.
    front_face_row->setVisible(false);
    panel->addWidget(proj_group);

    // ADVANCED: the axis and the UV transform, closed at first.
    _adv_proj_group = named(new QGroupBox(QString::fromUtf8("▸ ADVANCED"), control_panel), "_adv_proj_group");
    // The group's check box serves as the open and close switch. Qt also disables the children of
    // an unchecked group box, so the axis and transform controls cannot be used until it is
    // checked.
    _adv_proj_group->setCheckable(true);
    _adv_proj_group->setChecked(false);
    auto* adv = new QVBoxLayout(_adv_proj_group);
    auto* axis_row = new QHBoxLayout();
    lbl_axis = named(new QLabel("Axis:", _adv_proj_group), "lbl_axis");
    axis_row->addWidget(lbl_axis);
    combo_axis = named(new QComboBox(_adv_proj_group), "combo_axis");
    combo_axis->addItems({"+X", "-X", "+Y", "-Y", "+Z", "-Z"});
    // Without this the combo would stay on its first item, "+X".
    combo_axis->setCurrentText("+Z");
    axis_row->addWidget(combo_axis, 1);
    adv->addLayout(axis_row);

    trans_group = named(new QGroupBox("TRANSFORM (UV)", _adv_proj_group), "trans_group");
    auto* grid = new QGridLayout(trans_group);
    grid->addWidget(new QLabel("Scale:", trans_group), 0, 0);
    auto* scale_row = new QHBoxLayout();
    // The lower bound of 0.01 keeps the scale from reaching zero or turning negative. Each step
    // adds 0.05, so one click up from the start value gives 1.05.
    spin_scale_u = spin_box(trans_group, "spin_scale_u", 0.01, 100, 0.05, 1.0, "U: ");
    btn_lock_ratio = named(new QPushButton(QString::fromUtf8("🔒"), trans_group), "btn_lock_ratio");
    btn_lock_ratio->setCheckable(true);
    // The lock starts closed, with both scales equal at 1.0.
    btn_lock_ratio->setChecked(true);
    btn_lock_ratio->setFixedSize(26, 26);
    btn_lock_ratio->setToolTip("Lock Aspect Ratio Scale");
    spin_scale_v = spin_box(trans_group, "spin_scale_v", 0.01, 100, 0.05, 1.0, "V: ");
    scale_row->addWidget(spin_scale_u, 1);
    scale_row->addWidget(btn_lock_ratio);
    scale_row->addWidget(spin_scale_v, 1);
    grid->addLayout(scale_row, 0, 1);
    grid->addWidget(new QLabel("Rotation (deg):", trans_group), 1, 0);
    spin_rotation = spin_box(trans_group, "spin_rotation", -360, 360, 5, 0.0);
    grid->addWidget(spin_rotation, 1, 1);
    auto* off_x = new QLabel("Offset <span style='color:#FF5555;font-weight:bold;'>X</span>:", trans_group);
    // Set explicitly so the span is rendered as a coloured letter and does not depend on Qt's
    // guess at the text format.
    off_x->setTextFormat(Qt::RichText);
    grid->addWidget(off_x, 2, 0);
    spin_off_x = spin_box(trans_group, "spin_off_x", -10, 10, 0.05, 0.0);
    grid->addWidget(spin_off_x, 2, 1);
    auto* off_y = new QLabel("Offset <span style='color:#55FF55;font-weight:bold;'>Y</span>:", trans_group);
    off_y->setTextFormat(Qt::RichText);
    grid->addWidget(off_y, 3, 0);
    spin_off_y = spin_box(trans_group, "spin_off_y", -10, 10, 0.05, 0.0);
    grid->addWidget(spin_off_y, 3, 1);
    adv->addWidget(trans_group);
    panel->addWidget(_adv_proj_group);
    // The group starts unchecked and its signal is not connected yet, so the contents have to be
    // hidden by hand here; later _on_advanced_toggled does it. The casts give the list one element
    // type, which the loop needs because the three pointers differ in class.
    for (QWidget* w : {static_cast<QWidget*>(lbl_axis), static_cast<QWidget*>(combo_axis),
                       static_cast<QWidget*>(trans_group)})
        w->setVisible(false);

    // Pushes the two buttons to the bottom of the panel when there is height to spare.
    panel->addStretch();
    auto* buttons = new QHBoxLayout();
    btn_reset = named(new QPushButton("Reset", control_panel), "btn_reset");
    btn_fit = named(new QPushButton("Fit to Mesh", control_panel), "btn_fit");
    buttons->addWidget(btn_reset);
    buttons->addWidget(btn_fit);
    panel->addLayout(buttons);
    scroll_area->setWidget(control_panel);

    // viewer is set in both branches, so the code that follows, including wire_controls, needs no
    // null check. With OpenGL support the splitter owns the view; without it detached_viewer_
    // does, and viewer only points to it.
    if (gl_widgets_supported()) {
        viewer = new USDViewerWidget(splitter);
    } else {
        // Kept out of the window, so the page shows the panel alone and the view never becomes ready.
        detached_viewer_ = std::make_unique<USDViewerWidget>();
        viewer = detached_viewer_.get();
    }
    viewer->setObjectName("viewer");
    // Both widgets were created with the splitter as parent, and adding them again moves each to
    // the end, which leaves the panel on the left and the view on the right. A detached view has
    // no parent, fails the test below and stays out of the splitter.
    splitter->addWidget(scroll_area);
    if (viewer->parentWidget() == splitter) splitter->addWidget(viewer);
    // Qt treats the sizes as proportions when they do not add up to the real width, so the view
    // gets about twice the panel's width. With the panel alone the second number has no effect.
    splitter->setSizes({400, 800});
}

// Connects the controls to their handlers. Settings that need nothing beyond reporting the change
// call emit_projection_change directly; the others have a handler of their own. The lambdas
// without parameters drop the signal's argument.
void StagingWidget::wire_controls() {
    connect(active_asset_combo, &QComboBox::currentIndexChanged, this, &StagingWidget::on_asset_selected);
    connect(preview_layer_combo, &QComboBox::currentIndexChanged, this,
            &StagingWidget::_on_preview_layer_changed);
    // Switching the source toggles both buttons, one off and one on. Reacting to the checked one
    // alone runs on_uv_source_changed once per switch instead of twice.
    for (QRadioButton* r : {radio_uv_original, radio_uv_custom})
        connect(r, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) on_uv_source_changed();
        });
    connect(combo_proj_type, &QComboBox::currentTextChanged, this, &StagingWidget::on_proj_type_changed);
    connect(chk_planar_front_only, &QCheckBox::toggled, this, [this] { emit_projection_change(); });
    // The index is turned into the item's stored number before it is passed on. If the combo were
    // emptied the index would be -1, for which itemData() gives an invalid value and toInt() gives
    // 0.
    connect(spin_front_face, &QComboBox::currentIndexChanged, this,
            [this](int index) { _on_front_face_changed(spin_front_face->itemData(index).toInt()); });
    connect(_adv_proj_group, &QGroupBox::toggled, this, &StagingWidget::_on_advanced_toggled);
    connect(combo_axis, &QComboBox::currentTextChanged, this, [this] { emit_projection_change(); });
    connect(spin_scale_u, &QDoubleSpinBox::valueChanged, this, &StagingWidget::_on_scale_u_changed);
    connect(spin_scale_v, &QDoubleSpinBox::valueChanged, this, &StagingWidget::_on_scale_v_changed);
    connect(btn_lock_ratio, &QPushButton::toggled, this, &StagingWidget::_on_lock_ratio_toggled);
    for (QDoubleSpinBox* s : {spin_rotation, spin_off_x, spin_off_y})
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { emit_projection_change(); });
    connect(btn_reset, &QPushButton::clicked, this, &StagingWidget::reset_projection_logic);
    connect(btn_fit, &QPushButton::clicked, this, &StagingWidget::fit_projection_logic);
    // The opposite direction to the connections above: a projection changed in the view is brought
    // back to the controls. The connection is made for a detached view as well.
    connect(viewer, &USDViewerWidget::projectionChanged, this, &StagingWidget::update_ui_from_projection);
}

// Shows or hides the three parts that build_layout hid, so both lists must name the same widgets.
// The title changes along with them: its arrow points down while the section is open and right
// while it is closed, and the open title also names the contents.
void StagingWidget::_on_advanced_toggled(bool checked) {
    for (QWidget* w : {static_cast<QWidget*>(lbl_axis), static_cast<QWidget*>(combo_axis),
                       static_cast<QWidget*>(trans_group)})
        w->setVisible(checked);
    _adv_proj_group->setTitle(checked ? QString::fromUtf8("▾ ADVANCED  (Axis / Transform UV)")
                                      : QString::fromUtf8("▸ ADVANCED"));
}

}  // namespace brelvik
