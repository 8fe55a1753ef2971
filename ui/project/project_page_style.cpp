/*
 * Supplies the dark look of the PROJECT tab as Qt style sheet texts, and builds the titled frames
 * that its sections sit in. The sheet functions take no input, read no state and return constant
 * text, so a widget changes between two looks, such as empty and chosen, when the caller sets the
 * other sheet in place of the first. make_card is the one function here that creates widgets. It
 * takes the look of its round button from info_button_style_sheet and hands back pointers through
 * which the caller adds content and connects the button.
 */
#include "ui/project/project_page_style.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelvik {

// Selectors name their object, so that a frame's look does not reach the labels (also frames) in it.
QString project_container_style_sheet() {
    // Matches by object name: the container has to be called projectContainer, or the background
    // is not applied.
    return QStringLiteral("QWidget#projectContainer { background-color: #161616; }");
}

QString accent_button_style_sheet() {
    // Both states draw a 1-pixel border, so the text does not shift when the mouse enters.
    return QStringLiteral(R"(
QPushButton { background-color: #252525; color: #CCC; border: 1px solid #333; border-radius: 4px;
              padding: 8px 14px; font-size: 12px; text-align: left; }
QPushButton:hover { background-color: #00A3FF; color: white; border: 1px solid #00A3FF; }
)");
}

QString plain_button_style_sheet() {
    // The hover rule names colours only; border, padding and font size carry over from the rule
    // above it.
    return QStringLiteral(R"(
QPushButton { background-color: #1A1A1A; color: #999; border: 1px solid #2A2A2A; border-radius: 4px;
              padding: 6px 12px; font-size: 11px; }
QPushButton:hover { background-color: #2A2A2A; color: #CCC; }
)");
}

QString info_button_style_sheet() {
    // The radius is half of the fixed size in make_card, 22 / 2 = 11, which turns the square
    // button into a circle; change the two together. With no padding, 22 - 2 * 2 = 18 pixels
    // remain inside the border for the sign.
    return QStringLiteral(R"(
QPushButton { background-color: #222; color: #AAA; font-size: 14px; font-weight: bold;
              border: 2px solid #666; border-radius: 11px; padding: 0px; }
QPushButton:hover { color: white; border: 2px solid #00A3FF; background-color: #003355; }
)");
}

QString open_button_style_sheet() {
    // Gradient coordinates run from 0 to 1 across the button, and y1 equals y2, so the colour
    // changes from left to right at any width. Of two matching state rules with equal weight the
    // later one wins, so keep :disabled last.
    return QStringLiteral(R"(
QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #005FAF, stop:1 #00A3FF);
              color: white; font-size: 15px; font-weight: bold; border: none; border-radius: 6px; }
QPushButton:hover { background: #00A3FF; }
QPushButton:disabled { background: #333; color: #555; }
)");
}

QString name_edit_style_sheet() {
    return QStringLiteral(R"(
QLineEdit { background-color: #111; border: 1px solid #333; border-radius: 4px; color: white;
            padding: 6px 10px; font-size: 13px; }
QLineEdit:focus { border: 1px solid #00A3FF; }
)");
}

QString asset_list_style_sheet() {
    // A selected item changes its colours only; the padding and the separator line still come from
    // the plain ::item rule.
    return QStringLiteral(R"(
QListWidget { background-color: #111; color: white; font-size: 12px; font-weight: bold;
              border: 1px solid #333; border-radius: 4px; padding: 4px; }
QListWidget::item { padding: 8px; border-bottom: 1px solid #222; }
QListWidget::item:selected { background-color: #00A3FF; color: white; }
)");
}

QString group_list_style_sheet() {
    return QStringLiteral(R"(
QListWidget { background-color: #1a1a1a; color: white; font-size: 11px; border: 1px solid #333;
              border-radius: 4px; }
QListWidget::item { padding: 4px; }
)");
}

QString model_preview_frame_style_sheet() {
    // Has no selector, so it applies to the widget it is set on and to the children of that widget
    // too.
    return QStringLiteral("border: 1px solid #333; border-radius: 4px; background-color: #0A0A0A;");
}

QString file_label_empty_style_sheet() {
    return QStringLiteral("color: #555; font-size: 11px; border: none; font-style: italic;");
}

// Replaces the empty look as a whole: italics are not named here, so a chosen file name stands
// upright.
QString file_label_chosen_style_sheet() {
    return QStringLiteral("color: #CCC; font-size: 11px; border: none;");
}

QString thumbnail_empty_style_sheet() {
    // Dashed here and solid in the shown look, but 1 pixel wide in both, so the label's inner area
    // stays the same when a picture arrives.
    return QStringLiteral(
        "border: 1px dashed #444; background-color: #111; border-radius: 4px; color: #555;");
}

QString thumbnail_shown_style_sheet() {
    return QStringLiteral("border: 1px solid #333; background-color: #1A1A1A; border-radius: 4px;");
}

QString info_box_style_sheet() {
    // Apart from the dialog rule, each rule needs its widget to carry the object name after the #
    // sign; a renamed label silently loses its look.
    return QStringLiteral(R"(
QDialog { background-color: #1E1E1E; border: 2px solid #00A3FF; border-radius: 12px; }
QLabel#info_heading { color: #00A3FF; font-size: 16px; font-weight: bold; border: none; }
QLabel#info_text { color: #CCC; font-size: 13px; border: none; }
QLabel#info_image_title { color: #FF8C00; font-size: 12px; font-weight: bold; margin-top: 4px; border: none; }
QLabel#info_image { border: 1px solid #333; border-radius: 6px; padding: 4px; background-color: #111; }
QPushButton#info_ok { background-color: #00A3FF; color: white; font-size: 13px; font-weight: bold;
                      border: none; border-radius: 6px; padding: 8px 30px; }
QPushButton#info_ok:hover { background-color: #0088DD; }
)");
}

QString warning_box_style_sheet() {
    return QStringLiteral(R"(
QMessageBox { background-color: #1A1A1A; }
QMessageBox QLabel { color: white; font-size: 13px; font-weight: bold; }
QMessageBox QPushButton { background-color: #00A3FF; color: white; font-weight: bold; border: none;
                          border-radius: 4px; padding: 6px 16px; }
QMessageBox QPushButton:hover { background-color: #33B5FF; }
)");
}

QString ai_reminder_box_style_sheet() {
    return QStringLiteral(R"(
QMessageBox { background-color: #1A1A1A; border: 1px solid #444; }
QMessageBox QLabel { color: #E8E8E8; font-size: 13px; min-width: 380px; max-width: 480px; }
QMessageBox QPushButton { background-color: #00A3FF; color: white; font-weight: bold; border: none;
                          border-radius: 4px; padding: 6px 18px; min-width: 80px; }
QMessageBox QPushButton:hover { background-color: #33B5FF; }
)");
}

// Qt's parent chain owns the widgets: the frame belongs to `parent`, the title and button to the
// frame. Card holds plain pointers and can be copied or dropped freely. Without `info_button` that
// pointer stays null, so check it before connecting.
Card make_card(QWidget* parent, const QString& title, bool info_button) {
    Card card;
    card.frame = new QFrame(parent);
    card.frame->setObjectName("projectCard");
    card.frame->setStyleSheet(
        QStringLiteral("QFrame#projectCard { background-color: #151515; border: 1px solid #333; "
                       "border-top: 3px solid #00A3FF; border-radius: 8px; }"));
    card.body = new QVBoxLayout(card.frame);
    card.body->setContentsMargins(12, 8, 12, 8);
    card.body->setSpacing(4);

    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    auto* label = new QLabel(title, card.frame);
    label->setObjectName("card_title");
    // Style sheets know no letter spacing; the font carries it all.
    QFont font = label->font();
    // In pixels, like the font sizes in the sheets, so the title keeps its proportion to them.
    font.setPixelSize(14);
    font.setBold(true);
    // Adds 1.5 pixels per character, so a title of 8 letters becomes about 12 pixels wider.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    label->setFont(font);
    // Leave font properties out of this sheet: a size or weight given here would override the font
    // set just above.
    label->setStyleSheet(QStringLiteral("color: white; border: none;"));
    head->addWidget(label);
    if (info_button) {
        card.info_button = new QPushButton(QStringLiteral("?"), card.frame);
        card.info_button->setFixedSize(22, 22);
        card.info_button->setCursor(Qt::PointingHandCursor);
        card.info_button->setStyleSheet(info_button_style_sheet());
        head->addWidget(card.info_button);
    }
    // Takes up the spare width, which keeps the title and button together at the left.
    head->addStretch();
    // The title line was made without a parent; adding it here passes it to the card's layout and
    // puts it above the caller's content.
    card.body->addLayout(head);
    return card;
}

}  // namespace brelvik
