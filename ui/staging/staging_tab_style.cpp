/*
 * Builds the Qt style sheet of the preview page as one string. The text is fixed except for an
 * optional first rule that gives the combo boxes their arrow, since that image has to exist as a
 * file. The helper supplies the file's path, drawing the image if needed, and the sheet function
 * puts the rule in front when the path is not empty. Rules with a # match widgets by object name,
 * so renaming a control's object silently drops its styling.
 */
#include "ui/staging/staging_tab_style.h"

#include "core/base/user_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace brelvik {
namespace {

// Style sheets take their images from files: the combos' small downward triangle in #DDD, drawn
// once per run into the private temporary folder. Empty when no file can be written.
QString down_arrow_file() {
    // The static is initialised by the first call and later calls return the same path. A failure
    // is kept too: the path then stays empty until the program ends.
    static const QString path = [] {
        // Turns a std::exception, for instance from the folder helper, into an empty path, so a
        // missing arrow does not stop the rest of the sheet from being built.
        try {
            const QString file = QDir(private_temp_dir("Brelvik_UI")).filePath("combo_down_arrow.png");
            // A file already in the folder is used as it is, so a change to the drawing below
            // shows only once the old file is gone.
            if (!QFileInfo::exists(file)) {
                QImage img(10, 6, QImage::Format_ARGB32_Premultiplied);
                // A new QImage has uninitialised pixels; without this fill the area around the
                // triangle would hold random colours.
                img.fill(Qt::transparent);
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                // Without a pen only the filled shape is drawn, with no outline around it.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor("#DDD"));
                QPainterPath tri;
                // The corners are top left, top right and bottom centre; y grows downwards, so the
                // tip points down. The triangle fills the 10 x 6 image, the same size the arrow
                // rule states, so keep the two in step.
                tri.moveTo(0, 0);
                tri.lineTo(10, 0);
                tri.lineTo(5, 6);
                tri.closeSubpath();
                p.drawPath(tri);
                // Painting is finished before the image is saved.
                p.end();
                if (!img.save(file)) return QString();
            }
            return file;
        } catch (const std::exception&) {
            return QString();
        }
    }();
    return path;
}

}  // namespace

QString staging_tab_style_sheet() {
    const QString arrow = down_arrow_file();
    // Without a file the arrow rule is left out altogether, as it would otherwise name an empty
    // url. The rest of the sheet needs no file.
    return (arrow.isEmpty()
                ? QString()
                : "QComboBox::down-arrow { image: url(" + arrow + "); width: 10px; height: 6px; }\n") +
           QStringLiteral(R"(
QWidget { color: #FFFFFF; font-size: 13px; font-weight: normal; }
QScrollArea, QWidget#ControlPanel { background-color: #1E1E1E; border: none; }
QGroupBox {
    border: 1px solid #666; border-radius: 6px; background-color: #2A2A2A;
    font-weight: bold; color: #FFFFFF; margin-top: 24px; padding-top: 10px;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 5px;
    color: #4DA6FF; background-color: #2A2A2A;
}
QGroupBox#uv_source_group, QGroupBox#proj_group { border: 1px solid #1E5076; background-color: #1A2128; }
QGroupBox#uv_source_group::title, QGroupBox#proj_group::title { color: #55B5FF; background-color: #1A2128; }
QGroupBox#target_group { border: 1px solid #55B5FF; background-color: #1E3A5F; }
QGroupBox#target_group::title { color: #FFFFFF; background-color: #1E3A5F; }
QLabel { color: #EEEEEE; }
QComboBox, QDoubleSpinBox {
    background-color: #333; border: 1px solid #777; border-radius: 4px; min-height: 24px;
    color: #FFFFFF; selection-background-color: #4DA6FF;
}
QComboBox { padding: 5px; }
QDoubleSpinBox { padding-left: 5px; padding-right: 15px; }
QComboBox:hover, QDoubleSpinBox:hover { border: 1px solid #999; background-color: #444; }
QComboBox::drop-down { border: none; background-color: #444; width: 20px; }
QComboBox QAbstractItemView {
    background-color: #333; color: #FFFFFF; border: 1px solid #777;
    selection-background-color: #4DA6FF; outline: none;
}
QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px; border: 1px solid #777; background-color: #333; }
QRadioButton::indicator:checked { border: 1px solid #4DA6FF; background-color: #4DA6FF; }
QPushButton {
    background-color: #444; color: #FFFFFF; font-weight: bold; border: 1px solid #777;
    padding: 8px; border-radius: 4px;
}
QPushButton:hover { background-color: #555; border: 1px solid #999; }
QComboBox#active_asset_combo {
    background-color: #1A354A; color: #FFFFFF; font-weight: bold; border: 1px solid #00A3FF;
}
QLabel#preview_layer_label { color: #AADDFF; font-size: 11px; margin-top: 4px; }
QComboBox#preview_layer_combo {
    background-color: #1A2D3A; color: #AADDFF; border: 1px solid #3A7AAF; font-size: 11px;
}
QCheckBox#chk_planar_front_only { color: #CCCCCC; font-size: 11px; }
QPushButton#btn_lock_ratio { border: 1px solid #555; background-color: #222; border-radius: 4px; padding: 0px; }
QPushButton#btn_lock_ratio:checked { background-color: #1A354A; border: 1px solid #00A3FF; }
QGroupBox#_adv_proj_group {
    border: 1px solid #444; border-radius: 4px; margin-top: 8px;
    font-weight: bold; color: #AAA; background-color: #222;
}
QGroupBox#_adv_proj_group::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 4px;
    color: #888; background-color: #222;
}
QGroupBox#_adv_proj_group::indicator { width: 0px; height: 0px; }
QPushButton#btn_reset { background-color: #5C2020; color: #FFFFFF; border: 1px solid #A43F3F; }
QPushButton#btn_fit { background-color: #245A24; color: #FFFFFF; border: 1px solid #3DAE3D; }
)");
}

}  // namespace brelvik
