#pragma once
// Model paths as records hold them (a product's `obj_path`, a mesh cache's, a session's): two
// spellings name the same model when they agree once "/" and "\" both separate and "." and ".."
// are resolved. Letter case counts; nothing is looked up on disk.
#include <string>
#include <string_view>

namespace brelvik {

// The lexical normal form: "\" becomes "/", repeated separators and "." collapse, ".." removes the
// folder before it (at a root it is dropped; in a relative path with nothing left to remove it stays). A drive
// ("C:") and a share root ("//server/share") are kept as the path's start. An empty path gives ".".
std::string normalised_model_path(std::string_view path);

bool same_model_path(std::string_view a, std::string_view b);

}  // namespace brelvik
