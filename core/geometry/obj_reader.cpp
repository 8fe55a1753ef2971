/*
 * Turns OBJ text into flat lists of points, UVs, normals and faces with 0-based indices.
 * ObjFileText supplies the text, ObjLineCursor cuts it into lines, and a Parser appends to one
 * ObjMesh as each line's keyword directs. Unless points are kept raw, negative references are
 * resolved at once against the entries read so far, while positive ones may point ahead and are
 * checked after the last line. Strict reads throw at a fault the options do not excuse; lenient
 * reads keep what came before a failure. GroupSelection works afterwards on the finished mesh and
 * leaves it unchanged.
 */
#include "core/geometry/obj_reader.h"

#include "core/base/text_number.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace brelvik {
namespace {

// The characters Python's str.split() separates at (within ASCII).
constexpr std::array<bool, 256> SPACE_TABLE = [] {
    std::array<bool, 256> t{};
    for (const char c : {' ', '\t', '\v', '\f', '\r', '\n', '\x1c', '\x1d', '\x1e', '\x1f'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// The cast matters where char is signed: a byte of a multi-byte UTF-8 character would otherwise
// index before the table.
inline bool is_space(char c) { return SPACE_TABLE[static_cast<unsigned char>(c)]; }

std::string line_error(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

bool parse_double(std::string_view t, double& out) {
    const auto v = parse_number<double>(t);
    if (v) out = *v;
    return v.has_value();
}

bool parse_int(std::string_view t, long long& out) {
    // Corner indices are millions of short whole numbers; those are read without the general parser.
    const bool negative = !t.empty() && t[0] == '-';
    // Eighteen digits stay below 10^18 and fit a long long, so the loop needs no overflow check.
    // Longer text and a lone "-" go to the general parser.
    if (const size_t digits = t.size() - negative; digits > 0 && digits <= 18) {
        long long whole = 0;
        size_t k = negative;
        for (; k < t.size(); ++k) {
            // Characters below '0' wrap round to large unsigned values, so this one comparison
            // stops at everything that is not a digit.
            const unsigned d = static_cast<unsigned>(t[k] - '0');
            if (d > 9) break;
            whole = whole * 10 + d;
        }
        if (k == t.size()) {
            out = negative ? -whole : whole;
            return true;
        }
    }
    const auto v = parse_number<long long>(t);
    if (v) out = *v;
    return v.has_value();
}

// Decides whether ObjFileText can use the bytes as they are or must decode a copy.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Eight ASCII bytes at a time, the usual content of a model file.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // A set top bit marks a byte as non-ASCII, and the mask tests all eight whatever the
            // byte order.
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters, so two-byte sequences
        // start at 0xC2.
        if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            len = 2;
        else if ((c & 0xF0) == 0xE0)
            len = 3;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            len = 4;
        else
            return false;
        // A sequence cut off by the end of the text is invalid; testing this first keeps the reads
        // of the following bytes in bounds.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        // The second byte settles the remaining cases: overlong forms after 0xE0 and 0xF0,
        // surrogates after 0xED, and values past U+10FFFF after 0xF4.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 > 0x8F))
            return false;
        i += len;
    }
    return true;
}

// Holds the state of one read. run() moves the mesh out at the end, so an instance serves a single
// text, and the options are held by reference and must outlive it.
class Parser {
public:
    Parser(const ObjReadOptions& o) : opt_(o) {}

    ObjMesh run(std::string_view text) {
        // Face f spans the corners from face_starts[f] up to face_starts[f + 1], so the list
        // begins with 0 and each face adds its end: a triangle and then a quad give 0, 3, 7.
        mesh_.face_starts.push_back(0);
        try {
            ObjLineCursor lines(text);
            std::string_view line;
            while (lines.next(line)) {
                line_ = lines.line_number();
                parse_line(line);
            }
            check_forward_references();
        } catch (const ObjError& e) {
            if (!opt_.lenient) throw;
            mesh_.error = e.what();
            drop_unchecked_faces();
        }
        // A member is not moved implicitly on return; without std::move the whole mesh would be
        // copied.
        return std::move(mesh_);
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw ObjError(line_error(line_, what)); }

    double number(std::string_view t) const {
        double v = 0;
        if (!parse_double(t, v)) fail("'" + std::string(t) + "' is not a number");
        return v;
    }

    // Reads `n` numbers; false when the line has fewer tokens.
    bool numbers(std::string_view rest, int n, double* out) const {
        // Tokens after the first `n` are left unread, so a fourth value on a "v" line does no
        // harm.
        for (int i = 0; i < n; ++i) {
            const std::string_view t = obj_next_token(rest);
            if (t.empty()) return false;
            out[i] = number(t);
        }
        return true;
    }

    // Keywords without a branch here, such as "usemtl", are passed over without an error.
    void parse_line(std::string_view rest) {
        const std::string_view key = obj_next_token(rest);
        if (key.empty() || key[0] == '#') return;
        if (key == "v") {
            double c[3];
            // Only a missing number can be excused: "v 1 2" may be skipped, but "v 1 x 3" fails in
            // number(). A skipped line adds no point, so the points after it get lower indices
            // than their place among the "v" lines suggests.
            if (!numbers(rest, 3, c)) {
                if (opt_.skip_short_vertices) return;
                fail("a vertex needs three numbers");
            }
            mesh_.points.push_back({c[0], c[1], c[2]});
        } else if (key == "vt") {
            ++mesh_.uv_lines;
            if (!opt_.read_uvs) return;
            double c[2];
            if (!numbers(rest, 2, c)) fail("a texture coordinate needs two numbers");
            mesh_.uvs.push_back({c[0], c[1]});
        } else if (key == "vn") {
            ++mesh_.normal_lines;
            if (!opt_.read_normals) return;
            double c[3];
            if (!numbers(rest, 3, c)) fail("a normal needs three numbers");
            mesh_.normals.push_back({c[0], c[1], c[2]});
        } else if (key == "g" || key == "o") {
            set_group(rest);
        } else if (key == "f") {
            parse_face(rest);
        }
    }

    void set_group(std::string_view rest) {
        if (opt_.bare_group_lines_ignored && obj_trim(rest).empty()) return;
        std::string name;
        if (opt_.group_naming == ObjGroupNaming::FirstToken) {
            const std::string_view t = obj_next_token(rest);
            name = t.empty() ? std::string("Default") : std::string(t);
        } else {
            name = std::string(obj_trim(rest));
        }
        // A name that comes back reuses its first index, so the faces of a group split over the
        // file share one entry. The size is taken before the push_back below, which makes it the
        // position of the new name.
        auto [it, inserted] = group_index_.try_emplace(name, static_cast<int>(mesh_.groups.size()));
        if (inserted) mesh_.groups.push_back(name);
        group_ = it->second;
    }

    // Resolves one reference; OBJ_NO_INDEX for a field that does not parse (lenient reads only).
    int resolve(std::string_view field, size_t count, const char* what, bool checked = true) const {
        long long r = 0;
        if (!parse_int(field, r)) {
            // This value, one below OBJ_NO_INDEX, tells parse_face() to drop the whole corner;
            // OBJ_NO_INDEX itself would mean a corner that names no such entry.
            if (opt_.lenient) return OBJ_NO_INDEX - 1;
            fail(std::string("'") + std::string(field) + "' is not a " + what + " index");
        }
        if (r == 0) {
            // OBJ_OUT_OF_RANGE is positive, so parse_face() keeps the corner, and it stays
            // distinct from a corner without a reference.
            if (!checked) return OBJ_OUT_OF_RANGE;
            if (opt_.lenient) return OBJ_NO_INDEX - 1;
            fail(std::string(what) + " index 0 is not valid (indices start at 1)");
        }
        if (r > 0) {
            // Forward references are checked against the whole file at the end.
            if (r > 0x7fffffff) {
                if (!checked) return OBJ_OUT_OF_RANGE;
                fail(std::string(what) + " index " + std::to_string(r) + " is out of range");
            }
            return static_cast<int>(r - 1);
        }
        // With 5 entries read, -1 gives 4, the latest, and -5 gives 0, the first; -6 gives -1 and
        // lies before the list.
        const long long i = static_cast<long long>(count) + r;
        if (i < 0) {
            if (!checked) return OBJ_OUT_OF_RANGE;
            if (opt_.lenient) return OBJ_NO_INDEX - 1;
            fail(std::string(what) + " index " + std::to_string(r) + " reaches before the first of the " +
                 std::to_string(count) + " read so far");
        }
        return static_cast<int>(i);
    }

    // The written index less one, kept within int (far beyond any point either way); false for a
    // field that is not a whole number (lenient reads only).
    bool raw_point(std::string_view field, int& out) const {
        long long r = 0;
        if (!parse_int(field, r)) {
            if (opt_.lenient) return false;
            fail("'" + std::string(field) + "' is not a vertex index");
        }
        // A written 3 becomes 2 and a written -1 becomes -2. Clamping before the narrowing keeps a
        // huge index from wrapping round onto a real point.
        out = static_cast<int>(std::clamp<long long>(r - 1, INT32_MIN, INT32_MAX));
        return true;
    }

    void parse_face(std::string_view rest) {
        const size_t first = mesh_.corner_points.size();
        for (std::string_view tok = obj_next_token(rest); !tok.empty(); tok = obj_next_token(rest)) {
            std::string_view fields[3];
            int nf = 0;
            size_t pos = 0;
            // "7//3" gives "7", "" and "3", where the empty middle field means no UV. Text after a
            // third slash is not looked at.
            while (nf < 3) {
                size_t slash = pos;  // corner tokens are short: a plain scan beats a library search
                while (slash < tok.size() && tok[slash] != '/') ++slash;
                fields[nf++] = tok.substr(pos, slash - pos);
                if (slash == tok.size()) break;
                pos = slash + 1;
            }
            int p = 0;
            // Raw points report failure through a flag because negative values are legitimate
            // there; resolved points report it through a value below OBJ_NO_INDEX.
            const bool p_dropped =
                opt_.raw_point_indices
                    ? !raw_point(fields[0], p)
                    : (p = resolve(fields[0], mesh_.points.size(), "vertex")) < OBJ_NO_INDEX;
            int t = OBJ_NO_INDEX, n = OBJ_NO_INDEX;
            if (opt_.read_uvs && nf > 1 && !fields[1].empty())
                t = resolve(fields[1], mesh_.uvs.size(), "texture", opt_.check_attribute_ranges);
            if (opt_.read_normals && nf > 2 && !fields[2].empty())
                n = resolve(fields[2], mesh_.normals.size(), "normal", opt_.check_attribute_ranges);
            // All three fields are settled before anything is stored, so the corner lists grow
            // together and stay parallel.
            if (p_dropped || t < OBJ_NO_INDEX || n < OBJ_NO_INDEX) continue;  // lenient: dropped
            mesh_.corner_points.push_back(p);
            if (opt_.read_uvs) mesh_.corner_uvs.push_back(t);
            if (opt_.read_normals) mesh_.corner_normals.push_back(n);
        }
        if (mesh_.corner_points.size() == first) return;  // a face without corners is no face
        mesh_.face_starts.push_back(static_cast<int>(mesh_.corner_points.size()));
        mesh_.face_groups.push_back(group_);
        mesh_.face_lines.push_back(line_);
    }

    // Any other negative index would turn into a huge size_t and count as outside.
    static bool in_range(int i, size_t n) { return i == OBJ_NO_INDEX || static_cast<size_t>(i) < n; }

    bool corner_ok(size_t c) const {
        // A corner cannot do without a point, so there is no exception for OBJ_NO_INDEX as
        // in_range() makes for UVs and normals.
        const bool point_ok =
            opt_.raw_point_indices || static_cast<size_t>(mesh_.corner_points[c]) < mesh_.points.size();
        if (!opt_.check_attribute_ranges) return point_ok;
        return point_ok && (!opt_.read_uvs || in_range(mesh_.corner_uvs[c], mesh_.uvs.size())) &&
               (!opt_.read_normals || in_range(mesh_.corner_normals[c], mesh_.normals.size()));
    }

    // The lists are complete only now, so this is the first moment at which a face written before
    // its "v" lines can be judged. A file without bad corners costs one scan and no rewriting.
    void check_forward_references() {
        const size_t nc = mesh_.corner_points.size();
        size_t c = 0;
        for (; c < nc; ++c)
            if (!corner_ok(c)) break;
        if (c == nc) return;
        if (!opt_.lenient) {
            // Finds the face that owns corner c. With face_starts 0, 3, 7 and c = 4 the walk stops
            // at face 1, since 7 is the first end beyond 4.
            size_t face = 0;
            while (static_cast<size_t>(mesh_.face_starts[face + 1]) <= c) ++face;
            // fail() reports line_, which by now stands at the last line of the text, so it is set
            // back to the face's own line.
            line_ = mesh_.face_lines[face];
            const int p = mesh_.corner_points[c];
            if (!opt_.raw_point_indices && static_cast<size_t>(p) >= mesh_.points.size())
                fail("vertex index " + std::to_string(p + 1) + " is outside the " +
                     std::to_string(mesh_.points.size()) + " vertices");
            if (opt_.read_uvs && !in_range(mesh_.corner_uvs[c], mesh_.uvs.size()))
                fail("texture index " + std::to_string(mesh_.corner_uvs[c] + 1) + " is outside the " +
                     std::to_string(mesh_.uvs.size()) + " texture coordinates");
            // The point and the UV have been ruled out above, so the normal is what corner_ok()
            // refused.
            fail("normal index " + std::to_string(mesh_.corner_normals[c] + 1) + " is outside the " +
                 std::to_string(mesh_.normals.size()) + " normals");
        }
        compact();
    }

    // Lenient reads: corners that point outside the lists are dropped, and faces left without corners.
    void compact() {
        ObjMesh& m = mesh_;
        // Built aside because the next face still reads its old start from face_starts, which
        // writing in place would overwrite.
        std::vector<int> starts{0};
        size_t out = 0, kept_faces = 0;
        for (size_t f = 0; f < m.face_count(); ++f) {
            const size_t before = out;
            for (int c = m.face_starts[f]; c < m.face_starts[f + 1]; ++c) {
                if (!corner_ok(static_cast<size_t>(c))) continue;
                // `out` never passes c, so the lists can shrink in place. With starts 0, 3, 7 and
                // corner 1 bad, corner 2 moves to slot 1 and the starts become 0, 2, 6.
                m.corner_points[out] = m.corner_points[c];
                if (opt_.read_uvs) m.corner_uvs[out] = m.corner_uvs[c];
                if (opt_.read_normals) m.corner_normals[out] = m.corner_normals[c];
                ++out;
            }
            // Without a new start the face vanishes, and the next kept face takes its slot in the
            // group and line lists.
            if (out == before) continue;
            starts.push_back(static_cast<int>(out));
            m.face_groups[kept_faces] = m.face_groups[f];
            m.face_lines[kept_faces] = m.face_lines[f];
            ++kept_faces;
        }
        m.corner_points.resize(out);
        if (opt_.read_uvs) m.corner_uvs.resize(out);
        if (opt_.read_normals) m.corner_normals.resize(out);
        m.face_groups.resize(kept_faces);
        m.face_lines.resize(kept_faces);
        m.face_starts = std::move(starts);
    }

    // After a failure mid-line the lists may disagree; the last complete face is where the read ends.
    void drop_unchecked_faces() {
        ObjMesh& m = mesh_;
        // parse_face() writes face_lines last, so its size is the number of faces that were
        // completed.
        const size_t faces = m.face_lines.size();
        m.face_starts.resize(faces + 1);
        m.face_groups.resize(faces);
        // Corners beyond this end belong to the face whose line failed and are cut off.
        const size_t corners = static_cast<size_t>(m.face_starts.back());
        m.corner_points.resize(corners);
        if (opt_.read_uvs) m.corner_uvs.resize(corners);
        if (opt_.read_normals) m.corner_normals.resize(corners);
        // The failure skipped check_forward_references(), so references to entries that were never
        // reached are dropped here.
        compact();
    }

    const ObjReadOptions& opt_;
    ObjMesh mesh_;
    int line_ = 0;
    // Index into mesh_.groups given to the faces that follow; 0 is the "Default" entry present
    // from the start.
    int group_ = 0;
    std::unordered_map<std::string, int> group_index_;
};

}  // namespace

bool ObjLineCursor::next(std::string_view& line) {
    // A line end at the very end of the text leaves nothing behind it, so "a\n" is one line and
    // not two.
    if (rest_.empty()) return false;
    const size_t n = rest_.size();
    const void* nl = std::memchr(rest_.data(), '\n', n);
    size_t i = nl ? static_cast<size_t>(static_cast<const char*>(nl) - rest_.data()) : n;
    // The search for "\r" stops at the "\n" already found. Searching the whole rest would scan a
    // file without "\r" to its end for every line.
    if (const void* cr = std::memchr(rest_.data(), '\r', i))
        i = static_cast<size_t>(static_cast<const char*>(cr) - rest_.data());
    line = rest_.substr(0, i);
    had_end_ = i < n;
    // "\r\n" is stepped over as one end; taken as two it would yield an extra empty line and shift
    // the later line numbers.
    if (i < n) i += (rest_[i] == '\r' && i + 1 < n && rest_[i + 1] == '\n') ? 2 : 1;
    rest_.remove_prefix(i);
    ++line_;
    return true;
}

// The token is a view into the caller's text and is valid only as long as that text. Whitespace
// after it stays in `rest` for the next call to skip.
std::string_view obj_next_token(std::string_view& rest) {
    size_t i = 0;
    const size_t n = rest.size();
    while (i < n && is_space(rest[i])) ++i;
    size_t j = i;
    while (j < n && !is_space(rest[j])) ++j;
    const std::string_view tok = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return tok;
}

// Only the ends are trimmed, so a name such as "Body part" keeps its inner space.
std::string_view obj_trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

ObjFileText::ObjFileText(const QString& path) : file_(std::make_unique<QFile>(path)) {
    QFile& f = *file_;
    if (!f.open(QIODevice::ReadOnly))
        throw ObjError("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    // A sequential device such as a pipe has no usable size; 0 sends it, like an empty file, to
    // the plain read below.
    const qint64 size = f.isSequential() ? 0 : f.size();
    const uchar* mapped = size > 0 ? f.map(0, size) : nullptr;
    if (mapped) {
        // The mapping lasts only while the QFile does, which is why file_ is kept as a member
        // beside the view.
        view_ = std::string_view(reinterpret_cast<const char*>(mapped), static_cast<size_t>(size));
    } else {
        const QByteArray bytes = f.readAll();
        // readAll() returns what it got and has no failure value of its own; without this test a
        // broken read would pass for a short or empty file.
        if (f.error() != QFileDevice::NoError)
            throw ObjError("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
        owned_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        view_ = owned_;
    }
    if (!valid_utf8(view_)) {
        // The new string is complete before it replaces owned_, so view_ may still point into
        // owned_ while it is being decoded.
        owned_ =
            QString::fromUtf8(view_.data(), static_cast<qsizetype>(view_.size())).toStdString();  // U+FFFD
        view_ = owned_;
    }
}

ObjFileText::~ObjFileText() = default;

ObjMesh read_obj_text(std::string_view text, const ObjReadOptions& options) {
    return Parser(options).run(text);
}

ObjMesh read_obj_file(const QString& path, const ObjReadOptions& options) {
    std::unique_ptr<ObjFileText> text;
    try {
        text = std::make_unique<ObjFileText>(path);
    } catch (const ObjError& e) {
        if (!options.lenient) throw;
        ObjMesh m;
        // Even a mesh without faces has the final entry of face_starts, so code that reads the
        // last entry as the corner count gets 0.
        m.face_starts.push_back(0);
        m.error = e.what();
        return m;
    }
    // The mesh holds its own copies of all it keeps, so the text may be released on return.
    return read_obj_text(text->view(), options);
}

std::vector<std::string> obj_declared_groups(std::string_view text, ObjGroupNaming naming) {
    std::vector<std::string> names;
    std::unordered_map<std::string, int> seen;
    ObjLineCursor lines(text);
    std::string_view line;
    while (lines.next(line)) {
        std::string_view rest = line;
        const std::string_view key = obj_next_token(rest);
        if (key != "g" && key != "o") continue;
        const std::string name(naming == ObjGroupNaming::FirstToken ? obj_next_token(rest) : obj_trim(rest));
        // The map serves only as a set of names already met; `names` keeps the order of the file.
        if (!name.empty() && seen.emplace(name, 0).second) names.push_back(name);
    }
    return names;
}

std::string normalised_group_name(std::string_view name) {
    const QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed().toLower();
    std::string out;
    out.reserve(static_cast<size_t>(s.size()));
    // Going by code points rather than UTF-8 bytes gives one "_" for each replaced character:
    // "Café 2" becomes "caf__2".
    for (const char32_t c : s.toUcs4()) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else
            out += '_';
    }
    return out;
}

// Selected names are normalised once here, so takes() has only the group's name left to convert.
// Different names may meet in one key: "Arm-L" and "arm l" both give "arm_l".
GroupSelection::GroupSelection(const std::vector<std::string>& names, Match match) : match_(match) {
    for (const std::string& n : names) names_.push_back(match == Match::Exact ? n : normalised_group_name(n));
}

bool GroupSelection::takes(std::string_view group) const {
    if (names_.empty()) return true;
    const std::string key = match_ == Match::Exact ? std::string(group) : normalised_group_name(group);
    for (const std::string& n : names_)
        if (n == key) return true;
    return false;
}

std::vector<char> GroupSelection::group_flags(const ObjMesh& mesh) const {
    std::vector<char> flags(mesh.groups.size());
    // Entries are matched by name, so a second "Default" entry gets the same flag as groups[0].
    for (size_t g = 0; g < mesh.groups.size(); ++g) flags[g] = takes(mesh.groups[g]);
    return flags;
}

std::vector<char> GroupSelection::face_flags(const ObjMesh& mesh) const {
    // Names are compared once per group rather than once per face; each face then only looks up
    // its group's flag.
    const std::vector<char> groups = group_flags(mesh);
    std::vector<char> flags(mesh.face_count());
    for (size_t f = 0; f < flags.size(); ++f) flags[f] = groups[static_cast<size_t>(mesh.face_groups[f])];
    return flags;
}

}  // namespace brelvik
