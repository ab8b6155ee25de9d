// The older field reader: whole files read on the older header language through the field
// reader's data code, where the two differ, and its reader object.
#include <string>
#include <vector>

#include "src/fieldfile/field_reader.h"
#include "tests/fieldfile/read_fixture.h"

using namespace kt_field_test;

namespace {

class OlderFieldRead : public FieldTest {
  protected:
    void SetUp() override {
        FieldTest::SetUp();
        state().hdr.dialect = KTLDRFdialect::Older;
    }

    static std::string labelOf(OMobj_id field, int comp) {
        char buf[256] = "";
        return FLDget_node_data_label(field, comp, buf, sizeof buf) == 1 ? buf : "<none>";
    }
    static std::string unitsOf(OMobj_id field, int comp) {
        char buf[256] = "";
        return FLDget_node_data_units(field, comp, buf, sizeof buf) == 1 ? buf : "<none>";
    }
};

// The field types and the header's checks.
TEST_F(OlderFieldRead, FieldsAndHeaderChecks) {
    const std::string floats = bytes(std::vector<float>{1, 2, 3, 4, 5, 6});
    struct Case {
        const char* name;
        std::string header;
        int grid;  // the "grid_type" of "Output_Field" (1 uniform, 2 rectilinear); -1: no read
        const char* report;
    };
    const Case cases[] = {
        {"no FIELD: uniform", "ndim 2\ndim1 3\ndim2 2\nnspace 2\nveclen 1\ndata float\n", 1, ""},
        {"rectilinear", "ndim 1\ndim1 3\nnspace 1\nfield rectilinear\ndata float\n", 2, ""},
        {"no DATA", "ndim 1\ndim1 3\nnspace 1\n", -1,
         "Problem reading file %: Invalid .fld header specification\n"},
        {"two labels for three components",
         "ndim 1\ndim1 2\nnspace 1\nveclen 3\nlabel a b\ndata float\n", -1,
         "Problem reading file %: there are not VECLEN LABELS defined!\n"},
        {"one unit for two components", "ndim 1\ndim1 3\nnspace 1\nveclen 2\nunit m\ndata float\n",
         -1, "Problem reading file %: there are not VECLEN UNITS defined!\n"},
        {"a first line of another file", "", -1,
         "Problem reading file %: File is not an ZIV field file? (\"# ZIV\" in first line)\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            file("f" + std::to_string(i++) + ".fld",
                 (c.header.empty() ? "not a field\n" : "# ZIV\n" + c.header) + "\f\f" + floats);
        Result r = read(path);
        std::string report = c.report;
        if (const size_t at = report.find('%'); at != std::string::npos)
            report.replace(at, 1, path);
        if (c.grid > 0) {
            ASSERT_EQ(r.ok, 1) << r.reports;
            int grid = 0;
            EXPECT_EQ(OMget_name_int_val(r.field, OMstr_to_name("grid_type"), &grid), 1);
            EXPECT_EQ(grid, c.grid);
            EXPECT_EQ(OMret_obj_name(r.field), std::string("Output_Field"));
        } else {
            EXPECT_EQ(r.ok, 0);
            EXPECT_EQ(r.reports, report);
            EXPECT_EQ(r.errors, 1);
        }
    }
}

// Step sections: the steps are those closed by "EOT" when NSTEP says more; labels and units of
// each step are its own, and a step shown again shows them again.
TEST_F(OlderFieldRead, StepsLabelsAndTimes) {
    std::string data;
    for (int s = 0; s < 3; ++s) data += bytes(std::vector<float>{float(s), float(s)});
    const std::string header =
        "# ZIV\nndim 1\ndim1 2\nnspace 1\nveclen 1\ndata float\nnstep 3\n"
        "label = first\nunit = K\ntime value = 0.5\nEOT\ntime value = 1.5\nEOT\n"
        "label = third\ntime value = 2.5\nEOT\n\f\f";
    // The data section holds the node data and the extents of each step.
    std::string body;
    for (int s = 0; s < 3; ++s)
        body += bytes(std::vector<float>{float(s), float(s)}) + bytes(std::vector<float>{0, 1});
    const std::string path = file("steps.fld", header + body);
    Result r = read(path, 1, true);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(r.nsteps, 3);
    EXPECT_EQ(r.time, "0.50");
    EXPECT_EQ(labelOf(r.field, 0), "first");
    EXPECT_EQ(unitsOf(r.field, 0), "K");
    double* t = nullptr;
    int64_t n = 0;
    ASSERT_EQ(OMget_array_sz_n(OMfind_subobj(r.all, OMstr_to_name("time"), 0), DTYPE_DOUBLE, &t, &n,
                               OM_GET_ARRAY_RD),
              1);
    EXPECT_EQ(std::vector<double>(t, t + n), (std::vector<double>{0.5, 1.5, 2.5}));
    ARRfree(t);
    const struct {
        int step;
        const char* label;
        const char* units;
    } shown[] = {
        {3, "third", ""}, {2, "DATA0", ""}, {1, "first", "K"}, {3, "third", ""}, {1, "first", "K"}};
    for (const auto& s : shown) {
        SCOPED_TRACE(s.step);
        Result m = read(path, s.step, true, 0, 0, 0, false, 3);
        ASSERT_EQ(m.ok, 1) << m.reports;
        EXPECT_EQ(values(m.field), (std::vector<float>(2, float(s.step - 1))));
        EXPECT_EQ(labelOf(m.field, 0), s.label);
        EXPECT_EQ(unitsOf(m.field, 0), s.units);
    }
    // Read one step at a time, a step read twice keeps its labels too.
    for (int step : {1, 3, 1}) {
        Result m = read(path, step, false, 0, 0, 0, step == 1, step == 1 ? 1 : 3);
        ASSERT_EQ(m.ok, 1) << m.reports;
        EXPECT_EQ(labelOf(m.field, 0), step == 1 ? "first" : "third");
    }

    // Two sections and one "EOT": NSTEP 2 reads two steps; with NSTEP 3 only the section
    // closed by "EOT" counts.
    for (int nstep : {2, 3}) {
        SCOPED_TRACE(nstep);
        Result f = read(file("two" + std::to_string(nstep) + ".fld",
                             "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nnstep " +
                                 std::to_string(nstep) +
                                 "\ntime value = 1\nEOT\ntime value = 2\n\f\f" + body));
        ASSERT_EQ(f.ok, 1) << f.reports;
        EXPECT_EQ(f.nsteps, nstep == 2 ? 2 : 1);
    }
}

// Binary values of the data section: the swaps the older reader makes and refuses, and a crop
// of native data selecting the nodes kept.
TEST_F(OlderFieldRead, BinaryValues) {
    struct Case {
        const char* name;
        const char* type;
        std::string values;
        int swap;
        std::vector<float> want;  // empty: the read fails
    };
    const Case cases[] = {
        {"short, swapped",
         "short",
         bytes(std::vector<int16_t>{0x0102, 0x0304}, Order::Swapped),
         1,
         {258, 772}},
        {"int, swapped", "int", bytes(std::vector<int32_t>{7, -1}, Order::Swapped), 1, {7, -1}},
        {"xdr short", "xdr_short", bytes(std::vector<int16_t>{5, 6}, Order::Big), 0, {5, 6}},
        {"double, swapped", "double", bytes(std::vector<double>{1, 2}, Order::Swapped), 1, {}},
        {"byte, swapped", "byte", std::string("\x01\x02", 2), 1, {}},
        {"double", "double", bytes(std::vector<double>{1, 2}), 0, {1, 2}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            file("b" + std::to_string(i++) + ".fld",
                 std::string("# ZIV\nndim 1\ndim1 2\nnspace 1\ndata ") + c.type + "\n\f\f" +
                     c.values + bytes(std::vector<float>{0, 1}));
        Result r = read(path, 1, false, c.swap);
        if (c.want.empty()) {
            EXPECT_EQ(r.ok, 0);
            EXPECT_EQ(r.reports, "Problem reading file " + path + ": couldn't read field data\n");
        } else {
            ASSERT_EQ(r.ok, 1) << r.reports;
            EXPECT_EQ(values(r.field), c.want);
        }
    }

    // A crop of native data keeps the nodes of the crop, as the same data in XDR form does.
    for (const char* type : {"float", "xdr_float"}) {
        SCOPED_TRACE(type);
        const bool big = std::string(type) == "xdr_float";
        const std::string path =
            file(std::string(type) + ".fld",
                 std::string("# ZIV\nndim 1\ndim1 6\nnspace 1\ndata ") + type +
                     "\ncrop_min = 2\ncrop_max = 4\n\f\f" +
                     bytes(std::vector<float>{10, 11, 12, 13, 14, 15},
                           big ? Order::Big : Order::Native) +
                     bytes(std::vector<float>{0, 5}, big ? Order::Big : Order::Native));
        Result r = read(path);
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(values(r.field), (std::vector<float>{12, 13, 14}));
    }
}

// Node data from ASCII variable files: a value that does not convert, a stride, and a source
// continued by the next step (CLOSE 0).
TEST_F(OlderFieldRead, AsciiSources) {
    file("bad.txt", "1\n2\nx\n4\n");
    Result bad = read(file("bad.fld",
                           "# ZIV\nndim 1\ndim1 4\nnspace 1\ndata float\n"
                           "variable 1 file = bad.txt data = ascii\n"
                           "coord 1 file = bad.txt data = ascii\n"));
    EXPECT_EQ(bad.ok, 0);
    EXPECT_NE(bad.reports.find("Invalid number: component 0, item 2"), std::string::npos)
        << bad.reports;

    file("strided.txt", "1 9\n2 9\n3 9\n");
    file("axis.txt", "0 1\n");
    Result strided = read(file("strided.fld",
                               "# ZIV\nndim 1\ndim1 3\nnspace 1\ndata float\n"
                               "variable 1 file = strided.txt data = ascii stride = 2\n"
                               "coord 1 file = axis.txt data = ascii\n"));
    ASSERT_EQ(strided.ok, 1) << strided.reports;
    EXPECT_EQ(values(strided.field), (std::vector<float>{1, 2, 3}));

    file("two.txt", "1 2\n3 4\n");
    const std::string loop = file("loop.fld",
                                  "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nnstep 2\n"
                                  "do\nvariable 1 file = two.txt data = ascii close = 0\n"
                                  "coord 1 file = axis.txt data = ascii\nEOT\nenddo\n");
    Result first = read(loop, 1, true);
    ASSERT_EQ(first.ok, 1) << first.reports;
    EXPECT_EQ(first.nsteps, 2);
    EXPECT_EQ(values(first.field), (std::vector<float>{1, 2}));
    Result second = read(loop, 2, true, 0, 0, 0, false, 2);
    ASSERT_EQ(second.ok, 1) << second.reports;
    EXPECT_EQ(values(second.field), (std::vector<float>{3, 4}));
}

// Coordinates: a flat axis of a uniform grid becomes a transform; a rectilinear grid's axes
// become points.
TEST_F(OlderFieldRead, Coordinates) {
    file("x.txt", "0 1\n");
    file("y.txt", "0 2\n");
    file("z.txt", "5 5\n");
    Result u = read(file("flat.fld",
                         "# ZIV\nndim 2\ndim1 2\ndim2 2\nnspace 3\ndata float\n"
                         "coord 1 file = x.txt data = ascii\n"
                         "coord 2 file = y.txt data = ascii\n"
                         "coord 3 file = z.txt data = ascii\n\f\f" +
                             bytes(std::vector<float>{1, 2, 3, 4})));
    ASSERT_EQ(u.ok, 1) << u.reports;
    EXPECT_EQ(points(u.field), (std::vector<float>{0, 0, 1, 2}));
    float m[16];
    ASSERT_EQ(FLDget_xform(u.field, m), 1);
    EXPECT_EQ(std::vector<float>(m, m + 16),
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}));

    Result rect = read(file("rect.fld",
                            "# ZIV\nndim 2\ndim1 3\ndim2 2\nnspace 2\ndata float\n"
                            "field rectilinear\n\f\f" +
                                bytes(std::vector<float>(6, 1)) +
                                bytes(std::vector<float>{0, 1, 2, 10, 20})));
    ASSERT_EQ(rect.ok, 1) << rect.reports;
    EXPECT_EQ(points(rect.field), (std::vector<float>{0, 10, 1, 10, 2, 10, 0, 10, 0, 20}));
}

// Flip on a uniform 2-D field mirrors its rows.
TEST_F(OlderFieldRead, Flip) {
    std::vector<float> rows;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows.push_back(float(10 * r + c));
    Result f = read(
        file("flip.fld", "# ZIV\nndim 2\ndim1 4\ndim2 3\nnspace 2\ndata float\n\f\f" + bytes(rows)),
        1, false, 0, 0, 1);
    ASSERT_EQ(f.ok, 1) << f.reports;
    EXPECT_EQ(values(f.field), (std::vector<float>{20, 21, 22, 23, 10, 11, 12, 13, 0, 1, 2, 3}));
}

// The reader object: it takes the older record itself, reads, moves between steps, and gives
// the type codes of five components to fields of more.
TEST_F(OlderFieldRead, ReaderObject) {
    std::string data;
    for (int s = 1; s <= 2; ++s) {
        std::vector<float> v;
        for (int n = 0; n < 2; ++n)
            for (int c = 0; c < 7; ++c) v.push_back(float(10 * s + c));
        data += bytes(v) + bytes(std::vector<float>{0, 1, 0, 1, 0, 1});
    }
    const std::string path =
        file("obj.fld",
             "# ZIV\nndim 3\ndim1 2\ndim2 1\ndim3 1\nnspace 3\nveclen 7\ndata float\n"
             "label = a b c d e f g\nEOT\nlabel = a b c d e f g\nEOT\n\f\f" +
                 data);
    kt_test::Capture cap;
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj,
                       ("Keltrova.KTolderFieldReader rd { module = \"builtin\"; filename = \"" +
                        path + "\"; };")
                           .c_str(),
                       0),
        1);
    OMrun_pending_notifies();
    OMobj_id rd = OMfind_subobj(OMinst_obj, OMstr_to_name("rd"), 0);
    int v = 0;
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(OMget_name_int_val(rd, OMstr_to_name("nsteps"), &v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(OMget_name_int_val(rd, OMstr_to_name("done"), &v), 1);
    EXPECT_EQ(v, 14) << "the code of 2 to 5 components for seven";
    OMobj_id out = OMnull_obj;
    OMget_obj_val(OMfind_subobj(rd, OMstr_to_name("out"), 0), &out);
    EXPECT_EQ(values(out, 6), (std::vector<float>{16, 16}));
    EXPECT_EQ(labelOf(out, 6), "g");
    OMset_name_int_val(rd, OMstr_to_name("stepno"), 2);
    OMrun_pending_notifies();
    OMget_obj_val(OMfind_subobj(rd, OMstr_to_name("out"), 0), &out);
    EXPECT_EQ(values(out, 6), (std::vector<float>{26, 26}));
    // No error list: the object has none, and nothing is said of one.
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(rd, OMstr_to_name("error_numbers"), 0)));
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(KTread_field_type_code(out), 14);
    EXPECT_EQ(KTfield_reader_type_code(out), 58);
}

}  // namespace
