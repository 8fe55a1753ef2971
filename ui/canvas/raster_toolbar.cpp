/*
 * Builds the row of raster-layer tools and turns clicks into signals; it changes no pixels itself.
 * The checkable buttons share one exclusive group, so one tool is checked at a time, and each
 * reports its choice through tool_changed as a string. The three lasso variants share a single
 * tool button: _lasso_entry ties each menu action to the button's face and to _last_lasso_tool,
 * which a click on the face sends again. Deselect, Clear layer and the size slider act at once and
 * leave the checked tool alone.
 */
#include "ui/canvas/raster_toolbar.h"

#include "ui/canvas/shape_toolbar.h"
#include "ui/widgets/flow_layout.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace brelvik {

RasterToolbar::RasterToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName("raster_toolbar");
    // One row, wrapping onto another where the pane is narrower than the tools.
    auto* row = new FlowLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    // Child widgets inherit this sheet, so the buttons match those of ShapeToolbar except for the
    // checked colours.
    setStyleSheet(ShapeToolbar::button_style("#00A3FF", "#0088CC"));

    btn_group = new QButtonGroup(this);
    btn_group->setExclusive(true);

    btn_select = new QPushButton(QString::fromUtf8("⊹ Select"), this);
    btn_select->setObjectName("btn_select");
    btn_select->setCheckable(true);
    // setChecked does not raise clicked, so no tool_changed goes out during construction.
    btn_select->setChecked(true);
    btn_group->addButton(btn_select);
    connect(btn_select, &QPushButton::clicked, this, [this] { emit tool_changed("select"); });
    row->addWidget(btn_select);

    btn_deselect = new QPushButton(QString::fromUtf8("❌ Deselect"), this);
    btn_deselect->setObjectName("btn_deselect");
    connect(btn_deselect, &QPushButton::clicked, this, &RasterToolbar::clear_selection);
    row->addWidget(btn_deselect);

    btn_erase = new QPushButton(QString::fromUtf8("🧹 Erase"), this);
    btn_erase->setObjectName("btn_erase");
    btn_erase->setCheckable(true);
    btn_erase->setToolTip("Erase (shortcut E on MASK DESIGNER)");
    btn_group->addButton(btn_erase);
    connect(btn_erase, &QPushButton::clicked, this, [this] { emit tool_changed("erase"); });
    row->addWidget(btn_erase);

    btn_lasso = new QToolButton(this);
    btn_lasso->setObjectName("btn_lasso");
    btn_lasso->setText(QString::fromUtf8("✂ Lasso"));
    btn_lasso->setCheckable(true);
    // In this mode the arrow opens the menu, while the face remains a button with its own clicked
    // signal.
    btn_lasso->setPopupMode(QToolButton::MenuButtonPopup);
    btn_group->addButton(btn_lasso);
    lasso_menu = new QMenu(btn_lasso);
    // The bar's sheet has rules for push and tool buttons only, so the menu brings its own.
    lasso_menu->setStyleSheet(
        "QMenu { background-color: #2D2D30; color: #E0E0E0; border: 1px solid #555; }\n"
        "QMenu::item { padding: 4px 20px; }\n"
        "QMenu::item:selected { background-color: #00A3FF; color: white; }");
    act_marquee_rect = _lasso_entry(QString::fromUtf8("▭ Rectangular Marquee"),
                                    QString::fromUtf8("▭ Marquee"), "marquee_rect");
    act_marquee_ellipse = _lasso_entry(QString::fromUtf8("⭕ Elliptical Marquee"),
                                       QString::fromUtf8("⭕ Marquee"), "marquee_ellipse");
    act_lasso = _lasso_entry(QString::fromUtf8("✂ Freehand Lasso"), QString::fromUtf8("✂ Lasso"), "lasso");
    btn_lasso->setMenu(lasso_menu);
    // The face repeats the tool chosen last from the menu.
    connect(btn_lasso, &QToolButton::clicked, this, [this] {
        btn_lasso->setChecked(true);
        emit tool_changed(_last_lasso_tool);
    });
    row->addWidget(btn_lasso);

    btn_clear = new QPushButton(QString::fromUtf8("⌫ Clear layer"), this);
    btn_clear->setObjectName("btn_clear");
    connect(btn_clear, &QPushButton::clicked, this, &RasterToolbar::clear_raster);
    row->addWidget(btn_clear);
    row->addSpacing(10);

    brush_size_label = new QLabel("Eraser size:", this);
    brush_size_label->setStyleSheet("color: #AAA; font-size: 11px;");
    row->addWidget(brush_size_label);
    brush_size_slider = new QSlider(Qt::Horizontal, this);
    brush_size_slider->setObjectName("brush_size_slider");
    brush_size_slider->setRange(1, 100);
    // Set before valueChanged is connected, so the starting value is not signalled.
    brush_size_slider->setValue(20);
    brush_size_slider->setFixedWidth(60);
    brush_size_slider->setToolTip("Eraser size. Ctrl+wheel on MASK CONSTRUCTION canvas.");
    // Slider steps are thousandths: 20 stands for 0.02, and the range 1 to 100 yields 0.001 to
    // 0.1.
    connect(brush_size_slider, &QSlider::valueChanged, this,
            [this](int value) { emit brush_size_changed(value / 1000.0); });
    row->addWidget(brush_size_slider);
}

// Needs lasso_menu and btn_lasso to exist already. The lambda copies `face` and `tool`, because it
// runs long after the arguments are gone.
QAction* RasterToolbar::_lasso_entry(const QString& text, const QString& face, const QString& tool) {
    QAction* action = lasso_menu->addAction(text);
    connect(action, &QAction::triggered, this, [this, face, tool] {
        btn_lasso->setText(face);
        // Checking by code unchecks the group's other tools but raises no clicked, so tool_changed
        // is emitted here explicitly.
        btn_lasso->setChecked(true);
        _last_lasso_tool = tool;
        emit tool_changed(tool);
    });
    return action;
}

}  // namespace brelvik
