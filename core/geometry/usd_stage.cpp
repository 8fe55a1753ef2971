/*
 * Loads mesh models into a UsdStage from USDA text or OBJ files, and lists their groups. USDA goes
 * through UsdaReader in one forward pass: prim and body call each other for nested prims,
 * attribute picks out the mesh lists, and the skip functions step over the rest. Formats that
 * cannot be read are refused by suffix, then by leading bytes. For OBJ, stage_from_obj turns the
 * parsed file into a single mesh, either taking over its lists or copying them from the mesh
 * ObjModelCache keeps until the path, size or modification time changes.
 */
#include "core/geometry/usd_stage.h"

#include "core/base/console.h"
#include "core/geometry/obj_reader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace brelvik {
namespace {

bool is_ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Colon and dot count as name characters, so "primvars:st:indices" and "points.timeSamples" each
// come back as one identifier.
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9') || c == ':' || c == '.'; }
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A recursive-descent reader of the USDA subset that meshes need; everything else is skipped
// whole, brackets, strings and all.
class UsdaReader {
public:
    // The text is viewed, not copied, and identifier and bare_token return views into it, so it
    // must outlive the reader.
    explicit UsdaReader(std::string_view text) : s_(text) {}

    UsdStage read() {
        if (s_.substr(0, 5) != "#usda") fail("not a USDA text file (no \"#usda\" header)");
        skip_line();
        skip_ws();
        if (peek() == '(') {
            metadata_block([this](std::string_view key) {
                if (key == "upAxis") {
                    stage_.up_axis = string_literal();
                } else if (key == "metersPerUnit") {
                    stage_.meters_per_unit = number(bare_token());
                } else {
                    skip_value();
                }
            });
        }
        for (skip_ws(); !at_end(); skip_ws()) {
            const std::string_view spec = identifier();
            // Top-level prims have an empty parent path, so "Model" becomes "/Model", and count as
            // having a defined parent.
            prim(spec, "", true);
        }
        // The stage is moved out and the cursor stays at the end, so a reader serves for one call.
        return std::move(stage_);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw UsdError("line " + std::to_string(line_) + ": " + what);
    }

    bool at_end() const { return i_ >= s_.size(); }
    // The '\0' at the end matches none of the characters the parser looks for, so cut-off text
    // leads to a failure message instead of a read past the end.
    char peek() const { return at_end() ? '\0' : s_[i_]; }

    // Stops on the line break, not after it, so that the next skip_ws or skip_delimited counts the
    // line.
    void skip_line() {
        while (!at_end() && s_[i_] != '\n') ++i_;
    }

    // Comments and semicolons are passed over like blanks. Line breaks are counted here because
    // the messages of fail depend on line_.
    void skip_ws() {
        while (!at_end()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == ';') {
                ++i_;
            } else if (c == '#') {
                skip_line();
            } else {
                return;
            }
        }
    }

    void expect(char c) {
        skip_ws();
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++i_;
    }

    bool eat(char c) {
        skip_ws();
        if (peek() != c) return false;
        ++i_;
        return true;
    }

    std::string_view identifier() {
        skip_ws();
        if (!is_ident_start(peek())) fail("expected a name");
        const size_t start = i_;
        while (!at_end() && is_ident_char(s_[i_])) ++i_;
        if (s_.substr(i_, 2) == "[]") i_ += 2;  // array type names
        return s_.substr(start, i_ - start);
    }

    // Returns the text without its quotes. A backslash takes the next character as it stands, so
    // an escaped quote does not end the string. Three quotes open a string that may run over
    // several lines and needs three of the same to close; with one quote, a line break is an
    // error.
    std::string string_literal() {
        skip_ws();
        const char q = peek();
        if (q != '"' && q != '\'') fail("expected a string");
        const bool triple = s_.substr(i_, 3) == std::string(3, q);
        i_ += triple ? 3 : 1;
        std::string out;
        for (;;) {
            if (at_end()) fail("unterminated string");
            const char c = s_[i_];
            if (c == '\\' && i_ + 1 < s_.size()) {
                out += s_[i_ + 1];
                i_ += 2;
                continue;
            }
            if (triple ? s_.substr(i_, 3) == std::string(3, q) : c == q) {
                i_ += triple ? 3 : 1;
                return out;
            }
            if (c == '\n') {
                if (!triple) fail("unterminated string");
                ++line_;
            }
            out += c;
            ++i_;
        }
    }

    // A number, identifier or other bare word, up to the next delimiter.
    std::string_view bare_token() {
        skip_ws();
        const size_t start = i_;
        // A colon is not a delimiter, so the key of a time sample can arrive as "24:";
        // mesh_attribute takes the colon off.
        while (!at_end()) {
            const char c = s_[i_];
            if (c == ',' || c == ')' || c == ']' || c == '}' || c == '(' || c == '[' || c == '{' ||
                c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '#')
                break;
            ++i_;
        }
        // This also ends the array loops on cut-off text: at the end nothing is consumed, so they
        // fail here instead of spinning.
        if (i_ == start) fail("expected a value");
        return s_.substr(start, i_ - start);
    }

    double number(std::string_view t) const {
        // from_chars does not accept a leading plus.
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        // Index lists hold millions of whole numbers; they are read without the general parser.
        if (const size_t digits = t.size() - (!t.empty() && t[0] == '-'); digits > 0 && digits <= 15) {
            // Fifteen digits fit a long long and are exact in a double, so the shortcut loses
            // nothing. "12" is finished here; "1.5" stops at the dot and goes on to from_chars.
            long long whole = 0;
            size_t k = t.size() - digits;
            for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) whole = whole * 10 + (t[k] - '0');
            if (k == t.size()) return t[0] == '-' ? -static_cast<double>(whole) : static_cast<double>(whole);
        }
        double v = 0;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole token must be used up, so "12abc" fails rather than reading as 12.
        if (res.ec != std::errc() || res.ptr != t.data() + t.size())
            fail("'" + std::string(t) + "' is not a number");
        return v;
    }

    // Tracks the depth of one bracket pair and lets the other kinds pass as ordinary characters.
    // Strings, paths, assets and comments are stepped over whole, because a bracket inside them,
    // as in "a)b", must not change the depth.
    void skip_delimited(char open, char close) {
        ++i_;  // the opening character
        int depth = 1;
        while (depth > 0) {
            if (at_end()) fail(std::string("missing '") + close + "'");
            const char c = s_[i_];
            if (c == '"' || c == '\'') {
                string_literal();
                continue;
            }
            if (c == '<') {
                skip_path();
                continue;
            }
            if (c == '@') {
                skip_asset();
                continue;
            }
            if (c == '#' && open != '<') {
                skip_line();
                continue;
            }
            if (c == '\n') ++line_;
            if (c == open) ++depth;
            if (c == close) --depth;
            ++i_;
        }
    }

    void skip_path() {
        const size_t end = s_.find('>', i_);
        if (end == std::string_view::npos) fail("unterminated path");
        i_ = end + 1;
    }

    // The closing mark is as long as the opening one, so a single @ within @@@...@@@ does not end
    // the path.
    void skip_asset() {
        const bool triple = s_.substr(i_, 3) == "@@@";
        const std::string_view close = triple ? "@@@" : "@";
        const size_t end = s_.find(close, i_ + close.size());
        if (end == std::string_view::npos) fail("unterminated asset path");
        i_ = end + close.size();
    }

    // The first character settles what kind of value follows; numbers and words such as None take
    // the default branch.
    void skip_value() {
        skip_ws();
        switch (peek()) {
            case '[':
                skip_delimited('[', ']');
                return;
            case '(':
                skip_delimited('(', ')');
                return;
            case '{':
                skip_delimited('{', '}');
                return;
            case '"':
            case '\'':
                string_literal();
                return;
            case '<':
                skip_path();
                return;
            case '@':
                skip_asset();
                return;
            default:
                bare_token();
        }
    }

    // "(" entries ")"; `entry` is called with each key and must consume its value.
    template <class F>
    void metadata_block(F entry) {
        expect('(');
        for (;;) {
            skip_ws();
            if (eat(')')) return;
            if (peek() == '"' || peek() == '\'') {  // a doc string on its own
                string_literal();
                continue;
            }
            // A list-editing word stands before the real key and is dropped, so "prepend
            // references = ..." reaches the callback as "references".
            std::string_view key = identifier();
            if (key == "prepend" || key == "append" || key == "add" || key == "delete" || key == "reorder")
                key = identifier();
            expect('=');
            entry(key);
            // The comma is optional, since entries may be separated by line breaks alone.
            eat(',');
        }
    }

    // A flat list of the numbers in an array of numbers or of tuples; false for None.
    bool number_array(std::vector<double>& flat) {
        // The buffer is emptied first, so one vector can serve several samples. Tuples lose their
        // grouping: [(1, 2, 3), (4, 5, 6)] gives six numbers in a row, which mesh_attribute groups
        // again.
        flat.clear();
        skip_ws();
        if (s_.substr(i_, 4) == "None") {
            i_ += 4;
            return false;
        }
        expect('[');
        for (;;) {
            skip_ws();
            if (eat(']')) return true;
            if (eat('(')) {
                for (;;) {
                    skip_ws();
                    if (eat(')')) break;
                    flat.push_back(number(bare_token()));
                    eat(',');
                }
            } else {
                flat.push_back(number(bare_token()));
            }
            eat(',');
        }
    }

    std::vector<int> ints(const std::vector<double>& flat) const {
        std::vector<int> out(flat.size());
        for (size_t k = 0; k < flat.size(); ++k) {
            const double v = flat[k];
            // NaN fails the first test because it equals nothing, and infinity fails the second,
            // so the cast below stays within int. Negative whole numbers pass.
            if (v != std::floor(v) || std::fabs(v) > std::numeric_limits<int>::max())
                fail("an index is not a whole number");
            out[k] = static_cast<int>(v);
        }
        return out;
    }

    // The value of an attribute we read, or of its first time sample.
    void mesh_attribute(UsdMesh& m, std::string_view name, bool samples) {
        std::vector<double> flat;
        // Writes straight into the mesh, replacing what the attribute held. None leaves the buffer
        // empty and so clears the list.
        auto read_one = [&] {
            const bool authored = number_array(flat);
            if (name == "points") {
                // Seven numbers fail here; six make two points.
                if (flat.size() % 3) fail("points need three numbers each");
                m.points.resize(flat.size() / 3);
                for (size_t k = 0; k < m.points.size(); ++k)
                    m.points[k] = {flat[3 * k], flat[3 * k + 1], flat[3 * k + 2]};
            } else if (name == "faceVertexCounts") {
                m.face_vertex_counts = ints(flat);
            } else if (name == "faceVertexIndices") {
                m.face_vertex_indices = ints(flat);
            } else if (name == "primvars:st") {
                if (flat.size() % 2) fail("texture coordinates need two numbers each");
                m.st.resize(flat.size() / 2);
                for (size_t k = 0; k < m.st.size(); ++k) m.st[k] = {flat[2 * k], flat[2 * k + 1]};
            } else {
                m.st_indices = authored ? ints(flat) : std::vector<int>{};
            }
        };
        if (!samples) {
            read_one();
            return;
        }
        // Samples are read at the earliest time.
        expect('{');
        double best = std::numeric_limits<double>::infinity();
        // read_one overwrites m at each sample, so the best one so far is kept aside and put back
        // at the end. Times 10, 0 and 5 leave the sample at 0. Of two equal times the first in the
        // text stays, and an empty block leaves the mesh as it was.
        UsdMesh kept = m;
        for (;;) {
            skip_ws();
            if (eat('}')) break;
            // Both "24:" and "24 :" are accepted: the colon is either the end of the token or a
            // token of its own.
            std::string_view t = bare_token();
            if (!t.empty() && t.back() == ':')
                t.remove_suffix(1);
            else
                expect(':');
            const double time = number(t);
            read_one();
            if (time < best) {
                best = time;
                kept = m;
            }
            eat(',');
        }
        m = std::move(kept);
    }

    static bool is_mesh_attribute(std::string_view name) {
        return name == "points" || name == "faceVertexCounts" || name == "faceVertexIndices" ||
               name == "primvars:st" || name == "primvars:st:indices";
    }

    // The first word has already been read by body. Without a mesh, or with a name outside the
    // mesh lists, the value is still walked through so that the next statement starts in the right
    // place.
    void attribute(std::string_view word, std::optional<size_t> mesh) {
        // Qualifiers are dropped until the word is a type name or "rel"; the attribute's own name
        // comes after it.
        while (word == "custom" || word == "uniform" || word == "varying" || word == "config" ||
               word == "prepend" || word == "append" || word == "add" || word == "delete")
            word = identifier();
        if (word == "rel") {
            identifier();
            if (eat('=')) skip_value();
            skip_ws();
            if (peek() == '(') metadata_block([this](std::string_view) { skip_value(); });
            return;
        }
        std::string_view name = identifier();
        skip_ws();
        if (eat('=')) {
            const bool samples = ends_with(name, ".timeSamples");
            // 12 is the length of ".timeSamples", so "points.timeSamples" becomes "points".
            const std::string_view base = samples ? name.substr(0, name.size() - 12) : name;
            if (mesh && is_mesh_attribute(base))
                mesh_attribute(stage_.meshes[*mesh], base, samples);
            else
                skip_value();
        }
        skip_ws();
        if (peek() == '(') {
            // The interpolation is written in the parentheses after the value, and is picked up
            // even when the declaration has no value.
            metadata_block([&](std::string_view key) {
                if (mesh && name == "primvars:st" && key == "interpolation")
                    stage_.meshes[*mesh].st_interpolation = string_literal();
                else
                    skip_value();
            });
        }
    }

    // The body of a variant is parsed like a prim's to find its end, but as undefined and without
    // a mesh, so nothing in it reaches the stage. It counts towards the depth limit because it
    // recurses as well.
    void variant_set() {
        string_literal();
        expect('=');
        expect('{');
        for (;;) {
            skip_ws();
            if (eat('}')) return;
            string_literal();
            skip_ws();
            if (peek() == '(') metadata_block([this](std::string_view) { skip_value(); });
            expect('{');
            if (++depth_ > MAX_DEPTH)
                fail("prims nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
            body("", false, std::nullopt);  // variants are not composed here
            --depth_;
        }
    }

    // Statements up to the closing brace of a prim (or variant).
    void body(const std::string& path, bool defined, std::optional<size_t> mesh) {
        for (;;) {
            skip_ws();
            if (eat('}')) return;
            if (at_end()) fail("missing '}'");
            // A word that is none of the keywords below starts an attribute: it is a qualifier,
            // "rel" or a type name.
            const std::string_view word = identifier();
            if (word == "def" || word == "over" || word == "class")
                prim(word, path, defined);
            else if (word == "variantSet")
                variant_set();
            else if (word == "reorder") {
                identifier();
                expect('=');
                skip_value();
            } else
                attribute(word, mesh);
        }
    }

    void prim(std::string_view spec, const std::string& parent, bool parent_defined) {
        // Prims nest by recursion; a file nested deeper than any real scene is refused, not followed.
        if (++depth_ > MAX_DEPTH) fail("prims nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
        if (spec != "def" && spec != "over" && spec != "class")
            fail("expected a prim, found '" + std::string(spec) + "'");
        skip_ws();
        std::string_view type;
        // The type is optional: in def "Group" the quoted name follows at once.
        if (is_ident_start(peek())) type = identifier();
        const std::string name = string_literal();
        const std::string path = parent + "/" + name;
        skip_ws();
        // References and payloads in the metadata are skipped too, so meshes in other files do not
        // appear in the stage.
        if (peek() == '(') metadata_block([this](std::string_view) { skip_value(); });
        expect('{');
        // An over or class prim, and whatever lies beneath it, is parsed but adds no mesh.
        const bool defined = parent_defined && spec == "def";
        // An index rather than a pointer, because child prims can append to the mesh list and move
        // its elements while this prim's body is still being read.
        std::optional<size_t> mesh;
        if (defined && type == "Mesh") {
            // Added before its children, as a traversal meets it.
            mesh = stage_.meshes.size();
            stage_.meshes.push_back({path, name, {}, {}, {}, {}, {}, {}});
        }
        body(path, defined, mesh);
        --depth_;
    }

    static constexpr int MAX_DEPTH = 512;
    int depth_ = 0;
    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
    UsdStage stage_;
};

QString lower_suffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

}  // namespace

UsdStage UsdStage::from_usda_text(std::string_view text) { return UsdaReader(text).read(); }

UsdStage UsdStage::open(const QString& path) {
    const std::string shown = path.toStdString();
    const QString ext = lower_suffix(path);
    // The suffix is tested before the file is opened, so these formats get the export advice even
    // when the file cannot be read.
    if (ext == "fbx") throw UsdError(shown + ": FBX files cannot be opened; export the model as OBJ or USDA");
    if (ext == "glb" || ext == "gltf")
        throw UsdError(shown + ": glTF files cannot be opened; export the model as OBJ or USDA");
    if (ext == "usdz")
        throw UsdError(shown + ": USDZ packages cannot be opened; export the model as OBJ or USDA text");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UsdError("cannot read " + shown + ": " + f.errorString().toStdString());
    // Mapped rather than copied: model files run to tens of megabytes.
    QByteArray bytes;
    std::string_view text;
    // Size 0 stands for a device that cannot be mapped or an empty file; both go to readAll, as
    // does a mapping that fails.
    const qint64 size = f.isSequential() ? 0 : f.size();
    if (const uchar* mapped = size > 0 ? f.map(0, size) : nullptr) {
        // The view points into the mapping or into bytes, so f and bytes must stay alive until
        // parsing is done.
        text = std::string_view(reinterpret_cast<const char*>(mapped), static_cast<size_t>(size));
    } else {
        bytes = f.readAll();
        text = std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    // The contents are checked as well because the suffix may not tell: a .usd file can hold
    // either text or binary data.
    if (text.substr(0, 8) == "PXR-USDC")
        throw UsdError(
            shown +
            ": binary USD crate files (usdc) cannot be opened; save the model as USDA text or export OBJ");
    if (text.substr(0, 4) == std::string_view("PK\x03\x04", 4))
        throw UsdError(shown + ": USDZ packages cannot be opened; export the model as OBJ or USDA text");
    if (text.substr(0, 18) == "Kaydara FBX Binary")
        throw UsdError(shown + ": FBX files cannot be opened; export the model as OBJ or USDA");
    if (text.substr(0, 4) == "glTF")
        throw UsdError(shown + ": glTF files cannot be opened; export the model as OBJ or USDA");
    try {
        return from_usda_text(text);
    } catch (const UsdError& e) {
        throw UsdError(shown + ": " + e.what());
    }
}

namespace {

// The stage of a parsed OBJ. An rvalue mesh gives up its lists; a kept one is copied from.
template <typename Obj>
UsdStage stage_from_obj(Obj&& obj, std::vector<std::string> declared_groups,
                        const std::vector<std::string>& selected_groups) {
    UsdStage stage;
    stage.groups = std::move(declared_groups);
    if (stage.groups.empty()) stage.groups = {"Default"};

    UsdMesh m;
    m.path = "/Mesh";
    m.name = "Mesh";
    const GroupSelection selection(selected_groups, GroupSelection::Match::Normalised);
    std::vector<int> uv_indices;
    bool every_corner_has_uv = true;
    m.face_vertex_counts.reserve(obj.face_count());
    if (selection.takes_all()) {
        // Every face is kept: the reader's corner lists are the mesh's as they stand.
        for (size_t f = 0; f < obj.face_count(); ++f) m.face_vertex_counts.push_back(obj.corners_of(f));
        // Searched before the lists are handed over, since an rvalue mesh may have empty ones
        // afterwards.
        every_corner_has_uv =
            std::find(obj.corner_uvs.begin(), obj.corner_uvs.end(), OBJ_NO_INDEX) == obj.corner_uvs.end();
        // Forwarding the object makes its member an rvalue too: the list is moved out of a
        // temporary mesh and copied from a const one. Each list is taken once, and what is read
        // from obj later must not be one already taken.
        m.face_vertex_indices = std::forward<Obj>(obj).corner_points;
        if (every_corner_has_uv) uv_indices = std::forward<Obj>(obj).corner_uvs;
    } else {
        const std::vector<char> taken = selection.face_flags(obj);
        m.face_vertex_indices.reserve(obj.corner_count());
        uv_indices.reserve(obj.corner_count());
        for (size_t f = 0; f < obj.face_count(); ++f) {
            if (!taken[f]) continue;
            m.face_vertex_counts.push_back(obj.corners_of(f));
            // The corners of face f run from face_starts[f] up to, but not including,
            // face_starts[f + 1].
            for (int c = obj.face_starts[f]; c < obj.face_starts[f + 1]; ++c) {
                m.face_vertex_indices.push_back(obj.corner_points[c]);
                // A missing UV leaves uv_indices shorter than the corner list, which has no effect
                // because the flag then drops the UVs altogether.
                if (obj.corner_uvs[c] == OBJ_NO_INDEX)
                    every_corner_has_uv = false;
                else
                    uv_indices.push_back(obj.corner_uvs[c]);
            }
        }
    }
    // UVs are all or nothing: one kept corner without an index leaves the mesh with no st. Faces
    // outside the selection do not count.
    const bool has_uvs = obj.uv_lines > 0 && every_corner_has_uv && !m.face_vertex_indices.empty();
    // The whole point list is kept even for a partial selection, so the corner indices hold
    // without renumbering.
    m.points = std::forward<Obj>(obj).points;
    if (has_uvs) {
        m.st = std::forward<Obj>(obj).uvs;
        m.st_indices = std::move(uv_indices);
        m.st_interpolation = "faceVarying";
    }
    stage.meshes.push_back(std::move(m));
    return stage;
}

ObjReadOptions stage_obj_options() {
    ObjReadOptions opt;
    // stage_from_obj takes nothing from the normals, so reading them would be wasted work.
    opt.read_normals = false;
    return opt;
}

}  // namespace

UsdStage UsdStage::from_obj(const QString& path, const std::vector<std::string>& selected_groups) {
    const ObjFileText text(path);
    ObjMesh obj = read_obj_text(text.view(), stage_obj_options());
    // The mesh is not needed again, so its lists are handed over. The text object has to live
    // until the groups have been read from it.
    return stage_from_obj(std::move(obj), obj_declared_groups(text.view()), selected_groups);
}

UsdStage UsdStage::from_obj_mesh(const ObjMesh& obj, const std::vector<std::string>& declared_groups,
                                 const std::vector<std::string>& selected_groups) {
    // A const reference selects the copying form, so the caller's mesh stays whole for the next
    // selection.
    return stage_from_obj(obj, declared_groups, selected_groups);
}

UsdStage ObjModelCache::stage(const QString& path, const std::vector<std::string>& selected_groups) {
    const QFileInfo info(path);
    const QString key = info.absoluteFilePath();
    // Size and time are taken before the file is read; a change during the read then shows up as a
    // difference at the next call and causes a fresh read.
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    if (!mesh_ || key != path_ || size != size_ || modified != modified_) {
        // Emptied first, so that a read that throws leaves no model behind and the next call tries
        // again.
        clear();
        const ObjFileText text(path);
        auto mesh = std::make_shared<ObjMesh>(read_obj_text(text.view(), stage_obj_options()));
        groups_ = obj_declared_groups(text.view());
        mesh_ = std::move(mesh);
        path_ = key;
        size_ = size;
        modified_ = modified;
    }
    // The selection is not part of the cache key: one parsed mesh serves different selections, and
    // each result is a copy.
    return UsdStage::from_obj_mesh(*mesh_, groups_, selected_groups);
}

void ObjModelCache::clear() {
    mesh_.reset();
    groups_.clear();
    path_.clear();
    size_ = -1;
    modified_ = QDateTime();
}

// Errors go to the console and not to the caller: an unreadable file gives "Default", just as a
// file without groups does. For formats other than OBJ the mesh names serve as groups, in file
// order and with duplicates kept.
std::vector<std::string> get_3d_file_groups(const QString& path) {
    std::vector<std::string> groups;
    try {
        if (path.endsWith(".obj", Qt::CaseInsensitive)) {
            const ObjFileText text(path);
            groups = obj_declared_groups(text.view());
        } else {
            for (const UsdMesh& m : UsdStage::open(path).meshes) groups.push_back(m.name);
        }
    } catch (const std::exception& e) {
        console_line(std::string("Error reading 3D groups: ") + e.what());
    }
    if (groups.empty()) groups = {"Default"};
    return groups;
}

}  // namespace brelvik
