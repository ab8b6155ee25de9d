// Shared pieces of the reader-framework tests: a clean object manager with the framework's
// methods and probes registered, a configurable test reader record, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/os/temp_folder.h"
#include "platform/v/v.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "tests/support/test_support.h"

namespace kt_readers_test {

inline const char* const kReaderTypes[] = {"image", "field", "ucd",     "ucd3",    "geom",
                                           "kvgeo", "cube",  "log",     "pdb",     "lwo",
                                           "kgf",   "dxf",   "polygon", "triangle"};
inline const char* const kProbeTypes[] = {"field",   "ucd",      "ucd3", "ucd2", "cube",
                                          "pdb",     "log",      "lwo",  "kgf",  "dxf",
                                          "polygon", "triangle", "qrv",  "pst",  "exp"};

// What the test record saw and what it answers.
struct RecordLog {
    int update_result = 0;
    int updates = 0;
    std::string file;        // the name the update slot received
    std::string content;     // what it read from the stream
    bool temp_open = false;  // the stream was the converter's temporary file, present on disc
    int deletes = 0;
};

inline RecordLog& recordLog() {
    static RecordLog log;
    return log;
}

// The temporary file of a converter of this process: ".x" for readers, ".y" for writers.
inline std::string converterTemp(const char* prefix) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(getpid()));
    return kt::os::userTempRoot() + "/" + prefix + pid;
}

inline int testUpdate(const char* file, FILE* fp, OMobj_id, OMobj_id, int) {
    RecordLog& log = recordLog();
    ++log.updates;
    log.file = file;
    log.content.clear();
    for (int c; (c = std::fgetc(fp)) != EOF;) log.content += static_cast<char>(c);
    struct stat a, b;
    log.temp_open = fstat(fileno(fp), &a) == 0 && stat(converterTemp(".x").c_str(), &b) == 0 &&
                    a.st_ino == b.st_ino && a.st_dev == b.st_dev;
    return log.update_result;
}

inline int testTypeCode(OMobj_id) {
    return 77;
}

inline int testDelete(OMobj_id) {
    ++recordLog().deletes;
    return 5;
}

inline const KTreader_desc kTestRecord = {nullptr, testUpdate, testDelete, testTypeCode};

// A clean object manager and empty reader and probe tables before and after each test.
class ReadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        clearTables();
        recordLog() = RecordLog{};
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_TRUE(dir.path().size() > 0);
    }
    void TearDown() override {
        clearTables();
        OMtest_reset();
        OMstatus_test_reset();
    }
    static void clearTables() {
        for (const char* t : kReaderTypes) KTreader_set_desc(t, nullptr);
        for (const char* t : kProbeTypes) KTprobe_set(t, nullptr);
    }

    // A file in the test's folder with the given content; its full name.
    std::string fixture(const std::string& name, const std::string& content) {
        std::string path = dir / name;
        kt_test::writeFile(path, content);
        return path;
    }

    kt_test::TempDir dir;
};

inline OMobj_id sub(OMobj_id parent, const char* name) {
    return OMfind_subobj(parent, OMstr_to_name(name), 0);
}

inline std::string strVal(OMobj_id parent, const char* name) {
    char* text = nullptr;
    if (OMget_name_str_val(parent, OMstr_to_name(name), &text, 0) != 1 || !text) {
        std::free(text);
        return "<unset>";
    }
    std::string out = text;
    std::free(text);
    return out;
}

inline int intVal(OMobj_id parent, const char* name, int unset = -999) {
    int v = 0;
    return OMget_name_int_val(parent, OMstr_to_name(name), &v) == 1 ? v : unset;
}

inline void setStr(OMobj_id parent, const char* name, const std::string& value) {
    OMset_name_str_val(parent, OMstr_to_name(name), value.c_str());
}

// One row of a reader catalogue, in the columns of the typing object.
struct CatalogueRow {
    const char* suffix;
    const char* module;
    const char* executable;
    const char* data_type;
    const char* comment = "comment";
    const char* help = "default.htm";
};

// A typing object (no methods: the tests call them) named `name` under the instances, holding
// the catalogue rows.
inline OMobj_id makeTypingObject(const char* name, const std::vector<CatalogueRow>& rows) {
    std::string text = std::string("group ") + name + R"( {
   string filename;
   string file_suffixes[]; string modules[]; string executables[];
   string data_types[]; string comments[]; string helps[];
   int require = 0; int old_one = 0; int current = 0;
   string file_suffix; string module; string executable; string data_type;
   string comment; string help; int data_type_index; string ok_filename; string basename;
   int err_no = 0;
};)";
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return OMnull_obj;
    OMobj_id obj = OMfind_subobj(OMinst_obj, OMstr_to_name(name), 0);
    const char* columns[] = {"file_suffixes", "modules",  "executables",
                             "data_types",    "comments", "helps"};
    for (int c = 0; c < 6; ++c) {
        OMobj_id arr = OMfind_subobj(obj, OMstr_to_name(columns[c]), 0);
        OMset_array_size(arr, static_cast<int64_t>(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            const CatalogueRow& r = rows[i];
            const char* cells[] = {r.suffix,    r.module,  r.executable,
                                   r.data_type, r.comment, r.help};
            OMset_str_array_val(arr, static_cast<int64_t>(i), cells[c]);
        }
    }
    return obj;
}

// A reader module's sub-objects (no methods: the tests call them) named `name`; "done" and
// "err_no" start at -100.
inline OMobj_id makeReaderObject(const char* name) {
    std::string text = std::string("group ") + name + R"( {
   string filename; string module = "builtin"; string executable; string data_type;
   ptr func_ptr;
   group out { int x; };
   int done = -100; int err_no = -100;
};)";
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return OMnull_obj;
    return OMfind_subobj(OMinst_obj, OMstr_to_name(name), 0);
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace kt_readers_test
