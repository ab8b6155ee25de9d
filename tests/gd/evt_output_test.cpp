// Output objects: the field output's two fields and the file output's image file.
#include <sys/stat.h>

#include <cstdlib>

#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "tests/gd/evt_test_util.h"

namespace {

using evt_test::EvtTest;

// Fetches the C++ record behind an output object from its local_ptr member. The pointer is
// borrowed: tests read and change the record but do not free it.
GDoutput* output_record(OMobj_id out) {
    return kt::om::Params(out).get_ptr<GDoutput>("local_ptr");
}

// Pixels of a w x h image: pixel i is (255, i, 2i, 3i).
std::vector<uint8_t> image(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(4 * w * h));
    // The values stay distinct while 3i fits a byte. The largest image here has six pixels, the
    // last being (255, 5, 10, 15), so a swapped row, pixel or channel shows.
    for (int i = 0; i < w * h; ++i) {
        p[4 * i] = 255;
        p[4 * i + 1] = static_cast<uint8_t>(i);
        p[4 * i + 2] = static_cast<uint8_t>(2 * i);
        p[4 * i + 3] = static_cast<uint8_t>(3 * i);
    }
    return p;
}

// The count is in bytes, four to a pixel, so a 3 x 2 image gives 24. A failed read and a field
// without data both come back empty.
std::vector<uint8_t> bytes_of(OMobj_id field) {
    int type = DTYPE_BYTE;
    uint8_t* data = nullptr;
    int64_t n = 0;
    if (FLDget_node_data(field, 0, &type, &data, &n, OM_GET_ARRAY_RD) != 1 || !data) return {};
    std::vector<uint8_t> out(data, data + n);
    ARRfree(data);
    return out;
}

template <typename T>
std::vector<T> values_of(OMobj_id field, int want) {
    // Passed in as the type wanted. It must match T, since the array is read through a T pointer.
    int type = want;
    T* data = nullptr;
    int64_t n = 0;
    if (FLDget_node_data(field, 0, &type, &data, &n, OM_GET_ARRAY_RD) != 1 || !data) return {};
    std::vector<T> out(data, data + n);
    ARRfree(data);
    return out;
}

int64_t nnodes(OMobj_id field) {
    // Stays -1 when the call fails, which keeps a failure apart from an empty field.
    int64_t n = -1;
    FLDget_nnodes(field, &n);
    return n;
}

// Fixture with one field output made by script. Tests drive it from two sides: through the object
// with parse, which goes by way of the module's methods, or by setting the record directly, which
// takes effect at the next write without running them.
class FieldOutput : public EvtTest {
  protected:
    void SetUp() override {
        EvtTest::SetUp();
        parse("GDM.DefaultFieldOutput out;");
        out_ = output_record(obj("out"));
        ASSERT_NE(out_, nullptr);
    }
    GDoutput* out_ = nullptr;
};

TEST_F(FieldOutput, CreateTakesTheSettingsOfTheObject) {
    EXPECT_EQ(out_->id, obj("out"));
    EXPECT_EQ(out_->flip, 0);
    EXPECT_EQ(out_->fb_type, 1);
    EXPECT_EQ(out_->zb_type, 2);
    // A field output has no file part, unlike the one made by DefaultFileOutput.
    EXPECT_EQ(out_->file, nullptr);
    // Settings given in the declaration have to be in the record as soon as it exists, before any
    // separate change.
    parse("GDM.DefaultFieldOutput out2 { flip = 1; buffers { fb_type = 3; zb_type = 1; }; };");
    GDoutput* o2 = output_record(obj("out2"));
    ASSERT_NE(o2, nullptr);
    EXPECT_EQ(o2->flip, 1);
    EXPECT_EQ(o2->fb_type, 3);
    EXPECT_EQ(o2->zb_type, 1);
    // Later changes are read by the update.
    parse("out2 { flip = 0; buffers.zb_type = 0; };");
    // Read through the same pointer as before: the update changes the record in place, so holders
    // of the pointer see the new settings.
    EXPECT_EQ(o2->flip, 0);
    EXPECT_EQ(o2->zb_type, 0);
}

TEST_F(FieldOutput, AnImageBecomesTwoFieldsOfItsSize) {
    const int64_t size[2] = {3, 2};
    const std::vector<uint8_t> px = image(3, 2);
    const std::vector<float> depth = {0.5f, 0.25f, 1.0f, 0.0f, 0.75f, 0.125f};
    EXPECT_EQ(GDfield_output_write(size, px.data(), depth.data(), out_), 1);
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // Both fields must agree in shape, whatever they hold, so the geometry checks are shared and
    // the data is checked after the loop.
    for (const char* name : {"out.buffers.framebuffer", "out.buffers.zbuffer"}) {
        const OMobj_id f = obj(name);
        EXPECT_EQ(nnodes(f), 6) << name;
        int nspace = 0;
        int ndim = 0;
        int ncomp = 0;
        EXPECT_EQ(FLDget_nspace(f, &nspace), 1);
        EXPECT_EQ(nspace, 2);
        EXPECT_EQ(FLDget_ndim(f, &ndim), 1);
        EXPECT_EQ(ndim, 2);
        int64_t* dims = nullptr;
        int n = 0;
        ASSERT_EQ(FLDget_dims(f, &dims, &n), 1);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(dims[0], 3);
        EXPECT_EQ(dims[1], 2);
        ARRfree(dims);
        float* points = nullptr;
        int64_t np = 0;
        ASSERT_EQ(FLDget_points(f, &points, &np, OM_GET_ARRAY_RD), 1);
        // Two corners of two coordinates each: (0, 0) and (2, 1), which is the size less one, so
        // that neighbouring pixels are one unit apart.
        ASSERT_EQ(np, 4);
        EXPECT_EQ(std::vector<float>(points, points + 4), (std::vector<float>{0, 0, 2, 1}));
        ARRfree(points);
        EXPECT_EQ(FLDget_node_data_ncomp(f, &ncomp), 1);
        EXPECT_EQ(ncomp, 1);
    }
    const OMobj_id fb = obj("out.buffers.framebuffer");
    int veclen = 0;
    int id = 0;
    EXPECT_EQ(FLDget_node_data_veclen(fb, 0, &veclen), 1);
    EXPECT_EQ(veclen, 4);
    EXPECT_EQ(FLDget_node_data_id(fb, 0, &id), 1);
    EXPECT_EQ(id, 669);
    EXPECT_EQ(bytes_of(fb), px);
    const OMobj_id zb = obj("out.buffers.zbuffer");
    EXPECT_EQ(FLDget_node_data_veclen(zb, 0, &veclen), 1);
    EXPECT_EQ(veclen, 1);
    // The 0 is the status of the query, not an id: the depth field has none, while the framebuffer
    // carries 669.
    EXPECT_EQ(FLDget_node_data_id(zb, 0, &id), 0);
    EXPECT_EQ(values_of<float>(zb, DTYPE_FLOAT), depth);
}

TEST_F(FieldOutput, FlippedRowsGoBottomFirst) {
    out_->flip = 1;
    // Type 1 takes the depth as shorts, where the default of 2 takes floats; the pointer passed to
    // the write has to match.
    out_->zb_type = 1;
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    const std::vector<int16_t> depth = {1, 2, 3, 4};
    EXPECT_EQ(GDfield_output_write(size, px.data(), depth.data(), out_), 1);
    // A row is 2 pixels * 4 bytes = 8 bytes, so the expected image is bytes 8 to 15 followed by 0
    // to 7. Rows change places but the order within a row stays, as with the depths 3, 4, 1, 2.
    std::vector<uint8_t> want(px.begin() + 8, px.end());
    want.insert(want.end(), px.begin(), px.begin() + 8);
    EXPECT_EQ(bytes_of(obj("out.buffers.framebuffer")), want);
    EXPECT_EQ(values_of<int16_t>(obj("out.buffers.zbuffer"), DTYPE_SHORT),
              (std::vector<int16_t>{3, 4, 1, 2}));
}

TEST_F(FieldOutput, BuffersNotAskedForAreLeftEmpty) {
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    const std::vector<float> depth(4, 0.5f);
    struct Case {
        int fb_type;
        int zb_type;
        bool frame;
        bool depth;
    };
    // Type 0 asks for no buffer, on either side. The last case shows that framebuffer type 2 fills
    // the field just as type 1 does.
    const Case cases[] = {{1, 0, true, false}, {0, 2, false, true}, {2, 2, true, true}};
    for (const Case& c : cases) {
        // Full first, then written with the case's types.
        out_->fb_type = 1;
        out_->zb_type = 2;
        ASSERT_EQ(GDfield_output_write(size, px.data(), depth.data(), out_), 1);
        out_->fb_type = c.fb_type;
        out_->zb_type = c.zb_type;
        EXPECT_EQ(GDfield_output_write(size, px.data(), depth.data(), out_), 1);
        // The first write left 4 nodes in both fields, so 0 here means the buffer was emptied, not
        // merely skipped. Data for both is passed each time; the types alone decide.
        EXPECT_EQ(nnodes(obj("out.buffers.framebuffer")), c.frame ? 4 : 0) << c.fb_type;
        EXPECT_EQ(nnodes(obj("out.buffers.zbuffer")), c.depth ? 4 : 0) << c.zb_type;
    }
}

TEST_F(FieldOutput, ChangingClearEmptiesBothFields) {
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    const std::vector<float> depth(4, 0.5f);
    ASSERT_EQ(GDfield_output_write(size, px.data(), depth.data(), out_), 1);
    ASSERT_EQ(nnodes(obj("out.buffers.framebuffer")), 4);
    // The change of value is what triggers the clearing; no write takes place here.
    parse("out.clear = 1;");
    EXPECT_EQ(nnodes(obj("out.buffers.framebuffer")), 0);
    EXPECT_EQ(nnodes(obj("out.buffers.zbuffer")), 0);
    // A change of anything else leaves them.
    ASSERT_EQ(GDfield_output_write(size, px.data(), depth.data(), out_), 1);
    parse("out.update = 1;");
    parse("out.flip = 1;");
    EXPECT_EQ(nnodes(obj("out.buffers.framebuffer")), 4);
}

TEST_F(FieldOutput, MissingPartsAreReported) {
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    struct Case {
        const char* remove;
        const char* report;
    };
    // The removals add up, so the order goes from the inside out. In the second case both fields
    // are gone but the framebuffer is the one reported: it is looked up first, and the write stops
    // at the first missing part.
    const Case cases[] = {
        {"-out.buffers.zbuffer;", "GDfield_output_write: Can't access zbuffer field"},
        {"-out.buffers.framebuffer;", "GDfield_output_write: Can't access output field"},
        {"-out.buffers;", "GDfield_output_write: Can't access output buffers"},
    };
    for (const Case& c : cases) {
        parse(c.remove);
        // Drops whatever the removal itself reported, so that the list below comes from the write
        // alone.
        reports();
        EXPECT_EQ(GDfield_output_write(size, px.data(), nullptr, out_), 0) << c.remove;
        EXPECT_EQ(reports(), std::vector<std::string>{c.report});
    }
}

TEST_F(FieldOutput, ASizeThatIsNoPictureIsRefused) {
    const std::vector<uint8_t> px = image(2, 2);
    // An empty side, a negative one, and one of 2^40, which no 32-bit int can hold. The pixel
    // buffer has just 16 bytes, so a write that went ahead with the last size would read far past
    // its end.
    const int64_t sizes[][2] = {{0, 2}, {-1, 2}, {int64_t{1} << 40, 2}};
    for (const auto& s : sizes) {
        EXPECT_EQ(GDfield_output_write(s, px.data(), nullptr, out_), 0);
        EXPECT_EQ(reports().size(), 1u);
        // At most 0 rather than exactly 0, because nnodes() gives -1 when a field has no node
        // count to read.
        EXPECT_LE(nnodes(obj("out.buffers.framebuffer")), 0);
    }
}

TEST_F(FieldOutput, DeletingTheOutputDetachesItFromItsView) {
    GDview* v = view("v");
    // The link goes both ways: the view holds a pointer to the record, the record holds the id of
    // the view. Deleting the object has to follow that id back, or the view would keep a pointer
    // to a record that is gone.
    v->output = out_;
    out_->view = v->id;
    parse("-out;");
    EXPECT_EQ(v->output, nullptr);
}

TEST_F(FieldOutput, FlushAsksTheRendererForItsBuffers) {
    GDview* v = view("v");
    EXPECT_EQ(GDoutput_init(v), 1);
    EXPECT_EQ(GDoutput_flush(v), 1);
    EXPECT_EQ(GDoutput_done(v), 1);
    // Init and done succeed without a renderer call, so the single entry belongs to the flush.
    EXPECT_EQ(evt_test::calls(), std::vector<std::string>{"view_get_buffers"});
}

// ---- file output ----

class FileOutput : public EvtTest {
  protected:
    void SetUp() override {
        EvtTest::SetUp();
        // The name has to be set before the parse below, which puts it into the declaration.
        name_ = dir_ / "view.png";
        parse("GDM.DefaultFileOutput fout { filename = \"" + name_ + "\"; };");
        out_ = output_record(obj("fout"));
        ASSERT_NE(out_, nullptr);
    }
    kt_test::TempDir dir_;
    std::string name_;
    GDoutput* out_ = nullptr;
};

TEST_F(FileOutput, TheImageIsWrittenAndReadsBack) {
    EXPECT_EQ(out_->fb_type, 1);
    // No depth is asked for, which is why the writes in these tests pass a null depth pointer.
    EXPECT_EQ(out_->zb_type, 0);
    ASSERT_NE(out_->file, nullptr);
    EXPECT_STREQ(out_->file->filename, name_.c_str());
    const int64_t size[2] = {3, 2};
    const std::vector<uint8_t> px = image(3, 2);
    EXPECT_EQ(GDfile_output_write(size, px.data(), nullptr, out_), 1);
    int dims[2] = {0, 0};
    unsigned char* back = nullptr;
    // The reader allocates the pixels and the caller releases them with std::free, not with
    // ARRfree as for field arrays.
    ASSERT_EQ(UTILread_image(dims, &back, name_.c_str(), 0), 1);
    EXPECT_EQ(dims[0], 3);
    EXPECT_EQ(dims[1], 2);
    // 3 * 2 pixels * 4 bytes = 24. Comparing all of them checks that the first byte of each pixel,
    // the 255, survives the file as well.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 24), px);
    std::free(back);
}

TEST_F(FileOutput, FlippedImagesAreWrittenBottomUp) {
    parse("fout.flip = 1;");
    EXPECT_EQ(out_->flip, 1);
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    ASSERT_EQ(GDfile_output_write(size, px.data(), nullptr, out_), 1);
    int dims[2] = {0, 0};
    unsigned char* back = nullptr;
    ASSERT_EQ(UTILread_image(dims, &back, name_.c_str(), 0), 1);
    // Checking the first row is enough with two rows: the top of the file must be bytes 8 to 15 of
    // the image, its lower row.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(px.begin() + 8, px.end()));
    std::free(back);
}

TEST_F(FileOutput, ANewNameReplacesTheOld) {
    const std::string other = dir_ / "other.bmp";
    parse("fout.filename = \"" + other + "\";");
    EXPECT_STREQ(out_->file->filename, other.c_str());
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    ASSERT_EQ(GDfile_output_write(size, px.data(), nullptr, out_), 1);
    struct stat st {};
    EXPECT_EQ(::stat(other.c_str(), &st), 0);
    // The name changed before anything was written, so the old file must not exist at all.
    EXPECT_NE(::stat(name_.c_str(), &st), 0);
}

TEST_F(FileOutput, AFileThatCannotBeWrittenIsOneReportNamingIt) {
    // Opening a pipe for writing normally waits for a reader, so a writer that just opened this
    // name would hang the test. The other two names fail at once: one is a directory, the other
    // lies in a directory that does not exist.
    const std::string fifo = dir_ / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ / "folder.png";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    for (const std::string& name : {fifo, folder, dir_ / "missing/sub/x.png"}) {
        parse("fout.filename = \"" + name + "\";");
        // Clears what setting the name may have reported, so the single report checked below is
        // that of the write.
        reports();
        EXPECT_EQ(GDfile_output_write(size, px.data(), nullptr, out_), 0) << name;
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_NE(got[0].find(name), std::string::npos) << got[0];
    }
}

TEST_F(FileOutput, WithoutANameNothingIsWritten) {
    parse("GDM.DefaultFileOutput bare;");
    GDoutput* bare = output_record(obj("bare"));
    ASSERT_NE(bare, nullptr);
    // The file part exists even without a name, so the write has to test the name itself.
    EXPECT_EQ(bare->file->filename, nullptr);
    const int64_t size[2] = {2, 2};
    const std::vector<uint8_t> px = image(2, 2);
    // The write returns 0 but stays silent: having no name is a setting not made yet, unlike a
    // name that cannot be opened, which is reported.
    EXPECT_EQ(GDfile_output_write(size, px.data(), nullptr, bare), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
