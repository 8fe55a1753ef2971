#pragma once
// The PROJECT tab's info boxes, opened by the "?" button of a card.
#include <QString>

#include <memory>

class QDialog;
class QWidget;

namespace brelvik {

struct InfoCard {
    const char* title;       // the card's title
    const char* text;        // rich text, shown as written
    const char* help_image;  // a file name in the resources folder, or nullptr
};

const InfoCard& ai_source_info_card();
const InfoCard& assets_info_card();

// The modal box "ⓘ  Info" for a card; the help image only when `resources_folder` holds it.
std::unique_ptr<QDialog> make_info_box(QWidget* parent, const InfoCard& card,
                                       const QString& resources_folder);

}  // namespace brelvik
