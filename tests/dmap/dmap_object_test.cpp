// Datamaps declared in V text get their tables at instance and keep them in step with their
// ranges, control points, models and bounds; reference counting; comparison; element bindings.
#include <cmath>
#include <cstdlib>

#include "tests/dmap/dmap_test_util.h"

namespace {

using namespace kt_dmap_test;

// Besides their colours, the ready-made datamaps must offer their functions as values and follow
// their own bounds.
TEST_F(DmapTest, ReadyMadeDatamaps) {
    ASSERT_TRUE(parse("DMAP.GreyDatamap g; DMAP.DefaultDatamap d;"));
    Dmap* g = DmapOf(obj("g"));
    Dmap* d = DmapOf(obj("d"));
    ASSERT_TRUE(g && d);
    ASSERT_EQ(g->numRanges(), 1);
    ASSERT_EQ(d->numRanges(), 1);
    double mn = 0, mx = 0;
    EXPECT_EQ(DmapGetMinMaxOf(obj("d"), &mn, &mx), 1);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 255.0);
    // Opaque black: the alpha is the lowest byte of packA, with red, green and blue above it.
    EXPECT_EQ(g->lookupEntry(0)->packA, 0x000000FFu);
    EXPECT_EQ(g->lookupEntry(255)->packA, 0xFFFFFFFFu);
    EXPECT_EQ(d->lookupEntry(0)->packA, 0xFF0000FFu);    // opaque blue
    EXPECT_EQ(d->lookupEntry(255)->packA, 0x0000FFFFu);  // opaque red
    // The function values are there for callers that only know the object.
    OMgeneric_func f = nullptr;
    // The value is compared in its generic form, because that is the type in which the object
    // stores any function.
    ASSERT_EQ(OMget_func_val(OMfind_str_subobj(obj("g"), "getARGBs", 0), &f), 1);
    EXPECT_EQ(f, OMgeneric(DmapGetARGBs));
    // A bound follows the datamap's dataMax.
    ASSERT_TRUE(parse("g.dataMax = 100.0;"));
    // No explicit update is called: the assignment alone must reach the range. The value 100 is
    // then the maximum and takes the last entry, white.
    EXPECT_EQ(g->range(0)->maximum(), 100.0f);
    EXPECT_EQ(g->lookupEntry(100)->packA, 0xFFFFFFFFu);
}

// Two things are told apart for each change: whether the table was filled again, and whether it
// counts as a change of the ranges. A new minimum does the first without the second.
TEST_F(DmapTest, WhichChangesRefillAndTheChangedFlag) {
    struct Case {
        const char* what;
        std::string change;
        bool refilled;
        int changed;
    };
    const Case cases[] = {
        {"minimum alone: a new table, not a change of the ranges", "m.DataRange[0].DataMinValue = -1.0;", true, 0},
        {"a control point", "m.DatamapValue[1].v2 = 0.5;", true, 1},
        {"the size", "m.DataRange[0].size = 16;", true, 1},
        {"a range model", "m.DataRange[0].v2Model.interpolate = \"interpolateStep\";", true, 1},
        {"the colour model", "m.colorModel.convertToRGB = \"convertHSVtoRGB\";", true, 1},
        {"a value the datamap does not read", "m.editable = 0;", false, 1},
    };
    for (const Case& c : cases) {
        Dmap* d = make("m", {grey(0, 1)});
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_EQ(DmapRangesChanged(obj("m")), 1) << c.what;  // a new range is a change
        // The entry is copied, not kept by pointer, because the change below may refill or replace
        // the table behind it.
        const DmapEntry before = *d->lookupEntry(0.75f);
        const int size = d->range(0)->size();
        ASSERT_TRUE(parse(c.change)) << c.what;
        ASSERT_EQ(d->numRanges(), 1) << c.what;
        const DmapEntry after = *d->lookupEntry(0.75f);
        // A refill is recognised by any of three signs. For the new minimum of -1 the value 0.75
        // moves from entry 192 to 1.75 * 128 = 224; for the new size it is the table length that
        // tells.
        const bool differs = before.packA != after.packA || size != d->range(0)->size() ||
                             d->range(0)->minimum() != 0.0f;
        EXPECT_EQ(differs, c.refilled) << c.what;
        // The flag is compared only where a refill is expected, so the value given for the
        // "editable" case is not used.
        if (c.refilled) {
            EXPECT_EQ(DmapRangesChanged(obj("m")), c.changed) << c.what;
        }
        // Deletes the object so that the next case can make a fresh one under the same name.
        ASSERT_TRUE(parse("-m;"));
    }
}

TEST_F(DmapTest, RangesAddedAndRemoved) {
    Dmap* d = make("m", {grey(0, 1), grey(2, 3)});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numRanges(), 2);
    // Two ranges of the default 256 entries each.
    EXPECT_EQ(DmapTotalEntries(obj("m")), 512);
    // The list of ranges is replaced by one that holds just the second. The same Dmap must drop
    // the first, so index 0 now means the range starting at 2.
    ASSERT_TRUE(parse("m.ranges => {m.DataRange[1]};"));
    EXPECT_EQ(d->numRanges(), 1);
    EXPECT_EQ(d->range(0)->minimum(), 2.0f);
    EXPECT_EQ(DmapTotalEntries(obj("m")), 256);
}

TEST_F(DmapTest, RangeBoundsAndSizesRead) {
    struct Case {
        const char* what;
        RangeSpec r;
        float min, max, scale;
        int size;
    };
    // An empty optional leaves that bound unset in the V text, which is not the same as setting it
    // to 0.
    auto spec = [](std::optional<double> mn, std::optional<double> mx, int size) {
        RangeSpec r = grey(0, 1, size);
        r.min = mn;
        r.max = mx;
        return r;
    };
    // Scale is size / (maximum - minimum): with 0.2 and a missing maximum taken as 1 it is 8 / 0.8
    // = 10. Where the bounds meet, or the minimum lies above the maximum and is brought down to
    // it, the scale is 0 and no division by zero takes place.
    const Case cases[] = {
        {"size 0 gets one entry", spec(0, 1, 0), 0, 1, 1, 1},
        {"a negative size gets one entry", spec(0, 1, -4), 0, 1, 1, 1},
        {"no minimum: the maximum, scale 0", spec(std::nullopt, 5, 8), 5, 5, 0, 8},
        {"no maximum, minimum 0.2: 1", spec(0.2, std::nullopt, 8), 0.2f, 1, 8 / 0.8f, 8},
        {"no maximum, minimum 3: 3", spec(3, std::nullopt, 8), 3, 3, 0, 8},
        {"minimum above maximum: the maximum", spec(4, 2, 8), 2, 2, 0, 8},
    };
    int k = 0;
    for (const Case& c : cases) {
        Dmap* d = make("r" + std::to_string(k++), {c.r});
        ASSERT_NE(d, nullptr) << c.what;
        ASSERT_EQ(d->numRanges(), 1) << c.what;
        // The bounds are read back from the range itself, so these are the values after missing
        // and reversed bounds have been settled.
        const DmapDataRange& r = *d->range(0);
        EXPECT_EQ(r.size(), c.size) << c.what;
        EXPECT_FLOAT_EQ(r.minimum(), c.min) << c.what;
        EXPECT_FLOAT_EQ(r.maximum(), c.max) << c.what;
        EXPECT_FLOAT_EQ(r.scale(), c.scale) << c.what;
    }
}

TEST_F(DmapTest, StepRangeWithoutControlPointsIsZero) {
    RangeSpec r = grey(0, 1, 64);
    // With no control points there is nothing to step between, so all entries, alpha included,
    // must be zero and not leftover memory.
    r.points.clear();
    r.step = true;
    Dmap* d = make("s", {r});
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numRanges(), 1);
    for (int i = 0; i < 64; ++i) {
        const DmapEntry& e = d->range(0)->table()[i];
        EXPECT_EQ(e.v[0], 0.0f) << i;
        EXPECT_EQ(e.v[3], 0.0f) << i;
        EXPECT_EQ(e.packA, 0u) << i;
    }
}

TEST_F(DmapTest, HugeRangeSizeIsRefusedAndReported) {
    // Capturing has to start before the datamap is made, since the size is refused while its
    // tables are being built.
    kt_test::Capture cap;
    Dmap* d = make("h", {grey(0, 1, 2000000000), grey(2, 3, 4)});
    ASSERT_NE(d, nullptr);
    // Only the oversized range is dropped. The other one moves up to index 0, which its minimum of
    // 2 shows.
    ASSERT_EQ(d->numRanges(), 1);
    EXPECT_EQ(d->range(0)->minimum(), 2.0f);
    EXPECT_NE(cap.text().find("size 2000000000"), std::string::npos) << cap.text();
}

// A bound that is no finite number is refused with one line naming the value it comes from;
// the table stays as it was, and a finite bound is taken again.
TEST_F(DmapTest, BoundsThatAreNoFiniteNumberAreRefused) {
    const struct {
        const char* value;
        double v;
        const char* said;
    } cases[] = {
        {"dataMax", std::nan(""), "Applications.g.dataMax is nan, not a finite number"},
        {"dataMin", -HUGE_VAL, "Applications.g.dataMin is -inf, not a finite number"},
        {"dataMax", HUGE_VAL, "Applications.g.dataMax is inf, not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.v));
        // The maximum is set to 100 first, so a refused bound can be told from a fall back to the
        // default of 255.
        ASSERT_TRUE(parse("DMAP.GreyDatamap g; g.dataMax = 100.0;"));
        Dmap* g = DmapOf(obj("g"));
        ASSERT_NE(g, nullptr);
        const DmapEntry* mid = g->lookupEntry(50);
        // The value 50 of 0..100 falls on entry 128, halfway up the ramp, where a change of either
        // control point or bound would show.
        const uint32_t before = mid->packA;
        kt_test::Capture cap;
        // The value is set through the object call, so that exactly this double, NaN or infinity,
        // arrives at the bound.
        ASSERT_EQ(OMset_real_val(obj(std::string("g.") + c.value), c.v), 1);
        // While a bound is refused the table is not filled again at all: this new red component
        // must not show either, which the unchanged entry below confirms.
        ASSERT_TRUE(parse("g.DatamapValue[1].v2 = 0.5;"));  // another update: told once per change
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        // The report comes from the range, but its text names the datamap's own value, where the
        // bad number was entered.
        EXPECT_EQ(cap.records()[0].routine, "DmapDataRange::update");
        EXPECT_NE(cap.text().find(c.said), std::string::npos) << cap.text();
        ASSERT_EQ(g->numRanges(), 1);
        EXPECT_EQ(g->range(0)->minimum(), 0.0f);
        EXPECT_EQ(g->range(0)->maximum(), 100.0f);
        EXPECT_EQ(g->lookupEntry(50)->packA, before);
        // A finite bound again: taken.
        const bool is_max = std::string(c.value) == "dataMax";
        // The new bound is finite and differs from the old one, so a range still holding on to its
        // earlier state would be noticed.
        ASSERT_TRUE(parse(std::string("g.") + c.value + (is_max ? " = 200.0;" : " = 10.0;")));
        EXPECT_EQ(is_max ? g->range(0)->maximum() : g->range(0)->minimum(), is_max ? 200.0f : 10.0f);
        // Still the single report from before: recovering adds no message.
        EXPECT_EQ(cap.count(), 1u) << cap.text();
        ASSERT_TRUE(parse("-g;"));
    }
}

// Making the datamap counts as the first reference, so one DmapAddRef needs two DmapDelete calls
// before the Dmap goes.
TEST_F(DmapTest, ReferencesKeepTheDmapUntilTheLastRelease) {
    Dmap* d = make("m", {grey(0, 1)});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->refCount(), 1);
    EXPECT_EQ(DmapAddRef(obj("m")), 1);
    EXPECT_EQ(d->refCount(), 2);
    EXPECT_EQ(DmapDelete(obj("m")), 1);
    // The first release only lowers the count from 2 to 1; the object must still lead to the same
    // Dmap.
    EXPECT_EQ(DmapOf(obj("m")), d);
    EXPECT_EQ(d->refCount(), 1);
    EXPECT_EQ(DmapDelete(obj("m")), 1);
    // From here on d points to a released Dmap and must not be used; the checks below go through
    // the object instead.
    EXPECT_EQ(DmapOf(obj("m")), nullptr);
    // Unavailable: every operation by object is harmless.
    EXPECT_EQ(DmapDelete(obj("m")), 1);
    EXPECT_EQ(DmapAddRef(obj("m")), 1);
    EXPECT_EQ(DmapUpdate(obj("m"), 0, 0), 1);
    EXPECT_EQ(DmapRangesChanged(obj("m")), 0);
    EXPECT_EQ(DmapTotalEntries(obj("m")), 0);
    double mn = 7, mx = 7;
    // The call succeeds but leaves the caller's values alone, so a caller must set its own
    // defaults beforehand.
    EXPECT_EQ(DmapGetMinMaxOf(obj("m"), &mn, &mx), 1);
    EXPECT_EQ(mn, 7.0);
    // Two objects without a Dmap are not equal, not even an object and itself.
    EXPECT_EQ(DmapEqual(obj("m"), obj("m")), 0);
}

TEST_F(DmapTest, EqualComparesSizesAndControlPoints) {
    ASSERT_NE(make("a", {grey(0, 1)}), nullptr);
    struct Case {
        const char* what;
        std::vector<RangeSpec> ranges;
        bool hsv;
        int equal;
    };
    RangeSpec other = grey(0, 1);
    // Index 1 is the second control point and index 2 its green component, behind alpha and red.
    other.points[1][2] = 0.5;
    RangeSpec stepped = grey(0, 1);
    stepped.step = true;
    // Equality rests on the number of ranges, their sizes, the control points and the colour
    // model. Bounds and interpolation are left out, so two equal datamaps can still map the same
    // value to different colours.
    const Case cases[] = {
        {"the same", {grey(0, 1)}, false, 1},
        {"other bounds and models count for nothing", {stepped}, false, 1},
        {"other bounds", {grey(-4, 9)}, false, 1},
        {"another size", {grey(0, 1, 255)}, false, 0},
        {"another control point", {other}, false, 0},
        {"another colour model", {grey(0, 1)}, true, 0},
        {"two ranges", {grey(0, 1), grey(1, 2)}, false, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string n = "b" + std::to_string(k++);
        ASSERT_NE(make(n, c.ranges, c.hsv), nullptr) << c.what;
        EXPECT_EQ(DmapEqual(obj("a"), obj(n)), c.equal) << c.what;
        // The comparison is made both ways round, so a check that only walks the ranges of its
        // first argument would fail on the case with two ranges.
        EXPECT_EQ(DmapEqual(obj(n), obj("a")), c.equal) << c.what;
    }
}

// Stand-ins of functions of other kinds, registered under names of their own, so that each
// case is told afresh; each counts its calls.
int wrong_kind_calls = 0;
int wrongKindMethod(OMobj_id, int, int) {
    ++wrong_kind_calls;
    return 1;
}
int wrongKindFree(void*) {
    ++wrong_kind_calls;
    return 1;
}

// A model whose function value names a function of another kind never calls it through the
// model's signature: the component (or the conversion) is left out, and one line names the
// element and the function, however often the datamap is rebuilt. The right kind is bound again
// at once.
TEST_F(DmapTest, ModelFunctionsOfAnotherKindAreNeverCalled) {
    // One function is registered under two names, because an interpolation case and a conversion
    // case each need a name that has not been reported yet.
    ASSERT_EQ(OMadd_named_func_family(OMgeneric(wrongKindMethod), "wrongKindMethodA", OM_FUNC_METHOD), 1);
    ASSERT_EQ(OMadd_named_func_family(OMgeneric(wrongKindMethod), "wrongKindMethodB", OM_FUNC_METHOD), 1);
    ASSERT_EQ(OMadd_named_func_family(OMgeneric(wrongKindFree), "wrongKindFree", OM_FUNC_FREE), 1);
    constexpr uint32_t kGreen = 0x00FF00FFu, kRed = 0x0000FFFFu, kWhite = 0xFFFFFFFFu;
    // This is a marker and not an expected colour: the cases that carry it check the raw
    // components instead.
    constexpr uint32_t kUnconverted = 0;
    struct Case {
        const char* what;
        const char* element;  // under m
        const char* name;
        const char* routine;
        const char* kind;
        const char* right;  // what the element held
        uint32_t colour;    // of the table meanwhile
    };
    // Leaving out v2 makes the hue 0, which is red; leaving out v3 makes the saturation 0, which
    // is white. With no conversion the table keeps hue, saturation and value as they are, and a
    // wrong inverse conversion does not touch the table, so it stays green.
    const Case cases[] = {
        {"a method as an interpolation", "DataRange[0].v2Model.interpolate", "wrongKindMethodA",
         "DmapDataRangeModel::fill", "datamap interpolation", "interpolateLinear", kRed},
        {"a conversion as an interpolation", "DataRange[0].v3Model.interpolate", "convertHSVtoRGB",
         "DmapDataRangeModel::fill", "datamap interpolation", "interpolateLinear", kWhite},
        {"an interpolation as a conversion", "colorModel.convertToRGB", "interpolateStep",
         "DmapColorModel::toRGB", "datamap colour conversion", "convertHSVtoRGB", kUnconverted},
        {"a method as a conversion", "colorModel.convertToRGB", "wrongKindMethodB",
         "DmapColorModel::toRGB", "datamap colour conversion", "convertHSVtoRGB", kUnconverted},
        {"another kind as the inverse conversion", "colorModel.convertFromRGB", "wrongKindFree",
         "DmapColorModel::fromRGB", "datamap colour conversion", "convertRGBtoHSV", kGreen},
    };
    wrong_kind_calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hue 1/3 at full saturation and value: green. Left out, the hue is 0 (red) and the
        // saturation 0 (white, the value).
        RangeSpec green;
        // Both control points are the same, so each entry has the same colour and any index can be
        // checked, whatever the size.
        green.points = {{1, 1 / 3.0, 1, 1}, {1, 1 / 3.0, 1, 1}};
        Dmap* d = make("m", {green}, true);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->range(0)->table()[0].packA, kGreen);
        const std::string element = std::string("m.") + c.element;
        kt_test::Capture cap;
        ASSERT_TRUE(parse(element + " = \"" + c.name + "\";"));
        ASSERT_TRUE(parse("m.DataRange[0].size = 16;"));  // rebuilt again: told once only
        // These two entries try the inverse conversion directly, as filling the table does not use
        // it.
        DmapEntry in{}, out{};
        in.v[0] = in.v[1] = 1.0f;  // opaque red
        // The 0.25 is a marker. Red has hue 0, so a conversion that ran replaces it, and one that
        // was left out keeps it.
        out.v[1] = 0.25f;
        // The result is 1 even when the conversion is left out; the caller sees that only from the
        // unchanged output and the report.
        EXPECT_EQ(d->colorModel()->fromRGB(&in, &out, 1), 1);
        // Called a second time to show that repeated use adds no second report.
        d->colorModel()->fromRGB(&in, &out, 1);
        EXPECT_EQ(wrong_kind_calls, 0);
        const auto got = cap.records();
        // One report has to cover both rebuilds and both direct calls.
        ASSERT_EQ(got.size(), 1u) << cap.text();
        EXPECT_EQ(got[0].routine, c.routine);
        EXPECT_NE(got[0].text.find(c.element), std::string::npos) << got[0].text;
        EXPECT_NE(got[0].text.find(std::string("\"") + c.name + "\""), std::string::npos) << got[0].text;
        EXPECT_NE(got[0].text.find(c.kind), std::string::npos) << got[0].text;
        const DmapEntry& e = d->range(0)->table()[15];
        if (c.colour == kUnconverted) {
            // Without conversion the hue is still in the place where red would be.
            EXPECT_FLOAT_EQ(e.v[1], 1 / 3.0f) << "the hue, as it was";
            EXPECT_EQ(e.v[2], 1.0f);
        } else {
            EXPECT_EQ(e.packA, c.colour);
        }
        const bool inverse = std::string(c.element) == "colorModel.convertFromRGB";
        EXPECT_EQ(out.v[1], inverse ? 0.25f : 0.0f) << "converted to hue 0 only when bound right";
        // The right kind is bound again at once.
        ASSERT_TRUE(parse(element + " = \"" + c.right + "\";"));
        EXPECT_EQ(d->range(0)->table()[15].packA, kGreen);
        EXPECT_EQ(cap.count(), 1u) << cap.text();
        ASSERT_TRUE(parse("-m;"));
    }
}

// The binding classes read and write elements of an object by name. The checks cover a missing
// element, the previous value returned by arithmetic, who owns a string, and a list whose length
// lives in another element.
TEST_F(DmapTest, ElementBindings) {
    ASSERT_TRUE(parse("group p { double x; double y = 1.5; string s = \"abc\"; group &list[]; long n = 0; group q; };"));
    const OMobj_id p = obj("p");
    // An empty or null name binds the object itself and not one of its elements.
    EXPECT_EQ(DBelem_c(p, "", 1).objId(), p);
    EXPECT_EQ(DBelem_c(p, nullptr, 1).objId(), p);
    {
        kt_test::Capture cap;
        const DBreal missing(p, "nothere", 1);
        EXPECT_TRUE(missing.isNull());
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.records()[0].routine, "DBelem_c::DBelem_c");
        EXPECT_NE(cap.text().find("and name nothere."), std::string::npos);
        double v = 3;
        // Reading a missing element does not return 1, but the default 9 is still stored, so the
        // output is defined either way.
        EXPECT_NE(missing.get(&v, 9.0), 1);
        EXPECT_EQ(v, 9.0);
    }
    DBreal x(p, "x", 0);
    // add returns the value from before the addition. x was never set and counts as 0.
    EXPECT_EQ(x.add(2.5), 0.0);
    EXPECT_EQ(static_cast<double>(x), 2.5);
    // subtract likewise returns the old value, 1.5, and not the 1.0 left afterwards.
    EXPECT_EQ(DBreal(p, "y", 0).subtract(0.5), 1.5);
    DBlong n(p, "n", 0);
    n = 4;
    EXPECT_EQ(n.add(3), 4);
    EXPECT_EQ(static_cast<int64_t>(n), 7);

    const char* def = "abc";
    char* got = nullptr;
    EXPECT_EQ(DBelem_c(p, nullptr, 1).getString("s", &got, def), 1);
    // The pointers themselves are compared: the caller gets its own default back here and must not
    // free it.
    EXPECT_EQ(got, def);  // equal to the default: the default itself
    // The string differs from this default, so an allocated copy comes back, which the caller has
    // to free.
    EXPECT_EQ(DBstring(p, "s", 1).get(&got, "xyz"), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "abc");
    std::free(got);

    // The third argument names the element that holds the list's length, here n, which the test
    // sets itself before each access.
    DBelemVector list(p, "list", "n");
    n = 0;
    EXPECT_EQ(list.setElement(0, obj("p.q")), 1);  // index equal to the size: appended
    // The length is set by hand so that index 0 counts as inside the list for the read that
    // follows.
    n = 1;
    EXPECT_EQ(list.getElement(0), obj("p.q"));
    // An index past the length gives the null object.
    EXPECT_TRUE(OMis_null_obj(list.getElement(5)));

    // This constructor creates an object: a DMAP.DatamapValue named "cp" inside p, which can then
    // be found by its path.
    const DBelem_c made("DMAP.DatamapValue", "cp", p, 0);
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made.objId(), obj("p.cp"));
    double v1 = 0;
    EXPECT_EQ(made.getReal("v1", &v1, 0), 1);
    // The default passed was 0, so the 1 must come from the definition of DMAP.DatamapValue.
    EXPECT_EQ(v1, 1.0);
    EXPECT_EQ(made.name(), "cp");
}

}  // namespace

namespace {

TEST(DmapRegister, EveryNameTheDefinitionsBindIsRegistered) {
    // Registration is called here directly, without the fixture, and has to come before any name
    // is looked up.
    ASSERT_EQ(KTdmap_register(), 1);
    // The V definitions refer to functions by these strings. A name missing or bound to another
    // function would otherwise show only when a datamap is used.
    const std::pair<const char*, OMgeneric_func> names[] = {
        {"DmapInstance", OMgeneric(DmapInstance)},       {"DmapUpdate", OMgeneric(DmapUpdate)},
        {"DmapDelete", OMgeneric(DmapDelete)},           {"interpolateLinear", OMgeneric(interpolateLinear)},
        {"interpolateStep", OMgeneric(interpolateStep)}, {"convertRGBtoRGB", OMgeneric(convertRGBtoRGB)},
        {"convertHSVtoRGB", OMgeneric(convertHSVtoRGB)}, {"convertRGBtoHSV", OMgeneric(convertRGBtoHSV)},
    };
    for (const auto& [name, fn] : names) EXPECT_EQ(OMname_to_func(name), fn) << name;
}

}  // namespace
