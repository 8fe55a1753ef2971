#pragma once
// The open artwork document: one handle, one mutex that every user of it takes.
#include "core/pdf/page_geometry.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct pdf_document;

namespace brelvik {

struct PageContent;

class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Page 1 as the renders see it: the rectangle already includes /Rotate.
struct PageGeometry {
    Rect rect;
    int rotation = 0;  // 0, 90, 180 or 270
    double width() const { return rect.width(); }
    double height() const { return rect.height(); }
};

// One entry of the document's optional-content user-interface list (its /Order walked as the PDF
// library walks it).
struct OcUiItem {
    int number = 0;    // position in the list: the layer id the interface uses
    std::string text;  // label text or group name
    int depth = 0;
    enum Kind { Label, Checkbox, Radiobox } kind = Checkbox;
    bool on = true;  // labels are always on
    bool locked = false;
    int ocg_index = -1;  // index into the group list, -1 for labels
};

class PdfDocument {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    // Opens page 1's document from a file; the bytes are kept so that other threads can open
    // handles of their own. Throws DocumentError with a readable reason.
    static std::shared_ptr<PdfDocument> open(const QString& path);
    static std::shared_ptr<PdfDocument> open_bytes(const QByteArray& bytes, const QString& path);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // A new handle on the same bytes, with the current optional-content states copied.
    std::shared_ptr<PdfDocument> clone() const;

    const QString& path() const { return path_; }
    const QByteArray& bytes() const { return bytes_; }
    int page_count() const { return page_count_; }
    const PageGeometry& page1() const { return page1_; }

    Lock lock() const { return Lock(mutex_); }
    std::recursive_mutex& mutex() const { return mutex_; }

    // Optional-content groups in the library's order; the caller holds the lock.
    int ocg_count() const;
    std::string ocg_name(int index) const;
    int ocg_object_number(int index) const;
    bool ocg_enabled(int index) const;
    void set_ocg_enabled(int index, bool on);
    std::vector<bool> ocg_states() const;
    void set_ocg_states(const std::vector<bool>& states);
    std::vector<OcUiItem> ui_items() const;

    // The current document state serialised to PDF bytes (layer states included as they stand).
    QByteArray save_to_bytes() const;

private:
    friend struct PdfInternals;  // the pdf module's own access to the library's document
    friend std::shared_ptr<const PageContent> page1_content(const PdfDocument& doc);

    PdfDocument() = default;
    void init(const QByteArray& bytes, const QString& path);

    QString path_;
    QByteArray bytes_;
    pdf_document* doc_ = nullptr;
    int page_count_ = 0;
    PageGeometry page1_;
    mutable std::recursive_mutex mutex_;
    // Page 1's content as last read, and the layer states it was read with.
    mutable std::shared_ptr<const PageContent> page1_content_;
    mutable std::vector<bool> page1_content_states_;
};

// Switches optional-content groups for the guard's lifetime and restores every state afterwards.
// Holds the document's lock throughout.
class OcgStateGuard {
public:
    explicit OcgStateGuard(PdfDocument& doc);
    ~OcgStateGuard();
    OcgStateGuard(const OcgStateGuard&) = delete;
    OcgStateGuard& operator=(const OcgStateGuard&) = delete;

private:
    PdfDocument& doc_;
    PdfDocument::Lock lock_;
    std::vector<bool> saved_;
};

}  // namespace brelvik
