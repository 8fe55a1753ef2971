#pragma once
// The workspace image of a freshly opened artwork: page 1 with the die-cut layer hidden.
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace brelvik {

struct BasePreview {
    QString path;
    int cut_entries_off = 0;  // "BK_CUT" entries that were on and were switched off
    QSize pixel_size;
};

// Opens a handle of its own on `pdf_path` (never the analysers' document), switches off every
// layer-list entry named exactly "BK_CUT" that is on, renders page 1 at `dpi` with transparency
// and writes it as PNG to `output_path`, replacing an older file whole. `may_write` is asked just
// before the file is replaced, under a lock shared by every preview render: when it answers false
// nothing is written and the result is empty. Throws on any failure.
std::optional<BasePreview> render_base_preview(const QString& pdf_path, int dpi, const QString& output_path,
                                               const std::function<bool()>& may_write = {});

}  // namespace brelvik
