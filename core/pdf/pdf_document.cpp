/*
 * Opens a PDF from bytes held in memory with MuPDF, refuses one that cannot be used, and then
 * reads and switches its optional-content groups. Both ways of opening end in init(), which fills
 * the page count and the geometry of page 1 once. The group methods share one index: a position in
 * the document's OCGs array is also the library's layer number, and ui_items() ties the entries of
 * the interface list to it. Group states live inside the library's document, so callers hold the
 * document's lock around them, and OcgStateGuard does so while it changes them for a time.
 */
#include "core/pdf/pdf_document.h"

#include "core/base/file_kind.h"
#include "mupdf_support.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace brelvik {
namespace {

// Accepts the marker anywhere in the first 1024 bytes, so leading junk does not matter. The answer
// just chooses the wording of an error once opening has failed or found no pages; it does not turn
// a file away by itself.
bool looks_like_pdf(const QByteArray& bytes) { return bytes.left(1024).contains("%PDF-"); }

// The array is borrowed from the document and must not be dropped here or by the caller. It is
// null when the catalog has no optional-content entry, and the array calls made on it then see an
// empty array.
pdf_obj* ocgs_array(fz_context* ctx, pdf_document* doc) {
    pdf_obj* arr = nullptr;
    mu_try(ctx, [&] { arr = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/OCProperties/OCGs"); });
    return arr;
}

}  // namespace

std::shared_ptr<PdfDocument> PdfDocument::open(const QString& path) {
    QFile f(path);
    // Asked ahead of f.open(), so that its reason is reported in place of Qt's more general error
    // string.
    if (const auto why = not_a_file_reason(path))
        throw DocumentError("cannot open " + path.toStdString() + ": " + *why);
    if (!f.open(QIODevice::ReadOnly))
        throw DocumentError("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    return open_bytes(f.readAll(), path);
}

std::shared_ptr<PdfDocument> PdfDocument::open_bytes(const QByteArray& bytes, const QString& path) {
    // The constructor is private, which rules out std::make_shared. The pointer owns the object
    // before init() runs, so when init() throws, the destructor still releases a document that was
    // already opened.
    std::shared_ptr<PdfDocument> d(new PdfDocument());
    d->init(bytes, path);
    return d;
}

void PdfDocument::init(const QByteArray& bytes, const QString& path) {
    path_ = path;
    // MuPDF reads straight from this buffer without copying it, so bytes_ must stay unchanged for
    // as long as doc_ lives. Both the open below and every later object load depend on it.
    bytes_ = bytes;
    const std::string name = QFileInfo(path).fileName().toStdString();
    if (bytes_.isEmpty()) throw DocumentError("cannot open " + name + ": the file is empty");

    fz_context* ctx = thread_context();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_.constData());
    const size_t len = static_cast<size_t>(bytes_.size());
    pdf_document* doc = nullptr;
    try {
        fz_stream* stm = nullptr;
        mu_try(ctx, [&] { stm = fz_open_memory(ctx, data, len); });
        // The document takes its own reference to the stream, so this one can be released at the
        // end of the block, whether or not the open succeeds.
        StreamPtr stream = mu_own<StreamPtr>(ctx, stm);
        mu_try(ctx, [&] { doc = pdf_open_document_with_stream(ctx, stm); });
    } catch (const MupdfError& e) {
        // Bytes without the marker get the plain answer that they are no PDF; a damaged PDF gets
        // the library's own message.
        if (!looks_like_pdf(bytes_)) throw DocumentError("cannot open " + name + ": not a PDF document");
        throw DocumentError("cannot open " + name + ": " + e.what());
    }
    // Stored before the remaining checks, so that each throw below leaves the handle to the
    // destructor.
    doc_ = doc;

    int needs_password = 0;
    mu_try(ctx, [&] { needs_password = pdf_needs_password(ctx, doc_); });
    if (needs_password)
        throw DocumentError("cannot open " + name + ": the document is encrypted and needs a password");

    int pages = 0;
    try {
        mu_try(ctx, [&] { pages = pdf_count_pages(ctx, doc_); });
    } catch (const MupdfError& e) {
        throw DocumentError("cannot open " + name + ": " + e.what());
    }
    // MuPDF tries to repair damaged input, so an open can succeed on bytes that hold no page at
    // all. The marker test is therefore made again here.
    if (pages <= 0) {
        if (!looks_like_pdf(bytes_)) throw DocumentError("cannot open " + name + ": not a PDF document");
        throw DocumentError("cannot open " + name + ": the document has no pages");
    }
    page_count_ = pages;

    fz_rect bounds{};
    int rotate = 0;
    try {
        fz_page* page = nullptr;
        mu_try(ctx, [&] { page = fz_load_page(ctx, &doc_->super, 0); });
        PagePtr owned = mu_own<PagePtr>(ctx, page);
        mu_try(ctx, [&] {
            bounds = fz_bound_page(ctx, page);
            // Rotate may stand on a parent node of the page tree, hence the inheritable lookup.
            // When it is found nowhere the value is 0.
            rotate = pdf_to_int(
                ctx, pdf_dict_get_inheritable(ctx, pdf_lookup_page_obj(ctx, doc_, 0), PDF_NAME(Rotate)));
        });
    } catch (const MupdfError& e) {
        throw DocumentError("cannot read page 1 of " + name + ": " + e.what());
    }
    // Brings the angle into 0..359. C++ keeps the sign of the dividend, so -90 stays -90 here and
    // becomes 270 on the next line, while 450 becomes 90.
    rotate %= 360;
    if (rotate < 0) rotate += 360;
    // Snaps to the nearest quarter turn: 100 gives 145 / 90 = 1, so 90. The last remainder catches
    // the top of the range, where 330 gives 375 / 90 = 4, so 360, which must become 0.
    rotate = 90 * ((rotate + 45) / 90) % 360;
    page1_.rect = {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
    page1_.rotation = rotate;
    if (page1_.rect.is_empty()) throw DocumentError("cannot open " + name + ": page 1 has no area");
}

// The drop happens in the body, while bytes_ still exists, because the document reads from that
// buffer. doc_ is null when init() threw before the open succeeded.
PdfDocument::~PdfDocument() {
    if (doc_) pdf_drop_document(thread_context(), doc_);
}

// Parses the stored bytes again, which know nothing of groups switched since, so the states are
// carried over separately. They fit by index because both handles come from the same bytes. The
// lock is held until the states have been read.
std::shared_ptr<PdfDocument> PdfDocument::clone() const {
    auto lk = lock();
    auto copy = open_bytes(bytes_, path_);
    copy->set_ocg_states(ocg_states());
    return copy;
}

int PdfDocument::ocg_count() const {
    fz_context* ctx = thread_context();
    int n = 0;
    mu_try(ctx, [&] { n = pdf_count_layers(ctx, doc_); });
    return n;
}

// The returned pointer belongs to the library, so the text is copied; a null name becomes an empty
// string.
std::string PdfDocument::ocg_name(int index) const {
    fz_context* ctx = thread_context();
    const char* name = nullptr;
    mu_try(ctx, [&] { name = pdf_layer_name(ctx, doc_, index); });
    return name ? std::string(name) : std::string();
}

// Reads the OCGs array directly at the library's layer index. An index outside the array, or a
// document without one, gives 0, which is no valid object number.
int PdfDocument::ocg_object_number(int index) const {
    fz_context* ctx = thread_context();
    pdf_obj* arr = ocgs_array(ctx, doc_);
    int num = 0;
    mu_try(ctx, [&] { num = pdf_to_num(ctx, pdf_array_get(ctx, arr, index)); });
    return num;
}

bool PdfDocument::ocg_enabled(int index) const {
    fz_context* ctx = thread_context();
    int on = 0;
    mu_try(ctx, [&] { on = pdf_layer_is_enabled(ctx, doc_, index); });
    return on != 0;
}

void PdfDocument::set_ocg_enabled(int index, bool on) {
    fz_context* ctx = thread_context();
    mu_try(ctx, [&] { pdf_enable_layer(ctx, doc_, index, on ? 1 : 0); });
}

std::vector<bool> PdfDocument::ocg_states() const {
    std::vector<bool> states;
    const int n = ocg_count();
    states.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) states.push_back(ocg_enabled(i));
    return states;
}

// Position i in the vector is group i, as ocg_states() writes it. The shorter side decides: three
// states for five groups set groups 0 to 2 and leave 3 and 4 alone, and surplus states are
// ignored.
void PdfDocument::set_ocg_states(const std::vector<bool>& states) {
    const int n = std::min(ocg_count(), static_cast<int>(states.size()));
    for (int i = 0; i < n; ++i) set_ocg_enabled(i, states[static_cast<size_t>(i)]);
}

// Works in two passes. The first walks the Order array and fixes number, depth, text and group
// index; the second fills in state, lock and kind for the entries that are groups. The pdf_obj
// pointers are borrowed from the document throughout.
std::vector<OcUiItem> PdfDocument::ui_items() const {
    fz_context* ctx = thread_context();
    std::vector<OcUiItem> items;
    pdf_obj* order = nullptr;
    pdf_obj* ocgs = nullptr;
    int ocg_len = 0;
    mu_try(ctx, [&] {
        pdf_obj* props = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_), "Root/OCProperties");
        order = pdf_dict_getp(ctx, props, "D/Order");
        ocgs = pdf_dict_get(ctx, props, PDF_NAME(OCGs));
        ocg_len = pdf_array_len(ctx, ocgs);
    });
    if (!order) return items;

    // The same walk the library makes to build its list, so that item numbers agree with it:
    // nested arrays deepen, strings are labels, groups missing from the group list are skipped.
    std::vector<pdf_obj*> seen_arrays;
    // A std::function, because a lambda held in auto could not call itself by name. For an Order
    // of group A, a label, and a nested array with B and C, the items get numbers 0, 1, 2, 3 and
    // depths 0, 0, 1, 1.
    std::function<void(pdf_obj*, int)> walk = [&](pdf_obj* arr, int depth) {
        int len = 0;
        mu_try(ctx, [&] { len = pdf_array_len(ctx, arr); });
        for (int i = 0; i < len; ++i) {
            pdf_obj* o = nullptr;
            int is_array = 0, is_string = 0;
            mu_try(ctx, [&] {
                o = pdf_array_get(ctx, arr, i);
                is_array = pdf_is_array(ctx, o);
                is_string = pdf_is_string(ctx, o);
            });
            if (is_array) {
                pdf_obj* resolved = nullptr;
                // Resolved first, so that two references to the same array compare equal as
                // pointers.
                mu_try(ctx, [&] { resolved = pdf_resolve_indirect(ctx, o); });
                if (std::find(seen_arrays.begin(), seen_arrays.end(), resolved) != seen_arrays.end())
                    continue;
                seen_arrays.push_back(resolved);
                walk(o, depth + 1);
                // The list holds just the arrays on the current path. An array that leads back to
                // itself is stopped, while one that is used twice side by side is walked both
                // times.
                seen_arrays.pop_back();
                continue;
            }
            OcUiItem item;
            // The count so far is the number, so a skipped entry uses none up while a label does.
            item.number = static_cast<int>(items.size());
            item.depth = depth;
            if (is_string) {
                const char* t = nullptr;
                mu_try(ctx, [&] { t = pdf_to_text_string(ctx, o); });
                item.kind = OcUiItem::Label;
                item.text = t ? t : "";
                item.locked = true;
                items.push_back(item);
                continue;
            }
            int found = -1;
            for (int j = 0; j < ocg_len && found < 0; ++j) {
                int differs = 1;
                // The comparison returns 0 for equal objects, hence the inverted name and its
                // starting value of 1.
                mu_try(ctx, [&] { differs = pdf_objcmp_resolve(ctx, o, pdf_array_get(ctx, ocgs, j)); });
                if (!differs) found = j;
            }
            if (found < 0) continue;
            const char* t = nullptr;
            mu_try(ctx, [&] { t = pdf_dict_get_text_string(ctx, o, PDF_NAME(Name)); });
            item.text = t ? t : "";
            item.ocg_index = found;
            items.push_back(item);
        }
    };
    walk(order, 0);

    // State from the group itself (a label has none); lock and radio membership read from the
    // configuration directly, since the library's own list reports neither reliably.
    pdf_obj* locked = nullptr;
    pdf_obj* rbgroups = nullptr;
    mu_try(ctx, [&] {
        pdf_obj* d = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_), "Root/OCProperties/D");
        locked = pdf_dict_get(ctx, d, PDF_NAME(Locked));
        rbgroups = pdf_dict_get(ctx, d, PDF_NAME(RBGroups));
    });
    for (auto& item : items) {
        // A label has group index -1, which must not reach the group calls below.
        if (item.kind == OcUiItem::Label) continue;
        item.on = ocg_enabled(item.ocg_index);
        int is_locked = 0, is_radio = 0;
        mu_try(ctx, [&] {
            pdf_obj* o = pdf_array_get(ctx, ocgs, item.ocg_index);
            is_locked = pdf_array_contains(ctx, locked, o);
            // RBGroups is an array of arrays, and membership in one of them is enough. A missing
            // array has length 0, so the group then stays a checkbox.
            for (int g = 0, n = pdf_array_len(ctx, rbgroups); g < n && !is_radio; ++g)
                is_radio = pdf_array_contains(ctx, pdf_array_get(ctx, rbgroups, g), o);
        });
        item.locked = is_locked != 0;
        if (is_radio) item.kind = OcUiItem::Radiobox;
    }
    return items;
}

QByteArray PdfDocument::save_to_bytes() const {
    return write_pdf_bytes(thread_context(), doc_, pdf_default_write_options);
}

// The members are initialised in the order the class declares them, so the lock is taken before
// the states are read. Swapping lock_ and saved_ in the class would read them unlocked. The mutex
// is recursive, so the same thread may lock again while the guard lives.
OcgStateGuard::OcgStateGuard(PdfDocument& doc) : doc_(doc), lock_(doc.lock()), saved_(doc.ocg_states()) {}

// The body runs before lock_ is destroyed, so the states are put back while the document is still
// locked.
OcgStateGuard::~OcgStateGuard() {
    try {
        doc_.set_ocg_states(saved_);
    } catch (...) {
        // A failing restore cannot be reported from a destructor; the states stay as they are.
    }
}

}  // namespace brelvik

namespace brelvik {
// Hands out the handle without giving up ownership: it is valid while doc lives and must not be
// dropped by the caller.
pdf_document* PdfInternals::native(const PdfDocument& doc) { return doc.doc_; }
}  // namespace brelvik
