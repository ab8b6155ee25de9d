// Reading and writing an object's values by name through kt::om::Params.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/om/object_state.h"
#include "platform/om/om_expr.h"
#include "platform/om/params.h"

namespace {

using kt::om::Params;

// Each test builds a small tree of objects under a fresh group "mod" and drives it through a
// Params made on that group, comparing what comes back with values worked out by hand. The objects
// are declared and filled partly through the object manager's own calls, so a read by name is
// checked against a state Params did not make. Every test is also a leak check: the count of live
// array blocks taken at the start has to be met again at the end. Tests that provoke failed reads
// or writes mostly do so between ERRcapture_start and ERRcapture_stop.
class OmParams : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // Counted after the reset, so blocks left by an earlier test and dropped by the reset are
        // not in the baseline.
        blocks_before_ = ARRtest_live_blocks();
        mod_ = make(OMinst_obj, "group", "mod");
    }
    void TearDown() override {
        // The reset has to come before the count: objects still hold their arrays until then, and
        // those would look like leaks.
        OMtest_reset();
        EXPECT_EQ(ARRtest_live_blocks(), blocks_before_) << "every array is released";
    }
    // With array set, the object gets one dimension with a null expression: no length is declared,
    // and a later OMset_array_size or OMset_array supplies it.
    static OMobj_id make(OMobj_id parent, const char* type, const char* name, bool array = false) {
        OMdecl d;
        if (array) {
            d.has_dims = true;
            d.dims.push_back(nullptr);
        }
        OMobj_id id = OMnull_obj;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(OMdeclare_obj(parent, type, OMstr_to_name(name), d, &id), 1) << name;
        return id;
    }
    static OMexpr_ptr path(const char* name) {
        return OMexpr_path({{OMpath_step::Name, OMstr_to_name(name), nullptr}});
    }

    OMobj_id mod_ = OMnull_obj;
    int64_t blocks_before_ = 0;
};

// What each way of reading a number gives for each kind of sub-object "v" (nullopt: nothing).
TEST_F(OmParams, NumbersReadAsTheObjectManagerConvertsThemAndNothingOtherwise) {
    struct Case {
        const char* what;
        const char* type;  // null: no "v" at all
        // A plain function pointer is enough, since the fillers capture nothing and receive the
        // new object as their argument.
        void (*fill)(OMobj_id);
        std::optional<int> as_int;
        std::optional<int64_t> as_long;
        std::optional<double> as_real;
    };
    // The three expected columns differ where the conversion loses something: -2.75 reads as -2
    // and not -3, and 2^40 = 1099511627776 reads as INT32_MAX = 2147483647 in an int while a long
    // and a double hold it exactly.
    const Case cases[] = {
        {"an int", "int", [](OMobj_id v) { OMset_int_val(v, -7); }, -7, -7, -7.0},
        {"a real truncates toward zero", "double", [](OMobj_id v) { OMset_real_val(v, -2.75); }, -2,
         -2, -2.75},
        {"a long beyond int saturates", "long",
         [](OMobj_id v) { OMset_long_val(v, int64_t(1) << 40); }, INT32_MAX, int64_t(1) << 40,
         double(int64_t(1) << 40)},
        {"a numeric text", "string", [](OMobj_id v) { OMset_str_val(v, "12"); }, 12, 12, 12.0},
        {"a text that is no number", "string", [](OMobj_id v) { OMset_str_val(v, "twelve"); },
         std::nullopt, std::nullopt, std::nullopt},
        {"an unset int", "int", [](OMobj_id) {}, std::nullopt, std::nullopt, std::nullopt},
        {"a group", "group", [](OMobj_id) {}, std::nullopt, std::nullopt, std::nullopt},
        {"a missing name", nullptr, [](OMobj_id) {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case declares "v" with another type, so the tree starts over; the reset drops the
        // group too, which is why mod_ is made again before use.
        OMtest_reset();
        mod_ = make(OMinst_obj, "group", "mod");
        if (c.type) c.fill(make(mod_, c.type, "v"));
        const Params p(mod_);
        // Whatever the reads report is captured and dropped here; only the results are judged.
        ERRcapture_start();
        EXPECT_EQ(p.get<int>("v"), c.as_int);
        EXPECT_EQ(p.get<int64_t>("v"), c.as_long);
        EXPECT_EQ(p.get<double>("v"), c.as_real);
        // The expectation follows as_int, so 99 must appear exactly where the plain read gave
        // nothing and must not hide a value that was there.
        EXPECT_EQ(p.get<int>("v", 99), c.as_int.value_or(99)) << "the fallback stands in";
        // The type read is deduced from the fallback: 0.5 makes this a read as double.
        EXPECT_EQ(p.get("v", 0.5), c.as_real.value_or(0.5));
        ERRcapture_stop();
    }
}

TEST_F(OmParams, StringsKeepEmptyApartFromUnset) {
    OMset_str_val(make(mod_, "string", "name"), "a.fld");
    OMset_str_val(make(mod_, "string", "empty"), "");
    make(mod_, "string", "unset");
    OMset_int_val(make(mod_, "int", "n"), 3);
    make(mod_, "group", "grp");
    const Params p(mod_);
    EXPECT_EQ(p.get_string("name"), "a.fld");
    EXPECT_EQ(p.get_string("empty"), "") << "an empty text is a value";
    EXPECT_EQ(p.get_string("unset"), std::nullopt);
    EXPECT_EQ(p.get_string("missing"), std::nullopt);
    EXPECT_EQ(p.get_string("grp"), std::nullopt);
    EXPECT_EQ(p.get_string("n"), "3") << "a number's text form";
    // The free function takes the object itself and agrees with the read by name; a null object
    // gives nothing instead of failing.
    EXPECT_EQ(kt::om::string_value(p.find("name")), "a.fld");
    EXPECT_EQ(kt::om::string_value(OMnull_obj), std::nullopt);
}

TEST_F(OmParams, StringArrayElementsAndSizes) {
    OMobj_id list = make(mod_, "string", "suffixes", true);
    // Three elements, of which only 0 and 2 are filled, so element 1 exists without ever being
    // set.
    ASSERT_EQ(OMset_array_size(list, 3), 1);
    OMset_str_array_val(list, 0, "fld");
    OMset_str_array_val(list, 2, "inp");
    OMset_int_val(make(mod_, "int", "scalar"), 1);
    make(mod_, "int", "unset");
    const Params p(mod_);
    EXPECT_EQ(p.array_size("suffixes"), 3);
    EXPECT_EQ(p.get_string("suffixes", 0), "fld");
    EXPECT_EQ(p.get_string("suffixes", 2), "inp");
    EXPECT_EQ(p.get_string("suffixes", 1), "") << "an element never set is empty";
    // The valid indexes are 0 to 2. One past the end gives nothing, which stays distinct from the
    // "" of an unset element inside the array.
    EXPECT_EQ(p.get_string("suffixes", 3), std::nullopt);
    EXPECT_EQ(p.get_string("suffixes", -1), std::nullopt);
    EXPECT_EQ(p.get_string("missing", 0), std::nullopt);
    EXPECT_EQ(p.array_size("missing"), 0);
    EXPECT_EQ(p.array_size("scalar"), 1) << "a value set counts as one element";
    EXPECT_EQ(p.array_size("unset"), 0);
    // The whole array at once: an entry never set reads as "", a missing array as none.
    EXPECT_EQ(p.get_strings("suffixes"), (std::vector<std::string>{"fld", "", "inp"}));
    EXPECT_EQ(kt::om::string_values(list), p.get_strings("suffixes"));
    EXPECT_TRUE(p.get_strings("missing").empty());
    EXPECT_TRUE(kt::om::string_values(OMnull_obj).empty());
    // Written whole: the array takes exactly the entries given, shrinking or growing.
    EXPECT_TRUE(p.set_strings("suffixes", {"ucd", "a \"quoted\" name"}));
    // Two entries replace three: no old third entry may remain, and the quotes inside the text
    // must come back unchanged.
    EXPECT_EQ(p.get_strings("suffixes"), (std::vector<std::string>{"ucd", "a \"quoted\" name"}));
    EXPECT_TRUE(p.set_strings("suffixes", {}));
    EXPECT_EQ(p.array_size("suffixes"), 0);
    EXPECT_FALSE(p.set_strings("missing", {"x"}));
}

TEST_F(OmParams, NumericArraysComeInTheAskedTypeAndAreReleased) {
    OMobj_id ints = make(mod_, "int", "map_comp", true);
    int in[] = {2, 0, 1};
    // The source is a local array, so the object is told to copy it and not to keep the pointer.
    ASSERT_EQ(OMset_array(ints, DTYPE_INT, in, 3, OM_SET_ARRAY_COPY), 1);
    OMobj_id reals = make(mod_, "double", "level", true);
    double lv[] = {0.5, -1.75};
    ASSERT_EQ(OMset_array(reals, DTYPE_DOUBLE, lv, 2, OM_SET_ARRAY_COPY), 1);
    OMobj_id empty = make(mod_, "int", "empty", true);
    ASSERT_EQ(OMset_array_size(empty, 0), 1);
    make(mod_, "int", "unset", true);
    OMobj_id names = make(mod_, "string", "names", true);
    ASSERT_EQ(OMset_array_size(names, 1), 1);
    OMset_str_array_val(names, 0, "x");
    const Params p(mod_);

    {
        ArrBlock<const int> map = p.get_array<int>("map_comp");
        ASSERT_TRUE(map);
        EXPECT_EQ(std::vector<int>(map.begin(), map.end()), (std::vector<int>{2, 0, 1}));
        int size = 0, type = -1;
        // This fetches the stored block for comparison and takes a reference of its own, which the
        // ARRfree below gives back; without that the count in TearDown would be off.
        void* storage = OMret_array_ptr(ints, OM_GET_ARRAY_RD, &size, &type);
        EXPECT_EQ(map.get(), storage) << "the array's own type is read without a copy";
        ARRfree(storage);

        // Asking for floats from a double array gives a converted block, released by its ArrBlock
        // at the end of the scope just as the shared one is.
        ArrBlock<const float> levels = p.get_array<float>("level");
        ASSERT_EQ(levels.size(), 2);
        EXPECT_FLOAT_EQ(levels[1], -1.75f);
        // Elements truncate toward zero like single numbers: 0.5 becomes 0 and -1.75 becomes -1.
        ArrBlock<const int> truncated = p.get_array<int>("level");
        ASSERT_EQ(truncated.size(), 2);
        EXPECT_EQ(truncated[0], 0);
        EXPECT_EQ(truncated[1], -1);
    }
    ERRcapture_start();
    // Four different ways to have no numbers: a length of 0, a length never given, no such object,
    // and a text that does not convert. A caller sees the same empty block for each.
    for (const char* none : {"empty", "unset", "missing", "names"}) {
        SCOPED_TRACE(none);
        ArrBlock<const int> a = p.get_array<int>(none);
        EXPECT_FALSE(a);
        EXPECT_EQ(a.size(), 0);
    }
    ERRcapture_stop();

    // Writing copies the values in; the caller keeps its own.
    std::vector<int> codes = {100018, 100034};
    ASSERT_TRUE(p.set_array("map_comp", codes.data(), 2));
    // Changed after the write on purpose: reading back 100018 proves the object does not look into
    // the caller's vector.
    codes[0] = 0;
    ArrBlock<const int> back = p.get_array<int>("map_comp");
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], 100018);
    EXPECT_FALSE(p.set_array("missing", codes.data(), 2));
}

TEST_F(OmParams, ReferencesAndConnectionsAreFollowed) {
    // The target is made beside mod_ and not inside it, so "nnodes" can be found only by following
    // the link.
    OMobj_id field = make(OMinst_obj, "group", "field");
    OMset_int_val(make(field, "int", "nnodes"), 8);
    OMobj_id src = make(mod_, "int", "src");
    OMset_int_val(src, 4);
    OMobj_id follower = make(mod_, "int", "follower");
    // From here follower has no value of its own: it takes whatever src holds, which is 4.
    ASSERT_EQ(OMassign_expr(follower, path("src"), true), 1);
    OMobj_id in = make(mod_, "link", "in");
    ASSERT_EQ(OMset_obj_ref(in, field, 0), 1);
    make(mod_, "link", "dangling");
    const Params p(mod_);

    EXPECT_EQ(p.get<int>("follower"), 4) << "a connected value gives its source's";
    EXPECT_EQ(p.object("follower"), src);
    EXPECT_EQ(p.object("in"), field);
    EXPECT_EQ(Params(p.object("in")).get<int>("nnodes"), 8);
    EXPECT_EQ(Params(in).get<int>("nnodes"), 8) << "names are looked up through a reference";
    EXPECT_EQ(p.object("src"), src) << "what refers to nothing is itself";
    // A link that was never given a target resolves to itself, the same answer as for a plain
    // value; only a missing name gives the null object.
    EXPECT_EQ(p.object("dangling"), p.find("dangling"));
    EXPECT_TRUE(OMis_null_obj(p.object("missing")));
    ERRcapture_start();
    EXPECT_EQ(p.get<int>("in"), std::nullopt) << "a reference to a group is no number";
    EXPECT_EQ(p.get_string("in"), std::nullopt);
    ERRcapture_stop();

    // A write to a connected value lands on its source.
    ASSERT_TRUE(p.set("follower", 9));
    EXPECT_EQ(p.get<int>("src"), 9);
    // Unsetting cuts the connection.
    ASSERT_TRUE(p.unset("follower"));
    EXPECT_EQ(p.get<int>("follower"), std::nullopt);
    EXPECT_EQ(p.get<int>("src"), 9);
    EXPECT_EQ(p.object("follower"), p.find("follower"));
}

// The check of a value read: nothing said of a good one; a bad one named by the path of the
// object it comes from (a connected value by its source's) with what is wrong with it.
TEST_F(OmParams, ChecksNameTheValueTheyRefuse) {
    // None of these objects is ever given a value. A check judges the number passed to it and uses
    // the name only to find the path for its message.
    make(mod_, "double", "level");
    make(mod_, "float", "levels", true);
    make(mod_, "double", "slider");
    ASSERT_EQ(OMassign_expr(make(mod_, "double", "linked"), path("slider"), true), 1);
    const Params p(mod_);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the last element is bad, so the message must carry index 2 and not merely the name of
    // the array.
    const float levels[] = {1, 2, -std::numeric_limits<float>::infinity()};
    struct Case {
        const char* what;
        bool ok;
        // A std::function is needed because these lambdas capture p, nan and levels, which a
        // function pointer cannot do.
        std::function<bool()> run;
        const char* said;
    } cases[] = {
        {"a finite value", true, [&] { return p.check("m", "level", 3.5); }, ""},
        {"inside its range", true, [&] { return p.check("m", "level", 4, 1, 4); }, ""},
        {"not a number", false, [&] { return p.check("m", "level", nan); },
         "m: Root.Applications.mod.level is nan, not a finite number"},
        {"outside a range", false, [&] { return p.check("m", "level", 7, 1, 4); },
         "m: Root.Applications.mod.level is 7, not 1 to 4"},
        {"below a least value", false, [&] { return p.check("m", "level", -2, 0); },
         "m: Root.Applications.mod.level is -2, below 0"},
        {"above a most value", false, [&] { return p.check("m", "level", 9, -HUGE_VAL, 8); },
         "m: Root.Applications.mod.level is 9, above 8"},
        {"a connected value, by its source", false, [&] { return p.check("m", "linked", nan); },
         "m: Root.Applications.mod.slider is nan, not a finite number"},
        {"an array's element", false, [&] { return p.check_all("m", "levels", levels, 3); },
         "m: Root.Applications.mod.levels[2] is -inf, not a finite number"},
    };
    // Bounds are inclusive, as 4 passes in 1 to 4. A side left open, by omission or as -HUGE_VAL,
    // is not mentioned: 9 against a most of 8 is just "above 8".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERRcapture_start();
        const bool ok = c.run();
        const std::vector<ErrRecord> said = ERRcapture_stop();
        EXPECT_EQ(ok, c.ok);
        std::string text;
        // The records are joined without a separator, so a second report would break the match,
        // and an empty expected text demands that nothing was said.
        for (const ErrRecord& r : said) text += r.routine + ": " + r.text;
        EXPECT_EQ(text, c.said);
    }
}

TEST_F(OmParams, WritesStoreTheTypeOfTheValueAndFailOnMissingNames) {
    make(mod_, "int", "err_no");
    make(mod_, "long", "offset");
    make(mod_, "double", "factor");
    make(mod_, "string", "title");
    make(mod_, "ptr", "local_ptr");
    const Params p(mod_);
    EXPECT_TRUE(p.set("err_no", -2));
    // 2^40 does not fit an int, so reading it back whole shows that the value did not pass through
    // one.
    EXPECT_TRUE(p.set("offset", int64_t(1) << 40));
    EXPECT_TRUE(p.set("factor", 0.25));
    EXPECT_TRUE(p.set("title", std::string("step 1")));
    EXPECT_EQ(p.get<int>("err_no"), -2);
    EXPECT_EQ(p.get<int64_t>("offset"), int64_t(1) << 40);
    EXPECT_EQ(p.get<double>("factor"), 0.25);
    EXPECT_EQ(p.get_string("title"), "step 1");

    EXPECT_TRUE(p.set("err_no", "7")) << "a text is converted to the value's type";
    EXPECT_EQ(p.get<int>("err_no"), 7);
    ERRcapture_start();
    // The text does not convert to an int. The write must return false and leave the 7 stored just
    // before.
    EXPECT_FALSE(p.set("err_no", "seven"));
    ERRcapture_stop();
    EXPECT_EQ(p.get<int>("err_no"), 7) << "a refused write changes nothing";
    EXPECT_FALSE(p.set("missing", 1));
    EXPECT_FALSE(p.set("missing", "text"));
    EXPECT_FALSE(p.unset("missing"));

    int state = 0;
    EXPECT_EQ(p.get_ptr<int>("local_ptr"), nullptr) << "unset";
    ASSERT_TRUE(p.set_ptr("local_ptr", &state));
    EXPECT_EQ(p.get_ptr<int>("local_ptr"), &state);
    EXPECT_FALSE(p.set_ptr("err_no", &state)) << "only a pointer value takes a pointer";
    EXPECT_EQ(p.get_ptr<int>("err_no"), nullptr);
    ASSERT_TRUE(p.unset("local_ptr"));
    EXPECT_EQ(p.get_ptr<int>("local_ptr"), nullptr);
    // get_ptr gives null for a stored null pointer as well as for an unset one; this check shows
    // that the value is really unset.
    EXPECT_EQ(OMvalid_obj(p.find("local_ptr"), OMnull_obj, 0), 0);
}

TEST_F(OmParams, WatchedValuesChangeOnlyWhenTheyDiffer) {
    make(mod_, "int", "stepno");
    make(mod_, "int", "other");
    const Params p(mod_);
    // One past the current sequence number, so only writes made after this line count: if the
    // number is 10, a change must carry 11 or more.
    int before = OMget_cur_seq(mod_) + 1;
    ASSERT_TRUE(p.set_watched("stepno", 0)) << "an unset value is set";
    EXPECT_TRUE(p.changed("stepno", before));
    EXPECT_FALSE(p.changed("other", before));
    EXPECT_FALSE(p.changed("missing", 0));

    // The mark is taken anew; otherwise the first write of 0 would still count as a change and
    // hide whether the second was skipped.
    before = OMget_cur_seq(mod_) + 1;
    ASSERT_TRUE(p.set_watched("stepno", 0));
    EXPECT_FALSE(p.changed("stepno", before)) << "the same value again is no change";
    ASSERT_TRUE(p.set_watched("stepno", 3));
    EXPECT_TRUE(p.changed("stepno", before));
    EXPECT_EQ(p.get<int>("stepno"), 3);
    EXPECT_FALSE(p.set_watched("missing", 1));
}

// A record kept on its object: made once, replaced and taken off without a leak, and each
// object has its own.
struct Record {
    // Shared by all records: construction raises it and destruction lowers it, so a leaked record
    // leaves it above zero and one deleted twice takes it below.
    static inline int alive = 0;
    int value = 0;
    Record() { ++alive; }
    ~Record() { --alive; }
};

TEST_F(OmParams, ObjectStateKeepsOneRecordPerObject) {
    const OMobj_id other = make(OMinst_obj, "group", "other");
    make(mod_, "ptr", "local_ptr");
    make(other, "ptr", "local_ptr");
    kt::om::ObjectState<Record> mine(mod_, "local_ptr"), theirs(other, "local_ptr");

    EXPECT_EQ(mine.get(), nullptr);
    Record* r = mine.get_or_make();
    ASSERT_NE(r, nullptr);
    r->value = 1;
    // The second call must find the record through the pointer stored on the object, not build
    // another.
    EXPECT_EQ(mine.get_or_make(), r) << "made once";
    EXPECT_NE(theirs.get_or_make(), r) << "each object its own";
    EXPECT_EQ(Record::alive, 2);

    auto next = std::make_unique<Record>();
    next->value = 2;
    // Three records are alive just before this call. The reset takes over next and deletes the old
    // one, so the count returns to 2 and r must not be used from here on.
    EXPECT_TRUE(mine.reset(std::move(next)));
    EXPECT_EQ(Record::alive, 2) << "the replaced record is deleted";
    EXPECT_EQ(mine.get()->value, 2);

    // Taking moves ownership to the caller and empties the object's pointer. The record lives
    // until taken.reset() below, which leaves only the one held by theirs.
    std::unique_ptr<Record> taken = mine.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(mine.get(), nullptr);
    taken.reset();
    // Without an argument the reset just deletes the record held, bringing the count to 0.
    EXPECT_TRUE(theirs.reset());
    EXPECT_EQ(Record::alive, 0);

    // An object without the value keeps nothing, and what it was given is not lost.
    kt::om::ObjectState<Record> none(mod_, "no_such_ptr");
    EXPECT_EQ(none.get_or_make(), nullptr);
    // Ownership has already passed to the call when it fails, so the refused record must be
    // destroyed there; the count below confirms it.
    EXPECT_FALSE(none.reset(std::make_unique<Record>()));
    EXPECT_EQ(Record::alive, 0);
}

}  // namespace
