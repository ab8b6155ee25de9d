// Legacy elements in binary object files: saved and restored with their module and values,
// an unregistered module named on restoring, and damaged files refused with one report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/om/bsave.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/legacy/ac_elems.h"
#include "tests/legacy/test_modules.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using legacy_test::trace;

// A module nobody registers.
int drifter_desc(ZIVmodule*) {
    // ACziv_module_create is handed this procedure directly and ZIVregister_module is not called
    // for it. An element therefore gets a module when it is made, yet the registry has no
    // "drifter" to match the saved name against on restoring.
    ZIVset_module_name("drifter", MODULE_FILTER);
    // The value 3 is what the restored object must still hold, although no module describes it by
    // then.
    ZIVadd_parameter("speed", "integer", 3, 0, 9);
    return 1;
}

// Names compare exactly, blanks included: the module is "scale value" here, while its element is
// called "scale_value".
bool module_registered(const char* name) {
    for (int i = 0; i < ZIVmodule_count(); ++i)
        if (std::strcmp(ZIVmodule_at(i)->name, name) == 0) return true;
    return false;
}

// Each test starts with the test library registered, an empty trace and a fresh directory, and its
// instances are destroyed at the end. The module registry and the template tree are shared by the
// whole process.
class LegacyBinaryFiles : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ACinit_types(), 1);
        // The registry outlives a test, so registering in each SetUp would repeat the library. One
        // of its modules stands for the whole of it in this check.
        if (!module_registered("scale value")) ZIVregister_module(&legacy_test::library_desc);
        legacy_test::bottom_context();
        trace() = legacy_test::Trace{};
    }
    void TearDown() override { kt_test::destroyInstances(); }

    static OMobj_id sub(OMobj_id elem, const char* name) {
        return OMfind_str_subobj(elem, name, 0);
    }
    // A file that cannot be opened gives an empty vector rather than an error; the size check in
    // the damaged-file test catches that.
    static std::vector<unsigned char> bytes_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The string is built from a range, not from a C string, so zero bytes inside the data are
    // written too.
    static void write_bytes(const std::string& path, const std::vector<unsigned char>& b) {
        kt_test::writeFile(path, std::string(b.begin(), b.end()));
    }
    static int count_under_instances() {
        int n = 0;
        OMget_num_subobjs(OMinst_obj, &n);
        return n;
    }
    kt_test::TempDir dir_;
};

TEST_F(LegacyBinaryFiles, AnElementComesBackWithItsModuleAndValuesAndRuns) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    ASSERT_FALSE(OMis_null_obj(elem));
    // The three values written here differ from the module's defaults (factor 2.0, offset 0, mode
    // 0), so a restore that merely rebuilt the element from its description would fail below.
    ASSERT_EQ(OMset_real_val(sub(elem, "factor"), 4.0), 1);
    ASSERT_EQ(OMset_int_val(sub(elem, "offset"), 7), 1);
    ASSERT_EQ(OMset_int_val(sub(elem, "mode"), 1), 1);
    OMrun_pending_notifies();
    const std::string file = dir_ / "scale.kbo";
    ASSERT_EQ(ACsave_binary_file(elem, file.c_str()), 1);
    // The original is destroyed first, so the element checked below can only have come from the
    // file.
    ASSERT_EQ(OMuser_destroy_obj(elem), 1);
    OMrun_pending_notifies();

    OMobj_id back = OMnull_obj;
    ASSERT_EQ(ACrestore_binary_file(OMinst_obj, file.c_str(), &back), 1);
    ASSERT_FALSE(OMis_null_obj(back));
    EXPECT_STREQ(OMret_obj_name(back), "scale_value");
    ZIVmodule* m = ACelement_module(back);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "scale value");
    bool shared = false;
    // The module is compared by address: a private copy with the right name would pass the name
    // check but not this one.
    for (int i = 0; i < ZIVmodule_count(); ++i) shared = shared || ZIVmodule_at(i) == m;
    EXPECT_TRUE(shared) << "the registry's record";
    double factor = 0;
    int offset = 0, mode = -1;
    EXPECT_EQ(OMget_real_val(sub(back, "factor"), &factor), 1);
    EXPECT_EQ(factor, 4.0);
    EXPECT_EQ(OMget_int_val(sub(back, "offset"), &offset), 1);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(OMget_int_val(sub(back, "mode"), &mode), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(OMget_obj_atts(sub(back, "factor"), OM_atts_notify));

    // The restored element runs its module when an input changes.
    trace().calls.clear();
    // With the trace emptied just above, a run made earlier, while saving or restoring, cannot
    // satisfy the checks below.
    ASSERT_EQ(OMset_int_val(sub(back, "in"), 3), 1);
    OMrun_pending_notifies();
    ASSERT_FALSE(trace().calls.empty());
    EXPECT_EQ(trace().last_mode, "multiply");
    double out = 0;
    ASSERT_EQ(OMget_real_val(sub(back, "out"), &out), 1);
    // In "multiply" mode the offset is added before scaling: in 3, offset 7 and factor 4.0 give 10
    // * 4.0 = 40, so each of the three restored values takes part.
    EXPECT_EQ(out, (3 + 7) * 4.0);
}

// An element made from a library's element keeps its template and takes the template's module.
TEST_F(LegacyBinaryFiles, AnElementMadeFromALibraryTakesItsTemplatesModule) {
    // TearDown destroys instances, not templates, so the library may already be there when the
    // test is repeated in one process. Its zivtype property fills it with registered modules,
    // which is why scale_value can be looked up right after the parse.
    if (OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "SavedFilters", 0))) {
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, "library SavedFilters<zivtype=2>;", 0), 1);
    }
    const OMobj_id templ = OMfind_str_subobj(OMtempl_obj, "SavedFilters.scale_value", 0);
    ASSERT_FALSE(OMis_null_obj(templ));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "SavedFilters.scale_value mine { factor = 6.0; };", 0), 1);
    OMrun_pending_notifies();
    const OMobj_id mine = OMfind_str_subobj(OMinst_obj, "mine", 0);
    ASSERT_FALSE(OMis_null_obj(mine));
    const std::string file = dir_ / "mine.kbo";
    ASSERT_EQ(ACsave_binary_file(mine, file.c_str()), 1);
    OMuser_destroy_obj(mine);
    OMrun_pending_notifies();
    kt_test::Capture cap;
    OMobj_id back = OMnull_obj;
    ASSERT_EQ(ACrestore_binary_file(OMinst_obj, file.c_str(), &back), 1) << cap.text();
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    EXPECT_STREQ(OMret_obj_name(back), "mine");
    EXPECT_EQ(ACelement_module(back), ACelement_module(templ));
    // Two null modules would also compare equal, so the line above proves nothing without this
    // one.
    EXPECT_NE(ACelement_module(back), nullptr);
    double factor = 0;
    EXPECT_EQ(OMget_real_val(sub(back, "factor"), &factor), 1);
    EXPECT_EQ(factor, 6.0);
    // Had the restore added the saved sub-objects beside those that come from the template, n
    // would be greater than m.
    int n = 0, m = 0;
    OMget_num_subobjs(back, &n);
    OMget_num_subobjs(templ, &m);
    EXPECT_EQ(n, m) << "the template's sub-objects are filled, not made twice";
}

// Losing the module is reported but is not a failure: the restore still returns 1, and the saved
// sub-objects stay readable and writable without it.
TEST_F(LegacyBinaryFiles, AnUnregisteredModuleIsNamedAndTheElementKept) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &drifter_desc, nullptr);
    const std::string file = dir_ / "drifter.kbo";
    ASSERT_EQ(ACsave_binary_file(elem, file.c_str()), 1);
    OMuser_destroy_obj(elem);
    kt_test::Capture cap;
    OMobj_id back = OMnull_obj;
    ASSERT_EQ(ACrestore_binary_file(OMinst_obj, file.c_str(), &back), 1);
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_EQ(cap.records()[0].text, "cannot find definition of module: drifter from binary restore");
    EXPECT_EQ(ACelement_module(back), nullptr);
    int speed = 0;
    EXPECT_EQ(OMget_int_val(sub(back, "speed"), &speed), 1);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(OMset_int_val(sub(back, "speed"), 4), 1);
    OMrun_pending_notifies();  // an element without a module is not run
}

// Each damaged file must give the same outcome: result 0, a null id, a single report with the
// file's path in it, and no new object under the instances.
TEST_F(LegacyBinaryFiles, DamagedFilesAreRefusedWithOneReportNamingThem) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::counter_desc, nullptr);
    const std::string good = dir_ / "counter.kbo";
    ASSERT_EQ(ACsave_binary_file(elem, good.c_str()), 1);
    OMuser_destroy_obj(elem);
    OMrun_pending_notifies();
    const std::vector<unsigned char> bytes = bytes_of(good);
    ASSERT_GT(bytes.size(), 64u);
    // Both helpers take the vector by value, so each case changes its own copy of the good file.
    // The lowest byte goes first: 1000000 is 0xF4240 and is written as 40 42 0F, then five zero
    // bytes.
    auto put64 = [](std::vector<unsigned char> b, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
        return b;
    };
    auto put32 = [](std::vector<unsigned char> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
        return b;
    };
    struct Case {
        std::string what;
        std::vector<unsigned char> bytes;
    };
    // Each case spoils one field and leaves the rest as saved. The offsets follow the layout the
    // saver writes, so a change to that layout moves them and a case may then damage something
    // other than its name says.
    std::vector<Case> cases = {
        {"a wrong header", put32(bytes, 0, 0x46464952)},
        {"a huge object count", put32(bytes, 8, 0xFFFFFFFF)},
        {"a record part longer than the file", put64(bytes, 16, uint64_t{1} << 62)},
        {"a heap part longer than the file", put64(bytes, 24, 1000000)},
        {"a name beyond the heap", put64(bytes, 32 + 8, uint64_t{1} << 40)},
        {"a negative type offset", put64(bytes, 32 + 16, ~uint64_t{0})},
        {"a parent after its child", put32(bytes, 32 + 40 + 112, 5)},
        {"an unknown kind of value", put32(bytes, 32 + 4, 9)},
        {"a saved structure of the wrong size", put32(bytes, 32 + 28, 8)},
    };
    // Every cut of the file, too: each stops short somewhere.
    for (size_t n = 0; n < bytes.size(); n += 7)
        cases.push_back({"cut at " + std::to_string(n),
                         std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(n))});
    // Counted after the saved element is destroyed, so the number is the one each refused restore
    // must return to.
    const int before = count_under_instances();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir_ / "bad.kbo";
        write_bytes(file, c.bytes);
        // A new capture for each file keeps the count of one from including the reports of earlier
        // cases.
        kt_test::Capture cap;
        OMobj_id back = OMnull_obj;
        EXPECT_EQ(ACrestore_binary_file(OMinst_obj, file.c_str(), &back), 0);
        EXPECT_TRUE(OMis_null_obj(back));
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.records()[0].text.find(file), std::string::npos) << cap.text();
        EXPECT_EQ(count_under_instances(), before) << "nothing is left behind";
    }
    // What is not a regular file, or not there.
    const std::string fifo = dir_ / "fifo";
    // Opening a pipe for plain reading waits for a writer, and there is none here, so a restore
    // that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // These calls pass a null result pointer as well, so the caller may leave out the id it does
    // not want.
    for (const std::string& file : {fifo, dir_.path(), dir_ / "missing.kbo"}) {
        SCOPED_TRACE(file);
        kt_test::Capture cap;
        EXPECT_EQ(ACrestore_binary_file(OMinst_obj, file.c_str(), nullptr), 0);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.records()[0].text.find(file), std::string::npos);
    }
}

TEST_F(LegacyBinaryFiles, AFailedSaveLeavesTheOldFile) {
    OMobj_id elem;
    ACziv_module_create(&elem, OMinst_obj, &legacy_test::scale_value_desc, nullptr);
    const std::string file = dir_ / "kept.kbo";
    // The text is not a valid saved element; it is there to show that the file has not been
    // truncated or replaced.
    kt_test::writeFile(file, "old contents");
    // An array cannot be kept: the save is refused before the file is touched.
    ASSERT_EQ(OMparse_buffer(elem, "int table[3] = {1, 2, 3};", 0), 1);
    kt_test::Capture cap;
    EXPECT_EQ(ACsave_binary_file(elem, file.c_str()), 0);
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_NE(cap.records()[0].text.find("table"), std::string::npos);
    EXPECT_EQ(kt_test::readFile(file), "old contents");
}

}  // namespace
