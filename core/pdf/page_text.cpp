/*
 * Turns page 1 into styled text spans by having MuPDF build a structured-text page and then
 * walking its blocks, lines and characters. page1_text_spans loads and runs the page under the
 * document's lock. text_spans_of only reads a filled page, so a trace that has filled one gets its
 * spans without running the content again. Both ways use page_text_options and so see the same
 * characters and blanks.
 */
#include "core/pdf/page_text.h"

#include "core/pdf/pdf_document.h"
#include "page_run.h"

namespace brelvik {

namespace {

// The font's name without a subset tag ("ABCDEF+Helvetica" → "Helvetica").
std::string font_name(fz_context* ctx, fz_font* font) {
    const char* n = font ? fz_font_name(ctx, font) : nullptr;
    std::string s = n ? n : "";
    // Everything up to the first plus sign goes. A name without one stays whole, and a missing
    // font or name gives an empty string.
    const size_t plus = s.find('+');
    if (plus != std::string::npos) s.erase(0, plus + 1);
    return s;
}

// Combines the style bits listed at TextSpan. Page y grows downward here, so at size 10 a
// character is superscript when its origin is more than 1 unit above that of the line's first
// character.
int char_flags(fz_context* ctx, const fz_stext_line* line, const fz_stext_char* ch) {
    int flags = 0;
    // Raised above the line's first character on a horizontal line counts as superscript.
    if (line->wmode == 0 && line->dir.x == 1 && line->dir.y == 0 &&
        ch->origin.y < line->first_char->origin.y - ch->size * 0.1f)
        flags |= 1;
    if (ch->font) {
        if (fz_font_is_italic(ctx, ch->font)) flags |= 2;
        if (fz_font_is_serif(ctx, ch->font)) flags |= 4;
        if (fz_font_is_monospaced(ctx, ch->font)) flags |= 8;
        if (fz_font_is_bold(ctx, ch->font)) flags |= 16;
    }
    return flags;
}

void append_utf8(std::string& s, int c) {
    char buf[FZ_UTFMAX];
    // No terminator is written, so the returned byte count sets the length: U+00E9 adds two bytes.
    const int n = fz_runetochar(buf, c);
    s.append(buf, static_cast<size_t>(n));
}

}  // namespace

fz_stext_options page_text_options() {
    fz_stext_options opts{};
    opts.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    return opts;
}

std::vector<TextSpan> page1_text_spans(const PdfDocument& doc) {
    // Held until return. The owners below are destroyed in reverse order, so the text page and the
    // page go before the lock does.
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    fz_page* page = nullptr;
    mu_try(ctx, [&] { page = fz_load_page(ctx, &PdfInternals::native(doc)->super, 0); });
    PagePtr owned_page = mu_own<PagePtr>(ctx, page);
    const fz_stext_options opts = page_text_options();
    fz_stext_page* text = nullptr;
    count_content_run();
    mu_try(ctx, [&] { text = fz_new_stext_page_from_page(ctx, page, &opts); });
    StextPtr owned_text = mu_own<StextPtr>(ctx, text);
    return text_spans_of(ctx, text);
}

std::vector<TextSpan> text_spans_of(fz_context* ctx, const fz_stext_page* text) {
    std::vector<TextSpan> spans;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            TextSpan* span = nullptr;
            const fz_font* cur_font = nullptr;
            std::string cur_name;
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                // The name is looked up only when the font object changes. Spans are compared by
                // name, so two font objects with the same stripped name can share one.
                if (!span || ch->font != cur_font) {
                    cur_font = ch->font;
                    cur_name = font_name(ctx, ch->font);
                }
                const int flags = char_flags(ctx, line, ch);
                const bool same = span && cur_name == span->font && flags == span->flags &&
                                  static_cast<double>(ch->size) == span->size && ch->color == span->color;
                if (!same) {
                    spans.emplace_back();
                    span = &spans.back();
                    span->font = cur_name;
                    span->flags = flags;
                    span->size = ch->size;
                    span->color = ch->color;
                    span->origin = {ch->origin.x, ch->origin.y};
                    span->dir = {line->dir.x, line->dir.y};
                    span->wmode = line->wmode;
                    // An inverted box marks a span without characters yet; the first quad replaces
                    // it instead of being joined to it.
                    span->bbox = {1, 1, -1, -1};
                    if (ch->font) {
                        span->ascender = fz_font_ascender(ctx, ch->font);
                        span->descender = fz_font_descender(ctx, ch->font);
                    }
                }
                append_utf8(span->text, ch->c);
                const fz_rect r = fz_rect_from_quad(ch->quad);
                const Rect cr{r.x0, r.y0, r.x1, r.y1};
                // Characters without area (blanks of zero width) still extend the span.
                if (span->bbox.x0 > span->bbox.x1)
                    span->bbox = cr;
                else
                    span->bbox = {std::min(span->bbox.x0, cr.x0), std::min(span->bbox.y0, cr.y0),
                                  std::max(span->bbox.x1, cr.x1), std::max(span->bbox.y1, cr.y1)};
            }
        }
    }
    return spans;
}

}  // namespace brelvik
