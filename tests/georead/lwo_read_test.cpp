// The LightWave reader: LWOB objects to fields (cells, node colours from surfaces), scenes with
// their placements, and damaged or hostile files.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "platform/base/mat.h"
#include "platform/gd/gd_attr.h"
#include "src/georead/lwo_read.h"
#include "tests/georead/cad_test_util.h"

namespace {

using namespace georead_test;

// Lwob::bytes turns each of these into one SURF chunk. The cases fill it by position, so the order
// of the fields matters, and a list that stops after the three colour bytes leaves smoothing at 0.
struct LwoSurf {
    std::string name;
    uint8_t r, g, b;
    float smoothing = 0;  // radians: an SMAN part when above 0
};

// An LWOB form from its parts; a chunk list of raw (id, body) pairs may be added.
struct Lwob {
    // Three coordinates a point, as they stand in the file; the fields read from it have z
    // negated.
    std::vector<float> points;
    // The surface word of a polygon counts from 1 in this list.
    std::vector<std::string> names;
    // Records are matched to the list by name, so their order may differ from it and some may be
    // missing.
    std::vector<LwoSurf> surfs;
    // Each polygon is a vertex count, that many point numbers from 0, and a surface word. A
    // negative surface word is followed by a count of detail polygons and then those polygons: 2,
    // 0, 1, -1, 1, 1, 3, 1 is a line from 0 to 1 with one detail, the point 3 on surface 1.
    std::vector<int> pols;  // 16-bit words
    // False leaves the POLS chunk out, which is not the same as writing an empty one.
    bool with_pols = true;

    // Highest byte first, the byte order of the format on any machine.
    static void be32(std::string& s, uint32_t v) {
        for (int k = 3; k >= 0; --k) s += char((v >> (8 * k)) & 0xff);
    }
    // Only the low 16 bits are kept, so -1 becomes ff ff and 0x8001 passes through as it is.
    static void be16(std::string& s, int v) {
        s += char((v >> 8) & 0xff);
        s += char(v & 0xff);
    }
    // The size counts the body without the eight bytes of id and size. No pad byte is added, so
    // bytes() has to build bodies of even length.
    static std::string chunk(const char* id, const std::string& body) {
        std::string s = id;
        be32(s, uint32_t(body.size()));
        return s + body;
    }
    std::string bytes() const {
        std::string body = "LWOB";
        std::string pnts;
        for (float f : points) {
            uint32_t u;
            // The bits of the float are copied unchanged, so a NaN reaches the file as well.
            std::memcpy(&u, &f, 4);
            be32(pnts, u);
        }
        std::string srfs;
        for (const std::string& n : names) {
            srfs += n + '\0';
            // A name with its closing zero takes an even number of bytes: "A" fills two and needs
            // no pad, "AB" would take three and gets a fourth.
            if (srfs.size() & 1) srfs += '\0';
        }
        if (!names.empty()) body += chunk("SRFS", srfs);
        body += chunk("PNTS", pnts);
        if (with_pols) {
            std::string p;
            for (int w : pols) be16(p, w);
            body += chunk("POLS", p);
        }
        for (const LwoSurf& s : surfs) {
            std::string b = s.name + '\0';
            if (b.size() & 1) b += '\0';
            // Parts within a SURF chunk have a size of two bytes, not four as chunks do.
            b += "FLAG";
            be16(b, 2);
            be16(b, 0);
            b += "COLR";
            be16(b, 4);
            b += char(s.r);
            b += char(s.g);
            b += char(s.b);
            // The fourth byte of the colour is a zero, which makes up the part size of 4 given
            // above.
            b += '\0';
            if (s.smoothing > 0) {
                uint32_t u;
                std::memcpy(&u, &s.smoothing, 4);
                b += "SMAN";
                be16(b, 4);
                be32(b, u);
            }
            body += chunk("SURF", b);
        }
        std::string form = "FORM";
        // The form size counts from "LWOB" on, so it is the length of the file less eight.
        be32(form, uint32_t(body.size()));
        return form + body;
    }
};

// Corners 0 to 3 are (0,0), (1,0), (1,1) and (0,1), at z = 1 in the file and thus at z = -1 in a
// field.
const std::vector<float> kSquare = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};

class LwoRead : public CadReadTest {
  protected:
    // Readers get the name "r" unless told otherwise, so a loop over cases destroys its instances
    // before the next read.
    OMobj_id read(const std::string& path, const char* name = "r") {
        return makeReader("KTlwoReader", "lwo", path, name);
    }
    static int nfields(OMobj_id r) {
        // Starting at -1 keeps a count that was never filled in from passing for an empty array.
        int n = -1;
        OMget_array_size(sub(r, "fields"), &n);
        return n;
    }
    static Mesh field(OMobj_id r, int i) {
        OMobj_id f = OMnull_obj;
        OMget_array_val(sub(r, "fields"), i, &f, 0);
        return view(f);
    }
    // The ASSERT macros need a function that returns void. A failure in here ends this helper but
    // not the test that called it, which then goes on with m and xlate not filled in.
    static void matrix(OMobj_id r, int i, float m[4][4], float xlate[3]) {
        OMobj_id f = OMnull_obj;
        OMget_array_val(sub(r, "fields"), i, &f, 0);
        const OMobj_id x = sub(f, "xform");
        ASSERT_EQ(GDxform_get_matrix(x, m), 1);
        ASSERT_EQ(GDxform_get_xlate(x, xlate), 1);
    }
};

TEST_F(LwoRead, ObjectsBecomeFieldsOfUnsharedNodes) {
    // In the case of three kinds, node 0 is point 3 in red, nodes 1 and 2 are the line, and nodes
    // 3 to 5 the triangle from its last vertex back, both blue. Lines keep their direction; only
    // polygons are reversed. A file with no SURF record gives white nodes, but a surface missing
    // among other records gives black ones. The line with surface word -1 is black too, while its
    // detail point takes surface 1.
    struct Case {
        const char* name;
        Lwob obj;
        int64_t nnodes;
        std::vector<float> xyz;
        std::vector<std::string> types;
        std::vector<float> colours;  // per node
    };
    // Colour bytes are scaled by a rounded 1/255, so 128 becomes about 0.502.
    const float b = 128.0f * 0.003921569f;
    std::vector<Case> cases = {
        {"points without polygons are white point cells",
         {{1, 2, 3, 4, 5, 6}, {}, {}, {}, false},
         2,
         {1, 2, -3, 4, 5, -6},
         {"Point"},
         {1, 1, 1, 1, 1, 1}},
        {"a quadrangle's nodes run backwards, z negated",
         {kSquare, {"A"}, {{"A", 255, 128, 0}}, {4, 0, 1, 2, 3, 1}},
         4,
         {0, 1, -1, 1, 1, -1, 1, 0, -1, 0, 0, -1},
         {"Polyhedron"},
         {1, b, 0, 1, b, 0, 1, b, 0, 1, b, 0}},
        // Polygon order: a line, a point, a triangle; nodes: the point, the line, the triangle.
        {"points, then lines, then polygons",
         {kSquare,
          {"A", "B"},
          {{"B", 0, 0, 255}, {"A", 255, 0, 0}},
          {2, 0, 1, 2, 1, 3, 1, 3, 0, 1, 2, 2}},
         6,
         {0, 1, -1, 0, 0, -1, 1, 0, -1, 1, 1, -1, 1, 0, -1, 0, 0, -1},
         {"Point", "Line", "Polyhedron"},
         {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"a surface without a record is black",
         {kSquare, {"A", "B"}, {{"A", 255, 255, 255}}, {1, 0, 2}},
         1,
         {0, 0, -1},
         {"Point"},
         {0, 0, 0}},
        {"detail polygons follow a negative surface word",
         {kSquare, {"A"}, {{"A", 255, 255, 255}}, {2, 0, 1, -1, 1, 1, 3, 1}},
         3,
         {0, 1, -1, 0, 0, -1, 1, 0, -1},
         {"Point", "Line"},
         {1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"a polygon of no vertices adds nothing",
         {kSquare, {"A"}, {}, {0, 1, 1, 3, 1}},
         1,
         {0, 1, -1},
         {"Point"},
         {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        const OMobj_id r = read(fixture("o.lwo", c.obj.bytes()));
        EXPECT_EQ(intVal(r, "done"), 50);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        ASSERT_EQ(nfields(r), 1);
        const Mesh m = field(r, 0);
        EXPECT_EQ(m.nnodes, c.nnodes);
        EXPECT_EQ(m.xyz, c.xyz);
        std::vector<std::string> types;
        for (const CellSet& s : m.sets) types.push_back(s.type);
        EXPECT_EQ(types, c.types);
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(m.node_colours.size(), c.colours.size());
        for (size_t k = 0; k < c.colours.size(); ++k)
            EXPECT_FLOAT_EQ(m.node_colours[k], c.colours[k]);
        EXPECT_EQ(m.node_colour_id, 667);
        // The field collection is named after the file without its suffix.
        EXPECT_EQ(strVal(r, "name"), "o");
        // The next case makes a reader of the same name again.
        kt_test::destroyInstances();
    }
}

// Two squares folded along x = 1 at 90 degrees, and a third beside the first, flat with it.
// Surfaces with a smoothing angle light their polygons smoothly across shared points within it;
// the others keep each polygon's own normal.
TEST_F(LwoRead, SmoothingAnglesGiveCornerNormals) {
    // Points 1 and 2 are the ends of the fold.
    const std::vector<float> folded = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,  // z = 0, x 0..1
                                       1, 0, 1, 1, 1, 1,                    // x = 1, z 0..1
                                       2, 0, 0, 2, 1, 0};                   // z = 0, x 1..2
    // Three squares, each a count of 4, its points and surface 1. Every one of them uses points 1
    // and 2, so those two corners are where normals can be shared.
    const std::vector<int> pols = {4, 0, 1, 2, 3, 1, 4, 1, 4, 5, 2, 1, 4, 1, 6, 7, 2, 1};
    // The same shape is written anew each time, so the smoothing angle is the only difference
    // between the results compared below.
    const auto read_with = [&](float smoothing) {
        Lwob o{folded, {"A"}, {{"A", 255, 255, 255, smoothing}}, pols};
        const OMobj_id r = read(fixture("fold.lwo", o.bytes()));
        EXPECT_EQ(nfields(r), 1);
        return field(r, 0);
    };
    // Without a smoothing angle the renderer's own normals light each flat polygon evenly.
    EXPECT_TRUE(read_with(0).node_normals.empty());

    // 60 degrees: the fold stays sharp; the two flat squares share their normal.
    const Mesh m = read_with(float(std::numbers::pi / 3));
    // Nodes are not shared between polygons even when smoothed: three squares of four corners give
    // 12 nodes, and 36 floats of normals.
    ASSERT_EQ(m.nnodes, 12);
    ASSERT_EQ(m.node_normals.size(), 36u);
    EXPECT_EQ(m.node_normal_id, 666);
    // Each corner takes its square's own normal, as the field's coordinates and order give it.
    for (int64_t n = 0; n < m.nnodes; ++n) {
        SCOPED_TRACE(n);
        // Four nodes of three floats make 12 floats a square, and a is the first node of the
        // square that n belongs to: n = 5 gives 5 / 4 = 1 and so starts at float 12.
        const float* a = &m.xyz[size_t(12 * (n / 4))];
        const float u[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
        const float w[3] = {a[6] - a[0], a[7] - a[1], a[8] - a[2]};
        // The cross product of a side and the diagonal from the same corner. Its length is the
        // area of the square, which is 1 here, so it can be compared with a unit normal without
        // scaling.
        const float face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                               u[0] * w[1] - u[1] * w[0]};
        const float* v = &m.node_normals[size_t(3 * n)];
        for (int e = 0; e < 3; ++e) EXPECT_NEAR(v[e], face[e], 1e-5f) << e;
    }
    // 100 degrees takes the fold in: the corners on it lean between the faces.
    const Mesh wide = read_with(float(100 * std::numbers::pi / 180));
    ASSERT_EQ(wide.node_normals.size(), 36u);
    int leaning = 0;
    for (int64_t n = 0; n < wide.nnodes; ++n) {
        const float* v = &wide.node_normals[size_t(3 * n)];
        // A corner lit by one face alone has either x or z at 0 and is not counted. Were the three
        // faces at the fold weighted alike, with two along z and one along x, the components would
        // be about 0.45 and 0.89, well above the limit.
        if (std::fabs(v[0]) > 0.3f && std::fabs(v[2]) > 0.3f) ++leaning;
    }
    EXPECT_EQ(leaning, 6);  // the two corners on the fold of each of the three squares
}

TEST_F(LwoRead, CellSetsHoldTheirNodes) {
    Lwob o{kSquare, {"A"}, {}, {2, 0, 1, 1, 3, 0, 1, 2, 1, 1, 3, 1}};
    const OMobj_id r = read(fixture("o.LWO", o.bytes()));  // the suffix test ignores case
    ASSERT_EQ(nfields(r), 1);
    const Mesh m = field(r, 0);
    ASSERT_EQ(m.sets.size(), 3u);
    EXPECT_EQ(m.sets[0].connect, (std::vector<int64_t>{0}));
    EXPECT_EQ(m.sets[1].connect, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(m.sets[2].poly_nnodes, (std::vector<int32_t>{3}));
    EXPECT_EQ(m.sets[2].connect, (std::vector<int64_t>{3, 4, 5}));
    // The triangle 0, 1, 2 is stored from its last vertex.
    EXPECT_EQ(std::vector<float>(m.xyz.begin() + 9, m.xyz.end()),
              (std::vector<float>{1, 1, -1, 1, 0, -1, 0, 0, -1}));
}

TEST_F(LwoRead, DamagedObjectsFailWithOneLine) {
    Lwob good{kSquare, {"A"}, {}, {4, 0, 1, 2, 3, 1}};
    const std::string ok = good.bytes();
    std::string lwo2 = ok;
    // The form type follows "FORM" and the four bytes of size, at offset 8.
    lwo2.replace(8, 4, "LWO2");
    std::string long_form = ok;
    long_form[4] = '\x7f';  // a form of about two gigabytes
    std::string big_chunk = ok;
    // The size of a chunk follows its four-letter id; this one is close to the largest signed
    // 32-bit number.
    big_chunk.replace(big_chunk.find("PNTS") + 4, 4, "\x7f\xff\xff\xf0");
    // The code is -22 for a polygon with more vertices than can be held and -21 for the other
    // kinds of damage. The report is a part of the one line expected, which must also name the
    // file.
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        int code;
        const char* report;
    };
    // kSquare has points 0 to 3, so 4 is the first number outside it. In the last case the form
    // size of 4 covers just "LWOB" and leaves the chunks outside the form; its header is built
    // with a length of 12 because it contains zero bytes, which would end a plain literal early.
    const std::vector<Case> cases = {
        {"empty file", "a.lwo", "", -21, "Not a LightWave object"},
        {"another form", "a.lwo", "FORMxxxxILBM", -21, "Not a LightWave object"},
        {"an LWO2 object", "a.lwo", lwo2, -21, "LWO2"},
        {"cut short", "a.lwo", ok.substr(0, ok.size() - 7), -21, "ends inside its form"},
        {"a form size beyond the file", "a.lwo", long_form, -21, "ends inside its form"},
        {"a chunk size beyond the form", "a.lwo", big_chunk, -21, "PNTS runs past"},
        {"a vertex beyond the points", "a.lwo", Lwob{kSquare, {"A"}, {}, {3, 0, 1, 4, 1}}.bytes(),
         -21, "names point 4 of 4"},
        {"a polygon cut short", "a.lwo", Lwob{kSquare, {"A"}, {}, {4, 0, 1}}.bytes(), -21,
         "ends inside a polygon"},
        {"a vertex count of 32768 or more", "a.lwo",
         Lwob{kSquare, {"A"}, {}, {0x8001, 0, 1}}.bytes(), -22, "more than can be held"},
        {"neither object nor scene", "a.obj", ok, -21, "neither"},
        {"a point that is not a number", "a.lwo",
         Lwob{{0, 0, 1, 1, 0, 1, 1, std::nanf(""), 1}, {"A"}, {}, {3, 0, 1, 2, 1}}.bytes(), -21,
         "point 2 has a coordinate that is not a finite number"},
        {"a form of no points", "a.lwo", Lwob{{}, {"A"}, {}, {}, false}.bytes(), -21,
         "the object holds no points"},
        {"a form size that leaves the object out", "a.lwo",
         std::string("FORM\0\0\0\4LWOB", 12) + ok.substr(12), -21, "the object holds no points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        const OMobj_id r = read(fixture(c.file, c.bytes));
        EXPECT_EQ(intVal(r, "err_no"), c.code);
        // The count is asserted first: a second line about the same failure is an error even if
        // the right text is among them.
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.report), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find(c.file), std::string::npos) << cap.text();
        kt_test::destroyInstances();
    }
}

// Bytes added at the end of the body of the first chunk of that name, the sizes of the chunk and
// the form grown to match.
std::string grown_chunk(std::string form, const char* id, const std::string& extra) {
    // Finds the first place where the id occurs, so the letters must not turn up earlier in the
    // form.
    const size_t at = form.find(id);
    const auto size_at = [&](size_t p) {
        uint32_t v = 0;
        // The cast to an unsigned byte keeps values from 0x80 up from being extended with sign
        // bits and spoiling the sum.
        for (int k = 0; k < 4; ++k) v = v << 8 | uint8_t(form[p + size_t(k)]);
        return v;
    };
    const auto put = [&](size_t p, uint32_t v) {
        // Written from the last byte to the first, taking the low byte of v each time.
        for (int k = 3; k >= 0; --k, v >>= 8) form[p + size_t(k)] = char(v & 0xff);
    };
    const uint32_t size = size_at(at + 4);
    // The insertion lies behind both size fields, so at + 4 and 4 still point to them afterwards.
    // The size is read beforehand because it locates the end of the body.
    form.insert(at + 8 + size, extra);
    put(at + 4, size + uint32_t(extra.size()));
    put(4, size_at(4) + uint32_t(extra.size()));
    return form;
}

// A damaged object whose damage leaves something sound is read as far as it goes, with one
// warning naming the file.
TEST_F(LwoRead, DamagedObjectsReadAsFarAsTheyGoAndSaySo) {
    const std::string good = Lwob{kSquare, {"A"}, {{"A", 10, 20, 30}}, {4, 0, 1, 2, 3, 1}}.bytes();
    // A surface part that says it is longer than the SURF chunk holds.
    std::string long_part = good;
    // The part now claims 0x0100, or 256, bytes instead of 4. The length of 2 is given because the
    // second byte is zero.
    long_part.replace(long_part.find("COLR") + 4, 2, std::string("\x01\x00", 2));
    struct Case {
        const char* name;
        std::string bytes;
        const char* report;
    };
    // Five bytes more make the PNTS body 53 long: four whole points of 12 bytes and 5 over. In
    // surfaces.lwo the word 7 is past the list of one surface, 9 is passed over, and 1 ends the
    // search. "trailing" is the 8 bytes that the form size leaves out.
    const std::vector<Case> cases = {
        {"points.lwo", grown_chunk(good, "PNTS", std::string(5, '\0')),
         "the point list (PNTS) ends inside a point"},
        {"surface.lwo", long_part, "the surface \"A\" has a part (COLR) that runs past its SURF chunk"},
        // The words after a surface word past the list are passed over up to one that names a
        // surface.
        {"surfaces.lwo",
         Lwob{kSquare, {"A"}, {{"A", 10, 20, 30}}, {4, 0, 1, 2, 3, 7, 9, 1}}.bytes(),
         "1 polygons name no surface of the 1 it lists (the first names surface 7)"},
        {"nosurface.lwo", Lwob{kSquare, {"A"}, {{"A", 10, 20, 30}}, {4, 0, 1, 2, 3, 0}}.bytes(),
         "1 polygons name no surface of the 1 it lists (the first names surface 0)"},
        {"short-form.lwo", good + "trailing", "its form size leaves the last 8 bytes of the file unread"},
        {"chunk-head.lwo",
         [&] {
             std::string f = good + "PNTS";
             // Byte 7 is the lowest byte of the form size. The size is 118 here, so adding 4 does
             // not carry into the next byte.
             f[7] = char(uint8_t(f[7]) + 4);  // the form takes in the four bytes
             return f;
         }(),
         "its form ends inside the header of a chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        const std::string path = fixture(c.name, c.bytes);
        const OMobj_id r = read(path);
        EXPECT_EQ(intVal(r, "done"), 50);
        ASSERT_EQ(nfields(r), 1);
        // The damage in each case lies outside the square itself, so its four nodes must survive.
        EXPECT_EQ(field(r, 0).nnodes, 4);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        // A warning, not an error: the read counts as done.
        EXPECT_EQ(cap.records()[0].flags, ERR_WARNING);
        EXPECT_NE(cap.text().find("\"" + path + "\" is damaged and read as far as it goes: " +
                                  c.report),
                  std::string::npos)
            << cap.text();
        kt_test::destroyInstances();
    }
}

TEST_F(LwoRead, AFailedReadKeepsTheFieldsItHad) {
    const std::string good =
        fixture("good.lwo", Lwob{kSquare, {"A"}, {}, {4, 0, 1, 2, 3, 1}}.bytes());
    const std::string bad = fixture("bad.lwo", "FORM");
    const OMobj_id r = read(good);
    ASSERT_EQ(nfields(r), 1);
    // Opened after the good read, to take in the report of the failure that follows.
    kt_test::Capture cap;
    // The same reader is given the bad file, since a new one would have no earlier fields to keep.
    OMset_name_str_val(r, OMstr_to_name("filename"), bad.c_str());
    // Lets the reader act on the new name before its results are looked at.
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(r, "err_no"), -21);
    EXPECT_EQ(nfields(r), 1);
    EXPECT_EQ(field(r, 0).nnodes, 4);
}

// ---- scenes ----

class LwsRead : public LwoRead {
  protected:
    void SetUp() override {
        LwoRead::SetUp();
        std::filesystem::create_directory(dir / "Objects");
        // Both objects hold a single point polygon, so each gives a field of one node. They share
        // the surface name "S" but not its colour, which lets a test see whose record is used.
        fixture("Objects/a.lwo", Lwob{kSquare, {"S"}, {{"S", 255, 0, 0}}, {1, 0, 1}}.bytes());
        fixture("Objects/b.lwo", Lwob{kSquare, {"S"}, {{"S", 0, 0, 255}}, {1, 1, 1}}.bytes());
    }
    std::string scene(const std::string& body) { return "LWSC\n1\n\nFirstFrame 1\n" + body; }
    // The division binds before the additions: the full path in the test folder is formed first
    // and then joined to the keyword.
    std::string load(const char* obj) { return "LoadObject " + dir / obj + "\n"; }
    // A motion of nine channels and one key. The key holds the position, three angles in degrees
    // and three scales.
    static std::string motion(const char* key) {
        return std::string("ObjectMotion (unnamed)\n  9\n  1\n  ") + key + "\n  0 0 0 0 0\n";
    }
};

TEST_F(LwsRead, ScenesPlaceTheirObjects) {
    float m[4][4], t[3];
    // The null object stands between the two loads, so the second file is the third object of the
    // scene but the second field.
    const OMobj_id r =
        read(fixture("s.lws", scene(load("Objects/a.lwo") + motion("1 2 3 90 0 0 1 1 1") +
                                    "AddNullObject\n" + load("Objects/b.lwo"))));
    EXPECT_EQ(intVal(r, "done"), 50);
    EXPECT_EQ(strVal(r, "name"), "s");
    ASSERT_EQ(nfields(r), 2);  // the null object has no nodes
    matrix(r, 0, m, t);
    // Heading 90 turns into -90 for right-handed coordinates.
    Matr4 want;
    MATmat4_y_rotate(want, -90);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], want[i][j], 1e-6) << i << "," << j;
    // The translation keeps x and y and negates z, as the points of an object do.
    EXPECT_FLOAT_EQ(t[0], 1);
    EXPECT_FLOAT_EQ(t[1], 2);
    EXPECT_FLOAT_EQ(t[2], -3);
    // The last object's surface colours the earlier one of the same name.
    EXPECT_EQ(field(r, 0).node_colours, (std::vector<float>{0, 0, 1}));
}

TEST_F(LwsRead, PivotScaleParentAndTarget) {
    // Root: scaled before its pivot moves; child: moved by its pivot, then scaled.
    std::vector<stLWSC> e(2);
    e[0].xform.pivot[0] = 1;
    e[0].xform.scale[0] = 2;
    // The child copies the pivot of 1 and the scale of 2 before the parent is set back to no pivot
    // and no scaling. The result for the child is then its own doing alone.
    e[1] = e[0];
    // Here a parent is an index from 0, whereas the scene text numbers its objects from 1.
    e[1].xform.parent = 0;
    e[0].xform.pivot[0] = 0;
    e[0].xform.scale[0] = 1;
    float m[4][4], o[3];
    const float origin[3] = {0, 0, 0};
    std::vector<stLWSC> root(1);
    root[0].xform.pivot[0] = 1;
    root[0].xform.scale[0] = 2;
    // The origin stays at 0 when scaled by 2 and then moves by the pivot to -1. The other order
    // would give (0 - 1) * 2 = -2, which is what the child below must give.
    KTlwo_object_matrix(root, 0, m);
    MATvec3_mat4_multiply(origin, m, o);
    EXPECT_FLOAT_EQ(o[0], -1);
    KTlwo_object_matrix(e, 1, m);
    MATvec3_mat4_multiply(origin, m, o);
    EXPECT_FLOAT_EQ(o[0], -2);
    // A cycle of parents ends instead of running for ever.
    e[0].xform.parent = 1;
    // Objects 0 and 1 are now each other's parent. Returning at all is the result wanted, so the
    // matrix is not checked.
    KTlwo_object_matrix(e, 1, m);

    // An object aimed at one straight ahead keeps no turn; aimed at one to its side it turns.
    float t[3];
    // The first object has angles of 30, 40 and 50 degrees of its own. The identity expected below
    // shows that aiming replaces them and does not add to them.
    const OMobj_id r = read(fixture(
        "t.lws", scene(load("Objects/a.lwo") + motion("0 0 0 30 40 50 1 1 1") + "TargetObject 2\n" +
                       load("Objects/b.lwo") + motion("0 0 10 0 0 0 1 1 1"))));
    ASSERT_EQ(nfields(r), 2);
    matrix(r, 0, m, t);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], i == j ? 1 : 0, 1e-6) << i << "," << j;
    kt_test::destroyInstances();
    // The target lies 10 along x from an object without a motion, which stands at the origin.
    // Facing it takes the same turn as a heading of 90.
    const OMobj_id side =
        read(fixture("u.lws", scene(load("Objects/a.lwo") + "TargetObject 2\n" +
                                    load("Objects/b.lwo") + motion("10 0 0 0 0 0 1 1 1"))));
    ASSERT_EQ(nfields(side), 2);
    matrix(side, 0, m, t);
    Matr4 want;
    MATmat4_y_rotate(want, -90);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], want[i][j], 1e-6) << i << "," << j;
}

TEST_F(LwsRead, ScenesThatCannotBeRead) {
    // Unset for this test, so that an object folder configured on the machine cannot change which
    // files the scenes find.
    kt_test::EnvGuard env("XP_LWOPATH", std::nullopt);
    // A code of 0 marks a scene that reads well but yields no fields.
    struct Case {
        const char* name;
        std::string text;
        int code;
        const char* report;  // "" for none
    };
    // A missing object file and a damaged one give the same text but different codes, -1 and -21.
    // Three objects are loaded before "ParentObject 4", which makes 4 the first number out of
    // range.
    const std::vector<Case> cases = {
        {"no LWSC line", "FirstFrame 1\nLoadObject x.lwo\n", -21, "Missing LWSC tag"},
        {"a parent beyond the objects",
         scene(load("Objects/a.lwo") + load("Objects/a.lwo") + load("Objects/a.lwo") +
               "ParentObject 4\n"),
         -21, "Parent or Target illeagal"},
        {"a motion before any object", scene("ObjectMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n"),
         -21, "Missing any tag"},
        {"a motion cut short", scene(load("Objects/a.lwo") + "ObjectMotion (unnamed)\n9\n"), -21,
         "Missing any tag"},
        {"an object file name too long", scene("LoadObject " + std::string(300, 'n') + "\n"), -21,
         "Missing any tag"},
        {"a missing object", scene(load("Objects/none.lwo")), -1, "\": Cannot read .lwo"},
        {"a damaged object", scene(load("Objects/bad.lwo")), -21, "\": Cannot read .lwo"},
        {"a scene of a later layout", scene("LoadObjectLayer 1 Objects/a.lwo\n"), -21,
         "line 5: objects loaded by LoadObjectLayer"},
        {"no objects at all", scene("AddLight\nLightMotion\n1\n2\n3\n4\nShowCamera 1\n"), 0, ""},
    };
    // This file exists but holds no whole form, which sets its case apart from the missing one.
    fixture("Objects/bad.lwo", "FORM\0\0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::Capture cap;
        const std::string path = fixture("x.lws", c.text);
        const OMobj_id r = read(path);
        if (c.code) {
            EXPECT_EQ(intVal(r, "err_no"), c.code);
            ASSERT_EQ(cap.count(), 1u) << cap.text();
            EXPECT_NE(cap.text().find(c.report), std::string::npos) << cap.text();
            // The report must begin with the path of the scene, even where the fault lies in an
            // object file it loads.
            EXPECT_EQ(cap.text().find("\"" + path + "\""), 0u) << cap.text();  // the scene
        } else {
            EXPECT_EQ(intVal(r, "done"), 50);
            EXPECT_EQ(nfields(r), 0);
            EXPECT_EQ(cap.count(), 0u) << cap.text();
        }
        kt_test::destroyInstances();
    }
}

// Lines whose numbers are missing or not finite keep the values before them: the scene is
// read, with one warning naming it and the lines.
TEST_F(LwsRead, DamagedLinesKeepTheValuesBeforeThemAndAreTold) {
    kt_test::Capture cap;
    const std::string path = fixture(
        "d.lws", scene(load("Objects/a.lwo") + motion("1 2 nan 0 0 0 1 1 1") + "PivotPoint 1 x\n" +
                       "ParentObject none\n"));
    const OMobj_id r = read(path);
    EXPECT_EQ(intVal(r, "done"), 50);
    ASSERT_EQ(nfields(r), 1);
    float m[4][4], t[3];
    matrix(r, 0, m, t);
    // The nan must not reach the matrix, or the object could not be placed at all.
    EXPECT_TRUE(std::isfinite(t[2]));
    EXPECT_FLOAT_EQ(t[0], 1 - 1);  // the position x less the pivot x that was read
    // Three damaged lines are gathered into one warning.
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_EQ(cap.text(), "\"" + path +
                              "\" is damaged and read as far as it goes: line 9: a motion key of "
                              "fewer than nine finite numbers keeps the values before it; line 11: "
                              "a pivot of fewer than three finite numbers keeps the values before "
                              "it; line 12: a parent that is no number is none\n");
}

TEST_F(LwsRead, RelativeObjectNamesComeFromTheObjectFolder) {
    // Names that are not full paths are looked up under this folder.
    kt_test::EnvGuard env("XP_LWOPATH", dir.path());
    kt_test::Capture cap;
    // The backslash is taken as a folder separator, so this finds Objects/a.lwo under the test
    // folder.
    const OMobj_id r = read(fixture("p.lws", scene("LoadObject Objects\\a.lwo\n")));
    EXPECT_EQ(intVal(r, "done"), 50) << cap.text();
    EXPECT_EQ(nfields(r), 1);
    // A name from the root is used as it stands.
    const OMobj_id r2 = read(fixture("q.lws", scene(load("Objects/b.lwo"))), "r2");
    EXPECT_EQ(nfields(r2), 1) << cap.text();
}

// ---- files made by other programs ----

TEST_F(LwoRead, KeptObjectsFromOtherPrograms) {
    // The rgb values are bytes from 0 to 255 and are divided by 255 for the comparison. The box
    // has 24 nodes because its 6 faces do not share their 4 corners.
    struct Case {
        const char* file;
        int64_t nnodes;
        int32_t npolys;
        float rgb[3];
    };
    // ConcavePolygon.lwo: one concave polygon of 66 corners; bluewithcylindrictexz.lwo: a box.
    const std::vector<Case> cases = {
        {"lwo/ConcavePolygon.lwo", 66, 1, {36, 47, 105}},
        {"lwo/bluewithcylindrictexz.lwo", 24, 6, {0, 128, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string src = dataFile(c.file);
        // The reader is given a copy in the test folder under the same file name, so the kept file
        // itself is not touched.
        const std::string path =
            fixture(std::filesystem::path(src).filename().string(), kt_test::readFile(src));
        kt_test::Capture cap;
        const OMobj_id r = read(path);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        ASSERT_EQ(nfields(r), 1);
        const Mesh m = field(r, 0);
        EXPECT_EQ(m.nnodes, c.nnodes);
        ASSERT_EQ(m.sets.size(), 1u);
        EXPECT_EQ(m.sets[0].type, "Polyhedron");
        EXPECT_EQ(int32_t(m.sets[0].poly_nnodes.size()), c.npolys);
        ASSERT_EQ(m.node_colours.size(), size_t(3 * c.nnodes));
        // Looks at the first node only; the size check above covers the others.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.node_colours[size_t(k)], c.rgb[k] / 255.0f, 1e-6);
        kt_test::destroyInstances();
    }
}

TEST_F(LwoRead, DownloadedObjectsAndScenesReadOrFailCleanly) {
    // These files are fetched separately, so the test is skipped rather than failed without them.
    const std::string root = modelPackage("assimp-testmodels");
    if (root.empty())
        GTEST_SKIP() << "the downloaded model packages are absent: run scripts/fetch-test-models";
    int lwob = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".lwo" && ext != ".lws")) continue;
        SCOPED_TRACE(e.path().string());
        // Twelve bytes reach to the end of the form type, which decides what is expected of the
        // file.
        const std::string head = kt_test::readFile(e.path()).substr(0, 12);
        kt_test::Capture cap;
        const OMobj_id r = read(e.path());
        // The length is tested first because compare throws when its start is past the end of a
        // shorter string. An LWOB object must read without any message; other files may fail, but
        // with exactly one error.
        if (head.size() == 12 && head.compare(8, 4, "LWOB") == 0) {
            ++lwob;
            EXPECT_EQ(intVal(r, "done"), 50) << cap.text();
            EXPECT_EQ(cap.count(), 0u) << cap.text();
        } else if (intVal(r, "err_no", 0) != 0) {
            // One line for the failure; a warning may tell of lines read as far as they go.
            size_t errors = 0;
            // Counts the errors alone, since each comparison adds 1 or 0.
            for (const ErrRecord& e : cap.records()) errors += e.flags == ERR_ERROR;
            EXPECT_EQ(errors, 1u) << cap.text();
        }
        kt_test::destroyInstances();
    }
    // Without this, a package holding no LWOB object would pass with its strictest checks never
    // run.
    EXPECT_GT(lwob, 0);
}

}  // namespace
