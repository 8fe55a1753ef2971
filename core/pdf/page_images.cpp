/*
 * Finds page 1's images and forms by walking its resource dictionaries, then going into each
 * form's own. The walk yields plain records plus borrowed object pointers, which are good only
 * while the document's lock is held. From there one path runs the page content to learn the matrix
 * under which each form is first shown and turns its box into page space; the other loads the
 * images and passes their addresses to the trace, which uses them to look up object numbers.
 */
#include "core/pdf/page_images.h"

#include "core/base/json_io.h"
#include "core/pdf/pdf_document.h"
#include "page_run.h"

#include <unordered_map>
#include <unordered_set>

namespace brelvik {

Json ImageInfo::to_json() const {
    return Json::array(
        {xref, smask, width, height, bpc, colorspace, alt_colorspace, name, filter, referencer});
}

namespace {

// An array stands for its first entry: [/ICCBased 12 0 R] gives "ICCBased", and a filter chain
// gives its first filter. Null and other types give an empty string. The std::string is built
// after mu_try because a longjmp would skip its destructor.
std::string name_of(fz_context* ctx, pdf_obj* o) {
    const char* n = nullptr;
    mu_try(ctx, [&] {
        if (pdf_is_array(ctx, o)) o = pdf_array_get(ctx, o, 0);
        if (pdf_is_name(ctx, o)) n = pdf_to_name(ctx, o);
    });
    return n ? std::string(n) : std::string();
}

ImageInfo image_info(fz_context* ctx, pdf_obj* img, const char* key, int referencer) {
    ImageInfo info;
    info.name = key ? key : "";
    info.referencer = referencer;
    pdf_obj* cs = nullptr;
    pdf_obj* filter = nullptr;
    pdf_obj* alt = nullptr;
    mu_try(ctx, [&] {
        info.xref = pdf_to_num(ctx, img);
        info.smask = pdf_to_num(ctx, pdf_dict_get(ctx, img, PDF_NAME(SMask)));
        info.width = pdf_dict_get_int(ctx, img, PDF_NAME(Width));
        info.height = pdf_dict_get_int(ctx, img, PDF_NAME(Height));
        // A stencil mask has one bit per sample by definition and may leave BitsPerComponent out.
        info.bpc = pdf_dict_get_bool(ctx, img, PDF_NAME(ImageMask))
                       ? 1
                       : pdf_dict_get_int(ctx, img, PDF_NAME(BitsPerComponent));
        cs = pdf_dict_get(ctx, img, PDF_NAME(ColorSpace));
        filter = pdf_dict_get(ctx, img, PDF_NAME(Filter));
        // The alternate is the space beneath a special one, and its position depends on the
        // family. [/Indexed /DeviceRGB 255 ...] gives "DeviceRGB" from index 1, [/Separation /Gold
        // /DeviceCMYK ...] gives "DeviceCMYK" from index 2. An ICC profile names it in the
        // stream's dictionary, where it is optional.
        if (pdf_is_array(ctx, cs)) {
            pdf_obj* family = pdf_array_get(ctx, cs, 0);
            if (pdf_name_eq(ctx, family, PDF_NAME(Indexed)))
                alt = pdf_array_get(ctx, cs, 1);
            else if (pdf_name_eq(ctx, family, PDF_NAME(Separation)) ||
                     pdf_name_eq(ctx, family, PDF_NAME(DeviceN)))
                alt = pdf_array_get(ctx, cs, 2);
            else if (pdf_name_eq(ctx, family, PDF_NAME(ICCBased)))
                alt = pdf_dict_get(ctx, pdf_array_get(ctx, cs, 1), PDF_NAME(Alternate));
        }
    });
    // A missing entry reads as 0, so the usual depth of 8 stands in for it.
    if (info.bpc <= 0) info.bpc = 8;
    info.colorspace = name_of(ctx, cs);
    info.alt_colorspace = name_of(ctx, alt);
    info.filter = name_of(ctx, filter);
    return info;
}

struct ResourceWalk {
    fz_context* ctx;
    PageResources out;
    std::vector<pdf_obj*> image_objs;             // borrowed from the document, parallel to out.images
    std::unordered_map<int, pdf_obj*> form_objs;  // by object number
    std::unordered_set<int> seen_forms;

    // Judges by the decoded length; the null data pointer asks for the size alone.
    bool has_content(pdf_obj* form) {
        try {
            fz_buffer* buf = nullptr;
            mu_try(ctx, [&] { buf = pdf_load_stream(ctx, form); });
            BufferPtr owned = mu_own<BufferPtr>(ctx, buf);
            return fz_buffer_storage(ctx, buf, nullptr) > 0;
        } catch (const MupdfError&) {
            return false;  // an unreadable form is passed over
        }
    }

    // A null `res` or one without XObject gives a length of 0, so the loop does nothing. An image
    // gets one record for each dictionary entry that lists it, so the same object number may come
    // up several times with different referencers.
    void walk(pdf_obj* res, int referencer) {
        pdf_obj* xobjs = nullptr;
        int n = 0;
        mu_try(ctx, [&] {
            xobjs = pdf_dict_get(ctx, res, PDF_NAME(XObject));
            n = pdf_dict_len(ctx, xobjs);
        });
        for (int i = 0; i < n; ++i) {
            pdf_obj* val = nullptr;
            const char* key = nullptr;
            int is_image = 0, is_form = 0, num = 0;
            mu_try(ctx, [&] {
                key = pdf_to_name(ctx, pdf_dict_get_key(ctx, xobjs, i));
                val = pdf_dict_get_val(ctx, xobjs, i);
                pdf_obj* subtype = pdf_dict_get(ctx, val, PDF_NAME(Subtype));
                is_image = pdf_name_eq(ctx, subtype, PDF_NAME(Image));
                is_form = pdf_name_eq(ctx, subtype, PDF_NAME(Form));
                num = pdf_to_num(ctx, val);
            });
            // Images go into both vectors together, since later code pairs them by index. A form's
            // number enters seen_forms before its resources are walked, which ends the recursion
            // when forms list each other; the first dictionary to reach a form becomes its
            // invoker.
            if (is_image) {
                out.images.push_back(image_info(ctx, val, key, referencer));
                image_objs.push_back(val);
            } else if (is_form && num > 0 && seen_forms.insert(num).second) {
                add_form(val, key, num, referencer);
            }
        }
    }

    void add_form(pdf_obj* form, const char* key, int num, int invoker) {
        FormInfo f;
        f.xref = num;
        f.name = key ? key : "";
        f.invoker = invoker;
        pdf_obj* res = nullptr;
        fz_rect box{};
        int has_box = 0;
        mu_try(ctx, [&] {
            // Asked separately because a missing box still yields a rectangle from
            // pdf_xobject_bbox.
            has_box = pdf_is_array(ctx, pdf_dict_get(ctx, form, PDF_NAME(BBox)));
            box = pdf_xobject_bbox(ctx, form);
            res = pdf_xobject_resources(ctx, form);
        });
        f.has_bbox = has_box != 0;
        f.bbox = {box.x0, box.y0, box.x1, box.y1};
        f.has_content = has_content(form);
        pdf_obj* xobjs = nullptr;
        int n = 0;
        mu_try(ctx, [&] {
            xobjs = pdf_dict_get(ctx, res, PDF_NAME(XObject));
            n = pdf_dict_len(ctx, xobjs);
        });
        // This pass looks only at the form's own dictionary and leaves nested forms to walk()
        // below. Images without an object number of their own are left out.
        for (int i = 0; i < n; ++i) {
            int ref = 0, is_image = 0;
            mu_try(ctx, [&] {
                pdf_obj* v = pdf_dict_get_val(ctx, xobjs, i);
                ref = pdf_is_indirect(ctx, v) ? pdf_to_num(ctx, v) : 0;
                is_image = pdf_name_eq(ctx, pdf_dict_get(ctx, v, PDF_NAME(Subtype)), PDF_NAME(Image));
            });
            if (ref > 0 && is_image) f.image_refs.push_back(ref);
        }
        // The entry is stored before going deeper, so a form comes before the forms first found
        // inside it.
        out.forms.push_back(std::move(f));
        form_objs[num] = form;
        walk(res, num);
    }
};

// A content processor that only follows the graphics state's matrix, to learn where each form is
// shown. It has no optional-content usage, so hidden layers are followed too.
struct FormPlaceProcessor {
    // Must stay the first member: MuPDF allocates and passes around a pdf_processor pointer, and
    // fp() casts it back to this struct.
    pdf_processor super;
    pdf_document* doc;
    std::vector<fz_matrix>* ctm;                      // graphics state stack; back() is current
    std::unordered_map<int, fz_matrix>* first_shown;  // form object number -> invocation matrix
    std::vector<int>* active;                         // forms being run, against cycles
    int failed;
};

FormPlaceProcessor* fp(pdf_processor* p) { return reinterpret_cast<FormPlaceProcessor*>(p); }

// The catch blocks in these callbacks keep C++ exceptions from crossing MuPDF's C frames, which
// cannot unwind them.
void fp_q(fz_context*, pdf_processor* p) {
    try {
        fp(p)->ctm->push_back(fp(p)->ctm->back());
    } catch (...) {
        fp(p)->failed = 1;
    }
}
// The bottom matrix is never popped, so back() stays valid when the content has more Q than q.
void fp_Q(fz_context*, pdf_processor* p) {
    if (fp(p)->ctm->size() > 1) fp(p)->ctm->pop_back();
}
// The new matrix applies before the current one. With a current scale of 2, a shift by (10, 0)
// puts the origin at (20, 0).
void fp_cm(fz_context*, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    fz_matrix& m = fp(p)->ctm->back();
    m = fz_concat(fz_make_matrix(a, b, c, d, e, f), m);
}
void fp_Do_form(fz_context* ctx, pdf_processor* p, const char*, pdf_obj* form, pdf_obj* page_res) {
    FormPlaceProcessor* s = fp(p);
    const int num = pdf_to_num(ctx, form);
    const fz_matrix here = s->ctm->back();
    bool cycle = false;
    try {
        // emplace keeps the first matrix when a form is shown again. It is the matrix before the
        // form's own is applied; list_page1_resources adds that one later.
        s->first_shown->emplace(num, here);
        // Only forms still being run count as a cycle, so showing the same form twice in a row
        // runs it twice.
        for (int a : *s->active) cycle = cycle || a == num;
        if (cycle) return;
        s->active->push_back(num);
        s->ctm->push_back(fz_concat(pdf_xobject_matrix(ctx, form), here));
    } catch (...) {
        s->failed = 1;
        return;
    }
    const size_t depth = s->ctm->size();
    pdf_obj* res = pdf_xobject_resources(ctx, form);
    // A form may omit its resources; its names are then looked up in those passed by the caller.
    if (!res) res = page_res;
    fz_try(ctx) { pdf_process_contents(ctx, p, s->doc, res, form, nullptr); }
    fz_always(ctx) {
        // Cuts off the form's matrix together with any q it left open: entered with 3 matrices,
        // depth is 4, and a form ending with 6 goes back to 3.
        s->ctm->resize(depth - 1);
        s->active->pop_back();
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

std::unordered_map<int, fz_matrix> form_invocations(fz_context* ctx, pdf_document* doc) {
    std::vector<fz_matrix> ctm;
    std::unordered_map<int, fz_matrix> shown;
    std::vector<int> active;
    pdf_page* page = nullptr;
    mu_try(ctx, [&] { page = pdf_load_page(ctx, doc, 0); });
    PagePtr owned_page = mu_own<PagePtr>(ctx, &page->super);
    // Starting from the page transform makes the recorded matrices lead to page space, y down,
    // instead of PDF user space.
    fz_matrix start = fz_identity;
    mu_try(ctx, [&] { pdf_page_transform(ctx, page, nullptr, &start); });
    ctm.push_back(start);
    FormPlaceProcessor* proc = nullptr;
    count_content_run();
    mu_try(ctx, [&] {
        proc = static_cast<FormPlaceProcessor*>(pdf_new_processor(ctx, sizeof(FormPlaceProcessor)));
    });
    proc->doc = doc;
    proc->ctm = &ctm;
    proc->first_shown = &shown;
    proc->active = &active;
    // The interpreter skips operators whose callback is null, so painting and text cost no work
    // here.
    proc->super.op_q = fp_q;
    proc->super.op_Q = fp_Q;
    proc->super.op_cm = fp_cm;
    proc->super.op_Do_form = fp_Do_form;
    pdf_processor* p = &proc->super;
    try {
        mu_try(ctx, [&] {
            fz_try(ctx) {
                pdf_process_contents(ctx, p, doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page),
                                     nullptr);
                pdf_close_processor(ctx, p);
            }
            fz_always(ctx) { pdf_drop_processor(ctx, p); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
    } catch (const MupdfError&) {
        // A content stream that breaks off still tells where the forms before the break are.
    }
    return shown;
}

ResourceWalk walk_page1(fz_context* ctx, pdf_document* doc) {
    ResourceWalk w{ctx, {}, {}, {}, {}};
    pdf_obj* res = nullptr;
    mu_try(ctx, [&] {
        // Resources may sit on a parent node of the page tree, hence the inheritable lookup.
        res = pdf_dict_get_inheritable(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Resources));
    });
    w.walk(res, 0);
    return w;
}

}  // namespace

PageResources list_page1_resources(const PdfDocument& doc, bool place_forms) {
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    ResourceWalk w = walk_page1(ctx, PdfInternals::native(doc));
    // Without forms there is nothing to place, and the extra content run is saved.
    if (place_forms && !w.out.forms.empty()) {
        const auto shown = form_invocations(ctx, PdfInternals::native(doc));
        for (FormInfo& f : w.out.forms) {
            auto it = shown.find(f.xref);
            if (it == shown.end() || !f.has_bbox) continue;
            fz_matrix m{};
            pdf_obj* form = w.form_objs[f.xref];
            mu_try(ctx, [&] { m = pdf_xobject_matrix(ctx, form); });
            const fz_rect box{static_cast<float>(f.bbox.x0), static_cast<float>(f.bbox.y0),
                              static_cast<float>(f.bbox.x1), static_cast<float>(f.bbox.y1)};
            // Form matrix first, then invocation: a box of 0 0 10 10 with a form matrix scaling by
            // 2, shown under a shift of (100, 50), becomes 100 50 120 70.
            const fz_rect r = fz_transform_rect(box, fz_concat(m, it->second));
            f.page_rect = Rect{r.x0, r.y0, r.x1, r.y1};
        }
    }
    return std::move(w.out);
}

ResourceImages load_page1_resource_images(fz_context* ctx, pdf_document* doc) {
    ResourceWalk w = walk_page1(ctx, doc);
    // The interpreter finds these same image objects in the library's store while we hold them,
    // so the pointers it paints with identify the images.
    ResourceImages out;
    for (size_t i = 0; i < w.image_objs.size(); ++i) {
        fz_image* img = nullptr;
        pdf_obj* obj = w.image_objs[i];
        try {
            mu_try(ctx, [&] { img = pdf_load_image(ctx, doc, obj); });
        } catch (const MupdfError&) {
            continue;  // a broken image stays without an object number
        }
        // Each load returns a reference of its own, so an image listed twice is held twice and
        // dropped twice. Holding them is what keeps the map's addresses from being reused by other
        // images.
        out.kept.push_back(mu_own<ImagePtr>(ctx, img));
        out.xrefs.emplace(img, w.out.images[i].xref);
    }
    return out;
}

PageTrace trace_page1_with_xrefs(const PdfDocument& doc, bool all_layers) {
    auto lock = doc.lock();
    fz_context* ctx = thread_context();
    // Has to outlive the trace below, which borrows its map.
    const ResourceImages images = load_page1_resource_images(ctx, PdfInternals::native(doc));
    return trace_page1_locked(ctx, doc, &images.xrefs, all_layers, nullptr);
}

}  // namespace brelvik
