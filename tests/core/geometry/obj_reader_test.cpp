/*
 * Feeds short OBJ texts to read_obj_text and checks the flat lists of the ObjMesh it returns:
 * points, zero-based corner indices with -1 for an absent part, and faces with their groups.
 * ObjReadOptions changes how strict one and the same reader is, so several option sets are run
 * over one text. read_obj_file takes its text from disk, obj_declared_groups lists names without
 * parsing the geometry, and GroupSelection turns names into one flag a face.
 */
#include "core/geometry/obj_reader.h"

#include "support/mesh_fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ObjReader, CornerFormsAndLineEnds) {
    // "\r\n" and lone "\r" line ends, tab separators, v/vt/vn, v//vn, v/vt, bare and relative corners.
    const std::string text =
        "# comment\r\nv 0 0 0\r\nv 1 0 0\rv\t1\t1\t0\nv 0 1 0 0.5 0.5 0.5\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
        "  f 1/1/1 2/2/1 3/3/1\n"
        "f\t1//1\t3//1\t4//1 \n"
        "f 1/1 2/2 3/-1\n"
        "f -4 -3 -2\n"
        "f 1/2/ 2/ 3\n";
    const ObjMesh m = read_obj_text(text);
    ASSERT_EQ(m.points.size(), 4u);
    ASSERT_EQ(m.face_count(), 5u);
    EXPECT_EQ(m.corner_points, (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
    // The relative UV in "3/-1" is the last of three, hence 2. An empty part after a slash, as in
    // "2/", counts as absent.
    EXPECT_EQ(m.corner_uvs, (std::vector<int>{0, 1, 2, -1, -1, -1, 0, 1, 2, -1, -1, -1, 1, -1, -1}));
    EXPECT_EQ(m.corner_normals, (std::vector<int>{0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(m.face_lines, (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(m.uv_lines, 3);
}

TEST(ObjReader, RelativeIndicesCountFromTheirOwnLine) {
    // Each object's faces refer back to its own points; a positive forward reference is allowed.
    const std::string text =
        "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n"
        "o B\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf -3 -2 -1\nf 1 2 7\nv 9 9 9\n";
    const ObjMesh m = read_obj_text(text);
    // B's -3 -2 -1 are resolved with 6 points read, giving 3, 4, 5. Point 7 arrives one line after
    // the face that names it, so a positive index can be checked against the point count only once
    // the text has been read to its end.
    EXPECT_EQ(m.corner_points, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 6}));
    EXPECT_EQ(m.groups, (std::vector<std::string>{"Default", "A", "B"}));
    // Entry 0, "Default", exists although no face uses it, so A is 1 and B is 2.
    EXPECT_EQ(m.face_groups, (std::vector<int>{1, 2, 2}));
}

TEST(ObjReader, MalformedContentNamesTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Indices start at 1, so 0 is refused. A negative one may not reach back past the points read
    // so far: -3 with two points fails.
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: vertex index 0 is not valid"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4: vertex index 4 is outside the 3 vertices"},
        {"v 0 0 0\nv 1 0 0\nf -3 1 2\n", "line 3: vertex index -3 reaches before the first"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 x\n", "line 4: 'x' is not a vertex index"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3.0\n", "line 4: '3.0' is not a vertex index"},
        {"v 0 0 0\nvt 0 0\nf 1/2 1/1 1/1\n", "line 3: texture index 2 is outside the 1 texture coordinates"},
        {"v 0 0 0\nvn 0 0 1\nf 1//-2 1//1 1//1\n", "line 3: normal index -2 reaches before"},
        {"v 0 0\n", "line 1: a vertex needs three numbers"},
        {"v 0 zero 0\n", "line 1: 'zero' is not a number"},
        {"vt 0.5\n", "line 1: a texture coordinate needs two numbers"},
        {"vn 0 1\n", "line 1: a normal needs three numbers"},
    };
    for (const Case& c : cases) {
        try {
            read_obj_text(c.text);
            // Without this, a text accepted by mistake would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ObjError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ObjReader, OptionsOfTheDifferentReaders) {
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 7 7\nvt bad\nvn bad\n"
        "f 1/9/9 2 3\ng  Body  part \nf 1 2 3\ng\nf 1 2 3 x 99\ng Body part\ng Cap\n";
    // These options pass over the two-number "v 7 7", the unreadable vt and vn lines, and the UV
    // and normal index 9 in the first face.
    ObjReadOptions bake;
    bake.skip_short_vertices = true;
    bake.read_uvs = false;
    bake.read_normals = false;
    EXPECT_THROW(read_obj_text(text, bake), ObjError);  // "x" is still no index

    ObjReadOptions thumb = bake;
    thumb.group_naming = ObjGroupNaming::RestOfLine;
    thumb.lenient = true;
    const ObjMesh t = read_obj_text(text, thumb);
    EXPECT_TRUE(t.error.empty()) << t.error;
    EXPECT_EQ(t.points.size(), 3u);
    // The vt line is counted although its content is not read.
    EXPECT_EQ(t.uv_lines, 1);
    EXPECT_EQ(t.normal_lines, 1);
    EXPECT_EQ(t.corner_points, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));  // "x" and 99 dropped
    // RestOfLine trims the ends but keeps inner spaces, so "Body  part" and "Body part" are two
    // groups. A bare g opens a group with an empty name, which the declared list leaves out.
    EXPECT_EQ(t.groups, (std::vector<std::string>{"Default", "Body  part", "", "Body part", "Cap"}));
    EXPECT_EQ(obj_declared_groups(text, ObjGroupNaming::RestOfLine),
              (std::vector<std::string>{"Body  part", "Body part", "Cap"}));

    // The thumbnail's own rules besides: corner points as written (missing and relative ones stay,
    // for its drawing to skip) and bare group lines that change no group.
    thumb.raw_point_indices = true;
    thumb.bare_group_lines_ignored = true;
    const ObjMesh raw = read_obj_text(text + "f -1 0 2\n", thumb);
    // Raw is the written number less one, unchecked: 99 becomes 98, -1 becomes -2 and 0 becomes
    // -1. "x" is still dropped.
    EXPECT_EQ(raw.corner_points, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 98, -2, -1, 1}));
    EXPECT_EQ(raw.groups, (std::vector<std::string>{"Default", "Body  part", "Body part", "Cap"}));
    // The third face stays in group 1 because the bare g before it is ignored; the last face
    // follows "g Cap", entry 3.
    EXPECT_EQ(raw.face_groups, (std::vector<int>{0, 1, 1, 3}));

    const std::string groups_only = "g  Body  part\ng\ng Body x\nv not a number\no Cap\n";
    // Here a name is the first word, so "g Body x" returns to the existing Body entry, while the
    // bare g adds a "Default" one.
    EXPECT_EQ(read_obj_text("g  Body  part\ng\ng Body x\ng Cap\n").groups,
              (std::vector<std::string>{"Default", "Body", "Default", "Cap"}));
    EXPECT_EQ(obj_declared_groups(groups_only), (std::vector<std::string>{"Body", "Cap"}));
}

TEST(ObjReader, LenientReadKeepsWhatCameBeforeAFailure) {
    ObjReadOptions o;
    o.lenient = true;
    const ObjMesh m = read_obj_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 1 nope 2\nf 1 2 3\n", o);
    EXPECT_NE(m.error.find("line 5"), std::string::npos);
    EXPECT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.face_count(), 1u);

    const ObjMesh missing = read_obj_file("/nonexistent/model.obj", o);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_THROW(read_obj_file("/nonexistent/model.obj"), ObjError);
}

TEST(ObjReader, GroupSelectionMatchesExactlyOrNormalised) {
    const ObjMesh m = read_obj_text("v 0 0 0\nf 1 1 1\ng Cap.01\nf 1 1 1\ng Label\nf 1 1 1\n");
    struct Case {
        std::vector<std::string> names;
        GroupSelection::Match match;
        std::vector<char> faces;
    };
    // The flags stand for the faces in Default, Cap.01 and Label, in that order. An empty name
    // list selects the three of them.
    const Case cases[] = {
        {{}, GroupSelection::Match::Exact, {1, 1, 1}},
        {{"cap_01"}, GroupSelection::Match::Exact, {0, 0, 0}},
        {{"cap_01"}, GroupSelection::Match::Normalised, {0, 1, 0}},
        {{" LABEL "}, GroupSelection::Match::Normalised, {0, 0, 1}},
        {{"Default", "Label"}, GroupSelection::Match::Exact, {1, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(GroupSelection(c.names, c.match).face_flags(m), c.faces);
    // Characters other than letters and digits are replaced one for one: É takes two bytes in
    // UTF-8 but gives a single underscore.
    EXPECT_EQ(normalised_group_name("  Étiquette-Front 2 "), "_tiquette_front_2");
}

TEST(ObjReader, UndecodableBytesAreReplaced) {
    QTemporaryDir dir;
    // In UTF-8, 0xE9 starts a sequence that "t" cannot continue, so that byte alone becomes
    // U+FFFD, encoded as EF BF BD, and the rest of the name survives.
    const QString path = test::write_text_file(dir, "latin1.obj", "g \xE9tiquette\nv 0 0 0\nf 1 1 1\n");
    const ObjMesh m = read_obj_file(path);
    EXPECT_EQ(m.groups.back(), "\xEF\xBF\xBDtiquette");
}

TEST(ObjReader, RealModelsRead) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        size_t points, faces;
    };
    // A count of 0 is not compared; such a model still needs at least one face.
    const Case cases[] = {
        {"obj/fuze.obj", 502, 1000}, {"obj/tube.obj", 0, 0}, {"obj/box.obj", 8, 6}, {"obj/cube.obj", 8, 6}};
    for (const Case& c : cases) {
        const QString path = test::fixture(c.file);
        if (path.isEmpty()) continue;
        const ObjMesh m = read_obj_file(path);
        if (c.points) {
            EXPECT_EQ(m.points.size(), c.points) << c.file;
        }
        if (c.faces) {
            EXPECT_EQ(m.face_count(), c.faces) << c.file;
        }
        EXPECT_GT(m.face_count(), 0u) << c.file;
    }
    const ObjFileText cube(test::fixture("obj/cube.obj"));
    EXPECT_EQ(obj_declared_groups(cube.view()),
              (std::vector<std::string>{"front", "back", "right", "top", "left", "bottom"}));
}
