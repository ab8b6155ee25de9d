// The data-type change rule: the status of every pair of old and new data types, what the
// network stays typed by, and the memory that "cancel", "delete" and "empty" work on.
#include <sstream>
#include <string>
#include <vector>

#include "tests/readers/reader_test_util.h"
#include "tests/support/v_defs.h"

using namespace kt_readers_test;

namespace {

// The table writes these nine names as the single entry "G", and expand() turns it back into the
// list.
const char* const kGeomGroup[] = {"geom", "kvgeo", "log",     "pdb",     "lwo",
                                  "kgf",  "dxf",   "polygon", "triangle"};

// Old type down, new type across; "3o": status 3 while "old_type" keeps the old type.
const char* const kColumns[] = {"image", "field", "ucd", "ucd2", "ucd3",
                                "cube",  "qrv",   "pst", "exp",  "G"};
// Cells follow the order of kColumns, so the two must change together. The table is not symmetric:
// "cube" then "ucd" gives -1, but "ucd" then "cube" gives 2. Likewise "field" then a G type is 3o
// and keeps "field", while a G type then "field" is a plain 3 and becomes "field".
const struct {
    const char* old_type;
    const char* row;
} kTable[] = {
    {"image", "3 2 2 2 2 2 2 2 2 2"},   {"field", "2 2 2 2 2 2 2 2 2 3o"},
    {"ucd", "2 2 2 -1 -1 2 2 2 2 3o"},  {"ucd2", "2 2 2 -1 -1 2 2 2 2 3o"},
    {"ucd3", "2 2 2 -1 -1 2 2 2 2 3o"}, {"cube", "2 2 -1 2 2 2 2 2 2 3o"},
    {"qrv", "2 2 2 2 2 2 3 3 3 3o"},    {"pst", "2 2 2 2 2 2 3 3 3 3o"},
    {"exp", "2 2 2 2 2 2 3 3 3 3o"},    {"G", "2 3 3 3 3 3 3 3 3 3"},
};
// These give -1 on either side of a pair. "Field" and "geometry" are close to "field" and "geom",
// so a match that ignored case or compared only a prefix would fail here.
const char* const kNoGroup[] = {"kltv", "vrml", "vps", "netCDF", "Field", "geometry"};

std::vector<std::string> expand(const std::string& name) {
    if (name != "G") return {name};
    return {std::begin(kGeomGroup), std::end(kGeomGroup)};
}

class Check3 : public ReadersTest {
  protected:
    void SetUp() override {
        ReadersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_readers.v"}));
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTcheck3 c3;", 0), 1);
        c3 = sub(OMinst_obj, "c3");
    }
    // Sets values in one operation, as a user action does; the method runs at its end.
    void change(std::initializer_list<std::pair<const char*, std::string>> values) {
        OMbegin_op();
        for (const auto& [name, value] : values) {
            // These three are set as integers, so their text must be a number that std::stoi
            // accepts.
            if (std::string(name) == "empty" || std::string(name) == "cancel" ||
                std::string(name) == "delete")
                OMset_name_int_val(c3, OMstr_to_name(name), std::stoi(value));
            else
                setStr(c3, name, value);
        }
        OMend_op();
    }
    void load(const std::string& type) { change({{"new_type", type}}); }
    OMobj_id c3;
};

TEST_F(Check3, WholeTable) {
    auto check = [&](const std::string& o, const std::string& n, int status, bool keep_old) {
        SCOPED_TRACE(o + " then " + n);
        // Each pair needs a new object, because types remembered from the previous pair could
        // affect the result. The handle must then be fetched again.
        OMuser_destroy_obj(c3);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTcheck3 c3;", 0), 1);
        c3 = sub(OMinst_obj, "c3");
        change({{"old_type", o}, {"new_type", n}});
        EXPECT_EQ(intVal(c3, "status"), status);
        EXPECT_EQ(strVal(c3, "old_type"), keep_old ? o : n);
        EXPECT_EQ(strVal(c3, "old_old_type"), o);
    };
    for (const auto& row : kTable) {
        std::istringstream cells(row.row);
        for (const char* column : kColumns) {
            std::string cell;
            cells >> cell;
            // std::stoi stops at the first non-digit, so "3o" yields 3 and its last character sets
            // keep_old, while "-1" yields -1 with keep_old false. The cell where G meets G covers
            // 81 pairs.
            for (const std::string& o : expand(row.old_type))
                for (const std::string& n : expand(column))
                    check(o, n, std::stoi(cell), cell.back() == 'o');
        }
    }
    for (const char* odd : kNoGroup) {
        // "vrml" is in both lists, so a type without a group is also expected to give -1 against
        // itself.
        for (const char* t : {"image", "field", "geom", "qrv", "vrml"}) {
            check(odd, t, -1, false);
            check(t, odd, -1, false);
        }
    }
}

TEST_F(Check3, FirstLoadOfAnyType) {
    // "kltv" has no group but still gets 1, since without an old type there is no pair to judge.
    for (const char* type : {"field", "kltv", "geom"}) {
        SCOPED_TRACE(type);
        OMuser_destroy_obj(c3);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTcheck3 c3;", 0), 1);
        c3 = sub(OMinst_obj, "c3");
        load(type);
        EXPECT_EQ(intVal(c3, "status"), 1);
        EXPECT_EQ(strVal(c3, "old_type"), type);
        EXPECT_EQ(strVal(c3, "old_old_type"), "<unset>");
    }
}

// A sequence of loads on one object, with a cancel, a delete and an emptied network.
TEST_F(Check3, LoadsCancelDeleteAndEmpty) {
    load("image");
    load("field");
    EXPECT_EQ(intVal(c3, "status"), 2);
    EXPECT_EQ(strVal(c3, "old_type"), "field");
    EXPECT_EQ(strVal(c3, "old_old_type"), "image");

    // The cancel puts the remembered "image" back, so the next load is again image then field.
    change({{"cancel", "1"}});
    EXPECT_EQ(strVal(c3, "old_type"), "image");
    EXPECT_EQ(intVal(c3, "status"), 2) << "a cancel decides nothing";

    load("field");
    load("geom");
    EXPECT_EQ(intVal(c3, "status"), 3);
    EXPECT_EQ(strVal(c3, "old_type"), "field") << "the network stays typed by its field data";
    EXPECT_EQ(strVal(c3, "old_old_type"), "field");

    // The delete clears the remembered type, so the cancel after it leaves old_type unset and
    // "ucd" below counts as a first load.
    change({{"delete", "1"}});
    EXPECT_EQ(strVal(c3, "old_old_type"), "<unset>");
    change({{"cancel", "2"}});
    EXPECT_EQ(strVal(c3, "old_type"), "<unset>");

    load("ucd");
    load("ucd3");
    EXPECT_EQ(intVal(c3, "status"), -1);
    EXPECT_EQ(strVal(c3, "old_type"), "ucd3");

    // The empty must count before the new type set in the same operation; otherwise ucd3 then
    // image would give 2.
    change({{"empty", "1"}, {"new_type", "image"}});
    EXPECT_EQ(intVal(c3, "status"), 1);
    EXPECT_EQ(strVal(c3, "old_type"), "image");
    EXPECT_EQ(strVal(c3, "old_old_type"), "<unset>");
}

// Without a new type nothing is decided and nothing changes.
TEST_F(Check3, EmptyNewTypeChangesNothing) {
    load("field");
    const char* const types[] = {"", nullptr};
    for (const char* type : types) {
        OMbegin_op();
        if (type)
            setStr(c3, "new_type", type);
        else
            OMset_obj_val(sub(c3, "new_type"), OMnull_obj, 0);
        OMend_op();
        // This is one above the object's current sequence number, so that OMchanged reports only
        // what the direct call below writes.
        const int seq = OMget_cur_seq(c3) + 1;
        EXPECT_EQ(KTcheck3_update(c3, OM_EVENT_VALUE, seq), 0);
        EXPECT_EQ(OMchanged(c3, seq), 0);
        EXPECT_EQ(strVal(c3, "old_type"), "field");
        EXPECT_EQ(intVal(c3, "status"), 1);
    }
}

}  // namespace
