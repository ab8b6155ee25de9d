// The reader records of the geometry data types: their type codes, which of them the dispatch
// reads with, and the placeholder records of qrv, pst and exp that answer without reading.
#include <string>

#include "src/georead/kgf_reader.h"
#include "src/readers/kt_readers.h"
#include "tests/georead/georead_test_util.h"

using namespace georead_test;

namespace {

using Records = GeoReadTest;

TEST_F(Records, TypeCodesAndReaders) {
    struct Case {
        const KTreader_desc* (*getter)();
        int code;  // 0: the reader fills it in
        bool reads;
    } cases[] = {
        {KTreader_desc_geom, 1, true},       {KTreader_desc_kvgeo, 3, true},
        {KTreader_desc_lwo, 50, true},       {KTreader_desc_kgf, 51, true},
        {KTreader_desc_dxf, 52, true},       {KTreader_desc_polygon, 53, true},
        {KTreader_desc_triangle, 54, true},  {KTreader_desc_qrv, 68, true},
        {KTreader_desc_pst, 69, true},       {KTreader_desc_exp, 70, true},
    };
    for (const Case& c : cases) {
        const KTreader_desc* d = c.getter();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d, c.getter());  // one static record
        EXPECT_EQ(d->instance, nullptr);
        if (c.code) {
            EXPECT_EQ(d->type_code(OMnull_obj), c.code);
        }
        EXPECT_EQ(d->update != nullptr, c.reads) << c.code;
    }
    EXPECT_EQ(KTreader_desc_kgf()->del, KTdelete_kgf);
    // The placeholders read nothing and succeed.
    for (auto* update : {KTread_qrv, KTread_pst, KTread_exp})
        EXPECT_EQ(update("x", nullptr, OMnull_obj, OMnull_obj, 0), 0);
}

// The dispatch reads with the records that have a reader; the others (here pdb, whose readers
// this test does not register) are told as unreadable instead of being "read" into nothing;
// qrv, pst and exp have no place in it.
TEST_F(Records, DispatchReadsOnlyWithReaders) {
    const std::string file = fixture("a.dat", "# Keltrova Geom\n");
    struct Case {
        const char* type;
        const KTreader_desc* desc;
    } cases[] = {
        {"kgf", KTreader_desc_kgf()},
        {"geom", KTreader_desc_geom()},
        {"kvgeo", KTreader_desc_kvgeo()},
        {"triangle", KTreader_desc_triangle()},
        {"pdb", nullptr},
        {"qrv", nullptr},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = "r" + std::to_string(i++);
        const std::string text =
            "Keltrova.KTreader_templ " + name + " { data_type = \"" + c.type + "\"; };";
        kt_test::Capture capture;
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        const OMobj_id r = sub(OMinst_obj, name.c_str());
        EXPECT_EQ(kt::om::Params(r).get_ptr<const KTreader_desc>("func_ptr"), c.desc);
        if (!c.desc) {
            ASSERT_EQ(capture.count(), 1u);
            EXPECT_EQ(capture.records()[0].text,
                      std::string("no reader for data type \"") + c.type + "\"");
        }
        OMuser_destroy_obj(r);
    }
}

}  // namespace
