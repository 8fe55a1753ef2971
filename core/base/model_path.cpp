/*
 * Splits a path into a start that cannot be climbed above and a stack of folder names, then joins
 * the two with "/". The comparison sends both paths through the same routine, so its answer rests
 * on their text alone.
 */
#include "core/base/model_path.h"

#include <vector>

namespace brelvik {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string normalised_model_path(std::string_view path) {
    std::string prefix;  // drive, share or root, kept as it stands
    size_t i = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        prefix = path.substr(0, 2);
        i = 2;
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]) &&
               (path.size() == 2 || !is_separator(path[2]))) {
        // "//server/share": the share is part of the root and ".." never climbs above it.
        size_t end = 2;
        // The first pass takes the server name and one separator, the second the share name:
        // "//srv/lib/a.obj" leaves `end` at the separator before "a.obj".
        for (int part = 0; part < 2 && end < path.size(); ++part) {
            while (end < path.size() && !is_separator(path[end])) ++end;
            if (part == 0 && end < path.size()) ++end;
        }
        prefix = "//";
        for (size_t k = 2; k < end; ++k) prefix += is_separator(path[k]) ? '/' : path[k];
        i = end;
    }
    // A drive with no separator after it counts as relative, so "C:a/../../b" keeps its leftover
    // ".." and gives "C:../b".
    const bool rooted = i < path.size() && is_separator(path[i]);
    if (rooted) prefix += '/';

    std::vector<std::string_view> parts;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        const size_t start = i;
        while (i < path.size() && !is_separator(path[i])) ++i;
        const std::string_view part = path.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A kept ".." must not be removed by the next one: "../../a" stays as it is, while
            // "/../a" gives "/a".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = prefix;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += '/';
        out += parts[k];
    }
    if (out.empty()) out = ".";
    return out;
}

bool same_model_path(std::string_view a, std::string_view b) {
    return normalised_model_path(a) == normalised_model_path(b);
}

}  // namespace brelvik
