// The image display, the county-boundary reader and the range modules.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "platform/fld/fld.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::EvtTest;

// Fixture that builds input fields as OM objects under a chosen name, so that a test can hook them
// to a module with a reference such as &in => img. The helpers check their steps with ASSERT,
// which ends the helper but not the test that called it; after a failure the test goes on with a
// half-built field.
class DisplayModules : public EvtTest {
  protected:
    // A uniform 2D field of w x h nodes with one node-data component.
    void image_field(const std::string& name, int w, int h, int veclen, int id) {
        parse("Field_Unif " + name + ";");
        const OMobj_id f = obj(name);
        const int64_t dims[2] = {w, h};
        ASSERT_EQ(FLDset_nspace(f, 2), 1);
        ASSERT_EQ(FLDset_ndim(f, 2), 1);
        ASSERT_EQ(FLDset_dims(f, dims), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        ASSERT_EQ(FLDset_node_data_veclen(f, 0, veclen), 1);
        // Zero stands for no id: the id is then left unset rather than set to 0, which the cases
        // without an id in OnlyImagesAreShown depend on.
        if (id) {
            ASSERT_EQ(FLDset_node_data_id(f, 0, id), 1);
        }
    }

    // A 1D field whose first component holds `values` of the type, `null` marking nulls when
    // given; declared unless it exists.
    template <typename T>
    void data_field(const std::string& name, int type, std::vector<T> values,
                    const T* null = nullptr) {
        // Elements of an array of fields, such as arr[0], exist once the array is declared, so
        // they are filled in place here.
        if (OMis_null_obj(obj(name))) parse("Field_Unif " + name + ";");
        const OMobj_id f = obj(name);
        const int64_t dims[1] = {static_cast<int64_t>(values.size())};
        ASSERT_EQ(FLDset_nspace(f, 1), 1);
        ASSERT_EQ(FLDset_ndim(f, 1), 1);
        ASSERT_EQ(FLDset_dims(f, dims), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        ASSERT_EQ(FLDset_node_data_veclen(f, 0, 1), 1);
        // The copy mode matters because values is a by-value parameter whose storage ends with
        // this call; a field that kept the pointer would read freed memory.
        ASSERT_EQ(FLDset_node_data(f, 0, values.data(), type, static_cast<int64_t>(values.size()),
                                   OM_SET_ARRAY_COPY),
                  1);
        if (null) {
            // Room for one value of up to eight bytes, the unused rest being zero. A wider T would
            // overrun it.
            char buf[8] = {};
            std::memcpy(buf, null, sizeof(T));
            ASSERT_EQ(FLDset_node_null_data(f, 0, buf, type), 1);
        }
    }

  public:
    // Volumes "v" of each data type.
    void bytes() { data_field<uint8_t>("v", DTYPE_BYTE, {10, 20}); }
    // These makers are public because VolumeRangesFollowTheDataType takes their addresses as
    // members of DisplayModules, which C++ refuses for protected members even in a derived class.
    // The 3000 is beyond a byte but below 4096, and neither value is negative.
    void twelve_bits() { data_field<int16_t>("v", DTYPE_SHORT, {10, 3000}); }
    // One negative value is enough to move the expected range from 0..4095 to that of a whole
    // signed short.
    void signed_shorts() { data_field<int16_t>("v", DTYPE_SHORT, {-5, 100}); }
    void floats() { data_field<float>("v", DTYPE_FLOAT, {-1.5f, 2.5f}); }
};

// ---- image display ----

TEST_F(DisplayModules, TheViewerTakesTheImageSizeTimesTheZoomUpToTheLargest) {
    image_field("img", 640, 480, 4, 669);
    // The limits and the current scale are in place before the image is attached, so the next
    // parse is the one that gives the module something to show.
    parse("GDM.DisplayImage d { max_width = 800; max_height = 800; cur_scale = 1; };");
    parse("d { &in => img; image_scale = 1.5; };");
    // 640 * 1.5 = 960 is cut to the limit of 800, while 480 * 1.5 = 720 fits. The sides are
    // limited separately, so the view does not keep the proportions of the image.
    EXPECT_EQ(get_int("d.view_width"), 800);
    EXPECT_EQ(get_int("d.shell_width"), 800);
    EXPECT_EQ(get_int("d.view_height"), 720);
    EXPECT_EQ(get_int("d.shell_height"), 720);
    EXPECT_DOUBLE_EQ(get_real("d.cur_scale"), 1.5);
    parse("d.image_scale = 0.5;");
    EXPECT_EQ(get_int("d.view_width"), 320);
    EXPECT_EQ(get_int("d.view_height"), 240);
    EXPECT_DOUBLE_EQ(get_real("d.cur_scale"), 0.5);
    // Back to 1: the current scale is left as it was.
    parse("d.image_scale = 1.0;");
    // The size does follow the scale of 1 (640 * 1), although cur_scale keeps the 0.5 of the step
    // before.
    EXPECT_EQ(get_int("d.view_width"), 640);
    EXPECT_DOUBLE_EQ(get_real("d.cur_scale"), 0.5);
}

// The cases run on plain groups with the members GDdisplay_image uses, and the function is called
// directly, so that its return value can be checked as well as what it writes.
TEST_F(DisplayModules, OnlyImagesAreShown) {
    struct Case {
        const char* what;
        int veclen;
        int id;
        bool shown;
    };
    const Case cases[] = {
        {"ARGB bytes", 4, 669, true}, {"RGB bytes", 3, 669, true},
        {"scalars", 1, 0, true},      {"scalars with an id", 1, 669, false},
        {"normals", 3, 666, false},   {"two values without id", 2, 0, false},
    };
    // Objects of earlier cases stay alive through the loop, so each case numbers its own image and
    // group. The check after the loop also relies on m0 still being there.
    int n = 0;
    for (const Case& c : cases) {
        const std::string img = "img" + std::to_string(n);
        const std::string mod = "m" + std::to_string(n++);
        image_field(img, 10, 20, c.veclen, c.id);
        parse("group " + mod + " { group &in => " + img +
              "; double image_scale = 2; double cur_scale = 1; int view_width = 0;"
              " int view_height = 0; int max_width = 100; int max_height = 100;"
              " int shell_width = 0; int shell_height = 0; };");
        EXPECT_EQ(GDdisplay_image(obj(mod), 0, 0), c.shown ? 1 : 0) << c.what;
        // A shown image of 10 x 20 at scale 2 gives 20 x 40, well inside the limit of 100. A
        // refused one leaves the zeros the group started with.
        EXPECT_EQ(get_int(mod + ".view_width"), c.shown ? 20 : 0) << c.what;
        EXPECT_EQ(get_int(mod + ".view_height"), c.shown ? 40 : 0) << c.what;
    }
    // A value that cannot be read.
    parse("-m0.max_height;");
    // Case 0 left 20 here. Resetting it makes the 0 checked below proof that the failing call
    // wrote no width.
    parse("m0.view_width = 0;");
    EXPECT_EQ(GDdisplay_image(obj("m0"), 0, 0), 0);
    EXPECT_EQ(get_int("m0.view_width"), 0);
}

// 640 * 1e300 is a finite double but far beyond an int, and converting such a value to int is
// undefined in C++. The expected 900 x 700 therefore depends on limiting the size while it is
// still a double.
TEST_F(DisplayModules, AHugeZoomStaysWithinTheLargestSize) {
    image_field("img", 640, 480, 4, 669);
    parse(
        "group m { group &in => img; double image_scale = 1e300; double cur_scale = 1;"
        " int view_width = 0; int view_height = 0; int max_width = 900; int max_height = 700;"
        " int shell_width = 0; int shell_height = 0; };");
    EXPECT_EQ(GDdisplay_image(obj("m"), 0, 0), 1);
    EXPECT_EQ(get_int("m.view_width"), 900);
    EXPECT_EQ(get_int("m.view_height"), 700);
}

// ---- county boundaries ----

// A header: three numbers right-aligned in five columns each.
std::string header(int state, int county, int n) {
    char buf[32];
    // The width in %5d is a minimum: a longer number would push the ones after it out of their
    // columns. The largest count used here, 88102, just fits.
    std::snprintf(buf, sizeof buf, "%5d%5d%5d\n", state, county, n);
    return buf;
}

// Point lines of up to eight points, x and y in thousandths, five columns each.
std::string points(const std::vector<std::pair<int, int>>& pts) {
    std::string out;
    for (size_t i = 0; i < pts.size(); ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%5d%5d", pts[i].first, pts[i].second);
        out += buf;
        // The line ends after every eighth point and after the last. Both conditions can hold for
        // the same point, so eight points make one line and no blank one, which would read as
        // another header. Eleven points make lines of 8 and 3; no points make no line.
        if (i % 8 == 7 || i + 1 == pts.size()) out += "\n";
    }
    return out;
}

// Makes x rise by one from base and y its negative, so that a coordinate tells which point it came
// from: run(11, 1000) goes from (1000, -1000) to (1010, -1010).
std::vector<std::pair<int, int>> run(int n, int base) {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < n; ++i) p.push_back({base + i, -base - i});
    return p;
}

// Fixture for calling Read_USCounties directly on a plain group r. A test writes text with file(),
// runs it through read(), and looks at r.out_mesh through the other helpers. The mesh stays
// between reads, which lets tests check that a failed read kept the former one.
class Counties : public DisplayModules {
  protected:
    void SetUp() override {
        DisplayModules::SetUp();
        parse("group r { string filename; int state_no = 0; Mesh out_mesh; };");
    }
    std::string file(const std::string& text) {
        // The path is the same for each call, so a new text replaces the former file.
        const std::string name = dir_ / "counties.dat";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it.
        std::ofstream(name, std::ios::binary) << text;
        return name;
    }
    // Sets both inputs on each call, so a state filter from an earlier read does not linger; state
    // 0 takes the counties of all states.
    int read(const std::string& name, int state_no = 0) {
        EXPECT_EQ(OMset_str_val(obj("r.filename"), name.c_str()), 1);
        set_int("r.state_no", state_no);
        return Read_USCounties(obj("r"), 0, 0);
    }
    // Number of points of each polygon, in file order. A mesh that cannot be read also gives an
    // empty list, so tests compare with lists that are not empty.
    std::vector<int> poly_sizes() {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(obj("r.out_mesh"), 0, &set) != 1) return {};
        int32_t* counts = nullptr;
        int64_t n = 0;
        if (FLDget_poly_nnodes(set, &counts, &n, OM_GET_ARRAY_RD) != 1) return {};
        std::vector<int> out(counts, counts + n);
        ARRfree(counts);
        return out;
    }
    // Component 0 holds the state number and component 1 the county number, one value per polygon.
    std::vector<int> cell_values(int comp) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(obj("r.out_mesh"), 0, &set) != 1) return {};
        int type = DTYPE_INT;
        int32_t* v = nullptr;
        int64_t n = 0;
        if (FLDget_cell_data(set, comp, &type, &v, &n, OM_GET_ARRAY_RD) != 1) return {};
        std::vector<int> out(v, v + n);
        // The array handed out by the getter is released here once its values are copied; the
        // other readers of this fixture do the same.
        ARRfree(v);
        return out;
    }
    // Coordinates as x, y pairs: point i is at 2i and 2i + 1.
    std::vector<float> coords() {
        float* c = nullptr;
        int64_t n = 0;
        if (FLDget_coord(obj("r.out_mesh"), &c, &n, OM_GET_ARRAY_RD) != 1) return {};
        std::vector<float> out(c, c + n);
        ARRfree(c);
        return out;
    }
    int64_t nnodes() {
        // Stays -1 when the call fails, so that a failure is not taken for an empty mesh.
        int64_t n = -1;
        FLDget_nnodes(obj("r.out_mesh"), &n);
        return n;
    }
    kt_test::TempDir dir_;
};

// Eleven points need two lines of the file, so this also checks that a record continues on its
// second line.
TEST_F(Counties, ARecordOfElevenPointsIsOnePolygon) {
    const std::string name = file(header(6, 37, 11) + points(run(11, 1000)));
    EXPECT_EQ(read(name), 1);
    EXPECT_EQ(nnodes(), 11);
    EXPECT_EQ(poly_sizes(), std::vector<int>{11});
    EXPECT_EQ(cell_values(0), std::vector<int>{6});
    EXPECT_EQ(cell_values(1), std::vector<int>{37});
    const std::vector<float> c = coords();
    ASSERT_EQ(c.size(), 22u);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], -1.0f);
    // Index 20 is the x of the eleventh point: 1010 thousandths, the first value that comes from
    // the second line together with its neighbours.
    EXPECT_FLOAT_EQ(c[20], 1.010f);
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(obj("r.out_mesh"), 0, &set), 1);
    char user[64] = {};
    EXPECT_EQ(FLDget_cell_set_user_name(set, user, sizeof user), 1);
    EXPECT_STREQ(user, "US Counties");
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(Counties, AStateFilterKeepsOnlyItsCounties) {
    // The county of state 7 has nine points on purpose: skipping it means passing over two lines,
    // and stopping after one would take its last point for a header.
    const std::string text = header(6, 1, 3) + points(run(3, 0)) + header(7, 2, 9) +
                             points(run(9, 100)) + header(6, 3, 2) + points(run(2, 200));
    const std::string name = file(text);
    EXPECT_EQ(read(name, 6), 1);
    EXPECT_EQ(poly_sizes(), (std::vector<int>{3, 2}));
    EXPECT_EQ(cell_values(1), (std::vector<int>{1, 3}));
    const std::vector<float> c = coords();
    ASSERT_EQ(c.size(), 10u);
    // The three points of county 1 fill indices 0 to 5, so index 6 is the first x of county 3, 200
    // thousandths.
    EXPECT_FLOAT_EQ(c[6], 0.2f);
    EXPECT_EQ(read(name, 0), 1);
    EXPECT_EQ(poly_sizes(), (std::vector<int>{3, 9, 2}));
}

TEST_F(Counties, SkippedRecordsCountTowardTheHeadersRead) {
    // 3082 headers in all: the record after them is not read.
    std::string text;
    // These 3081 records are filtered out but still counted. County 1 is then header 3082, the
    // last one read, and county 2 would be the 3083rd.
    for (int i = 0; i < 3081; ++i) text += header(9, i, 1) + points(run(1, 0));
    text += header(6, 1, 1) + points(run(1, 5));
    text += header(6, 2, 1) + points(run(1, 7));
    const std::string name = file(text);
    EXPECT_EQ(read(name, 6), 1);
    EXPECT_EQ(cell_values(1), std::vector<int>{1});
}

// A blank line reads as a header of three zeros: state 0 with no points. It adds a polygon of size
// 0 when all states are taken, and drops out under a filter for state 6.
TEST_F(Counties, AnEmptyLineIsAnEmptyPolygon) {
    const std::string name = file(header(6, 37, 2) + points(run(2, 0)) + "\n");
    EXPECT_EQ(read(name), 1);
    EXPECT_EQ(poly_sizes(), (std::vector<int>{2, 0}));
    EXPECT_EQ(cell_values(0), (std::vector<int>{6, 0}));
    EXPECT_EQ(read(name, 6), 1);
    EXPECT_EQ(poly_sizes(), std::vector<int>{2});
}

TEST_F(Counties, AFileCutShortKeepsThePointsRead) {
    // 11 points announced, the second line of points missing.
    const std::string name =
        file(header(1, 1, 4) + points(run(4, 0)) + header(6, 37, 11) + points(run(8, 10)));
    // A short file still counts as read: the complete county keeps its 4 points, the cut one the 8
    // it has, 12 nodes together, and a single report tells of the loss.
    EXPECT_EQ(read(name), 1);
    EXPECT_EQ(poly_sizes(), (std::vector<int>{4, 8}));
    EXPECT_EQ(nnodes(), 12);
    const std::vector<std::string> got = reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("ends inside county 37 of state 6: 8 of its points were read"),
              std::string::npos)
        << got[0];
    EXPECT_NE(got[0].find(name), std::string::npos);
}

TEST_F(Counties, WhatIsNoCountyFileIsRefusedAndTheMeshKept) {
    // A good mesh of two nodes comes first, so that the node count below can show whether a
    // refused file touched it.
    ASSERT_EQ(read(file(header(6, 37, 2) + points(run(2, 0)))), 1);
    ASSERT_EQ(nnodes(), 2);
    // Reports are drained by this call, so each case below sees just its own.
    reports();
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"this is not a county file\n", "line 1: not a county header"},
        {header(6, 37, -4), "line 1: not a county header"},
        {header(6, 37, 2) + "   12  abc\n", "line 2: not a line of points"},
        {header(6, 37, 3) + "   12   34   56\n", "line 2: not a line of points"},
    };
    for (const Case& c : cases) {
        const std::string name = file(c.text);
        EXPECT_EQ(read(name), 0) << c.text;
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_NE(got[0].find(c.reason), std::string::npos) << got[0];
        EXPECT_NE(got[0].find(name), std::string::npos) << got[0];
        EXPECT_EQ(nnodes(), 2) << c.text;
    }
}

// 3 + 88102 = 88105 points, one more than the table takes. The county that does not fit is dropped
// whole, not cut, and the read still succeeds with the first one.
TEST_F(Counties, MoreThanTheTableHoldsIsLeftOutWithANotice) {
    const std::string name =
        file(header(1, 1, 3) + points(run(3, 0)) + header(1, 2, 88102) + points(run(88102, 0)));
    EXPECT_EQ(read(name), 1);
    EXPECT_EQ(poly_sizes(), std::vector<int>{3});
    const std::vector<std::string> got = reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("holds more than 88104 points"), std::string::npos) << got[0];
}

TEST_F(Counties, AFileThatCannotBeOpenedIsAFailureNamingIt) {
    ASSERT_EQ(read(file(header(6, 37, 2) + points(run(2, 0)))), 1);
    reports();
    const std::string fifo = dir_ / "pipe.dat";
    // Opening a pipe for reading normally waits for a writer, and none comes here: a reader that
    // simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {dir_ / "missing.dat", fifo, dir_.path()}) {
        EXPECT_EQ(read(name), 0) << name;
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_NE(got[0].find("Read_USCounties: Cannot open data file \"" + name + "\""),
                  std::string::npos)
            << got[0];
        EXPECT_EQ(nnodes(), 2) << name;
    }
    // No file name: nothing to report.
    parse("r.filename = ;");
    // Called directly because read() would set a file name again.
    EXPECT_EQ(Read_USCounties(obj("r"), 0, 0), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Covers the path of real use: giving the module its file name runs the reader, with no call from
// the test.
TEST_F(Counties, TheModuleReadsWhenItsFileNameIsSet) {
    const std::string name = file(header(6, 37, 2) + points(run(2, 0)));
    parse("GDM.ReadCounties rc { filename = \"" + name + "\"; };");
    int64_t n = 0;
    EXPECT_EQ(FLDget_nnodes(obj("rc.out_mesh"), &n), 1);
    EXPECT_EQ(n, 2);
}

// ---- ranges ----

TEST_F(DisplayModules, TheRangeLeavesNullsOut) {
    const float null = -999.0f;
    // Were -999 not marked as null it would be the minimum; with it left out the range is 1 to 5.
    data_field<float>("f", DTYPE_FLOAT, {1.0f, -999.0f, 5.0f, 3.0f}, &null);
    parse("GDM.MinMax mm { &input => f; };");
    EXPECT_DOUBLE_EQ(get_real("mm.min_value"), 1.0);
    EXPECT_DOUBLE_EQ(get_real("mm.max_value"), 5.0);
    // The same range again is not written again.
    const int seq = OMget_obj_seq(obj("mm.min_value"), OMnull_obj, 0);
    // The value would read 1.0 with or without a second write, so the sequence number is compared
    // instead.
    GDminmax_update(obj("mm"), 0, 0);
    EXPECT_EQ(OMget_obj_seq(obj("mm.min_value"), OMnull_obj, 0), seq);
}

TEST_F(DisplayModules, TheRangeSkipsComponentsWithAMeaning) {
    data_field<float>("f", DTYPE_FLOAT, {1.0f, 2.0f});
    const OMobj_id f = obj("f");
    ASSERT_EQ(FLDset_node_data_ncomp(f, 2), 1);
    // Component 0 (1 to 2) gets an id and component 1 (-4 to 8) has none, so the result has to
    // come from component 1 alone.
    ASSERT_EQ(FLDset_node_data_id(f, 0, 667), 1);
    ASSERT_EQ(FLDset_node_data_veclen(f, 1, 1), 1);
    const float v[2] = {-4.0f, 8.0f};
    ASSERT_EQ(FLDset_node_data(f, 1, const_cast<float*>(v), DTYPE_FLOAT, 2, OM_SET_ARRAY_COPY), 1);
    double lo = 0;
    double hi = 0;
    EXPECT_EQ(GDfld_get_node_minmax(f, &lo, &hi), 1);
    EXPECT_DOUBLE_EQ(lo, -4.0);
    EXPECT_DOUBLE_EQ(hi, 8.0);
}

TEST_F(DisplayModules, WithoutNodeDataTheCellDataRange) {
    parse("Mesh m;");
    const OMobj_id m = obj("m");
    ASSERT_EQ(FLDset_nspace(m, 2), 1);
    // Nodes without data: the range then has to come from the cell sets.
    ASSERT_EQ(FLDset_nnodes(m, 3), 1);
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(FLDadd_cell_set(m, "Point"), 1);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(m, s, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, 2), 1);
        ASSERT_EQ(FLDset_cell_data_ncomp(set, 1), 1);
        ASSERT_EQ(FLDset_cell_data_veclen(set, 0, 1), 1);
        // Each set supplies one end of the result, -2 from the second and 7 from the first, so a
        // range taken from one set alone would fail.
        const int v[2][2] = {{3, 7}, {-2, 4}};
        ASSERT_EQ(FLDset_cell_data(set, 0, const_cast<int*>(v[s]), DTYPE_INT, 2, OM_SET_ARRAY_COPY),
                  1);
    }
    parse("GDM.MinMax mm { &input => m; };");
    EXPECT_DOUBLE_EQ(get_real("mm.min_value"), -2.0);
    EXPECT_DOUBLE_EQ(get_real("mm.max_value"), 7.0);
}

TEST_F(DisplayModules, WithoutARangeNothingIsWritten) {
    parse("Mesh empty;");
    // Preset to values no data here could give, so that it shows if they are overwritten.
    parse("GDM.MinMax mm { min_value = 11; max_value = 12; &input => empty; };");
    EXPECT_EQ(GDminmax_update(obj("mm"), 0, 0), 1);
    EXPECT_DOUBLE_EQ(get_real("mm.min_value"), 11.0);
    EXPECT_DOUBLE_EQ(get_real("mm.max_value"), 12.0);
    parse("GDM.MinMax none;");
    // No input at all is not a failure either.
    EXPECT_EQ(GDminmax_update(obj("none"), 0, 0), 1);
}

TEST_F(DisplayModules, VolumeRangesFollowTheDataType) {
    struct Case {
        const char* what;
        void (DisplayModules::*make)();
        double lo, hi;
    };
    // For bytes and shorts the range is that of the storage, not of the values: 10 and 20 give 0
    // to 255. Floats have no such natural span and give their own extremes.
    const Case cases[] = {
        {"bytes", &DisplayModules::bytes, 0, 255},
        {"12-bit shorts", &DisplayModules::twelve_bits, 0, 4095},
        {"signed shorts", &DisplayModules::signed_shorts, -32768, 32767},
        {"floats", &DisplayModules::floats, -1.5, 2.5},
    };
    for (const Case& c : cases) {
        // Starts from a fresh state because the names v and vm return in each case. The framework
        // has already called SetUp once and calls TearDown at the end, so the pairs stay balanced.
        TearDown();
        SetUp();
        (this->*c.make)();
        parse("GDM.VolMinMax vm { &input => v; };");
        EXPECT_DOUBLE_EQ(get_real("vm.min_value"), c.lo) << c.what;
        EXPECT_DOUBLE_EQ(get_real("vm.max_value"), c.hi) << c.what;
    }
}

TEST_F(DisplayModules, TheRangeOfAnArrayOfFieldsSpansThemAll) {
    data_field<float>("a", DTYPE_FLOAT, {0.0f, 5.0f});
    data_field<float>("b", DTYPE_FLOAT, {-2.0f, 3.0f});
    data_field<float>("c", DTYPE_FLOAT, {1.0f, 9.0f});
    parse("GDM.MinMaxArr ma;");
    // The minimum comes from b and the maximum from c, so more than one reference has to be
    // followed.
    for (const char* f : {"a", "b", "c"}) ASSERT_EQ(OMadd_obj_ref(obj("ma.input"), obj(f), 0), 1);
    EXPECT_DOUBLE_EQ(get_real("ma.min_value"), -2.0);
    EXPECT_DOUBLE_EQ(get_real("ma.max_value"), 9.0);
    // A reference to an array of fields.
    parse("Field_Unif arr[2];");
    data_field<float>("arr[0]", DTYPE_FLOAT, {4.0f, 6.0f});
    data_field<float>("arr[1]", DTYPE_FLOAT, {-1.0f, 2.0f});
    // Here input is a single reference whose target is itself an array, unlike the list of three
    // references above. The ends again come from different elements: -1 from arr[1], 6 from
    // arr[0].
    parse("group m2 { group &input => arr; double min_value; double max_value; };");
    EXPECT_EQ(GDminmaxArr_update(obj("m2"), 0, 0), 1);
    EXPECT_DOUBLE_EQ(get_real("m2.min_value"), -1.0);
    EXPECT_DOUBLE_EQ(get_real("m2.max_value"), 6.0);
}

}  // namespace
