#pragma once
// The engine's private bridge to MuPDF: contexts per thread, errors as exceptions, owners.
// Only the pdf module (and tests that look inside it) include this; no public header sees fitz.h.
extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "core/pdf/pdf_error.h"

#include <QByteArray>

#include <memory>
#include <stdexcept>
#include <string>

namespace brelvik {

class PdfDocument;

// The library's document behind a handle; the caller holds the handle's lock.
struct PdfInternals {
    static pdf_document* native(const PdfDocument& doc);
};

// This thread's clone of the one base context (with real locks), made on first use.
fz_context* thread_context();

namespace detail {
[[noreturn]] void throw_mupdf_error(const char* message);
}

// Runs `fn` inside fz_try. `fn` must only call MuPDF's C functions and assign to variables that
// live outside it: a MuPDF error unwinds with longjmp, which skips C++ destructors. The error
// becomes a MupdfError after the catch.
template <typename Fn>
void mu_try(fz_context* ctx, Fn&& fn) {
    char message[512];
    volatile int failed = 0;
    fz_try(ctx) { fn(); }
    fz_catch(ctx) {
        failed = 1;
        fz_strlcpy(message, fz_caught_message(ctx), sizeof message);
    }
    if (failed) detail::throw_mupdf_error(message);
}

// Owners of MuPDF objects; each remembers the context that dropped it must use.
template <typename T, void (*Drop)(fz_context*, T*)>
struct MuDrop {
    fz_context* ctx = nullptr;
    void operator()(T* p) const {
        if (p) Drop(ctx, p);
    }
};
template <typename T, void (*Drop)(fz_context*, T*)>
using MuPtr = std::unique_ptr<T, MuDrop<T, Drop>>;

namespace detail {
inline void drop_pdf_doc(fz_context* ctx, pdf_document* d) { pdf_drop_document(ctx, d); }
inline void drop_fz_page(fz_context* ctx, fz_page* p) { fz_drop_page(ctx, p); }
inline void drop_pixmap(fz_context* ctx, fz_pixmap* p) { fz_drop_pixmap(ctx, p); }
inline void drop_buffer(fz_context* ctx, fz_buffer* b) { fz_drop_buffer(ctx, b); }
inline void drop_stream(fz_context* ctx, fz_stream* s) { fz_drop_stream(ctx, s); }
inline void drop_output(fz_context* ctx, fz_output* o) { fz_drop_output(ctx, o); }
inline void drop_device(fz_context* ctx, fz_device* d) { fz_drop_device(ctx, d); }
inline void drop_path(fz_context* ctx, fz_path* p) { fz_drop_path(ctx, p); }
inline void drop_image(fz_context* ctx, fz_image* i) { fz_drop_image(ctx, i); }
inline void drop_obj(fz_context* ctx, pdf_obj* o) { pdf_drop_obj(ctx, o); }
inline void drop_stext(fz_context* ctx, fz_stext_page* t) { fz_drop_stext_page(ctx, t); }
inline void drop_text(fz_context* ctx, fz_text* t) { fz_drop_text(ctx, t); }
inline void drop_font(fz_context* ctx, fz_font* f) { fz_drop_font(ctx, f); }
inline void drop_colorspace(fz_context* ctx, fz_colorspace* c) { fz_drop_colorspace(ctx, c); }
}  // namespace detail

using PdfDocPtr = MuPtr<pdf_document, detail::drop_pdf_doc>;
using PagePtr = MuPtr<fz_page, detail::drop_fz_page>;
using PixmapPtr = MuPtr<fz_pixmap, detail::drop_pixmap>;
using BufferPtr = MuPtr<fz_buffer, detail::drop_buffer>;
using StreamPtr = MuPtr<fz_stream, detail::drop_stream>;
using OutputPtr = MuPtr<fz_output, detail::drop_output>;
using DevicePtr = MuPtr<fz_device, detail::drop_device>;
using PathPtr = MuPtr<fz_path, detail::drop_path>;
using ImagePtr = MuPtr<fz_image, detail::drop_image>;
using ObjPtr = MuPtr<pdf_obj, detail::drop_obj>;
using StextPtr = MuPtr<fz_stext_page, detail::drop_stext>;
using TextPtr = MuPtr<fz_text, detail::drop_text>;
using FontPtr = MuPtr<fz_font, detail::drop_font>;

template <typename Ptr, typename T>
Ptr mu_own(fz_context* ctx, T* p) {
    return Ptr(p, typename Ptr::deleter_type{ctx});
}

// The document written as PDF bytes with the given options. Throws MupdfError.
QByteArray write_pdf_bytes(fz_context* ctx, pdf_document* doc, const pdf_write_options& opts);

}  // namespace brelvik
