/*
 * Checks USDA text in two stages: a character scan that pairs brackets and, when that finds
 * nothing, a read through UsdStage followed by a check of each mesh's index lists. The scan and a
 * failed read return at once with one message, while mesh problems are gathered over all meshes
 * into one string.
 */
#include "support/usda_check.h"

#include "core/geometry/usd_stage.h"

#include <numeric>
#include <vector>

namespace brelvik::test {
namespace {

std::string bracket_problems(const std::string& t) {
    std::vector<char> open;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            // The jump lands on the closing mark and the loop's own ++i steps past it, so brackets
            // inside strings, asset paths and prim paths are not counted.
            i = t.find('"', i + 1);
            if (i == std::string::npos) return "unterminated string";
        } else if (c == '@') {
            i = t.find('@', i + 1);
            if (i == std::string::npos) return "unterminated asset path";
        } else if (c == '<') {
            i = t.find('>', i + 1);
            if (i == std::string::npos) return "unterminated prim path";
        } else if (c == '#') {
            i = t.find('\n', i);
            // A comment that ends the text without a newline stops the scan, but the check for
            // unclosed brackets below still runs.
            if (i == std::string::npos) break;
        } else if (c == '(' || c == '[' || c == '{') {
            open.push_back(c);
        } else if (c == ')' || c == ']' || c == '}') {
            const char want = c == ')' ? '(' : (c == ']' ? '[' : '{');
            if (open.empty() || open.back() != want) return std::string("unbalanced '") + c + "'";
            open.pop_back();
        }
    }
    return open.empty() ? "" : "unclosed brackets";
}

}  // namespace

std::string usda_structure_problems(const std::string& text) {
    if (std::string b = bracket_problems(text); !b.empty()) return b;
    UsdStage stage;
    try {
        stage = UsdStage::from_usda_text(text);
    } catch (const std::exception& e) {
        return std::string("does not read back: ") + e.what();
    }
    std::string problems;
    for (const UsdMesh& m : stage.meshes) {
        const size_t corners = m.face_vertex_indices.size();
        // Counts of {4, 3} need 7 corners; the 0LL start makes the sum run in long long.
        const long long sum = std::accumulate(m.face_vertex_counts.begin(), m.face_vertex_counts.end(), 0LL);
        if (sum != static_cast<long long>(corners)) problems += m.path + ": faceVertexCounts do not add up; ";
        for (int i : m.face_vertex_indices)
            if (i < 0 || static_cast<size_t>(i) >= m.points.size()) {
                problems += m.path + ": point index out of range; ";
                break;
            }
        if (m.st_interpolation == "faceVarying") {
            // With st_indices each corner picks its value through an index, so that list must
            // match the corners; without it, st itself does.
            const size_t n = m.st_indices.empty() ? m.st.size() : m.st_indices.size();
            if (n != corners) problems += m.path + ": face-varying st does not match the corners; ";
        }
        for (int i : m.st_indices)
            if (i < 0 || static_cast<size_t>(i) >= m.st.size()) {
                problems += m.path + ": st index out of range; ";
                break;
            }
    }
    return problems;
}

}  // namespace brelvik::test
