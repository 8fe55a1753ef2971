#pragma once
// What the PREVIEW PROJECTION page asks of the window that holds it: the preview textures, the
// status line, whether a bulk load runs, the page ROI, the box-unwrap rectangles of the workspace
// canvas and page 1's size. The page finds it as its nearest ancestor implementing it; the main
// window does, and tests give a small fake.
#include "core/base/json_fwd.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace brelvik {

class StagingHost {
public:
    virtual ~StagingHost() = default;

    // A document or session load is running: selecting a product then refreshes the controls only.
    virtual bool _bulk_load_in_progress() const = 0;
    // The texture of the label (no group) or of one shader group's mask for the product; none
    // without an open document.
    virtual std::optional<QString> generate_staging_texture(const Json& asset_data,
                                                            const std::optional<QString>& group_name) = 0;
    virtual void _show_status(const QString& text) = 0;
    // The Mask designer's page ROI (`global_roi`); none when there is none.
    virtual std::optional<QRectF> staging_page_roi() const = 0;
    // The box-unwrap rectangles drawn on the workspace canvas, in canvas order.
    virtual std::vector<QRectF> staging_box_unwrap_rects() const = 0;
    // Page 1's width and height as rendered (its rotation included); none without an open document.
    virtual std::optional<QSizeF> staging_page_size() const = 0;
};

}  // namespace brelvik
