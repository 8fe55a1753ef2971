#pragma once
// The tools of MASK CONSTRUCTION: Select, Deselect, Erase, the lasso and marquee tool button with
// its menu, Clear layer and the eraser size. The window connects its signals.
#include <QString>
#include <QWidget>

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace brelvik {

class RasterToolbar : public QWidget {
    Q_OBJECT
public:
    explicit RasterToolbar(QWidget* parent = nullptr);

    QButtonGroup* btn_group = nullptr;
    QPushButton* btn_select = nullptr;
    QPushButton* btn_deselect = nullptr;
    QPushButton* btn_erase = nullptr;
    QToolButton* btn_lasso = nullptr;
    QMenu* lasso_menu = nullptr;
    QAction* act_marquee_rect = nullptr;
    QAction* act_marquee_ellipse = nullptr;
    QAction* act_lasso = nullptr;
    QString _last_lasso_tool = "lasso";
    QPushButton* btn_clear = nullptr;
    QLabel* brush_size_label = nullptr;
    QSlider* brush_size_slider = nullptr;

signals:
    void tool_changed(const QString& tool);
    void brush_size_changed(double size);
    void clear_raster();
    void clear_selection();

private:
    QAction* _lasso_entry(const QString& text, const QString& face, const QString& tool);
};

}  // namespace brelvik
