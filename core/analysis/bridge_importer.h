#pragma once
// The manifest that the Illustrator-side export script writes beside the artwork, and the
// visible rectangles of clipped rasters read from it.
#include "core/base/json_io.h"
#include "core/pdf/page_geometry.h"

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace brelvik {

class BridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BridgeManifest {
public:
    // Reads and parses the file (UTF-8, a byte-order mark allowed). A missing, unreadable or
    // malformed file throws BridgeError.
    explicit BridgeManifest(const QString& path);

    QString manifest_path;  // absolute, cleaned
    QString export_folder;
    Json data;
    std::string document_name;  // "Unknown" when missing
    Json artboard;              // object, empty when missing
    Json tree;                  // array, empty when missing
    int layer_count = 0;
};

// "label_Brelvik/manifest.json" beside "label.ai".
QString bridge_manifest_path(const QString& artwork_path);

// Illustrator bounds [left, top, right, bottom] (y up, artboard units) as a page rectangle in
// points, y down. Throws BridgeError unless the bounds hold four numbers.
Rect illustrator_bounds_to_page(const Json& bounds, const Json& artboard, double page_w, double page_h);

struct ClippedRaster {
    Rect pdf_rect;  // visible rectangle in page points
    Json node;
};

// Rasters inside clipping groups at any depth, each with the clip of its nearest clipping group.
std::vector<ClippedRaster> collect_clipped_rasters(const Json& tree, const Json& artboard, double page_w,
                                                   double page_h);

}  // namespace brelvik
