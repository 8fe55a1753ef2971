#pragma once
// The label-artwork switch of the parameter panel: a check box that paints its own larger indicator,
// tick and text, so that its state reads at a glance on the dark panel.
#include <QCheckBox>

namespace brelvik {

class ArtworkCheckBox : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int IND_SIZE = 18;
    static constexpr int TEXT_GAP = 8;

    explicit ArtworkCheckBox(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The font the text is painted in: the control's own at 10 px, demi-bold.
    QFont text_font() const;

    bool _hover = false;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void checkStateSet() override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brelvik
