#pragma once
// The sample project (examples/) as the studio's product: the export job's five shader groups with
// their materials and stack order, its ROI and the bottle model.
#include "core/base/json_io.h"

#include <QString>

namespace brelvik::test {

// examples/ of the source tree.
QString examples_dir();

// A ProjectAsset built from examples/job.json: `shader_groups` (the layers' groups, bottom first),
// `shader_materials` (their LayerMaterials, colours as triples, and "__base__" from the job's base
// material), `shader_layers_order`, `roi`, `obj_path` (the bottle) and `selected_groups`.
Json sample_studio_product();

}  // namespace brelvik::test
