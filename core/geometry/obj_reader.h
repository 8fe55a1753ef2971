#pragma once
// The one OBJ reader. The geometry writers, the model loading, the material preview and the
// thumbnail read OBJ files with small differences; those differences are options here.
#include "core/geometry/mesh_types.h"

#include <QFile>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelvik {

class ObjError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ObjGroupNaming {
    FirstToken,  // "g Body part" names the group "Body"; a bare "g" names it "Default"
    RestOfLine,  // "g Body part" names the group "Body part"; a bare "g" names it ""
};

struct ObjReadOptions {
    ObjGroupNaming group_naming = ObjGroupNaming::FirstToken;
    // "v" lines with fewer than three numbers are passed over instead of failing the read.
    bool skip_short_vertices = false;
    // When off, "vt" / "vn" lines are only counted and the corners' UV / normal fields are not read.
    bool read_uvs = true;
    bool read_normals = true;
    // Corner tokens that are not whole numbers or point outside the lists are dropped, and a failure
    // keeps what was read before it (in `error`) instead of throwing.
    bool lenient = false;
    // Corner points as written less one: relative references stay unresolved (negative) and no point
    // index is checked, so a face keeps corners that name no point and its reader skips what they
    // touch. A corner whose point field is not a whole number is still dropped (lenient) or fails.
    bool raw_point_indices = false;
    // A "g" or "o" line without a name changes no group: its faces stay in the group before it.
    bool bare_group_lines_ignored = false;
    // When off, texture and normal references outside their lists do not fail the read: they are
    // kept as indices at or beyond the list's size (OBJ_OUT_OF_RANGE for those that reach before
    // the first entry or are 0), for readers that guard those indices themselves. Point references
    // are checked either way.
    bool check_attribute_ranges = true;
};

inline constexpr int OBJ_NO_INDEX = -1;
inline constexpr int OBJ_OUT_OF_RANGE = 0x7fffffff;

// All indices are 0-based and resolved: relative (negative) references count back from the entries
// read before their face line (corner points excepted under raw_point_indices).
struct ObjMesh {
    std::vector<Vec3> points;
    std::vector<Vec2> uvs;      // empty unless read_uvs
    std::vector<Vec3> normals;  // empty unless read_normals
    int uv_lines = 0;           // "vt" lines, read or not
    int normal_lines = 0;       // "vn" lines, read or not

    std::vector<int> face_starts;     // first corner of each face, plus one final entry: the corner count
    std::vector<int> corner_points;   // per corner
    std::vector<int> corner_uvs;      // per corner, OBJ_NO_INDEX where none is named (only when read_uvs)
    std::vector<int> corner_normals;  // per corner, OBJ_NO_INDEX where none is named (only when read_normals)
    std::vector<int> face_groups;     // per face: index into `groups`
    std::vector<int> face_lines;      // per face: its 1-based line number

    // groups[0] is "Default", the group of the faces before any group line. Later entries are the
    // distinct names set by group lines, so "Default" may appear a second time when a line names it.
    std::vector<std::string> groups{"Default"};

    std::string error;  // lenient reads only: the failure that ended the read

    size_t face_count() const { return face_lines.size(); }
    int corners_of(size_t face) const { return face_starts[face + 1] - face_starts[face]; }
    size_t corner_count() const { return corner_points.size(); }
};

// Throws ObjError for a file that cannot be read and, unless lenient, for malformed content. The
// message names the line.
ObjMesh read_obj_file(const QString& path, const ObjReadOptions& options = {});
ObjMesh read_obj_text(std::string_view text, const ObjReadOptions& options = {});

// A model file's text as UTF-8: the file mapped into memory when it is valid UTF-8, else a decoded
// copy with undecodable bytes replaced. Throws ObjError when the file cannot be read.
class ObjFileText {
public:
    explicit ObjFileText(const QString& path);
    ~ObjFileText();
    ObjFileText(const ObjFileText&) = delete;
    ObjFileText& operator=(const ObjFileText&) = delete;
    std::string_view view() const { return view_; }

private:
    std::unique_ptr<QFile> file_;
    std::string owned_;
    std::string_view view_;
};

// The names that the "g" and "o" lines give, first seen first, each once; bare group lines add
// nothing. Only those lines are looked at, so the rest of the file may be malformed.
std::vector<std::string> obj_declared_groups(std::string_view text,
                                             ObjGroupNaming naming = ObjGroupNaming::FirstToken);

// Trimmed, lower-cased, every character other than a-z and 0-9 replaced by "_".
std::string normalised_group_name(std::string_view name);

// Which faces a list of selected group names takes. An empty list takes every face.
class GroupSelection {
public:
    enum class Match { Exact, Normalised };
    GroupSelection(const std::vector<std::string>& names, Match match);
    bool takes_all() const { return names_.empty(); }
    bool takes(std::string_view group) const;
    // One flag per entry of mesh.groups, and one per face.
    std::vector<char> group_flags(const ObjMesh& mesh) const;
    std::vector<char> face_flags(const ObjMesh& mesh) const;

private:
    std::vector<std::string> names_;
    Match match_;
};

// Line-by-line access for writers that copy a file while rewriting some of its lines. Lines end at
// "\n", "\r\n" or a lone "\r", as text-mode reading takes them.
class ObjLineCursor {
public:
    explicit ObjLineCursor(std::string_view text) : rest_(text) {}
    // The next line without its end; false at the end of the text.
    bool next(std::string_view& line);
    int line_number() const { return line_; }
    bool line_had_end() const { return had_end_; }

private:
    std::string_view rest_;
    int line_ = 0;
    bool had_end_ = false;
};

// Splits off the next whitespace-separated token; empty when none is left.
std::string_view obj_next_token(std::string_view& rest);
std::string_view obj_trim(std::string_view s);

}  // namespace brelvik
