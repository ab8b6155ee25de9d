// Shared pieces of the UCD reader tests: a clean object manager with the field and reader
// definitions loaded and the reader registered, fixture files, and a plain view of a field's
// mesh and data for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "src/ucd/ucd_reader.h"
#include "src/ucd/ucd_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace ucd_test {

// One data component as the field holds it.
struct Comp {
    // Number of floats in each item's value: 1 for a scalar, 3 for a vector in space.
    int veclen = 0;
    std::string label;
    std::string units;
    // A flat copy of the component's array. It stays empty when the field has no data to give, so
    // missing data shows up as a difference in length.
    std::vector<float> values;
    // The floats are compared exactly, with no tolerance, so tests should use values that both
    // file forms carry without rounding. A NaN anywhere makes two equal reads differ.
    bool operator==(const Comp&) const = default;
};

// One cell set. The vectors are copies, so a Set stays usable after the field it came from has
// changed or gone.
struct Set {
    std::string type;
    int64_t ncells = 0;
    std::vector<int64_t> connect;
    std::vector<float> props;
    std::vector<Comp> cell_data;
    bool operator==(const Set&) const = default;
};

// What a field holds after a read, in plain values.
struct Mesh {
    int64_t nnodes = 0;
    std::vector<float> xyz;
    std::vector<Comp> node_data;
    std::vector<Set> sets;
    bool operator==(const Mesh&) const = default;
};

inline std::string str_of(int (*get)(OMobj_id, int, char*, int), OMobj_id obj, int c) {
    char buf[4096] = "";
    return get(obj, c, buf, sizeof buf) == 1 ? std::string(buf) : std::string("<none>");
}

// Copies a field into plain values. The statuses of the count getters are not checked: each count
// starts at 0, so a count that is never filled in gives an empty part and not a failed test.
inline Mesh view(OMobj_id field) {
    Mesh m;
    FLDget_nnodes(field, &m.nnodes);
    float* xyz = nullptr;
    int64_t size = 0;
    // The pointer and the size are used only after a status of 1 with a non-null array. The size
    // counts floats, not nodes: two nodes in space give 6.
    if (FLDget_coord(field, &xyz, &size, OM_GET_ARRAY_RD) == 1 && xyz) m.xyz.assign(xyz, xyz + size);
    // The values have been copied by now, so the array the getter handed out is released here. The
    // same get, copy and free sequence is repeated for each array below.
    ARRfree(xyz);
    int nc = 0;
    FLDget_node_data_ncomp(field, &nc);
    for (int c = 0; c < nc; ++c) {
        Comp comp;
        FLDget_node_data_veclen(field, c, &comp.veclen);
        comp.label = str_of(FLDget_node_data_label, field, c);
        comp.units = str_of(FLDget_node_data_units, field, c);
        float* v = nullptr;
        int64_t n = 0;
        if (FLDget_node_data_n(field, c, &v, &n, OM_GET_ARRAY_RD) == 1 && v)
            comp.values.assign(v, v + n);
        ARRfree(v);
        m.node_data.push_back(comp);
    }
    int nsets = 0;
    FLDget_ncell_sets(field, &nsets);
    for (int i = 0; i < nsets; ++i) {
        OMobj_id id = OMnull_obj;
        // A set that cannot be fetched is left out, so the sets vector can be shorter than the
        // count the field reports, and later sets move up.
        if (FLDget_cell_set(field, i, &id) != 1) continue;
        Set s;
        char name[64] = "";
        FLDget_cell_set_name(id, name, sizeof name);
        s.type = name;
        FLDget_ncells(id, &s.ncells);
        int64_t* conn = nullptr;
        // The size variable from the coordinates is used again here and for the properties. That
        // is sound because it is read only after the call that fills it has answered 1.
        if (FLDget_node_connect(id, &conn, &size, OM_GET_ARRAY_RD) == 1 && conn)
            s.connect.assign(conn, conn + size);
        ARRfree(conn);
        int nprops = 0;
        float* props = nullptr;
        // The conditions run from left to right: the array is asked for only when the set reports
        // at least one property. Otherwise props stays null and the view's vector empty.
        if (FLDget_cell_nprops(id, &nprops) == 1 && nprops > 0 &&
            FLDget_cell_props(id, &props, &size, OM_GET_ARRAY_RD) == 1 && props)
            s.props.assign(props, props + size);
        ARRfree(props);
        int ncd = 0;
        FLDget_cell_data_ncomp(id, &ncd);
        for (int c = 0; c < ncd; ++c) {
            Comp comp;
            FLDget_cell_data_veclen(id, c, &comp.veclen);
            comp.label = str_of(FLDget_cell_data_label, id, c);
            comp.units = str_of(FLDget_cell_data_units, id, c);
            float* v = nullptr;
            int64_t n = 0;
            if (FLDget_cell_data_n(id, c, &v, &n, OM_GET_ARRAY_RD) == 1 && v)
                comp.values.assign(v, v + n);
            ARRfree(v);
            s.cell_data.push_back(comp);
        }
        m.sets.push_back(s);
    }
    return m;
}

// A cell set of the named type with its nodes, a material property and, when given, one
// scalar cell-data component.
inline OMobj_id addSet(OMobj_id field, const char* type, std::vector<int64_t> nodes, int nnodes,
                       float prop, std::vector<float> stress = {}) {
    // The count before the add serves as the index of the new set below: with two sets present, n
    // is 2 and the new one is fetched as set 2.
    int n = 0;
    FLDget_ncell_sets(field, &n);
    EXPECT_EQ(FLDadd_cell_set(field, type), 1);
    OMobj_id set = OMnull_obj;
    EXPECT_EQ(FLDget_cell_set(field, n, &set), 1);
    // A whole-number division: 8 nodes at 4 per cell make 2 cells. The list must be a multiple of
    // nnodes, and nnodes must not be 0.
    FLDset_ncells(set, std::ssize(nodes) / nnodes);
    EXPECT_EQ(FLDset_node_connect(set, nodes.data(), std::ssize(nodes), 0), 1);
    FLDset_cell_nprops(set, 1);
    // A single value stands for the whole set, however many cells it has.
    float props[1] = {prop};
    EXPECT_EQ(OMset_name_array(set, OMstr_to_name("props"), DTYPE_FLOAT, props, 1, 0), 1);
    if (!stress.empty()) {
        // The number of components is set first, then component 0 is described, and only then are
        // its values stored. With a vector length of 1, stress should hold one value per cell.
        FLDset_cell_data_ncomp(set, 1);
        FLDset_cell_data_comp(set, 0, 1, "stress", "MPa");
        EXPECT_EQ(FLDset_cell_data(set, 0, stress.data(), DTYPE_FLOAT, std::ssize(stress), 0), 1);
    }
    return set;
}

// A single-step file written as text or in the current binary form, from one description.
// Nodes are numbered from 1 in both forms.
struct MeshFile {
    struct Cell {
        int32_t id;
        int32_t material;
        std::string type;            // as the text form writes it
        std::vector<int32_t> nodes;  // node numbers, possibly more than the type has
    };
    struct Data {
        std::vector<int> veclen;
        std::vector<std::string> labels, units;
        std::vector<float> values;  // item by item, the components of an item in order
        // Sums the vector lengths, giving the floats stored per item. A scalar and a 3-vector, {1,
        // 3}, give 4, which is also the stride used to index values.
        int count() const {
            int n = 0;
            for (int v : veclen) n += v;
            return n;
        }
    };
    std::vector<float> xyz;  // x, y, z per node
    std::vector<Cell> cells;
    Data node, cell;

    int64_t nnodes() const { return int64_t(xyz.size() / 3); }

    // The header carries the float counts per node and per cell, not the number of components.
    // Numbers go through a default stream, which keeps six significant digits, so a value such as
    // 0.12345678 is rounded here but exact in the binary form.
    std::string text() const {
        std::ostringstream s;
        s << "# mesh\n"
          << nnodes() << " " << cells.size() << " " << node.count() << " " << cell.count()
          << " 0\n";
        for (int64_t i = 0; i < nnodes(); ++i)
            s << i + 1 << " " << xyz[size_t(3 * i)] << " " << xyz[size_t(3 * i + 1)] << " "
              << xyz[size_t(3 * i + 2)] << "\n";
        // Cells keep the ids given in the description, while the rows of a data block are numbered
        // from 1 in order.
        for (const Cell& c : cells) {
            s << c.id << " " << c.material << " " << c.type;
            for (int32_t n : c.nodes) s << " " << n;
            s << "\n";
        }
        // Writes one data block, or nothing at all when the description has no components. Labels
        // and units need an entry for each vector length.
        auto block = [&](const Data& d, int64_t items) {
            if (d.veclen.empty()) return;
            s << d.veclen.size();
            for (int v : d.veclen) s << " " << v;
            s << "\n";
            for (size_t c = 0; c < d.veclen.size(); ++c)
                s << d.labels[c] << ", " << d.units[c] << "\n";
            const int n = d.count();
            for (int64_t i = 0; i < items; ++i) {
                s << i + 1;
                // With 4 floats per item, float 2 of the second item is values[1 * 4 + 2], that is
                // values[6].
                for (int k = 0; k < n; ++k) s << " " << d.values[size_t(i * n + k)];
                s << "\n";
            }
        };
        block(node, nnodes());
        block(cell, int64_t(cells.size()));
        return s.str();
    }

    // Builds the same mesh as text() does, starting with a byte of value 7. Integers and floats
    // are copied straight from memory, so the file has the byte order of the machine running the
    // test.
    std::string binary() const {
        std::string b(1, char(7));
        auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        // The position in this table is the code written to the file: "quad" is 3 and "line2" is
        // 9. Reordering the entries would change the files.
        static const char* const kCodes[] = {"pt",  "line",  "tri",  "quad", "tet",
                                             "pyr", "prism", "hex",  "",     "line2",
                                             "tri2", "quad2", "tet2", "pyr2", "prism2",
                                             "hex2"};
        // Counts the node numbers as listed, including extra ones beyond what a type has, because
        // the connectivity block below writes them all.
        int32_t refs = 0;
        for (const Cell& c : cells) refs += int32_t(c.nodes.size());
        for (int32_t v : {int32_t(nnodes()), int32_t(cells.size()), node.count(), cell.count(),
                          0, refs})
            i32(v);
        for (const Cell& c : cells) {
            // A type name that is not in the table is written as -1, which lets a test produce a
            // file with an unknown cell type.
            int32_t code = -1;
            for (int32_t k = 0; k < 16; ++k)
                if (c.type == kCodes[k]) code = k;
            for (int32_t v : {c.id, c.material, int32_t(c.nodes.size()), code}) i32(v);
        }
        for (const Cell& c : cells)
            for (int32_t n : c.nodes) i32(n);
        // Coordinates go out axis by axis, unlike the node by node order in xyz. For two nodes the
        // elements are taken in the order 0, 3, 1, 4, 2, 5.
        for (int axis = 0; axis < 3; ++axis)
            for (int64_t i = 0; i < nnodes(); ++i) f32(xyz[size_t(3 * i + axis)]);
        auto section = [&](const Data& d, int64_t items) {
            if (d.veclen.empty()) return;
            std::string labels, units;
            for (size_t c = 0; c < d.veclen.size(); ++c) {
                // All labels share one block, joined by dots, so a label containing a dot would be
                // indistinguishable from two labels.
                labels += (c ? "." : "") + d.labels[c];
                units += (c ? "." : "") + d.units[c];
            }
            for (const std::string* t : {&labels, &units}) {
                // The text overwrites the start of a zero-filled block, whose length stays 1024 as
                // long as the joined text fits. A longer one would shift everything after it.
                std::string block(1024, '\0');
                block.replace(0, t->size(), *t);
                b += block;
            }
            const int n = d.count();
            i32(int32_t(d.veclen.size()));
            // The list of vector lengths is padded with zeros to one entry per float: {1, 3} is
            // written as 1, 3, 0, 0.
            for (int k = 0; k < n; ++k) i32(k < int(d.veclen.size()) ? d.veclen[size_t(k)] : 0);
            for (int k = 0; k < 2 * n; ++k) f32(0);  // minima, maxima
            int at = 0;                              // component by component
            for (int vl : d.veclen) {
                // Here at is the component's offset inside an item. For {1, 3} the vector starts
                // at offset 1, so its floats for the third item are values[9] to values[11].
                for (int64_t i = 0; i < items; ++i)
                    for (int k = 0; k < vl; ++k) f32(d.values[size_t(i * n + at + k)]);
                at += vl;
            }
            for (int k = 0; k < n; ++k) i32(1);  // active flags
        };
        section(node, nnodes());
        section(cell, int64_t(cells.size()));
        return b;
    }
};

inline OMobj_id sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

// Returns the given fallback when the platform does not answer 1. Pass another fallback if -999
// could be a real value in the test.
inline int intVal(OMobj_id parent, const char* name, int unset = -999) {
    int v = 0;
    return OMget_name_int_val(parent, OMstr_to_name(name), &v) == 1 ? v : unset;
}

inline std::string strVal(OMobj_id parent, const char* name) {
    char* text = nullptr;
    std::string out = "<unset>";
    // A size of 0 makes the platform allocate the text, so it is freed below once copied. Freeing
    // the initial null is harmless.
    if (OMget_name_str_val(parent, OMstr_to_name(name), &text, 0) == 1 && text) out = text;
    std::free(text);
    return out;
}

// The reports captured so far, one per line as "routine: text".
inline std::string reports(const std::vector<ErrRecord>& records) {
    std::string out;
    // Records keep their order and each ends in a newline, so no reports at all give an empty
    // string.
    for (const ErrRecord& r : records) out += r.routine + ": " + r.text + "\n";
    return out;
}

class UcdReadTest : public ::testing::Test {
  protected:
    // Starts from an empty object manager, then adds the functions and the reader, and loads the
    // definitions last. A failed assertion ends the set-up and the test body is not run.
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_EQ(KTucd_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_readers_ucd.v"}));
    }
    void TearDown() override {
        // Reader objects go first, so that their delete releases what they hold.
        for (const std::string& name : readers_)
            OMuser_destroy_obj(sub(OMinst_obj, name.c_str()));
        // The entries under these names are set to null only after the reader objects are gone,
        // and before the object manager itself is reset.
        KTreader_set_desc("ucd", nullptr);
        KTprobe_set("ucd", nullptr);
        KTprobe_set("ucd2", nullptr);
        KTreader_set_desc("ucd3", nullptr);
        KTprobe_set("ucd3", nullptr);
        OMtest_reset();
        OMstatus_test_reset();
    }

    std::string fixture(const std::string& name, const std::string& content) {
        std::string path = dir / name;
        kt_test::writeFile(path, content);
        return path;
    }

    // A plain field under the instances.
    OMobj_id makeField(const char* name) {
        // Each field needs a name of its own within a test, because later calls look it up by that
        // name.
        std::string text = std::string("Field ") + name + ";";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        return sub(OMinst_obj, name);
    }

    // Reads a single-step file into a new field; the code in *code.
    Mesh read(const std::string& path, int* code = nullptr, const char* name = "f") {
        // The field is viewed whatever the code says, so a test can also check what a failed read
        // leaves behind. For a second read in the same test pass another name than the default
        // "f".
        OMobj_id f = makeField(name);
        int r = KTucd_read_file(path.c_str(), f);
        if (code) *code = r;
        return view(f);
    }

    // A UCD reader module reading `path`; it has read the file when this returns.
    OMobj_id makeReader(const char* name, const std::string& path, int store_all = 0) {
        // The path is pasted between quotes without escaping, so it must not contain a quote or a
        // backslash.
        std::string text = std::string("Keltrova.KTucdReader ") + name +
                           " { module = \"builtin\"; data_type = \"ucd\"; store_all = " +
                           std::to_string(store_all) + "; filename = \"" + path + "\"; };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        // Recorded so that TearDown destroys the reader. One made by other means has to be
        // destroyed by the test itself.
        readers_.push_back(name);
        return sub(OMinst_obj, name);
    }

    static OMobj_id outOf(OMobj_id reader, const char* name = "out") {
        OMobj_id out = OMnull_obj;
        // Follows the reference to the object it points at. The status is not checked, so a
        // reference that gives nothing leaves the null object.
        OMget_obj_val(sub(reader, name), &out);
        return out;
    }

    static void setInt(OMobj_id obj, const char* name, int v) {
        OMset_name_int_val(obj, OMstr_to_name(name), v);
        // Notifications are delivered before returning, so the caller can check the effect of the
        // change straight away.
        OMrun_pending_notifies();
    }

    // Being a member, the directory outlives TearDown, so the reader objects are destroyed before
    // the fixture files go.
    kt_test::TempDir dir;
    std::vector<std::string> readers_;
};

}  // namespace ucd_test
