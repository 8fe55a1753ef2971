/*
 * Builds a modal information dialog from a small record of title, rich text and optional image
 * name. Two functions supply fixed records, and the builder turns one into a heading, a wrapped
 * text block, a picture when it can be read, and an OK button. Nothing here shows the dialog: the
 * caller receives it, runs it and destroys it.
 */
#include "ui/project/project_info_box.h"

#include "ui/project/project_page_style.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelvik {

const InfoCard& ai_source_info_card() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const InfoCard card{
        "AI SOURCE / PDF",
        "Your AI/PDF file must be <b>vectorized</b> (not rasterized).<br><br>When saving from <b>Adobe "
        "Illustrator</b>, make sure to check:<br>• <span style='color:#FF8C00;'>☑ Create a PDF Compatible "
        "File</span><br>• <span style='color:#FF8C00;'>☑ Include Linked Files</span><br><br>This ensures "
        "Brelvik can extract each layer, color and vector shape correctly.",
        "illustrator_export_options.png"};
    return card;
}

const InfoCard& assets_info_card() {
    // Ends with a null image name, so make_info_box adds no picture section.
    static const InfoCard card{
        "3D ASSETS / PRODUCTS",
        "Add one or more <b>3D models</b> (.OBJ) that will receive the label from your AI/PDF "
        "source.<br><br>Examples: a Bottle, a Tube, a Box, a Jar…<br><br>Each 3D object can contain "
        "<b>multiple groups</b> (body, cap, label zone). You can check/uncheck which groups are relevant "
        "for the label projection.<br><br><span style='color:#00A3FF;'>Tip: If all your products share the "
        "same label, the Shader Studio sync feature will automatically propagate material settings across "
        "all objects.</span>",
        nullptr};
    return card;
}

std::unique_ptr<QDialog> make_info_box(QWidget* parent, const InfoCard& card,
                                       const QString& resources_folder) {
    // Both the returned pointer and a non-null parent would delete the box. The pointer must let
    // go first: destroying the box takes it off the parent's child list, so it is not deleted
    // twice.
    auto box = std::make_unique<QDialog>(parent);
    box->setObjectName("info_box");
    box->setWindowTitle(QString::fromUtf8("ⓘ  Info"));
    box->setModal(true);
    box->setMinimumWidth(420);
    box->setStyleSheet(info_box_style_sheet());
    auto* layout = new QVBoxLayout(box.get());
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* heading = new QLabel(QString::fromUtf8("ⓘ  ") + QString::fromUtf8(card.title), box.get());
    heading->setObjectName("info_heading");
    layout->addWidget(heading);

    // Rich text with a line height: the label takes it from a block style around the text.
    auto* text = new QLabel(box.get());
    text->setObjectName("info_text");
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    // The card text goes in unescaped so that its tags take effect.
    text->setText(QStringLiteral("<div style='line-height: 160%;'>") + QString::fromUtf8(card.text) +
                  QStringLiteral("</div>"));
    layout->addWidget(text);

    if (card.help_image) {
        const QString path = QDir(resources_folder).filePath(QString::fromUtf8(card.help_image));
        QImageReader reader(path);
        // A file that is missing or cannot be decoded gives a null image, and then the picture's
        // title is left out along with it.
        const QImage image = QFileInfo(path).isFile() ? reader.read() : QImage();
        if (!image.isNull()) {
            auto* title = new QLabel(QString::fromUtf8("📋  Illustrator Export Settings:"), box.get());
            title->setObjectName("info_image_title");
            layout->addWidget(title);
            auto* picture = new QLabel(box.get());
            picture->setObjectName("info_image");
            picture->setAlignment(Qt::AlignCenter);
            // 380 is the 420 minimum width less the 20 px margins on both sides. The height
            // follows in proportion: 760 by 500 becomes 380 by 250.
            picture->setPixmap(QPixmap::fromImage(image.scaledToWidth(380, Qt::SmoothTransformation)));
            layout->addWidget(picture, 0, Qt::AlignHCenter);
        }
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), box.get());
    ok->setObjectName("info_ok");
    ok->setCursor(Qt::PointingHandCursor);
    QObject::connect(ok, &QPushButton::clicked, box.get(), &QDialog::accept);
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    return box;
}

}  // namespace brelvik
