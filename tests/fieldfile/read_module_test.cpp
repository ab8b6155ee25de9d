// The field reader module as the object definitions run it: a reader object declared in V
// reads its file through the reader dispatch, steps through time, re-reads on byte-order
// changes, waits for a crop choice, and leaves its errors in its values.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src/fieldfile/field_reader.h"
#include "tests/fieldfile/read_fixture.h"

using namespace kt_field_test;

namespace {

OMobj_name nm(const char* s) {
    return OMstr_to_name(s);
}

int intVal(OMobj_id obj, const char* name, int unset = -999) {
    int v = 0;
    return OMget_name_int_val(obj, nm(name), &v) == 1 ? v : unset;
}

int64_t longVal(OMobj_id obj, const char* name) {
    int64_t v = -999;
    OMget_name_long_val(obj, nm(name), &v);
    return v;
}

std::string strVal(OMobj_id obj, const char* name) {
    char* t = nullptr;
    std::string out = "<unset>";
    if (OMget_name_str_val(obj, nm(name), &t, 0) == 1 && t) out = t;
    std::free(t);
    return out;
}

class ReadModule : public FieldTest {
  protected:
    // A reader module for the file, run until it settles.
    OMobj_id module(const std::string& path, const char* name = "rd",
                    const std::string& more = "") {
        std::string text = std::string("Keltrova.KTfieldReader ") + name +
                           " { module = \"builtin\"; data_type = \"field\"; "
                           "filename = \"" +
                           path + "\"; " + more + " };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        return OMfind_subobj(OMinst_obj, nm(name), 0);
    }
    void set(OMobj_id obj, const char* name, int v) {
        OMset_name_int_val(obj, nm(name), v);
        OMrun_pending_notifies();
    }
    void bump(OMobj_id obj, const char* name) { set(obj, name, intVal(obj, name, 0) + 1); }
    // The field "out" refers to.
    static OMobj_id out(OMobj_id rd) {
        OMobj_id o = OMfind_subobj(rd, nm("out"), 0), f = OMnull_obj;
        OMget_obj_val(o, &f);
        return f;
    }
    // Three steps of two nodes: step s holds s+1, s+1 (and its extents).
    std::string threeSteps(const char* name = "three.fld") {
        std::string data;
        for (int s = 1; s <= 3; ++s)
            data += bytes(std::vector<float>{1.0f * s, 1.0f * s}) + bytes(std::vector<float>{0, 1});
        return file(name,
                    "# ZIV\nndim 1\ndim1 2\nnspace 1\ndata float\nnstep 3\n"
                    "time value 1\nEOT\ntime value 2\nEOT\ntime value 3\nEOT\n\f\f" +
                        data);
    }
};

TEST_F(ReadModule, NewFileAndStepMoves) {
    OMobj_id rd = module(threeSteps());
    EXPECT_EQ(intVal(rd, "nsteps"), 3);
    EXPECT_EQ(intVal(rd, "stepno"), 1);
    EXPECT_EQ(intVal(rd, "store_all_visible"), 1);
    EXPECT_EQ(intVal(rd, "done"), 20) << "1-D field in 1-D space, one component";
    EXPECT_EQ(strVal(rd, "time_string"), "1.00");
    EXPECT_EQ(values(out(rd)), (std::vector<float>{1, 1}));

    struct Move {
        const char* what;
        int value;  // for "stepno"; else the control is bumped
        int step;
    };
    const Move moves[] = {{"forward", 0, 2},  {"forward", 0, 3}, {"forward", 0, 1},
                          {"backward", 0, 3}, {"stepno", 0, 1},  {"stepno", 9, 3},
                          {"stepno", 2, 2}};
    for (const Move& m : moves) {
        SCOPED_TRACE(std::string(m.what) + " " + std::to_string(m.value));
        if (std::string(m.what) == "stepno")
            set(rd, "stepno", m.value);
        else
            bump(rd, m.what);
        EXPECT_EQ(intVal(rd, "stepno"), m.step);
        float v = static_cast<float>(m.step);
        EXPECT_EQ(values(out(rd)), (std::vector<float>{v, v}));
        EXPECT_EQ(strVal(rd, "time_string"), std::to_string(m.step) + ".00");
        EXPECT_EQ(intVal(rd, "KTERR_NULL"), 100000);
    }
}

TEST_F(ReadModule, StoreAllSteps) {
    OMobj_id rd = module(threeSteps());
    set(rd, "store_all", 1);
    OMobj_id all = OMnull_obj;
    ASSERT_EQ(OMget_obj_ref(OMfind_subobj(rd, nm("out_all"), 0), &all, 0), 1);
    int n = 0;
    FLDget_time_nsteps(all, &n);
    EXPECT_EQ(n, 3);
    bump(rd, "forward");
    EXPECT_EQ(intVal(rd, "stepno"), 2);
    EXPECT_EQ(values(out(rd)), (std::vector<float>{2, 2}));

    // A new file resets store_all; a single-step file leaves the switch hidden.
    std::string one = file("one.fld", "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\n\f\f" +
                                          bytes(std::vector<float>{7}));
    OMset_name_str_val(rd, nm("filename"), one.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(rd, "store_all"), 0);
    EXPECT_EQ(intVal(rd, "store_all_visible"), 0);
    EXPECT_EQ(values(out(rd)), (std::vector<float>{7}));
}

TEST_F(ReadModule, FlipChangeRereadsTheCurrentStep) {
    std::string path =
        file("img.fld", "# ZIV\nndim 2\ndim1 1\ndim2 2\nnspace 2\ndata byte\n\f\f\1\2");
    OMobj_id rd = module(path);
    EXPECT_EQ(values(out(rd)), (std::vector<float>{1, 2}));
    set(rd, "flip", 1);
    EXPECT_EQ(values(out(rd)), (std::vector<float>{2, 1}));
    EXPECT_EQ(intVal(rd, "stepno"), 1);
}

// With the module's crop in force a new file is only looked at: the user chooses the crop for
// it, then "exec" reads it.
TEST_F(ReadModule, CropChosenBeforeTheRead) {
    OMobj_id rd = module(file("first.fld", "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\n\f\f" +
                                               bytes(std::vector<float>{3})));
    OMobj_id before = out(rd);
    set(rd, "check", 1);
    std::string big = file(
        "big.fld", "# ZIV\nndim 2\ndim1 10\ndim2 4\nnspace 2\ndata float\n\f\f" + bytes(ramp(40)));
    OMset_name_str_val(rd, nm("filename"), big.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(rd, "ndim"), 2);
    EXPECT_EQ(longVal(rd, "end0"), 10);
    EXPECT_EQ(longVal(rd, "end1"), 4);
    EXPECT_EQ(longVal(rd, "end2"), 1);
    EXPECT_EQ(longVal(rd, "max0"), 9);
    EXPECT_EQ(longVal(rd, "max1"), 3);
    EXPECT_EQ(intVal(rd, "check"), 1);
    EXPECT_TRUE(out(rd) == before) << "nothing was read yet";

    OMset_name_long_val(rd, nm("min0"), 2);
    OMset_name_long_val(rd, nm("max0"), 5);
    set(rd, "exec", 1);
    EXPECT_EQ(intVal(rd, "exec"), 0);
    OMobj_id f = out(rd);
    EXPECT_EQ(dims(f), (std::vector<int64_t>{4, 4}));
    std::vector<float> v = values(f);
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[5], 13.0f);
}

// Crop and downsize given in the module's declaration are those of its first read, as they would
// be when set after it; without "check" or "exec" they are not in force.
TEST_F(ReadModule, CropOfTheDeclarationIsThatOfTheFirstRead) {
    std::string big = file(
        "big.fld", "# ZIV\nndim 2\ndim1 10\ndim2 4\nnspace 2\ndata float\n\f\f" + bytes(ramp(40)));
    struct Case {
        const char* declared;
        std::vector<int64_t> dims;
        float first, second;  // the first two values kept
        int check;
        int64_t min0;  // as published after the read
    } cases[] = {
        {"check = 1; min0 = 2; max0 = 5;", {4, 4}, 2, 3, 1, 2},
        {"check = 1; exec = 1; min0 = 2; max0 = 5; factor1 = 3;", {4, 2}, 2, 3, 1, 2},
        {"exec = 1; factor0 = 3;", {4, 4}, 0, 3, 1, 0},
        {"min0 = 2; max0 = 5;", {10, 4}, 0, 1, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        const std::string name = "decl" + std::to_string(n++);
        OMobj_id rd = module(big, name.c_str(), c.declared);
        OMobj_id f = out(rd);
        EXPECT_EQ(dims(f), c.dims);
        const std::vector<float> v = values(f);
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v[0], c.first);
        EXPECT_EQ(v[1], c.second);
        EXPECT_EQ(intVal(rd, "check"), c.check);
        EXPECT_EQ(intVal(rd, "exec"), 0);
        EXPECT_EQ(longVal(rd, "min0"), c.min0);
        OMuser_destroy_obj(rd);
        OMrun_pending_notifies();
    }
}

// Crop switched off after a cropped read: the next step is read whole.
TEST_F(ReadModule, StepMoveWithoutCropReadsTheWholeGrid) {
    std::string data;
    for (int s = 1; s <= 3; ++s)
        data += bytes(std::vector<float>{1.0f * s, 2.0f * s, 3.0f * s, 4.0f * s}) +
                bytes(std::vector<float>{0, 3});
    OMobj_id rd = module(file("c.fld",
                              "# ZIV\nndim 1\ndim1 4\nnspace 1\ndata float\nnstep 3\n"
                              "crop_min 1\ncrop_max 2\nEOT\nEOT\nEOT\n\f\f" +
                                  data));
    EXPECT_EQ(values(out(rd)), (std::vector<float>{2, 3}));
    EXPECT_EQ(intVal(rd, "check"), 1);
    set(rd, "check", 0);
    bump(rd, "forward");
    EXPECT_EQ(intVal(rd, "stepno"), 2);
    EXPECT_EQ(dims(out(rd)), (std::vector<int64_t>{4}));
    EXPECT_EQ(values(out(rd)), (std::vector<float>{2, 4, 6, 8}));
}

// Two reader modules: stepping through one file after the other module read a file of other
// dimensions keeps the first file's grid.
TEST_F(ReadModule, StepMoveAfterAnotherReaderKeepsItsOwnGrid) {
    OMobj_id ra = module(threeSteps(), "ra");
    std::string five = file("five.fld",
                            "# ZIV\nndim 1\ndim1 5\nnspace 1\ndata float\n"
                            "crop_min 1\ncrop_max 3\n\f\f" +
                                bytes(ramp(5)));
    OMobj_id rb = module(five, "rb");
    EXPECT_EQ(values(out(rb)), (std::vector<float>{1, 2, 3}));
    for (int step : {2, 3}) {
        SCOPED_TRACE(step);
        bump(ra, "forward");
        EXPECT_EQ(intVal(ra, "stepno"), step);
        EXPECT_EQ(dims(out(ra)), (std::vector<int64_t>{2}));
        float v = static_cast<float>(step);
        EXPECT_EQ(values(out(ra)), (std::vector<float>{v, v}));
    }
    for (OMobj_id m : {ra, rb}) OMuser_destroy_obj(m);
    OMrun_pending_notifies();
}

TEST_F(ReadModule, NothingChangedReadsNothing) {
    std::string path = file("one.fld", "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\n\f\f" +
                                           bytes(std::vector<float>{5}));
    OMobj_id rd = module(path);
    OMobj_id before = out(rd);
    FILE* fp = std::fopen(path.c_str(), "rb");
    int seq = OMget_cur_seq(rd) + 1;
    EXPECT_EQ(KTfield_reader_update(path.c_str(), fp, rd, OMfind_subobj(rd, nm("out"), 0), seq), 0);
    std::fclose(fp);
    EXPECT_TRUE(out(rd) == before);
}

// Errors are codes with details in the object; the trigger comes last and only with codes.
TEST_F(ReadModule, ErrorValues) {
    std::string good = file("good.fld", "# ZIV\nndim 1\ndim1 1\nnspace 1\ndata float\n\f\f" +
                                            bytes(std::vector<float>{5}));
    OMobj_id rd = module(good);
    EXPECT_EQ(intVal(rd, "KTERR_NULL"), 100000);
    EXPECT_EQ(intVal(rd, "error_numbers_size"), 0);
    EXPECT_EQ(strVal(rd, "file_error_str"), " ");
    EXPECT_EQ(intVal(rd, "error_trigger"), -999) << "no error, no trigger";

    std::string bad = file("bad.fld",
                           "# ZIV\nndim 1\ndim1 4\nnspace 1\ndata float\n"
                           "variable 1 file=sub\\gone.bin filetype=binary\n");
    kt_test::Capture quiet;
    OMset_name_str_val(rd, nm("filename"), bad.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(rd, "err_no"), -2);
    EXPECT_EQ(intVal(rd, "error_numbers_size"), 1);
    int* codes = nullptr;
    int64_t n = 0;
    ASSERT_EQ(OMget_array_sz_n(OMfind_subobj(rd, nm("error_numbers"), 0), DTYPE_INT, &codes, &n,
                               OM_GET_ARRAY_RD),
              1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(codes[0], 100018);
    ARRfree(codes);
    EXPECT_EQ(strVal(rd, "file_error_str"), dir.path() + "/sub/gone.bin");
    EXPECT_EQ(strVal(rd, "header_error_str"), " ");
    EXPECT_EQ(intVal(rd, "error_trigger"), 100000);
    KTLDRFstate* st = KTLDRFstate_of(rd);
    ASSERT_NE(st, nullptr);
    EXPECT_FALSE(st->holds_file) << "a failed read keeps nothing of the file";
    EXPECT_TRUE(st->steps.step_read.empty());

    // A header syntax error: its line and token.
    std::string syntax = file("syn.fld", "# ZIV\nndim 1\n\ndim1 = = 3\n");
    OMset_name_str_val(rd, nm("filename"), syntax.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(rd, "header_error_line"), 4);
    EXPECT_EQ(strVal(rd, "header_error_str"), "=");

    // A component that the header gives no source names its component (from 1).
    file("a.txt", "1 2 3\n");
    std::string unnamed = file("comp.fld",
                               "# ZIV\nndim 1\ndim1 3\nnspace 1\nveclen 2\ndata float\n"
                               "variable 1 file=a.txt filetype=ascii\n");
    OMset_name_str_val(rd, nm("filename"), unnamed.c_str());
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(rd, "error_numbers_size"), 1);
    EXPECT_EQ(longVal(rd, "data_read_comp"), 2);
}

// Two reader objects on two files, used in turn: each keeps its own header, steps, coordinates,
// crop and store_all setting, so every move of one gives that one's data whatever the other did.
TEST_F(ReadModule, TwoReadersKeepTheirOwnState) {
    OMobj_id ra = module(threeSteps(), "ra");
    // Three steps of a 2 x 3 rectilinear grid with two labelled components; the axes come from
    // files named in step 0 and carry over to the steps after it.
    file("bx.txt", "0 10\n");
    file("by.txt", "0 1 5\n");
    std::string data;
    for (int s = 1; s <= 3; ++s)
        for (int i = 0; i < 6; ++i) data += bytes(std::vector<int32_t>{100 * s + i, -s});
    OMobj_id rb = module(file("b.fld",
                              "# ZIV\nndim 2\ndim1 2\ndim2 3\nnspace 2\nveclen 2\ndata int\n"
                              "field rectilinear\nlabel u v\nnstep 3\n"
                              "coord 1 file=bx.txt filetype=ascii\n"
                              "coord 2 file=by.txt filetype=ascii\n"
                              "time value b1\nEOT\ntime value b2\nEOT\ntime value b3\nEOT\n\f\f" +
                                  data),
                         "rb");
    ASSERT_EQ(intVal(rb, "nsteps"), 3);
    set(ra, "store_all", 1);  // ra's steps come out of memory from here on

    auto expectA = [&](int step) {
        SCOPED_TRACE("ra at step " + std::to_string(step));
        EXPECT_EQ(intVal(ra, "stepno"), step);
        float v = static_cast<float>(step);
        EXPECT_EQ(values(out(ra)), (std::vector<float>{v, v}));
        EXPECT_EQ(dims(out(ra)), (std::vector<int64_t>{2}));
        EXPECT_EQ(strVal(ra, "time_string"), std::to_string(step) + ".00");
    };
    auto expectB = [&](int step) {
        SCOPED_TRACE("rb at step " + std::to_string(step));
        EXPECT_EQ(intVal(rb, "stepno"), step);
        OMobj_id f = out(rb);
        EXPECT_EQ(dims(f), (std::vector<int64_t>{2, 3}));
        std::vector<float> u;
        for (int i = 0; i < 6; ++i) u.push_back(static_cast<float>(100 * step + i));
        EXPECT_EQ(values(f, 0), u);
        EXPECT_EQ(values(f, 1), std::vector<float>(6, static_cast<float>(-step)));
        char label[64] = "";
        FLDget_node_data_label(f, 1, label, sizeof label);
        EXPECT_STREQ(label, "v");
        EXPECT_EQ(points(f), (std::vector<float>{0, 0, 10, 0, 0, 0, 0, 1, 0, 5}));
        EXPECT_EQ(strVal(rb, "time_string"), "b" + std::to_string(step));
        EXPECT_EQ(longVal(rb, "max0"), 1);
        EXPECT_EQ(longVal(rb, "max1"), 2);
    };
    expectA(1);
    expectB(1);
    bump(ra, "forward");
    expectA(2);
    bump(rb, "forward");
    expectB(2);
    bump(ra, "backward");
    expectA(1);
    set(rb, "stepno", 3);
    expectB(3);
    set(ra, "stepno", 3);
    expectA(3);
    bump(rb, "forward");
    expectB(1);

    // rb now waits for a crop choice on a new file; ra's store_all setting is none of its
    // business, so nothing of the new file is read yet.
    OMobj_id before = out(rb);
    set(rb, "check", 1);
    std::string wide =
        file("wide.fld", "# ZIV\nndim 1\ndim1 7\nnspace 1\ndata float\n\f\f" + bytes(ramp(7)));
    OMset_name_str_val(rb, nm("filename"), wide.c_str());
    OMrun_pending_notifies();
    EXPECT_TRUE(out(rb) == before) << "read before the crop was chosen";
    EXPECT_EQ(longVal(rb, "end0"), 7);
    bump(ra, "forward");
    expectA(1);
    set(rb, "exec", 1);
    EXPECT_EQ(values(out(rb)), ramp(7));
    bump(ra, "backward");
    expectA(3);
    for (OMobj_id m : {ra, rb}) OMuser_destroy_obj(m);
    OMrun_pending_notifies();
}

// A data type that changes away from "field" releases the field reader's state at once and
// keeps the rest of the object; back at "field" the reader makes a state of its own again.
TEST_F(ReadModule, DataTypeChangedAwayReleasesTheState) {
    OMobj_id rd = module(threeSteps());
    ASSERT_EQ(intVal(rd, "nsteps"), 3);
    bump(rd, "forward");
    ASSERT_EQ(intVal(rd, "stepno"), 2);
    auto state = [&] {
        void* p = nullptr;
        OMget_name_ptr_val(rd, nm("local_ptr"), &p, 0);
        return p;
    };
    ASSERT_NE(state(), nullptr);

    kt_test::Capture cap;
    OMset_name_str_val(rd, nm("data_type"), "ucd2");
    OMrun_pending_notifies();
    EXPECT_EQ(state(), nullptr) << "the field reader's state outlived its data type";
    EXPECT_EQ(intVal(rd, "err_no"), -1);
    EXPECT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_EQ(strVal(rd, "filename"), dir / "three.fld");
    EXPECT_EQ(intVal(rd, "nsteps"), 3);
    EXPECT_EQ(intVal(rd, "stepno"), 2);
    EXPECT_EQ(values(out(rd)), (std::vector<float>{2, 2})) << "the field read is still there";

    OMset_name_str_val(rd, nm("data_type"), "field");
    OMrun_pending_notifies();
    EXPECT_NE(state(), nullptr) << "the field reader starts again with a state of its own";
}

// A file cut short in its last step: that step fails with the reader's own error values and one
// report naming the file; the steps before it still read.
TEST_F(ReadModule, LastStepOfAFileCutShort) {
    const std::string whole = kt_test::readFile(threeSteps());
    struct Cut {
        size_t bytes;  // taken off the end; each step is two values and two extents
        const char* detail;
    };
    const Cut cuts[] = {
        {4, "couldn't read points data"},  // half the extents left
        {8, "couldn't read points data"},  // no extents: the other steps have theirs
        {12, "couldn't read field data"},  // half the node data left
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.bytes);
        std::string path =
            file("cut" + std::to_string(c.bytes) + ".fld", whole.substr(0, whole.size() - c.bytes));
        const std::string name = "rd" + std::to_string(c.bytes);
        OMobj_id rd = module(path, name.c_str());
        ASSERT_EQ(intVal(rd, "nsteps"), 3);
        kt_test::Capture cap;
        set(rd, "stepno", 3);
        EXPECT_EQ(intVal(rd, "err_no"), -2);
        ASSERT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_EQ(cap.text(), "Problem reading file " + path + ": " + c.detail + "\n");
        EXPECT_EQ(intVal(rd, "error_numbers_size"), 1);
        EXPECT_EQ(intVal(rd, "error_trigger"), 100000);
        EXPECT_EQ(values(out(rd)), (std::vector<float>{1, 1})) << "step 1 stays";
        set(rd, "stepno", 2);
        EXPECT_EQ(values(out(rd)), (std::vector<float>{2, 2}));
        OMuser_destroy_obj(rd);
        OMrun_pending_notifies();
    }
}

// Names that are no regular file: a clean failure, never a read that waits for ever.
TEST_F(ReadModule, InputThatIsNoFile) {
    kt_test::Capture cap;
    // The dispatch refuses a device before any reader sees it.
    OMobj_id rd = module("/dev/zero");
    EXPECT_EQ(intVal(rd, "err_no"), -1);
    EXPECT_EQ(cap.text(),
              "cannot open \"/dev/zero\": it is not a regular file (a device, pipe or socket)\n");

    // A FIFO handed to the reader itself, opened here without waiting for a writer; the object
    // has no module, so the dispatch itself opens nothing.
    std::string fifo = dir / "pipe.fld";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text = "Keltrova.KTfieldReader fr { filename = \"" + fifo + "\"; };";
    ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    OMrun_pending_notifies();
    OMobj_id fr = OMfind_subobj(OMinst_obj, nm("fr"), 0);
    int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FILE* fp = fdopen(fd, "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(KTfield_reader_update(fifo.c_str(), fp, fr, OMfind_subobj(fr, nm("out"), 0), 0), -2);
    std::fclose(fp);
    EXPECT_NE(cap.text().find("Problem reading file " + fifo + ": not a regular file"),
              std::string::npos)
        << cap.text();
    EXPECT_EQ(intVal(fr, "error_numbers_size"), 1);
    KTLDRFfree_saved_state(fr);  // the dispatch, which would release it, was left out
}

// The type code of what was read: the probe's mapping.
TEST_F(ReadModule, TypeCodes) {
    struct Case {
        const char* header;
        std::string data;
        int code;
    };
    const Case cases[] = {
        {"ndim 3\ndim1 1\ndim2 1\ndim3 1\nnspace 3\ndata byte\n", "\x01", 13},
        {"ndim 3\ndim1 1\ndim2 1\ndim3 1\nnspace 3\ndata short\n", bytes(std::vector<int16_t>{1}),
         26},
        {"ndim 3\ndim1 1\ndim2 1\ndim3 1\nnspace 3\ndata float\n", bytes(std::vector<float>{1}),
         12},
        {"ndim 3\ndim1 1\ndim2 1\ndim3 1\nnspace 3\ndata byte\nfield rectilinear\n",
         "\x01" + bytes(std::vector<float>{0, 0, 0}), 12},
        {"ndim 2\ndim1 1\ndim2 1\nnspace 2\nveclen 3\ndata float\n",
         bytes(std::vector<float>{1, 2, 3}), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Result r = read(file("t.fld", std::string("# ZIV\n") + c.header + "\f\f" + c.data));
        ASSERT_EQ(r.ok, 1) << r.reports;
        EXPECT_EQ(KTfield_reader_type_code(r.field), c.code);
    }
}

}  // namespace
