// Field files read into fields: every encoding of the data section, external and record-framed
// sources, coordinates of each grid kind, time steps, crop and downsize, and bad input.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/base/thread_pool.h"
#include "tests/fieldfile/read_fixture.h"

using namespace kt_field_test;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ReadField : public FieldTest {};

// A 64^3 float volume, the same values in every byte order the format knows.
TEST_F(ReadField, VolumeInEveryByteOrder) {
    const size_t n = 64 * 64 * 64;
    // The ramp rises by one half per node and ends at 131071.5. A float holds such multiples
    // exactly, which is why the values below are compared with plain equality.
    std::vector<float> data = ramp(n, 0.5f);
    const std::string head = "# ZIV\nndim=3\ndim1=64\ndim2=64\ndim3=64\nnspace=3\nveclen=1\n";
    struct Case {
        const char* name;
        std::string header;
        Order order;
        int swap_arg;
    };
    // The file's byte order and the way the reader learns of it vary together. The two swapped
    // rows hold the same bytes, one announced in the header and one by the reader's argument; the
    // two big-endian rows are announced by the data type or by the portable flag.
    const Case cases[] = {
        {"native", head + "data=float\nfield=uniform\n", Order::Native, 0},
        {"swapped by header", head + "data=float\nfield=uniform\nswap=1\n", Order::Swapped, 0},
        {"swapped by reader", head + "data=float\nfield=uniform\n", Order::Swapped, 1},
        {"xdr type", head + "data=xdr_float\nfield=uniform\n", Order::Big, 0},
        {"portable", head + "data=float\nportable=1\nfield=uniform\n", Order::Big, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two form feeds end the header, and the first data byte follows them directly. A
        // newline added after them would be taken as data and shift the values.
        std::string path = file("vol.fld", c.header + "\f\f" + bytes(data, c.order));
        Result r = read(path, 1, false, c.swap_arg);
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(dims(r.field), (std::vector<int64_t>{64, 64, 64}));
        std::vector<float> got = values(r.field);
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(got[0], 0.0f);
        EXPECT_EQ(got[12345], 12345 * 0.5f);
        EXPECT_EQ(got[n - 1], static_cast<float>(n - 1) * 0.5f);
        // No extents after the data: the mesh spans the node indices.
        EXPECT_EQ(points(r.field), (std::vector<float>{0, 0, 0, 63, 63, 63}));
        // Missing extents are a normal case here, not an error: the read succeeds and must record
        // no code for them.
        EXPECT_TRUE(r.codes.empty());
    }
}

// Two bytes 01 02 as a short: the byte order decides, and portable data is big-endian whatever
// the swap flag says. Other types in big-endian and native order read back their values.
TEST_F(ReadField, DataTypesAndByteOrder) {
    struct Case {
        const char* type;
        std::string data;
        int swap;
        std::vector<float> expect;
    };
    // Read low byte first, these bytes are 0x0201 = 513; read high byte first, they are 0x0102 =
    // 258. The first two rows therefore assume a little-endian host.
    const std::string b0102("\x01\x02", 2);
    // The xdr_short rows expect 258 with the swap flag off and on, since the type alone fixes the
    // order. The byte row has swap on and still expects 7 and 255, because a single byte has no
    // order to change.
    const Case cases[] = {
        {"short", b0102, 0, {513}},
        {"short", b0102, 1, {258}},
        {"xdr_short", b0102, 0, {258}},
        {"xdr_short", b0102, 1, {258}},
        {"byte", "\x07\xff", 1, {7, 255}},
        {"int", bytes(std::vector<int32_t>{-5, 70000}), 0, {-5, 70000}},
        {"xdr_int", bytes(std::vector<int32_t>{-5, 70000}, Order::Big), 0, {-5, 70000}},
        {"double", bytes(std::vector<double>{1.25, -2.5}, Order::Swapped), 1, {1.25, -2.5}},
        {"xdr_double", bytes(std::vector<double>{1.25, -2.5}, Order::Big), 0, {1.25, -2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " swap " + std::to_string(c.swap));
        size_t count = c.expect.size();
        // The node count is taken from the expected values, so the data section ends with the last
        // of them. No extents follow, which a uniform grid accepts. The keyword and its value are
        // separated by a blank, without an equals sign.
        std::string path = file("t.fld", "# ZIV\nndim 1\ndim1 " + std::to_string(count) +
                                             "\nnspace 1\ndata " + c.type + "\n\f\f" + c.data);
        Result r = read(path, 1, false, c.swap);
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(values(r.field), c.expect);
    }
}

// Extents of a uniform grid: after the node data, missing, or given by the header.
TEST_F(ReadField, UniformExtents) {
    std::vector<float> data = ramp(20);
    struct Case {
        const char* name;
        std::string header;
        std::string tail;
        std::vector<float> expect;
    };
    // The file stores extents axis by axis, low then high: -1 1 for x, 10 20 for y. The field
    // stores them corner by corner, so they come back as -1 10 1 20. Without extents the 5 x 4
    // grid spans its indices, 0 0 to 4 3. Extents in the header win even when the file has its own
    // after the data.
    const std::string head = "# ZIV\nndim 2\ndim1 5\ndim2 4\nnspace 2\ndata float\n";
    const Case cases[] = {
        {"in file", head, bytes(std::vector<float>{-1, 1, 10, 20}), {-1, 10, 1, 20}},
        {"missing", head, "", {0, 0, 4, 3}},
        {"header wins",
         head + "min_ext 1 2\nmax_ext 3 4\n",
         bytes(std::vector<float>{-1, 1, 10, 20}),
         {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = read(file("u.fld", c.header + "\f\f" + bytes(data) + c.tail));
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(points(r.field), c.expect);
    }
}

// A 2-D grid in 3-D space lying in a plane: the plane's axis is carried by a transform.
TEST_F(ReadField, FlatUniformAxisBecomesTransform) {
    // Four node bytes are followed directly by six floats, with no padding between them: x runs 0
    // to 1, y 0 to 2, and z is 5 at both ends. Equal ends are what makes the z axis flat, so the
    // field drops to NSPACE 2 and keeps two coordinates per corner.
    std::string path =
        file("flat.fld", "# ZIV\nndim 2\ndim1 2\ndim2 2\nnspace 3\ndata byte\n\f\f" +
                             std::string("\1\2\3\4") + bytes(std::vector<float>{0, 1, 0, 2, 5, 5}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    int nspace = 0;
    FLDget_nspace(r.field, &nspace);
    EXPECT_EQ(nspace, 2);
    EXPECT_EQ(points(r.field), (std::vector<float>{0, 0, 1, 2}));
    float m[16];
    // The getter must report that a transform is present before the matrix is looked at. Index 14
    // is the third number of the fourth group of four, the z part of the translation.
    ASSERT_EQ(FLDget_xform(r.field, m), 1);
    EXPECT_EQ(m[14], 5.0f) << "the flat z lands in the translation";
}

TEST_F(ReadField, RectilinearAxisListsBecomePoints) {
    // The axis lists follow the node data one after the other: 0 1 4 for x, then 10 20 for y. In
    // the field they become 3 + 2 points. A point from the x list carries the first y, 10, and a
    // point from the y list carries the first x, 0.
    std::string path = file(
        "r.fld", "# ZIV\nndim 2\ndim1 3\ndim2 2\nnspace 2\ndata float\nfield rectilinear\n\f\f" +
                     bytes(ramp(6)) + bytes(std::vector<float>{0, 1, 4, 10, 20}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(points(r.field), (std::vector<float>{0, 10, 1, 10, 4, 10, 0, 10, 0, 20}));
    std::vector<float> xyz = coords(r.field);
    // Expanded to nodes, the 3 x 2 grid has six pairs, hence 12 numbers. The last pair, at 10 and
    // 11, is the far corner: last x and last y.
    ASSERT_EQ(xyz.size(), 12u);
    EXPECT_EQ(xyz[10], 4.0f);
    EXPECT_EQ(xyz[11], 20.0f);
}

// Coordinates of an irregular grid: all x, then all y in the file; node by node in the field.
TEST_F(ReadField, IrregularCoordinatesFromDataSection) {
    // The node data are ints but the coordinates after them are floats: DATA describes the node
    // values and leaves the type of the coordinates alone. Reading the second block as ints would
    // give garbage positions.
    std::string path =
        file("i.fld", "# ZIV\nndim 1\ndim1 3\nnspace 2\ndata int\nfield irregular\n\f\f" +
                          bytes(std::vector<int32_t>{7, 8, 9}) +
                          bytes(std::vector<float>{1, 2, 3, 10, 20, 30}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(coords(r.field), (std::vector<float>{1, 10, 2, 20, 3, 30}));
    EXPECT_EQ(values(r.field), (std::vector<float>{7, 8, 9}));
}

// A mesh without node data (VECLEN 0): the data section holds the coordinates alone.
TEST_F(ReadField, MeshWithoutNodeData) {
    std::string path =
        file("m.fld",
             "# ZIV\nndim 1\ndim1 3\nnspace 2\nveclen 0\ndata float\nfield irregular\n"
             "\f\f" +
                 bytes(std::vector<float>{1, 2, 3, 10, 20, 30}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(coords(r.field), (std::vector<float>{1, 10, 2, 20, 3, 30}));
    // Starts at -1 so that a getter that writes nothing cannot pass for a field with zero
    // components.
    int ncomp = -1;
    FLDget_node_data_ncomp(r.field, &ncomp);
    EXPECT_EQ(ncomp, 0);
    // Nothing downstream takes a field without data: the user learns why from the reader.
    EXPECT_NE(r.reports.find(path + ": VECLEN is 0"), std::string::npos) << r.reports;
}

// A two-step irregular file: step 0 takes its coordinates from files, step 1 names none and
// shows the coordinates of step 0; each step's node data follow one another in the data section.
TEST_F(ReadField, IrregularStepsShareCoordinates) {
    // Because both coordinates come from files, the data section holds node values alone: 1 2 3
    // for the first step and 4 5 6 right behind. A reader that expected coordinates after each
    // step's values would start the second step in the wrong place.
    file("x.bin", bytes(std::vector<float>{0, 1, 2}));
    file("y.bin", bytes(std::vector<float>{5, 6, 7}));
    std::string path =
        file("irr.fld",
             "# ZIV\nndim 1\ndim1 3\nnspace 2\ndata float\nfield irregular\nnstep 2\n"
             "coord 1 file=x.bin filetype=binary\n"
             "coord 2 file=y.bin filetype=binary\nEOT\nEOT\n\f\f" +
                 bytes(std::vector<float>{1, 2, 3, 4, 5, 6}));
    const std::vector<float> xy = {0, 5, 1, 6, 2, 7};
    Result r1 = read(path);
    ASSERT_EQ(r1.ok, 1) << r1.reports;
    EXPECT_EQ(r1.nsteps, 2);
    EXPECT_EQ(values(r1.field), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(coords(r1.field), xy);
    // A follow-up read: step 2, counted from 1, with the first-read flag off and the step count
    // from the first read passed in. The second step names no coordinate source, so the pairs must
    // match those of the first.
    Result r2 = read(path, 2, false, 0, 0, 0, false, 2);
    ASSERT_EQ(r2.ok, 1) << r2.reports;
    EXPECT_EQ(values(r2.field), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(coords(r2.field), xy);
}

// Node data and coordinates in files beside the header, found relative to its folder, in
// ASCII with skip, offset and stride, binary with a byte skip, and interleaved components.
TEST_F(ReadField, ExternalSources) {
    // SKIP=2 drops the two title lines, OFFSET=1 drops the value 99, and STRIDE=2 then takes 1, 2,
    // 3 and 4 while passing over the negative numbers. The fourth value stands on the next line,
    // so the stride has to carry on across line ends.
    file("vals.txt", "title line\nanother\n99 1 -1 2 -2 3 -3\n4 -4\n");
    // For a binary source SKIP counts bytes, and 4 passes over the word HEAD. The stride then
    // steps over the 9s. The file ends at 3.5 with no filler behind it, so a reader that demands a
    // full stride after the last value would report a short file.
    file("second.bin",
         std::string("HEAD") + bytes(std::vector<float>{0.5f, 9, 1.5f, 9, 2.5f, 9, 3.5f}));
    file("x.txt", "0 1 2 3\n");
    file("y.txt", "5 5 6 6\n");
    // Node data and coordinates both come from other files, so the header has no end mark and no
    // data section. The names are relative to the header's folder. The two labels match VECLEN 2,
    // and the quotes around the second are not part of it.
    std::string path =
        file("ext.fld",
             "# ZIV\nndim 1\ndim1 4\nnspace 2\nveclen 2\ndata float\nfield irregular\n"
             "variable 1 file=vals.txt filetype=ascii skip=2 offset=1 stride=2\n"
             "variable 2 file=second.bin filetype=binary skip=4 stride=2\n"
             "coord 1 file=x.txt filetype=ascii\ncoord 2 file=y.txt filetype=ascii\n"
             "label temp \"flow_rate\"\n");
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(values(r.field, 0), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(values(r.field, 1), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(coords(r.field), (std::vector<float>{0, 5, 1, 5, 2, 6, 3, 6}));
    char label[64] = {};
    FLDget_node_data_label(r.field, 1, label, sizeof label);
    EXPECT_STREQ(label, "flow_rate");
}

// Components that no VARIABLE statement gives a source are left without values while the others
// load; the read says which, once, naming the file, and records code 100042 once.
TEST_F(ReadField, ComponentWithoutVariableIsTold) {
    file("a.txt", "1 2 3 4\n");
    auto head = [](int veclen) {
        return "# ZIV\nndim 1\ndim1 4\nnspace 1\ndata float\nveclen " + std::to_string(veclen) +
               "\n";
    };
    auto source = [](int comp) {
        return "variable " + std::to_string(comp) + " file=a.txt filetype=ascii\n";
    };
    struct Case {
        const char* what;
        std::string header;
        int read_comp;  // a component that has its values, from 0
        const char* detail;
        // The stored component number counts from 0 while the message counts from 1.
        int64_t first_missing;
    } cases[] = {
        {"header running to the end of the file", head(2) + source(1), 0,
         "node-data component 2 has no VARIABLE statement: it is left without values", 1},
        {"header with an end mark", head(2) + source(1) + "done\n", 0,
         "node-data component 2 has no VARIABLE statement: it is left without values", 1},
        {"several components", head(3) + source(2), 1,
         "node-data components 1 and 3 have no VARIABLE statement: they are left without values",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("part.fld", c.header);
        Result r = read(path);
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(values(r.field, c.read_comp), (std::vector<float>{1, 2, 3, 4}));
        // Compares the complete report text, so a second message or a repeat of the first would
        // fail as well as a changed wording. The read still succeeds, and the component that has a
        // source must hold its values.
        EXPECT_EQ(r.reports, "Problem reading file " + path + ": " + c.detail + "\n");
        EXPECT_EQ(std::count(r.codes.begin(), r.codes.end(), 100042), 1);
        // The error record counts components from 0 while the message counts from 1: 1 here is
        // component 2 in the text. With several missing, the record holds the first, 0 for
        // components 1 and 3.
        EXPECT_EQ(state().hdr.errors.comp, c.first_missing);
    }
    // Every step of a store_all read lacks the source: told once all the same.
    const std::string steps =
        file("steps.fld", head(2) + "nstep 2\n" + source(1) + "EOT\n" + source(1) + "EOT\n");
    Result r = read(steps, 1, true);
    const std::string told = "Problem reading file " + steps +
                             ": node-data component 2 has no VARIABLE statement: it is left "
                             "without values\n";
    // The text must stand at position 0 and must not be found again from position 1 on, which
    // makes it exactly one occurrence. Unlike the comparison in the loop above, this lets other
    // text follow.
    EXPECT_EQ(r.reports.find(told), 0u) << r.reports;
    EXPECT_EQ(r.reports.find(told, 1), std::string::npos) << r.reports;
}

// A FORTRAN sequential file: each step's record of one component, continued with CLOSE 0.
TEST_F(ReadField, UnformattedRecordsOverSteps) {
    // The file holds two framed records, one per step. The framing belongs to the record and must
    // not show up among the values.
    file("rec.dat",
         record(bytes(std::vector<float>{1, 2, 3})) + record(bytes(std::vector<float>{4, 5, 6})));
    // Both steps name the same file and neither gives a skip. CLOSE=0 on the first step keeps the
    // position after record one, so the same statement on the second step finds record two.
    // Opening the file anew there would return 1 2 3 again.
    std::string path = file("u.fld",
                            "# ZIV\nnstep 2\nndim 1\ndim1 3\nnspace 1\ndata float\n"
                            "variable 1 file=rec.dat filetype=unformatted close=0\nEOT\n"
                            "variable 1 file=rec.dat filetype=unformatted close=0\nEOT\n");
    Result first = read(path);
    ASSERT_EQ(first.ok, 1) << first.reports;
    EXPECT_EQ(first.nsteps, 2);
    EXPECT_EQ(values(first.field), (std::vector<float>{1, 2, 3}));
    Result second = read(path, 2, false, 0, 0, 0, false, 2);
    ASSERT_EQ(second.ok, 1) << second.reports;
    EXPECT_EQ(values(second.field), (std::vector<float>{4, 5, 6}));
}

// Jumping straight to a later step of a chained source reads the steps it continues from.
TEST_F(ReadField, JumpOverChainedStepsReadsTheRightRecord) {
    file("rec.dat", record(bytes(std::vector<float>{1})) + record(bytes(std::vector<float>{2})) +
                        record(bytes(std::vector<float>{3})));
    std::string step = "variable 1 file=rec.dat filetype=unformatted close=0\nEOT\n";
    std::string path = file(
        "u.fld", "# ZIV\nnstep 3\nndim 1\ndim1 1\nnspace 1\ndata float\n" + step + step + step);
    // Reading step 1 leaves the source just behind the first record. Step 3 is asked for next, so
    // a reader that simply carried on from there would return 2 instead of 3.
    ASSERT_EQ(read(path).ok, 1);
    Result third = read(path, 3, false, 0, 0, 0, false, 3);
    ASSERT_EQ(third.ok, 1) << third.reports;
    EXPECT_EQ(values(third.field), (std::vector<float>{3}));
}

// Steps in the data section: any step is found from the header alone, whatever was read last.
TEST_F(ReadField, DataSectionStepsInAnyOrder) {
    // A step is two values and its two extents, four floats or 16 bytes. Step 3 therefore starts
    // 32 bytes into the data section, which can be worked out without reading the steps before it.
    std::string data;
    for (int s = 0; s < 3; ++s)
        data += bytes(std::vector<float>{10.0f * s, 10.0f * s + 1}) +
                bytes(std::vector<float>{0, static_cast<float>(s + 1)});
    std::string path = file("s.fld",
                            "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nnstep 3\n"
                            "time value=0.5\nEOT\ntime value=1.0\nEOT\ntime value=1.5\n"
                            "EOT\n\f\f" +
                                data);
    Result r1 = read(path);
    ASSERT_EQ(r1.ok, 1) << r1.reports;
    EXPECT_EQ(r1.nsteps, 3);
    EXPECT_EQ(r1.time, "0.50");
    // The order covers a jump forward over a step, a jump back to the start and a move to the next
    // step. Values and extents both differ from step to step, so a wrong start position shows in
    // either check.
    for (int step : {3, 1, 2}) {
        SCOPED_TRACE(step);
        Result r = read(path, step, false, 0, 0, 0, false, 3);
        ASSERT_EQ(r.ok, 1) << r.reports;
        float s = static_cast<float>(step - 1);
        EXPECT_EQ(values(r.field), (std::vector<float>{10 * s, 10 * s + 1}));
        EXPECT_EQ(points(r.field), (std::vector<float>{0, s + 1}));
    }
}

// How many steps a file has, from NSTEP and the end-of-step marks.
TEST_F(ReadField, StepCount) {
    struct Case {
        const char* header;
        int steps;
        bool warned;
    };
    // The last step may lack its mark, so NSTEP 3 with two marks stands, while NSTEP 5 with two
    // marks falls back to 2 with a warning. Without NSTEP the marks are counted, and with none
    // there is one step. Inside DO and ENDDO two marks can serve 7 steps. The last row's count is
    // 2^63, one more than a signed 64-bit integer holds.
    const Case cases[] = {
        {"nstep 3\nEOT\nEOT\nEOT\n", 3, false},
        {"nstep 3\nEOT\nEOT\n", 3, false},
        {"nstep 5\nEOT\nEOT\n", 2, true},
        {"EOT\nEOT\n", 2, false},
        {"", 1, false},
        {"DO\nEOT\nEOT\nNSTEP 7\nENDDO\n", 7, false},
        {"nstep 100000\nEOT\n", 1, true},
        // Counts that cannot stand: the steps the file describes are read, and the user told.
        {"nstep -1\nEOT\nEOT\n", 2, true},
        {"nstep 0\n", 1, true},
        {"nstep 2147483647\nEOT\n", 1, true},
        {"nstep 9223372036854775808\nEOT\n", 1, true},
    };
    std::string data;
    // Seven steps of one value and two extents, enough for the largest count in the table. The
    // rows with fewer steps leave the rest unread.
    for (int s = 0; s < 7; ++s) data += bytes(std::vector<float>{1, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::string path =
            file("n.fld", std::string("# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\n") + c.header +
                              "\f\f" + data);
        Result r = read(path);
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(r.nsteps, c.steps);
        EXPECT_EQ(r.reports.find("NSTEP is") != std::string::npos, c.warned) << r.reports;
        if (c.warned) {
            // The count as the header gives it ("nstep <count>"), in a report naming the file.
            const std::string header = c.header;
            // Six is the length of "nstep " with its blank, so this cuts out the digits as the
            // header wrote them. It relies on each warned row starting with that keyword.
            // Comparing text keeps the row with 2^63 honest, since that count would not survive a
            // conversion to a signed number.
            const std::string given = header.substr(6, header.find('\n') - 6);
            EXPECT_NE(r.reports.find(path + ": NSTEP is " + given), std::string::npos) << r.reports;
        }
    }
}

// Every step in one time-dependent field; the single-step field is one step of it.
TEST_F(ReadField, StoreAllSteps) {
    // Each step adds 1 to both values, so the step a value came from can be read off it: 102 and
    // 202 belong to the third. The extents 0 and 1 close each step's block.
    std::string data;
    for (int s = 0; s < 3; ++s)
        data += bytes(std::vector<float>{100.0f + s, 200.0f + s}) + bytes(std::vector<float>{0, 1});
    std::string path = file("a.fld",
                            "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nnstep 3\n"
                            "time value 0.5\nEOT\ntime value 1.0\nEOT\ntime value 1.5\n"
                            "EOT\n\f\f" +
                                data);
    Result r = read(path, 1, true);
    ASSERT_EQ(r.ok, 1) << r.reports;
    ASSERT_FALSE(OMis_null_obj(r.all));
    int nsteps = 0;
    FLDget_time_nsteps(r.all, &nsteps);
    EXPECT_EQ(nsteps, 3);
    OMobj_id step2 = OMnull_obj;
    // The index into the time-dependent field counts from 0, so 2 is the third step. The reader's
    // own step argument, used further down, counts from 1.
    ASSERT_EQ(FLDget_time_node_data(r.all, 2, &step2), 1);
    EXPECT_EQ(values(step2), (std::vector<float>{102, 202}));
    EXPECT_EQ(values(r.field), (std::vector<float>{100, 200}));

    // A later step comes out of the all-steps field: the input is not read at all.
    FILE* none = std::fopen("/dev/null", "rb");
    KTLDRFread_args args;
    args.reader = reader;
    args.path = path.c_str();
    // With the first-read flag off and store_all on, the reader may answer from the field passed
    // in. The stream reports end of file at once, so a path that went back to the input would fail
    // instead of returning the right values by luck.
    args.first_read = 0;
    args.store_all = 1;
    OMobj_id out = OMnull_obj, all = r.all;
    int n = 3;
    std::string time;
    // Asks for step 3 of 3 on the state left by the first read. The time text has to come from
    // that state too, as the stream has nothing to give.
    ASSERT_EQ(KTLDRFread_field(state(), args, &out, &all, none, &n, 3, time), 1);
    std::fclose(none);
    EXPECT_EQ(values(out), (std::vector<float>{102, 202}));
    EXPECT_EQ(time, "1.50");
}

// Every grid kind in one time-dependent field: each extracted step has its values and the
// coordinates of its grid.
TEST_F(ReadField, StoreAllEveryGridKind) {
    file("x0.txt", "0 1\n");
    file("x1.txt", "10 11\n");
    struct Case {
        const char* kind;
        std::string steps;
        std::string tail;  // after each step's node data
        std::vector<float> coords0, coords1;
    };
    const Case cases[] = {
        {"uniform", "", bytes(std::vector<float>{0, 3}), {0, 3}, {0, 3}},
        {"rectilinear",
         "coord 1 file=x0.txt filetype=ascii\nEOT\ncoord 1 file=x1.txt filetype=ascii\nEOT\n",
         "",
         {0, 1},
         {10, 11}},
        {"irregular",
         "coord 1 file=x0.txt filetype=ascii\nEOT\ncoord 1 file=x1.txt filetype=ascii\nEOT\n",
         "",
         {0, 1},
         {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The uniform row needs two bare step marks, while the other rows bring their marks
        // together with a coordinate file per step. The uniform extents travel in the tail, which
        // is repeated after each step's values.
        std::string steps = c.steps.empty() ? "EOT\nEOT\n" : c.steps;
        std::string path =
            file("k.fld", std::string("# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nnstep 2\n") +
                              "field " + c.kind + "\n" + steps + "\f\f" +
                              bytes(std::vector<float>{1, 2}) + c.tail +
                              bytes(std::vector<float>{3, 4}) + c.tail);
        // Clears the all-steps field kept by the fixture, so that a row starts without the field
        // of the row before it, which has another grid kind.
        all_field = OMnull_obj;
        Result r = read(path, 1, true);
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(values(r.field), (std::vector<float>{1, 2}));
        // Copies the first step's coordinates out before the second step is read, and compares
        // them only afterwards.
        std::vector<float> xyz0 = coords(r.field);
        Result r2 = read(path, 2, true, 0, 0, 0, false, 2);
        ASSERT_EQ(r2.ok, 1) << r2.reports;
        EXPECT_EQ(values(r2.field), (std::vector<float>{3, 4}));
        EXPECT_EQ(xyz0, c.coords0);
        EXPECT_EQ(coords(r2.field), c.coords1);
    }
}

// Time values of the all-steps field from the steps' time texts.
TEST_F(ReadField, TimeValuesFromTexts) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<double> expect;
    };
    // Times that run backwards, 0.5 then -1.0, turn the whole series into step numbers 0, 1, 2,
    // including the two texts that were usable. An empty text takes the time before it: 2.5,
    // empty, 4 becomes 2.5, 2.5, 4, so equal neighbours are accepted.
    const Case cases[] = {
        {{"0.5", "1.0", "1.5"}, {0.5, 1.0, 1.5}},
        {{"t=0", "t=1"}, {0, 1}},
        {{"0.5", "-1.0", "2"}, {0, 1, 2}},
        {{"2.5", "", "4"}, {2.5, 2.5, 4}},
    };
    for (const Case& c : cases) {
        std::string header = "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\nnstep " +
                             std::to_string(c.texts.size()) + "\n";
        for (size_t i = 0; i < c.texts.size(); ++i) header += "EOT\n";
        std::string data;
        for (size_t i = 0; i < c.texts.size(); ++i) data += bytes(std::vector<float>{1, 0, 1});
        Result r = read(file("t.fld", header + "\f\f" + data), 1, true);
        ASSERT_EQ(r.ok, 1) << r.reports;
        // The header has no TIME statements. The texts are put into the parsed header after the
        // read, and the call below then works the time values out again on the finished all-steps
        // field, replacing what the read had set.
        for (size_t i = 0; i < c.texts.size(); ++i)
            KTLDRFset_time_text(state().hdr, c.texts[i].c_str(), static_cast<int>(i));
        ASSERT_EQ(KTLDRFset_time_values(state().hdr, "t.fld", r.all), 1);
        double* t = nullptr;
        int64_t n = 0;
        OMobj_id arr = OMfind_subobj(r.all, OMstr_to_name("time"), 0);
        ASSERT_EQ(OMget_array_sz_n(arr, DTYPE_DOUBLE, &t, &n, OM_GET_ARRAY_RD), 1);
        // Copies the numbers into a vector before the array is released below, because the pointer
        // must not be used after that.
        EXPECT_EQ(std::vector<double>(t, t + n), c.expect);
        ARRfree(t);
    }
}

TEST_F(ReadField, TimeTextTrimmed) {
    KTLDRFheader h;
    // The text is stored in an existing step entry, so the header needs one before index 0 can be
    // used.
    h.steps.assign(1, KTLDRFstep{});
    // Leading blanks and the line end, carriage return included, are removed; the blank inside the
    // text stays.
    KTLDRFset_time_text(h, "   12.5 s\r\n", 0);
    EXPECT_EQ(h.steps[0].time.text, "12.5 s");
    // A text of 100 characters is cut to 63 instead of being refused.
    KTLDRFset_time_text(h, std::string(100, 'x').c_str(), 0);
    EXPECT_EQ(h.steps[0].time.text.size(), 63u);
}

// Times read from a file: an ASCII line per step (continued with CLOSE 0) and a binary float.
TEST_F(ReadField, TimeFromFiles) {
    // SKIP=1 passes over the line "header" and the first step takes the next line, trimmed of its
    // indent and carriage return. CLOSE=0 holds the position, so the second step, which has no
    // skip, gets the line after it.
    file("times.txt", "header\n  first time\r\nsecond time\n");
    // SKIP=4 passes over the first float and leaves 2.25. It is stored big-endian and is read
    // correctly because the header's data type is xdr_float, so that type governs the time file as
    // well. As text it has six decimals, unlike the two decimals of a TIME VALUE.
    file("t.bin", bytes(std::vector<float>{0, 2.25f}, Order::Big));
    std::string path = file("tf.fld",
                            "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\nnstep 2\n"
                            "time file=times.txt filetype=ascii skip=1 close=0\nEOT\n"
                            "time file=times.txt filetype=ascii close=0\nEOT\n\f\f" +
                                bytes(std::vector<float>{1, 0, 1, 2, 0, 1}));
    Result r1 = read(path);
    ASSERT_EQ(r1.ok, 1) << r1.reports;
    EXPECT_EQ(r1.time, "first time");
    Result r2 = read(path, 2, false, 0, 0, 0, false, 2);
    ASSERT_EQ(r2.ok, 1) << r2.reports;
    EXPECT_EQ(r2.time, "second time");

    std::string bin = file("tb.fld",
                           "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata xdr_float\n"
                           "time file=t.bin filetype=binary skip=4\n\f\f" +
                               bytes(std::vector<float>{1, 0, 1}, Order::Big));
    Result rb = read(bin);
    ASSERT_EQ(rb.ok, 1) << rb.reports;
    EXPECT_EQ(rb.time, "2.250000");
}

TEST_F(ReadField, FlipMirrorsRows) {
    std::string path = file("img.fld", "# ZIV\nndim 2\ndim1 2\ndim2 3\nnspace 2\ndata byte\n\f\f" +
                                           std::string("\1\2\3\4\5\6"));
    // The sixth argument turns the flip on. The rows 1 2, 3 4 and 5 6 come back in reverse order,
    // while the order inside a row stays as it was.
    Result r = read(path, 1, false, 0, 0, 1);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(values(r.field), (std::vector<float>{5, 6, 3, 4, 1, 2}));
}

// Crop and downsize: the kept nodes, the resulting dimensions and the coordinates they span.
TEST_F(ReadField, CropAndDownsize) {
    struct Case {
        const char* crop;
        std::vector<int64_t> dims;
        std::vector<float> first_row;  // kept values of the first kept row
        std::vector<float> extent;     // uniform points
    };
    // 11 x 3 nodes, value = x + 100 y, extents x 0..1, y 0..2.
    std::vector<float> data;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) data.push_back(static_cast<float>(x + 100 * y));
    // Crop bounds count from 0 and include both ends; the kept count per axis is (max - min) /
    // step + 1. For 2 to 5 with step 2 that is 3 / 2 + 1 = 2, nodes 2 and 4, so x ends at 0.4 and
    // not at the crop bound's 0.5. A step of 3 over 0 to 10 keeps 0 3 6 9 and ends at 0.9. Bounds
    // that are all 0 mean no crop.
    const Case cases[] = {
        {"crop_min 2 1\ncrop_max 5 2\n", {4, 2}, {102, 103, 104, 105}, {0.2f, 1, 0.5f, 2}},
        // Every second node of 2..5, the grid ending on the last one kept.
        {"crop_min 2 0\ncrop_max 5 2\ndownsize 2 1\n", {2, 3}, {2, 4}, {0.2f, 0, 0.4f, 2}},
        {"downsize 5 1\n", {3, 3}, {0, 5, 10}, {0, 0, 1, 2}},
        {"downsize 3 1\n", {4, 3}, {0, 3, 6, 9}, {0, 0, 0.9f, 2}},
        {"downsize 2 2\n", {6, 2}, {0, 2, 4, 6, 8, 10}, {0, 0, 1, 2}},
        {"crop_min 0 0\ncrop_max 0 0\n", {11, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crop);
        // Runs the same crop over binary values in the data section and over numbers in a text
        // file, since both sources must keep the same nodes.
        for (bool ascii : {false, true}) {
            SCOPED_TRACE(ascii ? "ascii source" : "data section");
            // The extents are given in the header, so neither source carries them. They describe
            // the full grid: 11 nodes over 0 to 1 are 0.1 apart, from which the cropped extents
            // follow.
            std::string head =
                std::string("# ZIV\nndim 2\ndim1 11\ndim2 3\nnspace 2\ndata float\n") +
                "min_ext 0 0\nmax_ext 1 2\n" + c.crop;
            std::string path;
            if (ascii) {
                std::string text;
                for (float v : data) text += std::to_string(static_cast<int>(v)) + " ";
                file("vals.txt", text + "\n");
                path = file("c.fld", head + "variable 1 file=vals.txt filetype=ascii\n");
            } else {
                path = file("c.fld", head + "\f\f" + bytes(data));
            }
            Result r = read(path);
            ASSERT_EQ(r.ok, 1) << r.reports;
            EXPECT_EQ(dims(r.field), c.dims);
            std::vector<float> got = values(r.field);
            ASSERT_EQ(got.size(), static_cast<size_t>(c.dims[0] * c.dims[1]));
            EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + c.dims[0]), c.first_row);
            std::vector<float> pts = points(r.field);
            ASSERT_EQ(pts.size(), 4u);
            // The cropped ends are computed from the spacing, so they are compared with a
            // tolerance instead of exactly.
            for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(pts[i], c.extent[i], 1e-6) << i;
        }
    }
}

TEST_F(ReadField, CroppedInterleavedAndRectilinear) {
    // Two components interleaved, rectilinear axes: the kept axis entries and nodes.
    std::vector<float> data;
    for (int x = 0; x < 6; ++x) {
        data.push_back(static_cast<float>(x));
        data.push_back(static_cast<float>(-x));
    }
    // The axis list starts behind all 12 values of the section, not behind the 8 that the crop
    // keeps, so the reader has to pass over the dropped ones on both ends.
    std::string path = file("cr.fld",
                            "# ZIV\nndim 1\ndim1 6\nnspace 1\nveclen 2\ndata float\n"
                            "field rectilinear\ncrop_min 1\ncrop_max 4\n\f\f" +
                                bytes(data) + bytes(std::vector<float>{0, 1, 4, 9, 16, 25}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(values(r.field, 0), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(values(r.field, 1), (std::vector<float>{-1, -2, -3, -4}));
    // The axis holds squares, so nodes 1 to 4 lie at 1, 4, 9 and 16. An index mistaken for a
    // coordinate, or a list read from its start, would give other numbers.
    EXPECT_EQ(points(r.field), (std::vector<float>{1, 4, 9, 16}));
}

// Value ranges and null values from the header go onto the components after their values.
TEST_F(ReadField, HeaderValueRanges) {
    std::string path = file("v.fld",
                            "# ZIV\nndim 1\ndim1 3\nnspace 1\nveclen 2\ndata float\n"
                            "min_val 0 1\nall_max_val 50\nnull_val 7 8\n\f\f" +
                                bytes(std::vector<float>{1, 2, 3, 4, 5, 6}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    float mn = 0, mx = 0;
    // The limits come back as raw bytes in the component's own type. Eight bytes hold the widest
    // type, a double, and the copies below take out the four bytes of a float.
    char bmin[8], bmax[8];
    ASSERT_EQ(FLDget_node_data_minmax(r.field, 1, bmin, bmax), 1);
    std::memcpy(&mn, bmin, 4);
    std::memcpy(&mx, bmax, 4);
    // Component 1 holds 2, 4 and 6. Its header minimum of 1 is dropped because an all-component
    // value is present, so the minimum comes from the data, while the maximum is the 50 given for
    // all components.
    EXPECT_EQ(mn, 2.0f) << "the all-component values replace the per-component ones";
    EXPECT_EQ(mx, 50.0f);
    int flag = 0;
    char nv[8];
    FLDget_node_null_data(r.field, 0, &flag, nv);
    EXPECT_EQ(flag, 0) << "NULL_VAL is a per-component value, ALL_ given";
}

TEST_F(ReadField, PublishedValueParameters) {
    // Must be set before the read. It makes the header's per-component values appear as an object
    // on the reader, where they can be looked up, and leaves the limits of the field's component
    // to the data.
    OMset_name_int_val(reader, OMstr_to_name("set_field_params"), 1);
    std::string path = file("v.fld",
                            "# ZIV\nndim 1\ndim1 2\nnspace 1\nveclen 2\ndata short\n"
                            "min_val -3 4\n\f\f" +
                                bytes(std::vector<int16_t>{1, 2, 3, 4}));
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    OMobj_id fp = OMfind_subobj(reader, OMstr_to_name("field_params"), 0);
    int each = 0;
    OMget_name_int_val(fp, OMstr_to_name("each"), &each);
    EXPECT_EQ(each, 1);
    // The entries are in component order from 0, so entry 1 carries the second MIN_VAL, 4. Its
    // flag tells a value that was given from one that was not.
    OMobj_id ev = OMfind_subobj(fp, OMstr_to_name("each_values"), 0), e1 = OMnull_obj;
    ASSERT_EQ(OMget_array_val(ev, 1, &e1, 0), 1);
    int flag = 0;
    double v = 0;
    OMget_name_int_val(e1, OMstr_to_name("min_flag"), &flag);
    OMget_name_real_val(e1, OMstr_to_name("min_value"), &v);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(v, 4.0);
    char bmin[8], bmax[8];
    int16_t mn = 0;
    FLDget_node_data_minmax(r.field, 1, bmin, bmax);
    std::memcpy(&mn, bmin, 2);
    // Component 1 holds 2 and 4, so its own minimum is 2 although the published value is 4.
    EXPECT_EQ(mn, 2) << "the component keeps the minimum of its data";
}

TEST_F(ReadField, AsciiIntegersKeepLowBits) {
    file("b.txt", "300 -1 7\n");
    std::string path = file("b.fld",
                            "# ZIV\nndim 1\ndim1 3\nnspace 1\ndata byte\n"
                            "variable 1 file=b.txt filetype=ascii\n");
    Result r = read(path);
    ASSERT_EQ(r.ok, 1) << r.reports;
    // Out-of-range numbers are not clamped or refused: 300 is 256 + 44 and leaves 44, and -1
    // leaves 255.
    EXPECT_EQ(values(r.field), (std::vector<float>{44, 255, 7}));
}

// Bad input: a clear error with its code and details, nothing read past the file, and no
// allocation of what a lying header asks for.
TEST_F(ReadField, BadInput) {
    file("short.bin", bytes(std::vector<float>{1, 2}));
    file("few.txt", "1 2 x\n");
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here.
    // The reader has to recognise it as no regular file first, or the test would hang.
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    // Sizes are in bytes. The codes listed must be among those recorded, and others may be there
    // too.
    struct Case {
        const char* name;
        std::string content;
        std::vector<int> codes;
        const char* detail;
        int64_t requested, obtained;  // -1: not checked
        int64_t item;                 // from 1; -1: not checked
        const char* file_error;       // suffix of the file error text, or null
    };
    // Four float nodes, so a complete data section or binary source is 16 bytes. Most rows add a
    // single defect to this header.
    const std::string head = "# ZIV\nndim 1\ndim1 4\nnspace 1\ndata float\n";
    // The large numbers aim at arithmetic: a stride of 2^62 times 4 bytes is 2^64, which wraps to
    // 0 in 64 bits, and a skip of 2^63 - 1 overflows as soon as something is added. Two dimensions
    // of 4000000000 already multiply to 1.6e19, above the signed 64-bit limit of about 9.2e18. The
    // 100000-cubed grid of doubles does fit, at 8e15 bytes, and must fail by finding 4 bytes, not
    // by trying to allocate.
    const Case cases[] = {
        {"truncated data section",
         head + "\f\f" + bytes(std::vector<float>{1, 2, 3}),
         {100019},
         "couldn't read field data",
         16,
         12,
         -1,
         nullptr},
        {"header lies about the size",
         "# ZIV\nndim 3\ndim1 100000\ndim2 100000\ndim3 100000\nnspace 3\ndata double\n\f\f1234",
         {100019},
         "couldn't read field data",
         8000000000000000LL,
         4,
         -1,
         nullptr},
        {"dimension product overflows",
         "# ZIV\nndim 3\ndim1 4000000000\ndim2 4000000000\ndim3 4000000000\nnspace 3\ndata byte\n",
         {100025},
         "Invalid dims",
         -1,
         -1,
         -1,
         nullptr},
        {"missing external file",
         head + "variable 1 file=gone.bin filetype=binary\n",
         {100018},
         "cannot open file",
         -1,
         -1,
         -1,
         "gone.bin"},
        {"short external binary",
         head + "variable 1 file=short.bin filetype=binary\n",
         {100019, 100030},
         "read node data error",
         16,
         8,
         -1,
         "short.bin"},
        {"stride beyond any file",
         head + "variable 1 file=short.bin filetype=binary stride=4611686018427387904\n",
         {100019, 100030},
         "read node data error",
         -1,
         -1,
         -1,
         "short.bin"},
        {"skip beyond any file",
         head + "coord 1 file=short.bin filetype=binary skip=9223372036854775807\n\f\f" +
             bytes(ramp(4)),
         {100019},
         "read points error",
         -1,
         -1,
         -1,
         "short.bin"},
        {"time skip beyond any file",
         head + "time file=short.bin filetype=unformatted skip=9223372036854775807\n\f\f" +
             bytes(ramp(4)),
         {100027},
         "Could not read time : end of file",
         -1,
         -1,
         -1,
         "short.bin"},
        {"ascii value that does not convert",
         head + "variable 1 file=few.txt filetype=ascii\n",
         {100029},
         "Invalid float number: component 0, item 2",
         -1,
         -1,
         3,
         nullptr},
        {"ascii source too short for the count",
         "# ZIV\nndim 1\ndim1 900000000\nnspace 1\ndata float\nvariable 1 file=few.txt "
         "filetype=ascii\n",
         {100029},
         "component 0, item 2",
         -1,
         -1,
         3,
         nullptr},
        {"no data type",
         "# ZIV\nndim 1\ndim1 4\nnspace 1\n\f\f",
         {100024},
         "Invalid .fld header specification",
         -1,
         -1,
         -1,
         nullptr},
        {"labels do not match veclen",
         head + "label a b\n\f\f" + bytes(ramp(4)),
         {100037},
         "number of LABELS does not match VECLEN",
         -1,
         -1,
         -1,
         nullptr},
        {"not a field file", "#ZIV\nndim 1\n", {100020, 100034}, "", -1, -1, -1, nullptr},
        {"syntax error",
         head + "dim1 = = 4\n",
         {100001, 100034},
         "Unknown keyword",
         -1,
         -1,
         -1,
         nullptr},
        {"multi-step irregular grid without coordinates",
         "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nfield irregular\nnstep 2\nEOT\nEOT\n\f\f" +
             bytes(ramp(4)),
         {100032},
         "couldn't read points data",
         -1,
         -1,
         -1,
         nullptr},
        {"uniform extents cut short",
         "# ZIV\nndim 2\ndim1 2\ndim2 2\nnspace 2\ndata float\n\f\f" + bytes(ramp(4)) +
             bytes(std::vector<float>{0, 5, 0, 7}).substr(0, 10),
         {100019},
         "couldn't read points data",
         16,
         10,
         -1,
         nullptr},
        {"source is a FIFO",
         head + "variable 1 file=pipe.bin filetype=binary\n",
         {100018},
         "pipe.bin: not a regular file",
         -1,
         -1,
         -1,
         "pipe.bin"},
        {"source is a device",
         head + "coord 1 file=/dev/zero filetype=binary\n\f\f" + bytes(ramp(4)),
         {100018},
         "/dev/zero: not a regular file",
         -1,
         -1,
         -1,
         "/dev/zero"},
        {"time file missing",
         head + "time file=none.txt filetype=ascii\n\f\f" + bytes(ramp(4)),
         {100026},
         "cannot open file for time",
         -1,
         -1,
         -1,
         "none.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file("bad.fld", c.content);
        // Taken before the read so that arrays alive for other reasons do not count. After the
        // failure the number must be the same again.
        int64_t live = ARRtest_live_blocks();
        Result r = read(path);
        EXPECT_EQ(r.ok, 0);
        // Several codes may belong to one failure, but the user gets one report. A second one
        // would mean that two levels of the reader both announced it.
        EXPECT_EQ(r.errors, 1) << "one report per failure\n" << r.reports;
        for (int code : c.codes) EXPECT_TRUE(hasCode(r.codes, code)) << code;
        EXPECT_NE(r.reports.find(c.detail), std::string::npos) << r.reports;
        const KTLDRFerrors& e = state().hdr.errors;
        if (c.requested >= 0) {
            EXPECT_EQ(e.requested, c.requested);
            EXPECT_EQ(e.obtained, c.obtained);
        }
        if (c.item >= 0) {
            // The record counts items from 0, and the table counts from 1. The x in "1 2 x" is
            // item 2 in the message and 3 in the table.
            EXPECT_EQ(e.item + 1, c.item);
        }
        if (c.file_error) {
            std::string f = e.file_error;
            // Compares the end of the text, because a name relative to the header may be stored
            // with its folder in front. The length is checked first: without that, the subtraction
            // would wrap for a shorter text and compare would throw.
            EXPECT_TRUE(f.size() >= std::strlen(c.file_error) &&
                        f.compare(f.size() - std::strlen(c.file_error), std::string::npos,
                                  c.file_error) == 0)
                << f;
        }
        EXPECT_EQ(ARRtest_live_blocks(), live) << "a failed read leaves no array behind";
        // No row reads successfully, so the reader must still have no output field; a half-filled
        // one would show up here.
        EXPECT_TRUE(OMis_null_obj(OMfind_subobj(reader, OMstr_to_name("Output_Field"), 0)));
    }
}

// A failed read leaves the fields of the last good read in place.
TEST_F(ReadField, FailedReadKeepsLastGoodField) {
    Result good = read(file("g.fld", "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\n\f\f" +
                                         bytes(std::vector<float>{4, 5})));
    ASSERT_EQ(good.ok, 1);
    // The header parses but no data follow it, so the failure comes after the reader has begun on
    // a new field of 9 nodes. The file has another name, so the good one is left as it was.
    Result bad = read(file("b.fld", "# ZIV\nndim 1\ndim1 9\nnspace 1\ndata float\n\f\f"));
    ASSERT_EQ(bad.ok, 0);
    OMobj_id still = OMfind_subobj(reader, OMstr_to_name("Output_Field"), 0);
    // Checks the object's identity as well as its values: the old field must still be there, not a
    // copy made after the failure.
    EXPECT_TRUE(still == good.field);
    EXPECT_EQ(values(still), (std::vector<float>{4, 5}));
}

// A byte source cannot be swapped: said on the console, the values stay as they are.
TEST_F(ReadField, SwappedBytesStayAsTheyAre) {
    // The header asks for a swap that single bytes cannot have. This is a warning and not a
    // failure, so the read returns 1 and the two values keep their order.
    std::string path =
        file("b.fld", "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata byte\nswap 1\n\f\f\x01\x02");
    Result r = read(path);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(values(r.field), (std::vector<float>{1, 2}));
    EXPECT_NE(r.reports.find("can't swap bytes"), std::string::npos);
}

}  // namespace

namespace {

// Large data sections (megabytes of interleaved components) are read in parts at once: every
// value lands in its component whatever the thread count, the element width or the byte order,
// and what follows the values in the file (the extents, the next step) is read from where the
// values end.
TEST_F(ReadField, LargeSectionsReadInPartsLandWhole) {
    // Not a whole number of the parts the read is cut into, along any axis.
    const int64_t nx = 129, ny = 130, nz = 131, n = nx * ny * nz;
    // The remainder stays below 30011, and the step offset of 3 added later keeps it below 32767,
    // so the values fit a short and are exact as floats. Neighbouring components differ by 1000
    // before the remainder, so values that land in the wrong component are noticed.
    auto value = [](int64_t i, int k) { return static_cast<float>((i * 7 + k * 1000) % 30011); };
    struct Case {
        const char* name;
        const char* type;
        int veclen;
        Order order;
        int swap_arg;
    };
    const Case cases[] = {
        {"two floats", "float", 2, Order::Native, 0},
        {"one float swapped", "float", 1, Order::Swapped, 1},
        {"three shorts big-endian", "xdr_short", 3, Order::Big, 0},
        {"two doubles swapped", "double", 2, Order::Swapped, 1},
        {"four bytes", "byte", 4, Order::Native, 0},
    };
    for (const Case& c : cases) {
        const std::string type = c.type;
        std::string data;
        // The first argument serves only to pass the element type; its value is not used. Values
        // are laid out node by node with the components side by side, and converted to the file's
        // byte order at the end.
        auto fill = [&](auto zero, float offset) {
            using T = decltype(zero);
            std::vector<T> v(static_cast<size_t>(n * c.veclen));
            for (int64_t i = 0; i < n; ++i)
                for (int k = 0; k < c.veclen; ++k) {
                    // For bytes the value is reduced to 0 to 255 before the cast, since converting
                    // a float that is out of range for the target type is undefined. The
                    // expectation below applies the same reduction and has to stay in step with
                    // this one.
                    const float x = value(i, k) + offset;
                    v[static_cast<size_t>(i * c.veclen + k)] =
                        static_cast<T>(sizeof(T) == 1 ? std::fmod(x, 256.0f) : x);
                }
            return bytes(v, c.order);
        };
        auto section = [&](float offset) {
            if (type == "byte") return fill(uint8_t{}, offset);
            if (type == "xdr_short") return fill(int16_t{}, offset);
            if (type == "double") return fill(double{}, offset);
            return fill(float{}, offset);
        };
        auto expect = [&](int64_t i, int k, float offset) {
            const float x = value(i, k) + offset;
            return type == "byte" ? std::fmod(x, 256.0f) : x;
        };
        // Two steps, each its values and then its extents (low and high of each axis).
        for (int s = 0; s < 2; ++s) {
            // The second step has its extents moved by 100 and its values by 3. Data or extents
            // taken from the wrong step are then wrong nearly everywhere instead of matching by
            // chance.
            const float b = 100.0f * static_cast<float>(s);
            data += section(3.0f * static_cast<float>(s));
            data += bytes(std::vector<float>{b, b + 10, b + 1, b + 11, b + 2, b + 12}, c.order);
        }
        // The dimensions are spelled out here and must agree with nx, ny and nz above, from which
        // the data were generated. One step mark is enough for two steps, since the last may go
        // without.
        const std::string path =
            file("big.fld", "# ZIV\nndim 3\ndim1 129\ndim2 130\ndim3 131\nnspace 3\nveclen " +
                                std::to_string(c.veclen) + "\ndata " + type +
                                "\nfield uniform\nnstep 2\nEOT\n\f\f" + data);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            // Both counts read the same file, so the single-threaded pass separates a fault in the
            // decoding from one in the division into parts.
            kt::set_thread_count(threads);
            for (int step : {1, 2}) {
                SCOPED_TRACE(step);
                // A later step gets the byte order the first read found, as the reader module
                // hands it on.
                const int portable = step > 1 && type.rfind("xdr_", 0) == 0 ? 1 : 0;
                Result r = read(path, step, false, c.swap_arg, portable, 0, step == 1, 2);
                ASSERT_EQ(r.ok, 1) << r.reports;
                const float offset = 3.0f * static_cast<float>(step - 1);
                for (int k = 0; k < c.veclen; ++k) {
                    const std::vector<float> got = values(r.field, k);
                    ASSERT_EQ(got.size(), static_cast<size_t>(n));
                    // Counts mismatches and keeps the first node, so a failure gives one line per
                    // component instead of one for each of the 2196870 nodes. The counter is
                    // raised only when a value differs, because the comparison stands first in the
                    // condition.
                    int64_t wrong = 0, first_wrong = -1;
                    for (int64_t i = 0; i < n; ++i)
                        if (got[static_cast<size_t>(i)] != expect(i, k, offset) && wrong++ == 0)
                            first_wrong = i;
                    EXPECT_EQ(wrong, 0) << "component " << k << " first at node " << first_wrong;
                }
                const float b = 100.0f * static_cast<float>(step - 1);
                // The extents lie directly behind the values, so correct points also prove that
                // the read left off at the right place. The file has low and high per axis; the
                // field has the low corner, then the high corner.
                EXPECT_EQ(points(r.field),
                          (std::vector<float>{b, b + 1, b + 2, b + 10, b + 11, b + 12}));
            }
        }
    }
    // Withdraws the count of 4 set by the loop, so that tests running later in this process do not
    // inherit it.
    kt::set_thread_count(0);
}

}  // namespace
