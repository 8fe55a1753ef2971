#pragma once
// The PROJECT tab's look: cards, buttons, fields and its boxes (dark style).
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brelvik {

QString project_container_style_sheet();
QString accent_button_style_sheet();
QString plain_button_style_sheet();
QString info_button_style_sheet();
QString open_button_style_sheet();
QString name_edit_style_sheet();
QString asset_list_style_sheet();
QString group_list_style_sheet();
QString model_preview_frame_style_sheet();
QString file_label_empty_style_sheet();
QString file_label_chosen_style_sheet();
QString thumbnail_empty_style_sheet();
QString thumbnail_shown_style_sheet();
QString info_box_style_sheet();
QString warning_box_style_sheet();
QString ai_reminder_box_style_sheet();

// A card: a frame with its title and, when `info_button` is given, a round "?" button right after
// the title. The content goes into `body`.
struct Card {
    QFrame* frame = nullptr;
    QVBoxLayout* body = nullptr;
    QPushButton* info_button = nullptr;
};
Card make_card(QWidget* parent, const QString& title, bool info_button);

}  // namespace brelvik
