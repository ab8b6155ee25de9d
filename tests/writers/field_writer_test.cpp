// The field file writer: the header and the binary data section it emits, what it refuses, and
// how every failure ends (a message and 0, never a file that passes for written).
#include <filesystem>
#include <string>
#include <vector>

#include "src/fieldfile/field_writer.h"
#include "tests/writers/writers_test_util.h"

using namespace kt_writers_test;

namespace {

// The uniform test compares this block byte for byte at the front of the file, so changed wording
// in the writer fails there. The other tests search for the statements they need and do not depend
// on it.
const std::string kHead =
    "# ZIV field file\n"
    "# this is a header file for a field to be\n"
    "# used in conjunction with the build a field module of ZIV\n"
    "#\n";

// Expected data sections come from memory as it stands, so they are in the byte order of the
// machine that runs the test.
template <typename T>
std::string raw(const std::vector<T>& v) {
    // Pointer and length are both given because the bytes may hold zeros, which would end a C
    // string early.
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// Scalar component comp of the field: values of type T, with label and units (null: unset).
template <typename T>
void addComponent(OMobj_id f, int comp, std::vector<T> values, const char* label = nullptr,
                  const char* units = nullptr) {
    // The component count is raised when comp does not fit and is otherwise left alone. Filling
    // component 0 a second time, as the module test does, therefore keeps the field's shape and
    // replaces the values.
    int n = 0;
    FLDget_node_data_ncomp(f, &n);
    if (n < comp + 1) FLDset_node_data_ncomp(f, comp + 1);
    FLDset_node_data_veclen(f, comp, 1);
    if (label) FLDset_node_data_label(f, comp, label);
    if (units) FLDset_node_data_units(f, comp, units);
    // The type code follows from T, so a test chooses the field's data type by its vector. With
    // veclen 1 the vector must hold one value for each node.
    FLDset_node_data(f, comp, values.data(), DTYPEcode_of<T>::value,
                     static_cast<int64_t>(values.size()), 0);
}

// Fixture around a bare group with the two members the tests set, filename and input. The update
// method is called on it directly, so its result can be checked at once; the last test goes
// through the real module and its notifications instead.
class FieldWriter : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        w = make("group w { string filename; Field &input; };", "w");
        // A fatal failure here keeps the test body from running on a null object.
        ASSERT_FALSE(OMis_null_obj(w));
        path = dir / "out.fld";
        setStr(w, "filename", path);
    }
    // Writes the field → (result, file content, captured reports).
    int write(OMobj_id field) {
        // The field is bound before the capture starts, so messages holds what the update itself
        // reports.
        bind(w, "input", field);
        kt_test::Capture cap;
        int r = KTWriteField_update(w, OM_EVENT_VALUE, 0);
        messages = reports(cap);
        // The marker tells a missing file from an empty one. The file read is path, even when a
        // test has pointed filename elsewhere.
        content = std::filesystem::exists(path) ? kt_test::readFile(path) : "<no file>";
        return r;
    }
    OMobj_id w = OMnull_obj;
    std::string path, content, messages;
};

TEST_F(FieldWriter, UniformFieldSpanningItsDimsHasNoCoordinates) {
    // The corners (0,0) and (9,19) are the dimensions less one, which is the extent a reader would
    // assume anyway. That is the case in which the coordinates may be left out.
    OMobj_id f = uniformField("f", {10, 20}, 2, {0, 0, 9, 19});
    std::vector<float> v(200);
    for (int i = 0; i < 200; ++i) v[i] = static_cast<float>(i) / 4;
    addComponent(f, 0, v);
    ASSERT_EQ(write(f), 1) << messages;
    // The whole file is compared, so the 800 bytes of 200 floats must be the last thing in it.
    EXPECT_EQ(content, kHead +
                           "ndim = 2\ndim1 = 10\ndim2 = 20\nnspace = 2\nveclen = 1\n"
                           "data = float\nfield = uniform\n\f\f" +
                           raw(v));
}

TEST_F(FieldWriter, UniformCornersElsewhereFollowTheDataAsPairs) {
    // Same mesh, but its far corner is (1,1) where the dimensions would give (9,19), so the extent
    // has to be stored.
    OMobj_id f = uniformField("f", {10, 20}, 2, {0, 0, 1, 1});
    addComponent(f, 0, std::vector<unsigned char>(200, 3));
    ASSERT_EQ(write(f), 1) << messages;
    // The field holds its corners point by point as 0,0,1,1. The file holds them axis by axis, low
    // and high x and then low and high y, giving 0,1,0,1 in 16 bytes.
    EXPECT_EQ(content.substr(content.size() - 16), raw(std::vector<float>{0, 1, 0, 1}));
    // The sum leaves no room for padding: two form feeds, 200 data bytes, 16 bytes of corners.
    EXPECT_EQ(content.size(), content.find("\f\f") + 2 + 200 + 16);
}

TEST_F(FieldWriter, ComponentsAreInterleavedNodeByNode) {
    OMobj_id f = uniformField("f", {4}, 1, {0, 3});
    // The tens digit names the component and the units digit the node, so a misplaced byte shows
    // where it came from.
    addComponent(f, 0, std::vector<unsigned char>{1, 2, 3, 4}, "a");
    addComponent(f, 1, std::vector<unsigned char>{11, 12, 13, 14}, "b");
    addComponent(f, 2, std::vector<unsigned char>{21, 22, 23, 24}, "c");
    ASSERT_EQ(write(f), 1) << messages;
    EXPECT_NE(content.find("veclen = 3\ndata = byte\n"), std::string::npos) << content;
    // The value 12 in component b is also the form feed character. The search still finds the end
    // of the header because it returns the first pair.
    EXPECT_EQ(content.substr(content.find("\f\f") + 2),
              bytesOf({1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24}));
}

// The data line and the element bytes for each type the format has.
TEST_F(FieldWriter, EveryWritableDataType) {
    // Each row fills the field through its own function, because the element type is a template
    // argument and cannot be stored as a value in the table.
    struct Case {
        const char* word;
        void (*add)(OMobj_id f);
        std::string data;
    } cases[] = {
        {"byte",
         [](OMobj_id f) {
             addComponent(f, 0, std::vector<uint8_t>{0, 255});
         },
         raw(std::vector<uint8_t>{0, 255})},
        {"short",
         [](OMobj_id f) {
             // A negative value and one above 255 show that the sign and both bytes survive.
             addComponent(f, 0, std::vector<int16_t>{-2, 300});
         },
         raw(std::vector<int16_t>{-2, 300})},
        {"int",
         [](OMobj_id f) {
             // -70000 does not fit in 16 bits, so a narrowed int would be noticed.
             addComponent(f, 0, std::vector<int32_t>{-70000, 9});
         },
         raw(std::vector<int32_t>{-70000, 9})},
        {"float",
         [](OMobj_id f) {
             addComponent(f, 0, std::vector<float>{1.5f, -0.25f});
         },
         raw(std::vector<float>{1.5f, -0.25f})},
        {"double",
         [](OMobj_id f) {
             // 1e300 is beyond the range of a float, so a detour through single precision would be
             // noticed.
             addComponent(f, 0, std::vector<double>{1e300, -2.5});
         },
         raw(std::vector<double>{1e300, -2.5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        OMobj_id f = uniformField("f", {2}, 1, {0, 1});
        c.add(f);
        ASSERT_EQ(write(f), 1) << messages;
        EXPECT_NE(content.find(std::string("data = ") + c.word + "\n"), std::string::npos);
        // Corners 0 and 1 span two nodes, so no coordinates follow and the rest of the file is
        // data alone.
        EXPECT_EQ(content.substr(content.find("\f\f") + 2), c.data);
        OMuser_destroy_obj(f);
    }
}

TEST_F(FieldWriter, RectilinearAxesAndIrregularCoordinates) {
    OMobj_id r = FLDcreate(OMinst_obj, "Field_Rect", "r");
    FLDset_nspace(r, 2);
    FLDset_ndim(r, 2);
    const int64_t dims[2] = {3, 2};
    FLDset_dims(r, dims);
    // Three x lines and two y lines make five points of two coordinates each, hence the count of
    // 10 passed below.
    std::vector<float> pts = {0, 0, 1, 0, 5, 0, 0, -1, 0, 2};  // x lines, then y lines
    FLDset_points(r, pts.data(), 10, 0);
    addComponent(r, 0, std::vector<int16_t>{1, 2, 3, 4, 5, 6});
    ASSERT_EQ(write(r), 1) << messages;
    EXPECT_NE(content.find("field = rectilinear\n"), std::string::npos);
    // The 12 bytes skipped are six shorts. Of each point only the coordinate along its own axis is
    // written: 0, 1, 5 for x, then -1, 2 for y.
    EXPECT_EQ(content.substr(content.find("\f\f") + 2 + 12),
              raw(std::vector<float>{0, 1, 5, -1, 2}));

    // Explicit coordinates: all x, then all y. A structured mesh reports grid type 0, and its
    // coordinates must follow the data for the file to be readable.
    OMobj_id s = FLDcreate(OMinst_obj, "Field_Struct", "s");
    FLDset_nspace(s, 2);
    FLDset_ndim(s, 2);
    FLDset_dims(s, dims);
    // Six nodes as x,y pairs, which the writer has to split into separate runs.
    std::vector<float> xy = {0, 0, 1, 0.5f, 2, 1, 0, 3, 1, 3.5f, 2, 4};
    FLDset_coord(s, xy.data(), 12, 0);
    addComponent(s, 0, std::vector<int32_t>{1, 2, 3, 4, 5, 6});
    ASSERT_EQ(write(s), 1) << messages;
    EXPECT_NE(content.find("field = irregular\n"), std::string::npos);
    // The 24 bytes skipped are six ints.
    EXPECT_EQ(content.substr(content.find("\f\f") + 2 + 24),
              raw(std::vector<float>{0, 1, 2, 0, 1, 2, 0, 0.5f, 1, 3, 3.5f, 4}));
}

// A line appears only when it can serve both components. An unset label or unit, or an empty unit,
// drops that whole line, while an empty label is written as a single blank.
TEST_F(FieldWriter, LabelAndUnitLines) {
    struct Case {
        const char* what;
        std::vector<const char*> labels, units;
        std::string expected;  // the header lines between "field = ..." and the form feeds
    } cases[] = {
        {"both", {"p", "t"}, {"Pa", "K"}, "label = \"p\" \"t\" \nunits = \"Pa\" \"K\" \n"},
        {"units missing on one", {"p", "t"}, {"Pa", nullptr}, "label = \"p\" \"t\" \n"},
        {"an empty unit", {"p", "t"}, {"Pa", ""}, "label = \"p\" \"t\" \n"},
        {"a label missing", {"p", nullptr}, {"Pa", "K"}, "units = \"Pa\" \"K\" \n"},
        // An empty label keeps its place; texts a quoted string cannot hold do not reach the
        // header as statements.
        {"empty first label", {"", "t"}, {nullptr, nullptr}, "label = \" \" \"t\" \n"},
        {"hostile label",
         {"x\"\nvariable 1 file=/etc/passwd", "t(1)"},
         {nullptr, nullptr},
         "label = \"x__variable 1 file_/etc/passwd\" \"t_1_\" \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMobj_id f = uniformField("f", {2}, 1, {0, 1});
        for (int i = 0; i < 2; ++i)
            addComponent(f, i, std::vector<float>{1, 2}, c.labels[i], c.units[i]);
        ASSERT_EQ(write(f), 1) << messages;
        // 16 is the length of the searched text with its newline, so the comparison starts on the
        // line after it.
        size_t from = content.find("field = uniform\n") + 16;
        // In the last row the quote, newline, equals sign and parentheses each turn into one
        // underscore, while spaces and slashes stay.
        EXPECT_EQ(content.substr(from, content.find("\f\f") - from), c.expected);
        OMuser_destroy_obj(f);
    }
}

// Refusals: the message, the result 0, and what the file holds by then.
TEST_F(FieldWriter, RefusedComponents) {
    struct Case {
        const char* what;
        void (*add)(OMobj_id f);
        std::string messages;
    } cases[] = {
        {"float after int",
         [](OMobj_id f) {
             // The first component is acceptable by itself; the mismatch appears only with the
             // second.
             addComponent(f, 0, std::vector<int32_t>{1, 2});
             addComponent(f, 1, std::vector<float>{1, 2});
         },
         "wrt_fld: All node data components must have the same data type in wrt_fld...\n"},
        {"a vector",
         [](OMobj_id f) {
             addComponent(f, 0, std::vector<float>{1, 2});
             FLDset_node_data_ncomp(f, 2);
             FLDset_node_data_comp(f, 1, 3, "v", "");
             std::vector<float> v(6, 1.0f);
             // Six floats are two nodes of three values, so the data are complete and the vector
             // length is the one thing to refuse.
             FLDset_node_data(f, 1, v.data(), DTYPE_FLOAT, 6, 0);
         },
         "wrt_fld: All node data components must have veclen equal to 1 in wrt_fld...\n"},
        {"long data",
         [](OMobj_id f) {
             addComponent(f, 0, std::vector<int64_t>{1, 2});
         },
         "wrt_fld: Unsupported data type in wrt_fld...\n"},
        {"char data",
         [](OMobj_id f) {
             // Signed 8-bit data are refused although unsigned 8-bit data are written as byte.
             addComponent(f, 0, std::vector<int8_t>{1, 2});
         },
         "wrt_fld: Unsupported data type in wrt_fld...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMobj_id f = uniformField("f", {2}, 1, {0, 1});
        c.add(f);
        // A refused field, also one refused after its header has begun, leaves the file that
        // was there as it was.
        kt_test::writeFile(path, "the field written before\n");
        EXPECT_EQ(write(f), 0);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(content, "the field written before\n");
        // The second round starts without a file: a refusal must not leave a new one behind
        // either.
        std::filesystem::remove(path);
        EXPECT_EQ(write(f), 0);
        EXPECT_EQ(content, "<no file>");
        OMuser_destroy_obj(f);
    }
}

TEST_F(FieldWriter, FailuresBeforeAndAfterTheFileIsOpened) {
    OMobj_id f = uniformField("f", {2}, 1, {0, 1});
    addComponent(f, 0, std::vector<float>{1, 2});

    OMset_obj_val(sub(w, "filename"), OMnull_obj, 0);
    EXPECT_EQ(write(f), 0);
    EXPECT_EQ(messages, "wrt_fld: Unable to get value for filename\n");

    setStr(w, "filename", dir / "missing/x.fld");
    EXPECT_EQ(write(f), 0);
    EXPECT_EQ(messages, "wrt_fld: Unable to open file \"" + dir / "missing/x.fld" +
                            "\": No such file or directory\n");

    // A pipe is refused at once, with the reason; nothing is sent into it.
    kt_test::Fifo fifo(dir / "afifo");
    ASSERT_TRUE(fifo.ok());
    setStr(w, "filename", fifo.path());
    EXPECT_EQ(write(f), 0);
    EXPECT_EQ(messages, "wrt_fld: Unable to open file \"" + fifo.path() +
                            "\": it is not a regular file (a device, pipe or socket)\n");
    EXPECT_EQ(fifo.received(), "");

    // A disc that is full: the data do not all reach the file, which is no success.
    setStr(w, "filename", path);
    {
        // With a limit of zero the file can still be opened, but its first byte fails. The braces
        // confine the limit to this write, because the test writes to the same path again below.
        kt_test::FileSizeLimit full(0);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(write(f), 0);
    }
    EXPECT_NE(messages.find("wrt_fld: could not write the file " + path + ": File too large"),
              std::string::npos)
        << messages;

    // A mesh without dimensions is refused before an existing file is touched.
    kt_test::writeFile(path, "keep");
    // Node count, space and data are all set, so the missing dimensions are what the refusal is
    // about.
    OMobj_id cells = FLDcreate(OMinst_obj, "Field", "cells");
    FLDset_nnodes(cells, 2);
    FLDset_nspace(cells, 1);
    addComponent(cells, 0, std::vector<float>{1, 2});
    EXPECT_EQ(write(cells), 0);
    EXPECT_NE(messages.find("is not a structured mesh"), std::string::npos) << messages;
    EXPECT_EQ(content, "keep");
}

TEST_F(FieldWriter, ModuleWritesWhenItsInputChanges) {
    OMobj_id f = uniformField("f", {2}, 1, {0, 1});
    addComponent(f, 0, std::vector<int32_t>{7, 8});
    OMobj_id m =
        make("Keltrova.KTWriteField wf { &input => <-.f; filename = \"" + dir / "m.fld" + "\"; };",
             "wf");
    ASSERT_FALSE(OMis_null_obj(m));
    // Nothing calls the update here; the write has to come from the pending notifications.
    OMrun_pending_notifies();
    std::string first = kt_test::readFile(dir / "m.fld");
    EXPECT_EQ(first.substr(first.find("\f\f") + 2), raw(std::vector<int32_t>{7, 8}));
    // The file name stays the same, so new data on the input must be enough to write the file
    // again.
    addComponent(f, 0, std::vector<int32_t>{9, 10});
    OMrun_pending_notifies();
    std::string again = kt_test::readFile(dir / "m.fld");
    EXPECT_EQ(again.substr(again.find("\f\f") + 2), raw(std::vector<int32_t>{9, 10}));
}

}  // namespace
