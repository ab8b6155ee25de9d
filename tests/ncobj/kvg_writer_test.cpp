// The KVG file: the netCDF object file of the tree on "in", which the netCDF library reads with
// the trailer after it, and the colour-map trailer as a reader that follows the file's reading
// rule finds it; a trailer only ever follows an object file written by the same call.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/ncobj/kvg_writer.h"
#include "src/ncobj/nc_object.h"
#include "src/ncobj/ncobj_register.h"
#include "tests/ncobj/nc_test_util.h"

using namespace kt_ncobj_test;

namespace {

// The exact bytes expected when a module sets none of the colour values: colour count, curmin and
// curmax, the two column limits, then the minimum and maximum hue, saturation and value. The
// leading newline ends whatever the object file's last bytes are, so the marker starts a line and
// a line reader can find it.
const std::string kDefaultTrailer =
    "\n# Keltrova 4.0 KVG Colormap Info.\n"
    "256\n"
    "0.000000 255.000000\n"
    "0.000000 255.000000\n"
    "0.670000 1.000000 1.000000\n"
    "0.000000 1.000000 1.000000\n";

// What a reader of KVG files finds: it reads the file from the start as lines of at most 255
// bytes until one begins with the marker, then the numbers; without a marker the defaults stand.
struct FoundTrailer {
    bool found = false;
    int numbers = 0;  // how many of the eleven numbers could be read
    KTkvg_colormap values;
};

// Object files are binary, so a "line" here is whatever fgets returns: up to a newline or 255
// bytes, and a longer stretch continues in the next round. Once the marker line is consumed,
// fscanf goes on from the line after it. A file that cannot be opened gives the same result as one
// without a marker.
FoundTrailer readTrailer(const std::string& path) {
    FoundTrailer t;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return t;
    char line[256];
    while (std::fgets(line, sizeof line, fp))
        if (std::strncmp(line, kKVGmarker, std::strlen(kKVGmarker)) == 0) {
            t.found = true;
            break;
        }
    if (t.found) {
        KTkvg_colormap& c = t.values;
        // Each fscanf returns how many values it converted, so the sum 1 + 2 + 2 + 3 + 3 reaches
        // 11 only when every number was read. Fields that are not read keep their defaults.
        t.numbers += std::fscanf(fp, "%d", &c.color_size);
        t.numbers += std::fscanf(fp, "%lf %lf", &c.curmin, &c.curmax);
        t.numbers += std::fscanf(fp, "%lf %lf", &c.min_col_val, &c.max_col_val);
        t.numbers += std::fscanf(fp, "%lf %lf %lf", &c.min_h, &c.min_s, &c.min_v);
        t.numbers += std::fscanf(fp, "%lf %lf %lf", &c.max_h, &c.max_s, &c.max_v);
    }
    std::fclose(fp);
    return t;
}

// Counts matches anywhere in the text, not only at line starts, and overlapping ones too, because
// the search resumes one byte after the last match.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Compares exactly, without a tolerance. That works because the values the tests use, such as
// 10.25 or 0.125, fit in the six decimals of the trailer and read back as the same doubles.
bool sameValues(const KTkvg_colormap& a, const KTkvg_colormap& b) {
    return a.color_size == b.color_size && a.curmin == b.curmin && a.curmax == b.curmax &&
           a.min_col_val == b.min_col_val && a.max_col_val == b.max_col_val && a.min_h == b.min_h &&
           a.min_s == b.min_s && a.min_v == b.min_v && a.max_h == b.max_h && a.max_s == b.max_s &&
           a.max_v == b.max_v;
}

// Each test starts with the object definitions loaded, the module's functions registered and one
// lamp to save. A failed ASSERT in SetUp ends it there, and the test body is not run.
class KvgWriter : public ObjectFileTest {
  protected:
    void SetUp() override {
        ObjectFileTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_kvg.v"}));
        ASSERT_EQ(KTncobj_register(), 1);
        lamp = make("NCT.Light lamp { intensity = 4.0; label = \"desk\"; };", "lamp");
    }
    // The netCDF object file of the lamp alone, as the object writer writes it.
    std::string objectFile() {
        // Written anew on each call, so the result shows the lamp as it is at that moment. A test
        // that changes the lamp has to call this after the change.
        const std::string plain = dir / "plain.nc";
        EXPECT_EQ(NCwrite_object_file(lamp, plain.c_str()), 1);
        return kt_test::readFile(plain);
    }

    const std::string file = dir / "lamp.kvg";
    OMobj_id lamp = OMnull_obj;
};

TEST_F(KvgWriter, AModuleWithOnlyInAndFileNameAppendsTheDefaults) {
    const OMobj_id m =
        make("group bare { group &in => lamp; string filename = \"" + file + "\"; };", "bare");
    kt_test::Capture cap;
    // Recording surrounds the update alone, so the percentages compared below come from that one
    // call.
    OMstatus_record_start();
    EXPECT_EQ(KTwrite_kvg_update(m, OM_EVENT_VALUE, 0), 1);
    const std::vector<OMstatus_record> progress = OMstatus_record_stop();
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    std::vector<int> percents;
    for (const OMstatus_record& r : progress) percents.push_back(r.percent);
    EXPECT_EQ(percents, (std::vector<int>{10, 95, 100}));

    // The object file as it is, and the trailer after it.
    EXPECT_EQ(kt_test::readFile(file), objectFile() + kDefaultTrailer);
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    // The length 6 counts the terminating zero byte, which the file stores with the text; the
    // label below has 5 for the same reason.
    EXPECT_EQ(nc.text_att("", "XP_CLASS"), std::string("Light", 6));
    EXPECT_EQ(nc.variables(), (std::vector<std::string>{"intensity", "label"}));
    EXPECT_EQ(nc.doubles("intensity"), std::vector<double>{4.0});
    EXPECT_EQ(nc.text("label"), std::string("desk", 5));

    const FoundTrailer t = readTrailer(file);
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.numbers, 11);
    EXPECT_TRUE(sameValues(t.values, KTkvg_colormap{}));
}

TEST_F(KvgWriter, WritingTheSameNameTwiceLeavesOneTrailerWithTheLastValues) {
    // Every value differs from its default, so a field the writer failed to pick up would show as
    // a mismatch.
    const OMobj_id m = make(R"(Keltrova.KTwrite_kvg kvg {
        &in => lamp;
        color_size = 64;
        curmin = -1.5;
        curmax = 10.25;
        min_col_val = -1.0;
        max_col_val = 9.5;
        min_h = 0.5;
        min_s = 0.25;
        min_v = 0.75;
        max_h = 0.125;
        max_s = 0.0;
        max_v = 0.5;
    };)",
                            "kvg");
    kt_test::Capture cap;
    // Setting the file name and then running the pending notifications is enough to make the
    // module write; no update function is called directly.
    OMset_name_str_val(m, OMstr_to_name("filename"), file.c_str());
    OMrun_pending_notifies();
    ASSERT_TRUE(std::filesystem::exists(file));
    OMset_name_real_val(OMfind_str_subobj(OMinst_obj, "lamp", 0), OMstr_to_name("intensity"), 6.0);
    OMset_name_int_val(m, OMstr_to_name("color_size"), 128);
    OMset_name_str_val(m, OMstr_to_name("filename"), file.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(cap.count(), 0u) << cap.text();

    const std::string text = kt_test::readFile(file);
    // Counted over the whole text because readTrailer stops at the first marker and would not
    // notice a second trailer.
    EXPECT_EQ(occurrences(text, kKVGmarker), 1u);
    const FoundTrailer t = readTrailer(file);
    ASSERT_TRUE(t.found);
    EXPECT_EQ(t.numbers, 11);
    KTkvg_colormap want;
    want.color_size = 128;
    want.curmin = -1.5;
    want.curmax = 10.25;
    want.min_col_val = -1.0;
    want.max_col_val = 9.5;
    want.min_h = 0.5;
    want.min_s = 0.25;
    want.min_v = 0.75;
    want.max_h = 0.125;
    want.max_s = 0.0;
    want.max_v = 0.5;
    EXPECT_TRUE(sameValues(t.values, want));
    // objectFile() runs after the lamp's intensity became 6, so the expected bytes hold the new
    // value as well.
    EXPECT_EQ(text, objectFile() + KTkvg_trailer_text(want));
    NcView nc(file);
    ASSERT_TRUE(nc.ok()) << nc.why();
    EXPECT_EQ(nc.doubles("intensity"), std::vector<double>{6.0});
}

TEST_F(KvgWriter, AReaderFindsNoTrailerInAPlainObjectFile) {
    // Called only for the plain.nc it leaves in the folder.
    objectFile();
    const FoundTrailer t = readTrailer(dir / "plain.nc");
    EXPECT_FALSE(t.found);
    EXPECT_TRUE(sameValues(t.values, KTkvg_colormap{}));
}

TEST_F(KvgWriter, NoTrailerIsAddedToAFileTheTreeWasNotWrittenTo) {
    kt_test::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.ok());
    const std::string old = dir / "old.kvg";
    kt_test::writeFile(old, "an older file\n");
    // A colour map no reader would take back is not saved either.
    const std::string saving_old =
        "group m { group &in => lamp; string filename = \"" + old + "\";";
    const struct {
        const char* what;
        std::string module;
        std::string name;
        std::string said;
        const char* not_a_number = nullptr;  // a value set to NaN
    } cases[] = {
        {"nothing on in", "group m { group &in; string filename = \"" + old + "\"; };", old,
         "can't access in subobj"},
        {"a pipe", "group m { group &in => lamp; string filename = \"" + fifo.path() + "\"; };",
         fifo.path(), "it is not a regular file"},
        {"a colour count of no colours", saving_old + " int color_size = -2147483648; };", old,
         "cannot save \"" + old + "\": color_size is -2147483648, no number of colours"},
        {"a value that is no number", saving_old + " double max_h = 0; };", old,
         "cannot save \"" + old + "\": max_h is nan, not a finite number", "max_h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id m = make(c.module, "m");
        // The module text declares the value as 0, and NaN is put in afterwards through the object
        // interface.
        if (c.not_a_number) OMset_real_val(OMfind_str_subobj(m, c.not_a_number, 0), std::nan(""));
        kt_test::Capture cap;
        EXPECT_EQ(KTwrite_kvg_update(m, OM_EVENT_VALUE, 0), 0);
        EXPECT_NE(cap.text().find(c.said), std::string::npos) << cap.text();
        // Every case names its module m, so the old one goes before the next is made.
        OMuser_destroy_obj(m);
    }
    // The cases not aimed at the pipe all name this one file, so a single check after the loop
    // covers them.
    EXPECT_EQ(kt_test::readFile(old), "an older file\n");
    EXPECT_EQ(fifo.received(), "");
}

TEST_F(KvgWriter, ATrailerThatDoesNotReachTheDiscIsReportedButTheTreeStandsWritten) {
    const OMobj_id m =
        make("group bare { group &in => lamp; string filename = \"" + file + "\"; };", "bare");
    // Taken before the limit is set, since its size is the limit and writing plain.nc must not be
    // affected.
    const std::string object = objectFile();
    kt_test::Capture cap;
    {
        // The limit is exactly the object file's size: the tree fits to its last byte and the
        // first byte of the trailer does not. The block lifts the limit again before the checks.
        kt_test::FileSizeLimit full(object.size());
        EXPECT_EQ(KTwrite_kvg_update(m, OM_EVENT_VALUE, 0), 1);
    }
    // An ASSERT, because the lines below index the first record.
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_EQ(cap.records()[0].routine, "KTwrite_kvg_update");
    EXPECT_EQ(cap.records()[0].text,
              "could not add all of the colour map to \"" + file + "\": File too large");
    // No part of the trailer may remain, so the file is still a complete object file.
    EXPECT_EQ(kt_test::readFile(file), object);
}

}  // namespace
