// A field written by the field file writer and read back by the field reader module is the same
// field: mesh kind, sizes, coordinates, components with their types, values, labels and units.
#include <string>
#include <vector>

#include "src/fieldfile/field_register.h"
#include "src/fieldfile/field_writer.h"
#include "tests/writers/writers_test_util.h"

using namespace kt_writers_test;

namespace {

// Sets up the field reader for each test and takes a field through the file and back. A test
// builds a field, hands it to writeAndRead, which writes it, reads it with a new reader module and
// returns that module's output, and then compares the two with expectSameField. The output belongs
// to the reader, so the readers are kept until TearDown and the comparison must come before that.
class FieldRoundTrip : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_readers_field.v"}));
        ASSERT_EQ(KTfieldfile_register(), 1);
    }
    void TearDown() override {
        // Removing the reader modules runs their delete method, which frees what they keep.
        for (OMobj_id rd : readers) OMuser_destroy_obj(rd);
        // Cleared only after the reader modules are destroyed, since their delete method runs in
        // the loop above.
        KTreader_set_desc("field", nullptr);
        KTprobe_set("field", nullptr);
        WritersTest::TearDown();
    }

    // Writes the field, reads the file with a field reader module → its "out" (null on failure).
    OMobj_id writeAndRead(OMobj_id field, const std::string& name) {
        // The name becomes part of the file name and of both object names, so it must be usable as
        // an identifier, and differ between calls within one test.
        std::string path = dir / (name + ".fld");
        // A plain group with the two members is enough: it has no method of its own, so the write
        // happens only in the direct call to KTWriteField_update below.
        OMobj_id w =
            make("group w_" + name + " { string filename; Field &input; };", ("w_" + name).c_str());
        setStr(w, "filename", path);
        bind(w, "input", field);
        if (KTWriteField_update(w, OM_EVENT_VALUE, 0) != 1) return OMnull_obj;
        kt_test::Capture cap;
        OMobj_id rd = make("Keltrova.KTfieldReader rd_" + name +
                               " { module = \"builtin\"; data_type = \"field\"; filename = \"" +
                               path + "\"; };",
                           ("rd_" + name).c_str());
        // The module was made with its file name already set; the pending notifies are run here so
        // that it has read the file before its state is checked.
        OMrun_pending_notifies();
        // Recorded before the checks, so TearDown removes the module even when the read failed.
        readers.push_back(rd);
        EXPECT_EQ(intVal(rd, "err_no"), -999) << reports(cap);
        EXPECT_GT(intVal(rd, "done"), 0) << reports(cap);
        OMobj_id out = sub(rd, "out");
        // Replaces the "out" member with the object it refers to, which is what the comparison
        // reads.
        OMget_obj_val(out, &out);
        return out;
    }
    std::vector<OMobj_id> readers;
};

// Copies the coordinates into a vector so that the array can be freed here. When they cannot be
// had, the result is empty.
std::vector<float> coords(OMobj_id f) {
    float* c = nullptr;
    int64_t n = 0;
    if (FLDget_coord(f, &c, &n, OM_GET_ARRAY_RD) != 1) return {};
    std::vector<float> out(c, c + n);
    ARRfree(c);
    return out;
}

// Returns "<unset>" when the call fails, so a label that is missing does not compare equal to one
// that is empty.
std::string text(OMobj_id f, int comp, bool units) {
    char buf[256] = "";
    int r = units ? FLDget_node_data_units(f, comp, buf, sizeof buf)
                  : FLDget_node_data_label(f, comp, buf, sizeof buf);
    return r == 1 ? buf : "<unset>";
}

// Everything the file carries, compared between the two fields.
void expectSameField(OMobj_id a, OMobj_id b) {
    int64_t na = 0, nb = 0;
    ASSERT_EQ(FLDget_nnodes(b, &nb), 1);
    FLDget_nnodes(a, &na);
    EXPECT_EQ(na, nb);
    int sa = 0, sb = 0, ga = -1, gb = -1;
    FLDget_nspace(a, &sa);
    FLDget_nspace(b, &sb);
    EXPECT_EQ(sa, sb);
    FLDget_grid_type(a, &ga);
    FLDget_grid_type(b, &gb);
    EXPECT_EQ(ga, gb);
    int64_t *da = nullptr, *db = nullptr;
    int nda = 0, ndb = 0;
    // ASSERT, because the pointers are used as ranges just below. Comparing whole vectors also
    // catches a different number of dimensions.
    ASSERT_EQ(FLDget_dims(a, &da, &nda), 1);
    ASSERT_EQ(FLDget_dims(b, &db, &ndb), 1);
    EXPECT_EQ(std::vector<int64_t>(da, da + nda), std::vector<int64_t>(db, db + ndb));
    ARRfree(da);
    ARRfree(db);
    EXPECT_EQ(coords(a), coords(b));
    int ca = 0, cb = 0;
    FLDget_node_data_ncomp(a, &ca);
    FLDget_node_data_ncomp(b, &cb);
    // Must stop here on a difference, as the loop uses one count to index the components of both
    // fields.
    ASSERT_EQ(ca, cb);
    for (int i = 0; i < ca; ++i) {
        SCOPED_TRACE(i);
        int ta = -1, tb = -1;
        FLDget_node_data_type(a, i, &ta);
        FLDget_node_data_type(b, i, &tb);
        EXPECT_EQ(ta, tb);
        // The values are compared exactly, with no tolerance, after the types.
        EXPECT_EQ(nodeBytes(a, i), nodeBytes(b, i));
        EXPECT_EQ(text(a, i, false), text(b, i, false));
        EXPECT_EQ(text(a, i, true), text(b, i, true));
    }
}

// Raises the component count only when comp lies beyond it, so adding component 1 to a field with
// one makes two and keeps component 0. The data type follows from T, so the element type of the
// vector the caller passes decides what the file must carry.
template <typename T>
void addScalar(OMobj_id f, int comp, std::vector<T> values, const char* label, const char* units) {
    int n = 0;
    FLDget_node_data_ncomp(f, &n);
    if (n < comp + 1) FLDset_node_data_ncomp(f, comp + 1);
    FLDset_node_data_comp(f, comp, 1, label, units);
    FLDset_node_data(f, comp, values.data(), DTYPEcode_of<T>::value,
                     static_cast<int64_t>(values.size()), 0);
}

TEST_F(FieldRoundTrip, UniformMeshes) {
    // On a 4 by 3 mesh the corners (0,0) and (3,2) are one less than the sizes, which gives a
    // spacing of 1. The second case has its own origin and a spacing of 1 in x and 1.75 in y.
    struct Case {
        const char* name;
        std::vector<float> corners;
    } cases[] = {
        {"spanning", {0, 0, 3, 2}},  // written without coordinates
        {"placed", {-1, 0.5f, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMobj_id f = uniformField(c.name, {4, 3}, 2, c.corners);
        std::vector<float> v(12);
        for (int i = 0; i < 12; ++i) v[i] = 0.5f * static_cast<float>(i) - 2;
        addScalar(f, 0, v, "temp", "K");
        OMobj_id out = writeAndRead(f, c.name);
        // expectSameField reads from the result, so a failed write must end the test here.
        ASSERT_FALSE(OMis_null_obj(out));
        expectSameField(f, out);
    }
}

TEST_F(FieldRoundTrip, RectilinearAndIrregularMeshesWithSeveralComponents) {
    OMobj_id r = FLDcreate(OMinst_obj, "Field_Rect", "r");
    FLDset_nspace(r, 2);
    FLDset_ndim(r, 2);
    const int64_t dims[2] = {3, 2};
    FLDset_dims(r, dims);
    // One point per grid position on each axis, not per node: three along x at 0, 1 and 5, then
    // two along y at -1 and 2. That makes 3 + 2 points, or 10 floats, for 6 nodes.
    std::vector<float> pts = {0, 0, 1, 0, 5, 0, 0, -1, 0, 2};
    FLDset_points(r, pts.data(), 10, 0);
    addScalar(r, 0, std::vector<int16_t>{1, -2, 3, 4, 5, 6}, "a", "m");
    addScalar(r, 1, std::vector<int16_t>{10, 20, 30, 40, 50, 60}, "b", "s");
    OMobj_id out = writeAndRead(r, "rect");
    ASSERT_FALSE(OMis_null_obj(out));
    expectSameField(r, out);

    OMobj_id s = FLDcreate(OMinst_obj, "Field_Struct", "s");
    FLDset_nspace(s, 3);
    FLDset_ndim(s, 3);
    const int64_t d3[3] = {2, 2, 2};
    FLDset_dims(s, d3);
    std::vector<float> xyz(24);
    // Squares give uneven steps, so the 8 nodes fit neither a uniform nor a rectilinear mesh.
    for (int i = 0; i < 24; ++i) xyz[i] = static_cast<float>(i * i) / 7;
    FLDset_coord(s, xyz.data(), 24, 0);
    // 1e-300 is far below the float range and would come back as 0 if the values passed through
    // float.
    addScalar(s, 0, std::vector<double>{1e-300, 2, 3, 4, 5, 6, 7, -8}, "p", "Pa");
    addScalar(s, 1, std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}, "q", "Pa");
    addScalar(s, 2, std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2}, "r", "Pa");
    out = writeAndRead(s, "irregular");
    ASSERT_FALSE(OMis_null_obj(out));
    expectSameField(s, out);
}

TEST_F(FieldRoundTrip, EveryWritableDataType) {
    struct Case {
        const char* name;
        // A plain function pointer lets one table hold cases of different element types; the
        // lambdas capture nothing, so they convert to it.
        void (*add)(OMobj_id f);
    } cases[] = {
        {"byte",
         [](OMobj_id f) {
             // 255 would come back negative if the bytes were read as signed.
             addScalar(f, 0, std::vector<uint8_t>{0, 7, 255}, "x", "u");
         }},
        {"short",
         [](OMobj_id f) {
             addScalar(f, 0, std::vector<int16_t>{-32768, 0, 32767}, "x", "u");
         }},
        {"int",
         [](OMobj_id f) {
             // Both -70000 and 1 << 30 lie outside 16 bits, so narrowing to short would show.
             addScalar(f, 0, std::vector<int32_t>{-70000, 0, 1 << 30}, "x", "u");
         }},
        {"float",
         [](OMobj_id f) {
             addScalar(f, 0, std::vector<float>{-1.5f, 0, 3e38f}, "x", "u");
         }},
        {"double",
         [](OMobj_id f) {
             // 1e300 does not fit a float, and 0.1 changes when rounded to one.
             addScalar(f, 0, std::vector<double>{-1e300, 0, 0.1}, "x", "u");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMobj_id f = uniformField(c.name, {3}, 1, {0, 2});
        c.add(f);
        OMobj_id out = writeAndRead(f, c.name);
        ASSERT_FALSE(OMis_null_obj(out));
        expectSameField(f, out);
    }
}

}  // namespace
