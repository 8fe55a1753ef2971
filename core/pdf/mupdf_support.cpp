/*
 * Gives each thread a MuPDF context of its own, cloned from one base context, and turns a document
 * into PDF bytes in memory. A thread's first call builds the base if no other thread has, then
 * clones it; the clones share state such as the resource store, which MuPDF guards through the
 * mutexes here. Errors reach callers as MupdfError.
 */
#include "mupdf_support.h"

#include <mutex>

namespace brelvik {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_cb(void*, int lock) { g_locks[lock].lock(); }
void unlock_cb(void*, int lock) { g_locks[lock].unlock(); }

fz_context* base_context() {
    // Never dropped: thread clones may still be alive while static objects are destroyed.
    static fz_context* base = [] {
        static fz_locks_context locks{nullptr, lock_cb, unlock_cb};
        fz_context* ctx = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
        if (!ctx) throw MupdfError("cannot create the PDF library context");
        mu_try(ctx, [&] { fz_register_document_handlers(ctx); });
        fz_set_warning_callback(
            ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(
            ctx, [](void*, const char*) {}, nullptr);
        return ctx;
    }();
    return base;
}

struct ThreadContext {
    fz_context* ctx = nullptr;
    ~ThreadContext() {
        if (ctx) fz_drop_context(ctx);
    }
};

}  // namespace

fz_context* thread_context() {
    // The destructor drops the clone when its thread ends, so the pointer must not be handed to
    // code that outlives the thread.
    thread_local ThreadContext tc;
    if (!tc.ctx) {
        fz_context* base = base_context();
        tc.ctx = fz_clone_context(base);
        if (!tc.ctx) throw MupdfError("cannot create a PDF library context for this thread");
    }
    return tc.ctx;
}

QByteArray write_pdf_bytes(fz_context* ctx, pdf_document* doc, const pdf_write_options& opts) {
    fz_buffer* buf = nullptr;
    mu_try(ctx, [&] { buf = fz_new_buffer(ctx, 64 * 1024); });
    BufferPtr owned_buf = mu_own<BufferPtr>(ctx, buf);
    fz_output* out = nullptr;
    mu_try(ctx, [&] { out = fz_new_output_with_buffer(ctx, buf); });
    OutputPtr owned_out = mu_own<OutputPtr>(ctx, out);
    // Closing flushes what the output still holds into the buffer, so it has to come before the
    // storage is read.
    mu_try(ctx, [&] {
        pdf_write_document(ctx, doc, out, &opts);
        fz_close_output(ctx, out);
    });
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    // QByteArray copies the bytes, as the buffer is dropped on return.
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
}

namespace detail {
void throw_mupdf_error(const char* message) { throw MupdfError(message); }
}  // namespace detail

}  // namespace brelvik
