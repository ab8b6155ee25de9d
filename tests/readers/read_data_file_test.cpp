// The object definitions of the reader framework working together: a data file named in V goes
// through the catalogue, typing, the probe and the reader into "out".
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/fld/fld.h"
#include "tests/readers/reader_test_util.h"
#include "tests/support/v_defs.h"

using namespace kt_readers_test;

namespace {

int g_reads = 0;

// A small "field" reader: a node count, then x y z per node.
int readNodes(const char*, FILE* fp, OMobj_id, OMobj_id out, int) {
    ++g_reads;
    long n = 0;
    if (std::fscanf(fp, "%ld", &n) != 1 || n <= 0 || n > 1000) return -5;
    std::vector<float> xyz(static_cast<size_t>(n) * 3);
    for (float& v : xyz)
        if (std::fscanf(fp, "%f", &v) != 1) return -5;
    FLDset_nspace(out, 3);
    FLDset_nnodes(out, n);
    FLDset_coord(out, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
    return 1;
}
int fieldCode(OMobj_id) {
    return 12;
}
const KTreader_desc kNodesReader = {nullptr, readNodes, nullptr, fieldCode};

int probeNodes(const char*, FILE* fp) {
    long n = 0;
    int code = std::fscanf(fp, "%ld", &n) == 1 ? 12 : -4;
    std::rewind(fp);
    return code;
}

class ReadDataFile : public ReadersTest {
  protected:
    void SetUp() override {
        ReadersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_readers.v"}));
        g_reads = 0;
        KTreaders_register_probes();
        KTreader_set_desc("field", &kNodesReader);
        KTprobe_set("field", probeNodes);
        env.set("KT_READER_DB_FILE", fixture("reader.db",
                                             "# Keltrova Reader Module Library Version: 1.0\n"
                                             "builtin field fld \"\" \"\" \"ZIV field\"\n"
                                             "builtin pdb pdb \"\" \"\" \"PDB\"\n"));
        env.set("KT_WRITER_DB_FILE",
                fixture("writer.db", "# Keltrova Writer Module Library Version: 1.0\n"));
    }
    kt_test::EnvGuard env;
};

TEST_F(ReadDataFile, NamedFileEndsInOut) {
    std::string file = fixture("Tri.FLD", "3\n0 0 0\n1 0 0\n0 1 0\n");
    kt_test::Capture capture;
    ASSERT_EQ(OMparse_buffer(
                  OMinst_obj,
                  ("Keltrova.KTread_data_file rd { filename = \"" + file + "\"; };").c_str(), 0),
              1)
        << capture.text();
    OMobj_id rd = sub(OMinst_obj, "rd");
    OMobj_id reader = sub(rd, "reader");
    EXPECT_EQ(intVal(rd, "done"), 12) << capture.text();
    EXPECT_EQ(intVal(rd, "config"), 12);
    EXPECT_EQ(g_reads, 1);
    EXPECT_EQ(strVal(reader, "err_no"), "<unset>") << "no read ran before the record was chosen";
    OMobj_id out = OMnull_obj;
    ASSERT_EQ(OMget_obj_val(sub(rd, "out"), &out), 1);
    int64_t n = 0;
    ASSERT_EQ(FLDget_nnodes(out, &n), 1);
    EXPECT_EQ(n, 3);
    float* xyz = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_coord(out, &xyz, &size, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(size, 9);
    EXPECT_EQ(xyz[3], 1.0f);
    EXPECT_EQ(xyz[7], 1.0f);
    ARRfree(xyz);

    // Another file: typed and read again.
    std::string second = fixture("two.fld", "1\n5 6 7\n");
    setStr(rd, "filename", second);
    OMrun_pending_notifies();
    EXPECT_EQ(g_reads, 2) << "the same record again is no change that reads once more";
    ASSERT_EQ(FLDget_nnodes(out, &n), 1);
    EXPECT_EQ(n, 1);
}

TEST_F(ReadDataFile, UntypedFileIsNotRead) {
    std::string file = fixture("notes.txt", "3\n");
    ASSERT_EQ(OMparse_buffer(
                  OMinst_obj,
                  ("Keltrova.KTread_data_file rd { filename = \"" + file + "\"; };").c_str(), 0),
              1);
    OMobj_id rd = sub(OMinst_obj, "rd");
    EXPECT_EQ(intVal(sub(rd, "typing"), "err_no"), -21);
    EXPECT_EQ(g_reads, 0);
    EXPECT_EQ(strVal(rd, "done"), "<unset>");
}

// A file the probe cannot open, or refuses, fails once: the probe tells it, and the reader,
// which reads only what the probe let through, fails through "err_no" without a second word
// and without reading the file of before again.
TEST_F(ReadDataFile, FileThatFailsItsProbeIsToldOnce) {
    const std::string good = fixture("good.fld", "1\n5 6 7\n");
    const std::string missing = dir / "nothere.fld";
    const std::string bad = fixture("bad.fld", "no count here\n");
    struct Case {
        std::string file;
        int probe_code;
        std::string text;
    } cases[] = {
        {missing, -1, "cannot open \"" + missing + "\": No such file or directory"},
        {bad, -4, "\"" + bad + "\" is not a readable \"field\" file (code -4)"},
    };
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTread_data_file rd;", 0), 1);
    OMobj_id rd = sub(OMinst_obj, "rd");
    OMobj_id reader = sub(rd, "reader");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        setStr(rd, "filename", good);
        OMrun_pending_notifies();
        ASSERT_EQ(intVal(rd, "done"), 12);
        const int reads = g_reads;
        OMset_name_int_val(reader, OMstr_to_name("err_no"), 0);

        kt_test::Capture capture;
        setStr(rd, "filename", c.file);
        OMrun_pending_notifies();
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_EQ(capture.records()[0].routine, "KTcheck_data_update");
        EXPECT_EQ(capture.records()[0].text, c.text);
        EXPECT_EQ(intVal(sub(rd, "probe"), "err_no"), c.probe_code);
        EXPECT_EQ(intVal(rd, "err_no"), -1);
        EXPECT_EQ(g_reads, reads) << "a file was read after its probe failed";
    }
}

// A reader module whose data type is given after it was made chooses its record then and reads.
TEST_F(ReadDataFile, DataTypeGivenLaterStillReads) {
    const std::string file = fixture("later.fld", "2\n0 0 0\n1 1 1\n");
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             ("Keltrova.KTreader_templ r { module = \"builtin\"; filename = \"" +
                              file + "\"; };")
                                 .c_str(),
                             0),
              1);
    OMobj_id r = sub(OMinst_obj, "r");
    EXPECT_EQ(g_reads, 0);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "r.data_type = \"field\";", 0), 1);
    EXPECT_EQ(g_reads, 1);
    EXPECT_EQ(intVal(r, "done"), 12);
}

// A file of a type whose reader is not built: the reader object says so in "err_no", and a
// record chosen for an earlier file never reads it.
TEST_F(ReadDataFile, TypeWithoutReaderFailsThroughErrNo) {
    std::string first = fixture("one.fld", "1\n5 6 7\n");
    ASSERT_EQ(OMparse_buffer(
                  OMinst_obj,
                  ("Keltrova.KTread_data_file rd { filename = \"" + first + "\"; };").c_str(), 0),
              1);
    OMobj_id rd = sub(OMinst_obj, "rd");
    ASSERT_EQ(intVal(rd, "done"), 12);
    ASSERT_EQ(g_reads, 1);

    std::string pdb = fixture("mol.pdb", "HEADER    test\n");
    ERRcapture_start();
    setStr(rd, "filename", pdb);
    OMrun_pending_notifies();
    std::string reports;
    for (const ErrRecord& r : ERRcapture_stop()) reports += r.routine + ": " + r.text + "\n";
    EXPECT_EQ(intVal(rd, "config"), 46);
    EXPECT_EQ(intVal(rd, "err_no"), -1);
    EXPECT_EQ(g_reads, 1) << "the field record read a pdb file";
    EXPECT_EQ(reports, "KTreader_instance: no reader for data type \"pdb\": \"" + pdb +
                           "\" is not read\n")
        << "told once, naming the new file";
}

}  // namespace
