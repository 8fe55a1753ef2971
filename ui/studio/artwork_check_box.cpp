/*
 * Paints a check box by hand: the style sheet shrinks the native indicator to nothing, and
 * paintEvent draws the square, tick and text from the current state. QCheckBox still keeps the
 * checked state and handles clicks and keys. Entering and leaving record the hover in _hover, and
 * both, like checkStateSet, ask for a repaint.
 */
#include "ui/studio/artwork_check_box.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brelvik {

ArtworkCheckBox::ArtworkCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setObjectName("chkUseLabelArtwork");
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(26);
    // The native indicator takes no room; paintEvent draws everything.
    setStyleSheet(
        "QCheckBox#chkUseLabelArtwork { spacing: 0px; padding: 2px 0px; }"
        "QCheckBox#chkUseLabelArtwork::indicator { width: 0px; height: 0px; border: none;"
        " background: transparent; }");
}

QFont ArtworkCheckBox::text_font() const {
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Measured with text_font(), the font paintEvent uses, so the label fits: 18 + 8 px for indicator
// and gap, the text's advance, then 6 px to spare.
QSize ArtworkCheckBox::sizeHint() const {
    const QFontMetrics fm(text_font());
    return QSize(IND_SIZE + TEXT_GAP + fm.horizontalAdvance(text()) + 6, std::max(26, fm.height() + 10));
}

void ArtworkCheckBox::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QCheckBox::enterEvent(event);
}

void ArtworkCheckBox::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QCheckBox::leaveEvent(event);
}

// Qt calls this when setChecked() is used from code, so the picture follows those changes as well
// as clicks.
void ArtworkCheckBox::checkStateSet() {
    QCheckBox::checkStateSet();
    update();
}

void ArtworkCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool hover = _hover && enabled;
    const bool checked = isChecked();

    const QPointF origin(0, (height() - IND_SIZE) / 2.0);
    const double pen_width = checked ? 2.0 : 2.4;
    // The border is drawn inside the square, so that none of it is cut off at the left edge.
    const QRectF square(origin, QSizeF(IND_SIZE, IND_SIZE));
    // Half the pen width goes inwards on each side: unchecked, 2.4 gives an inset of 1.2 and a
    // 15.6 px box, whose stroke ends at the edge of the 18 px square.
    const QRectF box = square.adjusted(pen_width / 2, pen_width / 2, -pen_width / 2, -pen_width / 2);
    QColor fill, border;
    if (checked) {
        fill = !enabled ? QColor("#4A6078") : hover ? QColor("#52AAFF") : QColor("#3B9AE8");
        border = !enabled ? QColor("#666666") : hover ? QColor("#FFFFFF") : QColor("#E8F4FF");
    } else {
        fill = !enabled ? QColor("#1A1A1A") : hover ? QColor("#243248") : QColor("#182230");
        border = !enabled ? QColor("#555555") : hover ? QColor("#D8EEFF") : QColor("#9ED0FF");
    }
    p.setPen(QPen(border, pen_width));
    p.setBrush(fill);
    p.drawRoundedRect(box, 3.5, 3.5);

    if (checked) {
        QPen tick(Qt::white, 2.5);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        QPainterPath path(origin + QPointF(4, 9));
        path.lineTo(origin + QPointF(7.5, 12.5));
        path.lineTo(origin + QPointF(14.5, 5.5));
        p.drawPath(path);
    }

    p.setFont(text_font());
    p.setPen(!enabled ? QColor("#666666") : checked ? QColor("#D8EEFF") : QColor("#E8D4A8"));
    // Clamped at zero, since a control narrower than 26 px would otherwise get a negative text
    // width.
    const QRect text_rect(IND_SIZE + TEXT_GAP, 0, std::max(0, width() - IND_SIZE - TEXT_GAP), height());
    p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace brelvik
