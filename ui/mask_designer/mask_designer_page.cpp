/*
 * Builds a page of four panes side by side in a splitter: source lists, the interactive workspace,
 * product and group controls, and mask construction. The constructor calls one builder per pane
 * from left to right; a builder creates its wrapper, keeps the widgets that others need in members
 * and returns the wrapper for the splitter to take over. Small local helpers give the buttons,
 * swatches and labels their look. The code sets up layout, styles and object names but connects no
 * signals, and it leaves the lists, trees and the product box without entries.
 */
#include "ui/mask_designer/mask_designer_page.h"

#include "ui/canvas/interactive_label.h"
#include "ui/canvas/raster_toolbar.h"
#include "ui/canvas/shape_toolbar.h"
#include "ui/gl/product_thumbnail.h"
#include "ui/widgets/flow_layout.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace brelvik {

namespace {

// A button of the ROI row: normal, under the pointer and, for the two mode buttons, checked.
struct RoiButtonLook {
    // The fields are filled by position from the brace lists in _build_center_pane, so their order
    // has to match those lists. An unused colour is an empty string, not null, because the code
    // reads its first character.
    const char* background;
    const char* text;
    const char* border;
    const char* hover_background;
    const char* hover_border;  // empty: the border stays
    const char* checked;       // empty: not checkable
};

// Puts the style sheet together from the normal and hover rules, plus a checked rule for looks
// that have a checked colour.
QString roi_button_style(const RoiButtonLook& l) {
    // The five values go in with one arg() call. A hover border of #3AA166 adds " border: 1px
    // solid #3AA166;" to the hover rule; an empty one adds nothing, and the normal border stays.
    QString s =
        QStringLiteral(
            "QPushButton { background-color: %1; color: %2; border: 1px solid %3; "
            "border-radius: 4px; padding: 4px 8px; }\n"
            "QPushButton:hover { background-color: %4; color: white;%5 }")
            .arg(l.background, l.text, l.border, l.hover_background,
                 *l.hover_border ? QStringLiteral(" border: 1px solid %1;").arg(l.hover_border) : QString());
    // The checked rule follows the hover rule on purpose: the two are equally specific, so the
    // later one wins and a checked button keeps its colour under the pointer.
    if (*l.checked)
        s += QStringLiteral(
                 "\nQPushButton:checked { background-color: %1; color: white; font-weight: bold; "
                 "border: 1px solid %1; }")
                 .arg(l.checked);
    return s;
}

QPushButton* roi_button(QWidget* parent, const char* name, const QString& text, const QString& tip,
                        const RoiButtonLook& look) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Derived from the look, so a button can be toggled exactly when its style has a checked
    // state.
    b->setCheckable(*look.checked != 0);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(roi_button_style(look));
    return b;
}

// Half the side as corner radius makes the square button a circle: size 22 gives 11px and size 18
// gives 9px.
QPushButton* swatch(QWidget* parent, const MaskDesignerPage::Swatch& s, int size) {
    auto* b = new QPushButton(parent);
    b->setFixedSize(size, size);
    b->setToolTip(s.tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #555; "
                                    "border-radius: %2px; padding: 0px; }")
                         .arg(s.color)
                         .arg(size / 2));
    return b;
}

QPushButton* plain_button(QWidget* parent, const char* name, const QString& text, const QString& style) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // With an empty style the button gets no sheet of its own and takes its look from the sheets
    // above it.
    if (!style.isEmpty()) b->setStyleSheet(style);
    return b;
}

// The label belongs to its parent; the caller still has to put it into a layout.
QLabel* label(QWidget* parent, const QString& text, const QString& style) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(style);
    return l;
}

}  // namespace

MaskDesignerPage::MaskDesignerPage(QWidget* parent) : QWidget(parent) {
    setObjectName("mask_designer_page");
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);
    page->setSpacing(0);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("mask_designer_splitter");
    splitter->setHandleWidth(8);
    splitter->setStyleSheet("QSplitter::handle { background-color: #222; margin: 0px 4px; }");
    page->addWidget(splitter);

    // The order of these calls fixes the pane indexes, and the sizes set below follow the same
    // order. Adding a wrapper also makes it a child of the splitter.
    splitter->addWidget(_build_left_pane());
    splitter->addWidget(_build_center_pane());
    splitter->addWidget(_build_right_pane());
    splitter->addWidget(_build_construction_pane());
    splitter->setChildrenCollapsible(false);
    // Set per pane as well, which needs the panes to be in place already. A user can then shrink a
    // pane to its minimum size but not drag it shut.
    for (int i = 0; i < splitter->count(); ++i) splitter->setCollapsible(i, false);
    // The numbers act as proportions: they add up to 1750, so the workspace gets 800/1750, about
    // 46 percent of the width, as far as the minimum widths allow.
    splitter->setSizes({390, 800, 280, 280});
}

// Builds the pane with the foldable ADVANCED box, which holds the element tree and the colour list
// as two tabs.
QWidget* MaskDesignerPage::_build_left_pane() {
    left_wrapper = new QWidget(this);
    left_wrapper->setObjectName("left_wrapper");
    auto* left = new QVBoxLayout(left_wrapper);
    left->setContentsMargins(0, 0, 0, 0);

    _advanced_group = new QGroupBox(QString::fromUtf8("▸ ADVANCED"), left_wrapper);
    _advanced_group->setObjectName("_advanced_group");
    // The checkable title serves as the fold switch, and the style below shrinks its indicator to
    // nothing so that no check box shows. While the box is unchecked, Qt also keeps its children
    // disabled.
    _advanced_group->setCheckable(true);
    _advanced_group->setChecked(false);
    _advanced_group->setStyleSheet(
        "QGroupBox { border: 1px solid #444; border-radius: 4px; margin-top: 8px; font-weight: bold; "
        "color: #AAA; background-color: #1A1A1A; }\n"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 4px; color: #888; }\n"
        "QGroupBox::indicator { width: 0px; height: 0px; }");
    auto* inside = new QVBoxLayout(_advanced_group);
    inside->setContentsMargins(4, 4, 4, 4);
    source_tabs = new QTabWidget(_advanced_group);
    source_tabs->setObjectName("source_tabs");
    element_tree = new ElementTreeWidget(source_tabs);
    element_tree->setObjectName("element_tree");
    color_list = new QListWidget(source_tabs);
    color_list->setObjectName("color_list");
    // The same selection mode as the element tree, so picking several rows works alike in both
    // tabs.
    color_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    source_tabs->addTab(element_tree, "ELEMENTS");
    source_tabs->addTab(color_list, "INKS / COLORS");
    source_tabs->setMinimumWidth(300);
    // Matches the unchecked box at the start. Checking the box enables the tabs but doesn't show
    // them, so whatever opens the box must also show this widget.
    source_tabs->hide();
    inside->addWidget(source_tabs);
    left->addWidget(_advanced_group, 1);

    // This tree is a child of the page but sits in no layout. Without hide() it would appear over
    // the page's top left corner.
    layer_tree = new QTreeWidget(this);
    layer_tree->setObjectName("layer_tree");
    layer_tree->setHeaderHidden(true);
    layer_tree->hide();
    return left_wrapper;
}

// Stacks, from top to bottom, the header row, the shape toolbar, the canvas and the ROI row.
QWidget* MaskDesignerPage::_build_center_pane() {
    center_wrapper = new QWidget(this);
    center_wrapper->setObjectName("center_wrapper");
    // Keeps the canvas usable when the neighbouring panes are dragged wide.
    center_wrapper->setMinimumWidth(300);
    auto* centre = new QVBoxLayout(center_wrapper);

    auto* header = new QHBoxLayout();
    header->addWidget(new QLabel("INTERACTIVE WORKSPACE", center_wrapper));
    // The stretch pushes the fullscreen button and the hint text to the right edge.
    header->addStretch();
    btn_fullscreen = plain_button(
        center_wrapper, "btn_fullscreen", QString::fromUtf8("⛶ Fullscreen"),
        "QPushButton { background-color: #222; color: #CCC; border: 1px solid #444; border-radius: 4px; "
        "padding: 2px 8px; font-size: 11px; }\n"
        "QPushButton:hover { background-color: #333; }\n"
        "QPushButton:checked { background-color: #00A3FF; color: white; border: 1px solid #00A3FF; }");
    // The checked rule in the style above takes effect only on a checkable button.
    btn_fullscreen->setCheckable(true);
    btn_fullscreen->setCursor(Qt::PointingHandCursor);
    header->addWidget(btn_fullscreen);
    zoom_info =
        label(center_wrapper, "Click elements to assign to group", "color: #00A3FF; font-size: 11px;");
    zoom_info->setObjectName("zoom_info");
    header->addWidget(zoom_info);
    centre->addLayout(header);

    shape_toolbar = new ShapeToolbar(center_wrapper);
    centre->addWidget(shape_toolbar);

    preview_label = new InteractiveLabel(center_wrapper);
    preview_label->setObjectName("preview_label");
    // The stretch of 1 gives the canvas the spare height, while the rows around it keep their own.
    centre->addWidget(preview_label, 1);

    // The row wraps: beside an opened ADVANCED box the pane is narrower than its five buttons.
    auto* roi_bar = new QWidget(center_wrapper);
    roi_bar->setObjectName("roi_bar");
    auto* roi_row = new FlowLayout(roi_bar);
    roi_row->setContentsMargins(0, 0, 0, 0);
    // The colours are background, text, border, hover background, hover border and checked. Here
    // the hover border is empty, so the grey one stays, and the checked colour makes this a
    // toggle.
    btn_roi_mode = roi_button(center_wrapper, "btn_roi_mode", "Define ROI",
                              "Click here, then click and drag over the view to draw a green rectangle "
                              "defining the crop area to export. Only the area inside will be generated.",
                              {"#3B3B3B", "#CCC", "#555", "#00A3FF", "", "#00A3FF"});
    btn_multi_roi = roi_button(center_wrapper, "btn_multi_roi", QString::fromUtf8("📦 Box Unwrap Mode"),
                               "Activate Box Unwrap mode to draw multiple magnetic ROIs for packaging faces.",
                               {"#3B3B3B", "#CCC", "#555", "#FF8C00", "", "#FF8C00"});
    // The empty last entry makes this a plain push button, as it does for Load and Reset.
    btn_save_roi =
        roi_button(center_wrapper, "btn_save_roi", "Save ROI", "Save the current active ROI cropping area.",
                   {"#1A3A28", "#AEE2C2", "#2B5E41", "#275E3D", "#3AA166", ""});
    btn_load_roi = roi_button(center_wrapper, "btn_load_roi", "Load ROI", "Load a saved ROI cropping area.",
                              {"#3D2D1B", "#EAD0AC", "#684C2D", "#5C4327", "#996F3F", ""});
    btn_reset_roi = roi_button(center_wrapper, "btn_reset_roi", "Reset ROI",
                               "Clear the current active ROI cropping area to export the full page bounds.",
                               {"#381B1B", "#E8A8A8", "#602D2D", "#5E2A2A", "#8B3E3E", ""});
    // The list order is the order on screen, independent of the order of creation above.
    for (QPushButton* b : {btn_roi_mode, btn_multi_roi, btn_save_roi, btn_load_roi, btn_reset_roi})
        roi_row->addWidget(b);
    roi_row->addSpacing(6);
    // One index serves both arrays, so workspace_swatches needs room for as many entries as
    // SWATCHES has. The construction pane uses the same index, so entry i means the same colour in
    // both rows.
    for (size_t i = 0; i < SWATCHES.size(); ++i) {
        workspace_swatches[i] = swatch(center_wrapper, SWATCHES[i], 22);
        roi_row->addWidget(workspace_swatches[i]);
    }
    centre->addWidget(roi_bar);
    return center_wrapper;
}

// Stacks the product choice, the variant buttons, the 3D thumbnail, the shader group tree and its
// buttons.
QWidget* MaskDesignerPage::_build_right_pane() {
    right_wrapper = new QWidget(this);
    right_wrapper->setObjectName("right_wrapper");
    auto* right = new QVBoxLayout(right_wrapper);
    right->setContentsMargins(0, 0, 0, 0);

    auto* target = new QHBoxLayout();
    target->addWidget(label(right_wrapper, QString::fromUtf8("🎯 TARGET 3D PRODUCT / VARIANT:"),
                            "font-size: 11px; font-weight: bold; color: #00A3FF;"));
    active_asset_combo = new QComboBox(right_wrapper);
    active_asset_combo->setObjectName("active_asset_combo");
    active_asset_combo->setStyleSheet(
        "QComboBox { background-color: #1E3A5F; color: white; font-weight: bold; border: 1px solid #55B5FF; "
        "}");
    target->addWidget(active_asset_combo);
    right->addLayout(target);

    auto* variants = new QHBoxLayout();
    const QString grey = "QPushButton { background-color: #333; color: white; }";
    btn_dup_variant = plain_button(right_wrapper, "btn_dup_variant", "+ Duplicate Default", grey);
    btn_ren_variant = plain_button(right_wrapper, "btn_ren_variant", "Rename", grey);
    btn_del_variant = plain_button(right_wrapper, "btn_del_variant", "- Delete",
                                   "QPushButton { background-color: #500; color: white; }");
    for (QPushButton* b : {btn_dup_variant, btn_ren_variant, btn_del_variant}) variants->addWidget(b);
    right->addLayout(variants);

    _3d_preview_container = new QWidget(right_wrapper);
    _3d_preview_container->setObjectName("_3d_preview_container");
    // The fixed height keeps the thumbnail block from competing with the group tree below, which
    // takes the spare height.
    _3d_preview_container->setFixedHeight(148);
    auto* thumb = new QVBoxLayout(_3d_preview_container);
    thumb->setContentsMargins(4, 4, 4, 0);
    thumb->setSpacing(2);
    // create() returns a thumbnail object that is not itself used as the widget: the name and the
    // place in the layout go to what its widget() returns.
    _3d_preview_ogl = ProductThumbnailWidget::create(_3d_preview_container);
    _3d_preview_ogl->widget()->setObjectName("_3d_preview_ogl");
    // Centring keeps the thumbnail from being stretched to the full width of the pane.
    thumb->addWidget(_3d_preview_ogl->widget(), 0, Qt::AlignHCenter);
    auto* caption = label(_3d_preview_container, QString::fromUtf8("📐 ROI should look like this"),
                          "color: #00CC44; font-size: 9px; font-weight: bold;");
    caption->setAlignment(Qt::AlignCenter);
    thumb->addWidget(caption);
    right->addWidget(_3d_preview_container);

    right->addWidget(label(right_wrapper, "SHADER GROUPS (TEXTURE SETS)",
                           "font-size: 11px; font-weight: bold; color: #666; margin-top: 10px;"));
    // Rows added here later carry their records as JSON text in column 0, read and written through
    // tree_item_record and set_tree_item_record.
    group_list = new QTreeWidget(right_wrapper);
    group_list->setObjectName("group_list");
    group_list->setHeaderHidden(true);
    group_list->setMinimumWidth(200);
    // The text colour sits on the tree: an item rule's colour would paint over the entry rows' grey.
    group_list->setStyleSheet(
        "QTreeWidget { background-color: #1A1A1A; border: 1px solid #333; color: #EEE; }\n"
        "QTreeWidget::item { padding: 5px; }\n"
        "QTreeWidget::item:selected { background-color: #00A3FF; color: white; }");
    right->addWidget(group_list, 1);

    btn_add_selection =
        plain_button(right_wrapper, "btn_add_selection", QString::fromUtf8("➕ Add Selected to Group →"),
                     "QPushButton { background-color: #1A5276; color: #AED6F1; border: 1px solid #2E86C1; "
                     "font-weight: bold; }");
    right->addWidget(btn_add_selection);

    auto* groups = new QHBoxLayout();
    groups->setSpacing(4);
    // The object name differs from the member name, so a style rule or a findChild call has to use
    // SecondaryBtn.
    btn_add_group = plain_button(right_wrapper, "SecondaryBtn", "+ New", {});
    btn_rename_group = plain_button(right_wrapper, "btn_rename_group", "Rename", {});
    btn_del_group =
        plain_button(right_wrapper, "btn_del_group", "Delete",
                     "QPushButton { background-color: #8B2020; color: #FFB0B0; border: 1px solid #CC3333; }");
    for (QPushButton* b : {btn_add_group, btn_rename_group, btn_del_group}) groups->addWidget(b);
    right->addLayout(groups);

    auto* hint = label(right_wrapper, QString::fromUtf8("💡 Manage materials in the\nSHADER STUDIO tab"),
                       "color: #555; font-size: 10px; margin-top: 6px;");
    hint->setAlignment(Qt::AlignCenter);
    right->addWidget(hint);
    return right_wrapper;
}

// Places the raster toolbar above a framed preview with its own row of swatches.
QWidget* MaskDesignerPage::_build_construction_pane() {
    construction_wrapper = new QWidget(this);
    construction_wrapper->setObjectName("construction_wrapper");
    auto* pane = new QVBoxLayout(construction_wrapper);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(label(construction_wrapper, "MASK CONSTRUCTION",
                          "font-size: 11px; font-weight: bold; color: #00A3FF;"));

    raster_toolbar = new RasterToolbar(construction_wrapper);
    pane->addWidget(raster_toolbar);

    group_preview_frame = new QFrame(construction_wrapper);
    group_preview_frame->setObjectName("group_preview_frame");
    group_preview_frame->setMinimumWidth(200);
    // The rule names the frame by its object name. A bare QFrame rule would also reach labels
    // inside it, because QLabel is a QFrame, and would draw the border around them too.
    group_preview_frame->setStyleSheet(
        "QFrame#group_preview_frame { background-color: #000; border: 2px solid #333; border-radius: 8px; }");
    // Kept in a member so that code outside this builder can reach the preview's layout.
    group_preview_layout = new QVBoxLayout(group_preview_frame);
    group_preview_label = new InteractiveLabel("Combined Mask", group_preview_frame);
    group_preview_label->setObjectName("group_preview_label");
    group_preview_layout->addWidget(group_preview_label, 1);
    auto* swatches = new QHBoxLayout();
    // The leading stretch moves the swatches to the right edge.
    swatches->addStretch();
    for (size_t i = 0; i < SWATCHES.size(); ++i) {
        construction_swatches[i] = swatch(group_preview_frame, SWATCHES[i], 18);
        swatches->addWidget(construction_swatches[i]);
    }
    group_preview_layout->addLayout(swatches);
    pane->addWidget(group_preview_frame, 1);
    return construction_wrapper;
}

// The workspace canvas comes first and the combined mask second. Both exist once the constructor
// has run, and the page keeps ownership of them.
QList<QWidget*> MaskDesignerPage::canvases() const { return {preview_label, group_preview_label}; }

}  // namespace brelvik
