#pragma once
// The one product key: a short fingerprint of a product's place in the list, its identity, its
// model and its ROI. It names the files that the studio's preview masks, the base label texture of
// the studio's preparation and sessions keep per product, so that files of different products
// never collide. Also the one text form of a normalised rectangle that the key and the cache
// fingerprints use.
#include "core/base/json_fwd.h"

#include <string>
#include <string_view>

namespace brelvik {

// A record value as the key writes it: text as it stands, whole numbers in decimal, other numbers
// in their shortest exact form, true / false as "True" / "False", null and a missing value as
// "None", lists as "[a, b, ...]" of their entries (text quoted), records as JSON.
std::string key_value_text(const Json& value);

// A product's `roi` (a NormRect as records hold it: [x, y, width, height], or no value).
inline std::string norm_rect_text(const Json& roi) { return key_value_text(roi); }

// The first 12 lower-case hexadecimal digits of the MD5 of "index|identity|model|roi": the identity
// is the product's `id`, else its `name`, else empty (an empty or null value counts as none), the
// model its `obj_path`, else empty, the ROI in its text form. `none_text` when the list holds no
// product at `index` ("asset" for the preview masks, "default" for the base label texture).
std::string _shader_asset_key(const Json& project_assets, int index, std::string_view none_text = "asset");

}  // namespace brelvik
