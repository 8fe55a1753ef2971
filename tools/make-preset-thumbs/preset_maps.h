#pragma once
// A preset turned into the material preview's ten maps, as the studio composes them for a product
// whose only layer holds the preset: the record the parameter panel would make of it, then one
// texel per map. The maps are flat, so a few pixels a side are enough.
#include "core/base/json_fwd.h"
#include "core/material/layer_material.h"

#include <QString>

namespace brelvik::thumbs {

// The ten maps' texels in the preview's packing (8 bits a channel, conversions truncated).
struct PreviewTexels {
    Rgb albedo{};
    int metallic = 0, roughness = 0, reflection = 0, coating = 0, coat_roughness = 0;
    Rgb emission{};
    int sheen = 0, sheen_roughness = 0;
    Rgb thin_film{};
};

// The panel's reading of a preset: its defaults for missing members (or members that are not
// numbers), every value clamped into the panel's range, `emission` standing in for `emission_color`.
Json preset_layer_record(const Json& preset);
PreviewTexels preview_texels(const Json& layer_record);

// The files handed to the view, by its setters' names.
struct PreviewMapFiles {
    QString albedo, metallic, roughness, reflection, coating, coat_roughness, emission, sheen,
        sheen_roughness, thin_film;
};

// Writes the ten maps, size x size each, into `folder` (albedo RGBA, the scalars grey, emission and
// thin film RGB). Throws ImageError when a file cannot be written.
PreviewMapFiles write_flat_preview_maps(const PreviewTexels& texels, const QString& folder, int size);

}  // namespace brelvik::thumbs
