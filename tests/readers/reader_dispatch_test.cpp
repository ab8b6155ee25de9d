// The reader record of a module's data type chosen at instancing and run by the update: which
// of "done" and "err_no" the outcome reaches, progress, and the records that do not exist yet.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/readers/reader_test_util.h"

using namespace kt_readers_test;

namespace {

int instanceResult(OMobj_id) {
    return 9;
}
const KTreader_desc kWithInstance = {instanceResult, testUpdate, nullptr, testTypeCode};
const KTreader_desc kNoSlots = {nullptr, nullptr, nullptr, nullptr};

class ReaderDispatch : public ReadersTest {
  protected:
    void SetUp() override {
        ReadersTest::SetUp();
        rd = makeReaderObject("rd");
        ASSERT_FALSE(OMis_null_obj(rd));
    }
    // Instances the module for the data type and reads the file; the update's result.
    int load(const char* data_type, const std::string& file) {
        setStr(rd, "data_type", data_type);
        setStr(rd, "filename", file);
        instance_result = KTreader_instance(rd, OM_EVENT_INST, 0);
        return KTreader_update(rd, OM_EVENT_VALUE, 1);
    }
    bool hasRecord() {
        void* p = nullptr;
        return OMget_name_ptr_val(rd, OMstr_to_name("func_ptr"), &p, 0) == 1 && p;
    }
    OMobj_id rd;
    int instance_result = -1;
};

// The update's result decides which of the two values is written; the other keeps its value.
TEST_F(ReaderDispatch, OutcomeReachesDoneOrErrNo) {
    struct Case {
        int update_result;
        int done, err_no;
    } cases[] = {
        {1, 77, -100},   // success: the close's result (1) stands, the type code goes to done
        {0, 77, -100},   // readers that report nothing still succeeded
        {2, 77, -100},   // any other non-negative result is success as well
        {-5, -100, -5},  // a reader's own error code, unchanged
    };
    std::string file = fixture("a.fld", "payload");
    KTreader_set_desc("field", &kTestRecord);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update_result);
        OMset_name_int_val(rd, OMstr_to_name("done"), -100);
        OMset_name_int_val(rd, OMstr_to_name("err_no"), -100);
        recordLog().update_result = c.update_result;
        EXPECT_EQ(load("field", file), 1);
        EXPECT_EQ(intVal(rd, "done"), c.done);
        EXPECT_EQ(intVal(rd, "err_no"), c.err_no);
    }
    EXPECT_EQ(recordLog().updates, 4);
    EXPECT_EQ(recordLog().content, "payload");
    EXPECT_EQ(recordLog().file, file);
}

// The slot gets the name with its variables expanded, and the stream of that file.
TEST_F(ReaderDispatch, UpdateGetsExpandedNameAndItsStream) {
    kt_test::EnvGuard env("KT_TEST_READER_DIR", dir.path());
    fixture("b.fld", "expanded");
    KTreader_set_desc("field", &kTestRecord);
    EXPECT_EQ(load("field", "$KT_TEST_READER_DIR/b.fld"), 1);
    EXPECT_EQ(recordLog().file, dir / "b.fld");
    EXPECT_EQ(recordLog().content, "expanded");
    EXPECT_EQ(intVal(rd, "done"), 77);
}

// A file that cannot be opened fails the read; the progress still ends.
TEST_F(ReaderDispatch, UnopenableBuiltinFileFailsWithProgressEndingIdle) {
    KTreader_set_desc("field", &kTestRecord);
    for (std::string file :
         {dir / "missing.fld", std::string("$KT_NO_SUCH_VARIABLE/a.fld"), std::string()}) {
        SCOPED_TRACE(file);
        OMset_name_int_val(rd, OMstr_to_name("err_no"), -100);
        kt_test::Capture capture;
        OMstatus_record_start();
        EXPECT_EQ(load("field", file), 1);
        std::vector<OMstatus_record> progress = OMstatus_record_stop();
        EXPECT_EQ(intVal(rd, "err_no"), -1);
        EXPECT_EQ(intVal(rd, "done"), -100);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front().percent, 5);
        EXPECT_EQ(progress.back().percent, 100);
        EXPECT_EQ(progress.back().label, "<Idle>");
    }
    EXPECT_EQ(recordLog().updates, 0);
}

// Data types outside the dispatch table have no record: nothing is chosen, a read fails, and
// the user learns why.
TEST_F(ReaderDispatch, TypeWithoutRecordFailsTheRead) {
    std::string file = fixture("c.inp", "x");
    for (const char* t : kReaderTypes) KTreader_set_desc(t, &kTestRecord);
    for (const char* type : {"ucd2", "kltv", "vrml", "netCDF", "qrv", "Field", ""}) {
        SCOPED_TRACE(type);
        OMset_obj_val(sub(rd, "func_ptr"), OMnull_obj, 0);
        kt_test::Capture capture;
        EXPECT_EQ(load(type, file), 1);
        EXPECT_EQ(instance_result, 0);
        EXPECT_FALSE(hasRecord());
        EXPECT_EQ(intVal(rd, "err_no"), -1);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].routine, "KTreader_instance");
        EXPECT_EQ(capture.records()[0].text,
                  *type ? "no reader for data type \"" + std::string(type) + "\": \"" + file +
                              "\" is not read"
                        : "reader \"rd\" has no \"data_type\": \"" + file + "\" is not read");
    }
    EXPECT_EQ(recordLog().updates, 0);
}

// A module still waiting for its file and data type is no failure: nothing is said.
TEST_F(ReaderDispatch, ModuleWaitingForItsFileSaysNothing) {
    kt_test::Capture capture;
    EXPECT_EQ(KTreader_instance(rd, OM_EVENT_INST, 0), 0);
    EXPECT_EQ(intVal(rd, "err_no"), -100);
    EXPECT_EQ(capture.count(), 0u);
}

// A read that cannot begin says why, naming the file or the missing parameter, and never
// waits on a pipe.
TEST_F(ReaderDispatch, ReadThatCannotBeginSaysWhy) {
    KTreader_set_desc("field", &kTestRecord);
    const std::string missing = dir / "missing.fld";
    const std::string fifo = dir / "pipe.fld";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string plain = fixture("plain.fld", "x");
    struct Case {
        const char* module;  // null: unset
        const char* executable;
        std::string file;
        std::string text;
    } cases[] = {
        {"builtin", "", missing, "cannot open \"" + missing + "\": No such file or directory"},
        {"builtin", "", dir.path(),
         "cannot open \"" + dir.path() + "\": it is a folder, not a file"},
        {"builtin", "", fifo,
         "cannot open \"" + fifo + "\": it is not a regular file (a device, pipe or socket)"},
        {nullptr, "", plain,
         "reader \"rd\" has no \"module\" (\"builtin\" or a converter's keyword): \"" + plain +
             "\" is not read"},
        {"external", "", plain,
         "reader \"rd\": module \"external\" has no \"executable\": \"" + plain + "\" is not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.module) {
            setStr(rd, "module", c.module);
        } else {
            OMreset_obj(sub(rd, "module"));
        }
        setStr(rd, "executable", c.executable);
        OMset_name_int_val(rd, OMstr_to_name("err_no"), -100);
        kt_test::Capture capture;
        EXPECT_EQ(load("field", c.file), 1);
        EXPECT_EQ(intVal(rd, "err_no"), -1);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].routine, "KTreader_update");
        EXPECT_EQ(capture.records()[0].text, c.text);
    }
    EXPECT_EQ(recordLog().updates, 0);
}

// A data type of the table whose reader is not there yet: said clearly, and the read fails.
TEST_F(ReaderDispatch, ReaderNotYetThereIsReported) {
    std::string file = fixture("d.kgf", "x");
    kt_test::Capture capture;
    EXPECT_EQ(load("kgf", file), 1);
    EXPECT_EQ(instance_result, 0);
    EXPECT_FALSE(hasRecord());
    EXPECT_EQ(intVal(rd, "err_no"), -1);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.records()[0].routine, "KTreader_instance");
    EXPECT_EQ(capture.records()[0].text,
              "no reader for data type \"kgf\": \"" + file + "\" is not read");
}

TEST_F(ReaderDispatch, GeomStandsForEveryNameBeginningWithIt) {
    std::string file = fixture("e.geo", "g");
    KTreader_set_desc("geom", &kTestRecord);
    for (const char* type : {"geom", "geometry", "geom2"}) {
        SCOPED_TRACE(type);
        OMset_obj_val(sub(rd, "func_ptr"), OMnull_obj, 0);
        OMset_name_int_val(rd, OMstr_to_name("done"), -100);
        EXPECT_EQ(load(type, file), 1);
        EXPECT_EQ(instance_result, 1);
        EXPECT_EQ(intVal(rd, "done"), 77);
    }
    EXPECT_EQ(load("geo", file), 1);
    EXPECT_EQ(instance_result, 0);
}

// Only names of the table take a record.
TEST_F(ReaderDispatch, SetDescAcceptsTableNamesOnly) {
    for (const char* t : kReaderTypes) EXPECT_EQ(KTreader_set_desc(t, &kTestRecord), 1) << t;
    for (const char* t : {"geometry", "ucd2", "qrv", "FIELD", ""})
        EXPECT_EQ(KTreader_set_desc(t, &kTestRecord), 0) << t;
    EXPECT_EQ(KTreader_set_desc(nullptr, &kTestRecord), 0);
}

// Empty slots: no update counts as success, no type code as 1, no instance as 1.
TEST_F(ReaderDispatch, EmptySlotsHaveDefaults) {
    std::string file = fixture("f.inp", "x");
    KTreader_set_desc("ucd3", &kNoSlots);
    EXPECT_EQ(load("ucd3", file), 1);
    EXPECT_EQ(instance_result, 1);
    EXPECT_EQ(intVal(rd, "done"), 1);
    EXPECT_EQ(KTreader_delete(rd, OM_EVENT_DEINST, 2), 1);

    KTreader_set_desc("image", &kWithInstance);
    EXPECT_EQ(load("image", file), 1);
    EXPECT_EQ(instance_result, 9);
}

TEST_F(ReaderDispatch, DeleteRunsTheRecordsSlot) {
    std::string file = fixture("g.pdb", "x");
    EXPECT_EQ(KTreader_delete(rd, OM_EVENT_DEINST, 0), 0) << "no record chosen yet";
    KTreader_set_desc("pdb", &kTestRecord);
    load("pdb", file);
    EXPECT_EQ(KTreader_delete(rd, OM_EVENT_DEINST, 2), 5);
    EXPECT_EQ(recordLog().deletes, 1);
}

// A module whose data type changes lets the earlier record release what it kept before the
// new record sets up; the same record again keeps its state.
std::vector<std::string> g_events;
int instanceA(OMobj_id) {
    g_events.push_back("A instance");
    return 1;
}
int deleteA(OMobj_id) {
    g_events.push_back("A delete");
    return 1;
}
int instanceB(OMobj_id) {
    g_events.push_back("B instance");
    return 1;
}
int deleteB(OMobj_id) {
    g_events.push_back("B delete");
    return 1;
}

TEST_F(ReaderDispatch, ChangedDataTypeReleasesTheEarlierRecordFirst) {
    const KTreader_desc recordA = {instanceA, nullptr, deleteA, nullptr};
    const KTreader_desc recordB = {instanceB, nullptr, deleteB, nullptr};
    KTreader_set_desc("field", &recordA);
    KTreader_set_desc("image", &recordB);
    std::string file = fixture("h.fld", "x");
    struct Step {
        const char* data_type;
        std::vector<std::string> events;
    } steps[] = {
        {"field", {"A instance"}}, {"field", {}}, {"image", {"A delete", "B instance"}},
        {"ucd2", {"B delete"}},  // no reader: nothing sets up, the old record still lets go
        {"field", {"A instance"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.data_type);
        g_events.clear();
        kt_test::Capture capture;
        load(s.data_type, file);
        EXPECT_EQ(g_events, s.events);
    }
    g_events.clear();
    EXPECT_EQ(KTreader_delete(rd, OM_EVENT_DEINST, 2), 1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"A delete"}));
}

}  // namespace

namespace {

// A Params object follows the parameters of the field or UCD reader the application holds.
TEST_F(ReaderDispatch, ParamsFollowTheLoadedReader) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group linker { group &Params; int update = -1; };", 0),
              1);
    OMobj_id linker = sub(OMinst_obj, "linker");
    EXPECT_EQ(KTget_reader_params_func(linker, OM_EVENT_VALUE, 0), 1) << "no application yet";
    EXPECT_EQ(intVal(linker, "update"), -1);

    ASSERT_EQ(OMparse_buffer(OMtempl_obj, R"(library Keltrova {
        group KTfieldReader { group Params { int level = 1; }; };
        group KTreaderLike { group Params { int level = 2; }; };
    };)",
                             0),
              1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group Keltrova { Keltrova.KTreaderLike other; };", 0), 1);
    EXPECT_EQ(KTget_reader_params_func(linker, OM_EVENT_VALUE, 0), 0);
    EXPECT_EQ(intVal(linker, "update"), -1) << "no field or UCD reader among them";

    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova { Keltrova.KTfieldReader reader; };", 0), 1);
    OMobj_id reader_params = sub(sub(sub(OMinst_obj, "Keltrova"), "reader"), "Params");
    EXPECT_EQ(KTget_reader_params_func(linker, OM_EVENT_VALUE, 0), 0);
    OMobj_id target = OMnull_obj;
    ASSERT_EQ(OMget_obj_ref(sub(linker, "Params"), &target, 0), 1);
    EXPECT_TRUE(target == reader_params);
    EXPECT_EQ(intVal(linker, "update"), 1);

    EXPECT_EQ(KTget_reader_params_func(linker, OM_EVENT_VALUE, 0), 0);
    EXPECT_EQ(intVal(linker, "update"), 0) << "already linked";
}

}  // namespace
