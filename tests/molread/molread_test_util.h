// Shared pieces of the molecule reader tests: a clean object manager with the field and reader
// definitions loaded, the molecule readers plugged in, an installation folder of the test's own
// holding the shipped atom table, and plain views of what a read left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/file/paths.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/molread/mol_build.h"
#include "src/molread/molread_register.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers.h"
#include "src/readers/kt_readers_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace molread_test {

namespace fs = std::filesystem;

// KT_SOURCE_V names the v folder, so its parent is the root: "/src/v" gives "/src". Unset, "v" has
// an empty parent, and the paths built on it are relative to the working directory.
inline fs::path source_root() {
    const char* v = std::getenv("KT_SOURCE_V");
    return fs::path(v ? v : "v").parent_path();
}

inline std::string shipped_table() {
    return kt_test::readFile((source_root() / "runtime/Keltrova/atom.tab").string());
}

// KT_TEST_DATA takes the place of the whole tests/data folder, not of the source root. `append`
// joins with a separator, as the / operator does.
inline std::string data_file(const std::string& rel) {
    const char* d = std::getenv("KT_TEST_DATA");
    return (d ? fs::path(d) : source_root() / "tests/data").append(rel).string();
}

// The bytes of a literal, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    // N counts the NUL that ends the literal, so N - 1 drops that one. The explicit length keeps
    // the NULs inside, where a plain C string would stop at the first.
    return std::string(text, N - 1);
}

inline OMobj_id sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

// A value that cannot be read comes back as `unset`; a caller for whom a missing value is as good
// as 0 passes 0, as the err_no checks do.
inline int intOf(OMobj_id parent, const char* name, int unset = -999) {
    int v = 0;
    return OMget_name_int_val(parent, OMstr_to_name(name), &v) == 1 ? v : unset;
}

inline std::vector<float> coordsOf(OMobj_id field) {
    std::vector<float> out;
    float* xyz = nullptr;
    int64_t size = 0;
    // The size counts floats, not nodes: four nodes give 12, and index 3 is the x of the second
    // node. The values are copied out before the array is released below.
    if (FLDget_coord(field, &xyz, &size, OM_GET_ARRAY_RD) == 1 && xyz) out.assign(xyz, xyz + size);
    ARRfree(xyz);
    return out;
}

inline std::vector<float> nodeDataOf(OMobj_id field, int comp) {
    std::vector<float> out;
    float* v = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_n(field, comp, &v, &n, OM_GET_ARRAY_RD) == 1 && v) out.assign(v, v + n);
    ARRfree(v);
    return out;
}

inline std::vector<float> floatArrayOf(OMobj_id obj, const char* name) {
    std::vector<float> out;
    float* v = nullptr;
    int64_t n = 0;
    if (FLDget_array_float(obj, name, &v, &n, OM_GET_ARRAY_RD) == 1 && v) out.assign(v, v + n);
    ARRfree(v);
    return out;
}

inline std::vector<int64_t> connectOf(OMobj_id field) {
    std::vector<int64_t> out;
    OMobj_id set = OMnull_obj;
    int64_t* c = nullptr;
    int64_t n = 0;
    // Each step runs if the one before it succeeded, so a field without a first cell set gives an
    // empty list. Later cell sets are not looked at.
    if (FLDget_cell_set(field, 0, &set) == 1 && FLDget_node_connect(set, &c, &n, OM_GET_ARRAY_RD) == 1 && c)
        out.assign(c, c + n);
    ARRfree(c);
    return out;
}

inline std::vector<std::string> stringsOf(OMobj_id parent, const char* name) {
    std::vector<std::string> out;
    OMobj_id arr = sub(parent, name);
    int64_t n = 0;
    if (OMget_array_size_n(arr, &n) != 1) return out;
    for (int64_t i = 0; i < n; ++i) {
        char* text = nullptr;
        // An element without text still takes a place in the list, so that index i here stays
        // element i of the array.
        out.push_back(OMget_str_array_val(arr, i, &text, 0) == 1 && text ? text : "<unset>");
        std::free(text);
    }
    return out;
}

class MolreadTest : public ::testing::Test {
  protected:
    // The members are initialised before this body runs, so the temporary root exists and XP_PATH
    // is set up when the installation folders are worked out again.
    MolreadTest() {
        fs::create_directories(root_ / "runtime/Keltrova");
        OMinit_install_dirs_from_self();
    }
    void SetUp() override {
        OMtest_reset();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // half-loaded definitions.
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_EQ(KTmolread_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_readers_mol.v"}));
        setTable(shipped_table());
    }
    void TearDown() override {
        // Readers are looked up again by name instead of being kept by id, since a test may have
        // destroyed one itself, as EveryFetchedFileReads does.
        for (const std::string& name : readers_) OMuser_destroy_obj(sub(OMinst_obj, name.c_str()));
        for (const char* t : {"pdb", "log", "cube"}) KTreader_set_desc(t, nullptr);
        OMtest_reset();
        OMstatus_test_reset();
    }

    void setTable(const std::string& text) { kt_test::writeFile(root_ / "runtime/Keltrova/atom.tab", text); }
    void dropTable() { fs::remove(root_ / "runtime/Keltrova/atom.tab"); }

    std::string fixture(const std::string& name, const std::string& content) {
        std::string path = dir_ / name;
        kt_test::writeFile(path, content);
        return path;
    }

    // A reader module of the type reading `path` as `data_type`; it has read when this returns.
    OMobj_id makeReader(const char* type, const char* data_type, const std::string& path,
                        const char* name = "r") {
        // The path is pasted between quotes as it is, so it must hold no double quote. Two readers
        // alive in one test need different names, such as "r1" and "r2".
        std::string text = std::string("Keltrova.") + type + " " + name +
                           " { module = \"builtin\"; data_type = \"" + data_type +
                           "\"; filename = \"" + path + "\"; };";
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result does not allow.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        readers_.push_back(name);
        return sub(OMinst_obj, name);
    }

    static OMobj_id outOf(OMobj_id reader) {
        OMobj_id out = OMnull_obj;
        OMget_obj_val(sub(reader, "out"), &out);
        return out;
    }

    kt_test::TempDir dir_;

  private:
    // Members are destroyed in reverse order, so this one, declared before the folder and the
    // environment guard, goes after both. The installation folders are then worked out from the
    // restored environment; declared later, it would still see the temporary root.
    struct Rebuild {
        ~Rebuild() { OMinit_install_dirs_from_self(); }
    };
    Rebuild rebuild_;
    kt_test::TempDir rootDir_;
    fs::path root_{rootDir_.path()};
    kt_test::EnvGuard env_{"XP_PATH", rootDir_.path()};
    std::vector<std::string> readers_;
};

}  // namespace molread_test
