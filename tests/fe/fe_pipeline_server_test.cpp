// Pipeline documents sent to the reference server, each answered in its output mode with what
// the program's own modules compute from the same data here: the sampled and the cropped data
// set (a grid by indexes and factors, unstructured and scattered data by a box of coordinates
// and on a sampling grid), an isosurface, a slice and a plane section as surfaces, a slice as a
// picture of its values, a surface as the picture the viewer draws, and every time step of a
// data set that has several.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/arr.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "platform/v/v.h"
#include "src/dv/dv_register.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_stream.h"
#include "src/fe/fe_wire.h"
#include "src/fieldfile/field_register.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules_register.h"
#include "src/readers/kt_readers_register.h"
#include "src/ucd/ucd_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// Copies the library's array into a vector and frees it, so callers own nothing. The component is
// ignored for coordinates. A failed call gives an empty vector, just as a field without values
// does, so the tests also check that node counts are above zero.
std::vector<float> floats_of(OMobj_id field, bool coords, int comp = 0) {
    float* v = nullptr;
    int64_t n = 0;
    std::vector<float> out;
    const int r = coords ? FLDget_coord(field, &v, &n, 0) : FLDget_node_data_n(field, comp, &v, &n, 0);
    if (r == 1 && v) {
        out.assign(v, v + n);
        ARRfree(v);
    }
    return out;
}

// The dimensions come in an allocated array that is freed here. Data without dimensions give an
// empty vector, so callers that need two of them check the size before they index.
std::vector<int64_t> dims_of(OMobj_id field) {
    int64_t* d = nullptr;
    int n = 0;
    std::vector<int64_t> out;
    if (FLDget_dims(field, &d, &n) == 1 && d) {
        out.assign(d, d + n);
        ARRfree(d);
    }
    return out;
}

// The count stays 0 if the call fails, so a check for more than 0 nodes also catches a field that
// could not be read.
int64_t nnodes_of_field(OMobj_id field) {
    int64_t n = 0;
    FLDget_nnodes(field, &n);
    return n;
}

// Starts from zeros and not from the identity, so a call that writes nothing cannot be taken for a
// field with no transform.
std::vector<float> xform_of(OMobj_id field) {
    std::vector<float> m(16, 0.0f);
    FLDget_xform(field, m.data());
    return m;
}

// Runs a real server process and plays the front end in the test's own process. A test starts the
// server, connects, sends a document with request, computes the same result with local and
// compares the two fields. One object manager holds both sides, so the names recv, send, link,
// local and work are shared by the helpers.
class FePipelineServer : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        // The readers and the computing modules are registered in this process as well, because
        // the expected results are computed here and not stored in files.
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(), static_cast<int>(KTreaders_named_funcs().size())), 1);
        ASSERT_EQ(KTreaders_register_probes(), 1);
        ASSERT_EQ(KTfieldfile_register(), 1);
        ASSERT_EQ(KTucd_register(), 1);
        ASSERT_EQ(UTILregister_mod_util(), 1);
        ASSERT_EQ(KTmodules_register(), 1);
        ASSERT_EQ(KTdv_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_readers.v", "templ_readers_field.v", "templ_readers_ucd.v",
                                                    "templ_modules.v", "templ_modules_cells.v", "templ_modules_planes.v",
                                                    "templ_modules_arith.v", "templ_modules_stress.v", "templ_modules_sample.v", "vis_remote_link.v", "vis_remote_modules_pipeline.v"}));
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        // The example data are found relative to the V directory that KT_SOURCE_V names: its
        // parent holds examples/data.
        sample_ = (fs::path(v).parent_path() / "examples" / "data" / "pulse.fld").string();
    }
    void TearDown() override {
        // The receiver and the sender go before the link they refer to, and what a test did not
        // make is skipped. The server is stopped only after the connection objects are gone, and
        // only if it has not ended by itself.
        for (const char* name : {"recv", "send", "link", "local", "work", "fe", "Keltrova"})
            if (!OMis_null_obj(find(name))) OMparse_buffer(OMinst_obj, (std::string("-") + name + ";").c_str(), 0);
        OMrun_pending_notifies();
        OMtest_reset();
        if (server_.started() && server_.poll() == kt::os::ProcessState::Running) server_.terminate(500);
    }

    int start_server() { return start_server(sample_); }
    // Starts the server on one data set and returns its port, or 0 if it could not start or ended
    // early. The server writes the port into the ready file once it is up, so the file's
    // appearance is the signal to connect.
    int start_server(const std::string& data_set) {
        const std::string ready = (fs::path(dir_.path()) / "port").string();
        fs::remove(ready);  // an earlier server's
        kt::os::ProcessOptions options;
        // The child gets the V path from this process's environment, so both sides load their
        // definitions from the same place.
        options.environment = kt_test::childEnvironment({"KT_V_PATH=" + std::string(std::getenv("KT_SOURCE_V"))}, {});
        options.stdoutFile = (fs::path(dir_.path()) / "server.out").string();
        // The error output goes to a file because the tests use it twice: as the message when a
        // check fails, and to look for the server's reasons when it refuses a document.
        options.stderrFile = (fs::path(dir_.path()) / "server.err").string();
        server_ = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/ktfe_server"), "--field", data_set, "--ready", ready}, options);
        if (!server_.started()) return 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Looks for the file every 50 milliseconds for up to 120 seconds. A server that has ended
        // stops the wait at once, so a bad start does not cost the full time.
        while (std::chrono::steady_clock::now() < end && !fs::exists(ready)) {
            if (server_.poll() != kt::os::ProcessState::Running) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::atoi(kt_test::readFile(ready).c_str());
    }
    // Makes the link, the sender and the receiver, and opens the link first. The receiver is
    // switched on before the initial information is sent, so it is already listening when the
    // server answers.
    void connect(int port) {
        const std::string text = "Keltrova.FEKTconnection link { hostname = \"127.0.0.1\"; port = " + std::to_string(port) +
                                 "; };\nKeltrova.FEKTsocket_send send { sd => <-.link.sd; };\n"
                                 "Keltrova.FEKTreceive recv { sd => <-.link.sd; mode = 2; sampling_all = 1; interval = 10; };\n";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        set("link", "open_sw", 1);
        // The receiver and the sender work on the link's sd, so nothing is switched on before the
        // link reports status 2.
        ASSERT_EQ(kt::om::Params(find("link")).get<int>("connstatus", 0), 2);
        set("recv", "event_ctrl", 1);
        set("send", "send_init_info", 1);
    }
    // The document sent with the receiver in the mode → the field shown, or the null id.
    OMobj_id request(int mode, const std::string& document) {
        const kt::om::Params recv(find("recv"));
        recv.set("mode", mode);
        // The flag is cleared before the document goes out, so the 1 awaited below can only come
        // from an answer to this request. The text is also set before send_xml, whose change makes
        // the sender act.
        recv.set("receive_update", 0);
        EXPECT_TRUE(kt::om::Params(find("send")).set("xml_str", document));
        set("send", "send_xml", kt::om::Params(find("send")).get<int>("send_xml", 0) + 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The receiver works from events in this thread, so the wait has to run the event loop and
        // cannot simply sleep. It ends at the answer, when the socket closes or after 60 seconds.
        while (std::chrono::steady_clock::now() < end && recv.get<int>("receive_update", 0) != 1 &&
               recv.get<int>("socket_close", 0) != 1)
            EVrun_once(20);
        EXPECT_EQ(recv.get<int>("receive_update", 0), 1) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
        // Each mode shows its result in an output of its own: the picture for 0, the surface for
        // 1, the sampled data for 2 and the extracted field for 3.
        const char* shown = mode == 0 ? "out2D_link" : mode == 1 ? "out3D_link" : mode == 2 ? "outSample" : "outField";
        OMobj_id f = OMnull_obj;
        OMget_array_val(find((std::string("recv.") + shown).c_str()), 0, &f, OM_GET_ARRAY_RD);
        return f;
    }
    // The same computed here: the sample read (at the step, from 1) and the module text run.
    OMobj_id local(const std::string& module_text, const char* out, int stepno = 1) {
        // The reader is made once per test and then reused. If a "local" already exists it is
        // taken as it is, and so a test with another data file can put its own reader there first.
        if (OMis_null_obj(find("local"))) {
            EXPECT_EQ(OMparse_buffer(OMinst_obj, ("Keltrova.KTfieldReader local { module = \"builtin\"; data_type = \"field\"; filename = \"" +
                                                  sample_ + "\"; };").c_str(), 0), 1);
            OMrun_pending_notifies();
        }
        // Steps count from 1 here, while the document's current_step counts from 0. Document step
        // 2 is therefore stepno 3.
        kt::om::Params(find("local")).set("stepno", stepno);
        OMrun_pending_notifies();
        // The modules of the previous call are deleted first, so every result comes from this
        // module text alone.
        if (!OMis_null_obj(find("work"))) OMparse_buffer(OMinst_obj, "-work;", 0);
        EXPECT_EQ(OMparse_buffer(OMinst_obj, ("group work { " + module_text + " };").c_str(), 0), 1) << module_text;
        OMrun_pending_notifies();
        OMobj_id f = OMnull_obj;
        // The path is looked up from the top, not inside "work", so a caller can also ask for the
        // reader's own "local.out".
        OMget_obj_val(find(out), &f);
        return f;
    }
    // Puts the pieces into the order reader, mappers, viewer. The viewer type names the kind of
    // answer, such as "sampling1" or "polygon", and has to fit the mode that the receiver is set
    // to.
    static std::string document(const std::string& viewer, const std::string& reader_params,
                                const std::string& mappers = "") {
        return "<vizxml version=\"1.0\">\n<application type=\"default\">\n<reader type=\"field\" mode=\"inst\" no=\"0\">\n" +
               reader_params + "</reader>\n" + mappers + "<viewer type=\"" + viewer +
               "\" mode=\"inst\" no=\"0\">\n</viewer>\n</application>\n</vizxml>\n";
    }
    // The server's report of its data set's grid, left by a sampling answer in the receiver's
    // "fldParam" or "ucdParam", against the data set read here.
    static void expect_grid_report(const char* group, OMobj_id data) {
        const kt::om::Params report(find((std::string("recv.") + group).c_str()));
        int nspace = 0, ncomp = 0;
        FLDget_nspace(data, &nspace);
        FLDget_node_data_ncomp(data, &ncomp);
        EXPECT_EQ(report.get<int>("nspace", -1), nspace);
        EXPECT_EQ(report.get<int>("nnode_data", -1), ncomp);
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        FLDget_coord_extent(data, lo, hi);
        const auto min_block = report.get_array<double>("min_ext");
        const auto max_block = report.get_array<double>("max_ext");
        const std::vector<double> min_ext(min_block.begin(), min_block.end()), max_ext(max_block.begin(), max_block.end());
        // The loop below indexes both arrays up to nspace, so their sizes are settled first.
        ASSERT_EQ(min_ext.size(), static_cast<size_t>(nspace));
        ASSERT_EQ(max_ext.size(), static_cast<size_t>(nspace));
        for (int a = 0; a < nspace; ++a) {
            EXPECT_EQ(min_ext[static_cast<size_t>(a)], lo[a]) << a;
            EXPECT_EQ(max_ext[static_cast<size_t>(a)], hi[a]) << a;
        }
        int grid = -1;
        // Dimensions are compared only for data that have a grid type. Unstructured data have none
        // to report.
        if (FLDget_grid_type(data, &grid) == 1) {
            const auto dims = report.get_array<int64_t>("dims");
            EXPECT_EQ(std::vector<int64_t>(dims.begin(), dims.end()), dims_of(data));
        }
        for (int c = 0; c < ncomp; ++c) {
            SCOPED_TRACE(c);
            const kt::om::Params comp(find((std::string("recv.") + group + ".node_data[" + std::to_string(c) + "]").c_str()));
            char label[256] = "";
            FLDget_node_data_label(data, c, label, sizeof label);
            EXPECT_EQ(comp.get_string("labels"), label);
            const std::vector<float> v = floats_of(data, false, c);
            ASSERT_FALSE(v.empty());
            // The smallest and largest values are recomputed from all nodes of the component and
            // must match exactly. A report taken from the sampled answer instead of the whole data
            // set could differ here.
            EXPECT_EQ(comp.get<double>("min", -1), *std::min_element(v.begin(), v.end()));
            EXPECT_EQ(comp.get<double>("max", -1), *std::max_element(v.begin(), v.end()));
        }
    }
    static OMobj_id find(const char* name) { return OMfind_str_subobj(OMinst_obj, name, 0); }
    // Runs the notifications at once, so the effect of one switch is complete before the next one
    // is set. The order of calls in connect depends on this.
    static void set(const char* obj, const char* name, int v) {
        ASSERT_TRUE(kt::om::Params(find(obj)).set(name, v));
        OMrun_pending_notifies();
    }

    // Declared before the server, so it is destroyed after it. The directory holds the server's
    // output files and must outlast the process object.
    kt_test::TempDir dir_;
    kt::os::Process server_;
    std::string sample_;
};

TEST_F(FePipelineServer, EachModeAnswersWithWhatTheModulesComputeHere) {
    const int port = start_server();
    ASSERT_GT(port, 0) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
    connect(port);
    // The module sits in "work", so the first step up leads to that group and the second to the
    // top, where the reader stands.
    constexpr const char* kIn = "&in => <-.<-.local.out;";
    struct Case {
        const char* what;
        int mode;
        std::string document;
        // V text that gives the expected result with the modules directly. For the plane section
        // it spells out what the document only implies: the normal {1,1,0} becomes the unit vector
        // 0.707107,0.707107,0 in the third row of the matrix, the origin becomes the translation,
        // and the section is the isosurface of the distance to that plane.
        std::string module;  // the same computation here
        const char* out;
        bool grid;   // compare dimensions
        // Such an answer carries the colours in its first component and the slice's values in the
        // second, so it needs a comparison of its own.
        bool image;  // the picture's values are the second component
    } const cases[] = {
        {"sampling by a factor", 2,
         document("sampling1", "   <factor> {2,3,4}</factor>\n"),
         std::string("Keltrova.KTDVdownsize_unif d { ") + kIn + " factor = {2,3,4}; };", "work.d.out", true, false},
        {"extract by index", 3,
         document("extract", "   <crop_min> {2,3,4}</crop_min>\n   <crop_max> {10,12,20}</crop_max>\n"),
         std::string("Keltrova.DVcrop_unif c { ") + kIn + " min = {2,3,4}; max = {10,12,20}; };", "work.c.out", true, false},
        {"isosurface as a surface", 1,
         document("polygon", "", "<mapper type=\"isosurface\" mode=\"inst\" no=\"1\">\n   <level> 0.3</level>\n"
                                 "   <options>\n      <component> 0</component>\n   </options>\n</mapper>\n"),
         std::string("Keltrova.DViso i { ") + kIn + " level = 0.3; component = 0; };", "work.i.out", false, false},
        {"orthoslice as a surface", 1,
         document("polygon", "", "<mapper type=\"orthoslice\" mode=\"inst\" no=\"1\">\n   <axis> 2</axis>\n   <plane> 7</plane>\n</mapper>\n"),
         std::string("Keltrova.DVorthoslice_unif o { ") + kIn + " axis = 2; plane = 7; };", "work.o.out", false, false},
        {"plane section as a surface", 1,
         document("polygon", "", "<mapper type=\"plane\" mode=\"inst\" no=\"1\">\n   <origin> {0.1,0,0}</origin>\n"
                                 "   <normal> {1,1,0}</normal>\n</mapper>\n"),
         "Mesh_Unif pl { nspace = 3; ndim = 2; dims = {2, 2}; points = {0,0,0,1,1,0}; xform { mat = {"
         "0,0,1,0, 0.707107,-0.707107,0,0, 0.707107,0.707107,0,0, 0,0,0,1}; xlate = {0.1,0,0}; }; };\n"
         "Keltrova.DVplane_dist pd { " + std::string(kIn) + " &plane => <-.pl; };\n"
         "Keltrova.DViso p { &in => <-.pd.out; level => <-.pd.dist; component = 0; };", "work.p.out", false, false},
        {"orthoslice as a picture", 0,
         document("image", "", "<mapper type=\"orthoslice\" mode=\"inst\" no=\"1\">\n   <axis> 0</axis>\n   <plane> 11</plane>\n</mapper>\n"),
         std::string("Keltrova.DVorthoslice_unif o { ") + kIn + " axis = 0; plane = 11; };", "work.o.out", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id got = request(c.mode, c.document);
        ASSERT_FALSE(OMis_null_obj(got));
        const OMobj_id want = local(c.module, c.out);
        ASSERT_FALSE(OMis_null_obj(want));
        // An empty result on both sides would compare equal, so the expected field must have nodes
        // before any comparison counts.
        ASSERT_GT(nnodes_of_field(want), 0);
        EXPECT_EQ(nnodes_of_field(got), nnodes_of_field(want));
        if (c.grid) {
            EXPECT_EQ(dims_of(got), dims_of(want));
        }
        if (c.image) {
            // The picture's second component is set against the first of the slice computed here.
            // Coordinates are not compared, since a picture has its own.
            EXPECT_EQ(floats_of(got, false, 1), floats_of(want, false, 0));
            continue;
        }
        EXPECT_EQ(floats_of(got, false), floats_of(want, false));
        // A surface must also lie in the right place. An orthoslice of a uniform grid can be
        // placed by its transform alone, so both the coordinates and the matrix are compared.
        if (c.mode == 1) {
            EXPECT_EQ(floats_of(got, true), floats_of(want, true));
            EXPECT_EQ(xform_of(got), xform_of(want));
        }
    }

    // The sampling answer reported the grid the server holds.
    {
        OMobj_id whole = OMnull_obj;
        OMget_obj_val(find("local.out"), &whole);
        // The reader goes back to the first step, and its output is fetched again after the
        // notifications, so the id used below belongs to the data as they stand now.
        kt::om::Params(find("local")).set("stepno", 1);
        OMrun_pending_notifies();
        OMget_obj_val(find("local.out"), &whole);
        // The receiver still holds the report from the sampling case at the start of the table.
        // The later requests in other modes must not have spoiled it.
        expect_grid_report("fldParam", whole);
    }

    // A surface has no values on a grid to show: the server draws it and sends the picture.
    const OMobj_id picture = request(0, document("image", "", "<mapper type=\"isosurface\" mode=\"inst\" no=\"1\">\n"
                                                               "   <level> 0.3</level>\n</mapper>\n"));
    ASSERT_FALSE(OMis_null_obj(picture));
    const std::vector<int64_t> size = dims_of(picture);
    // The product of the two sizes is the number of pixels in all the checks below, so a field
    // with other than two dimensions ends the test.
    ASSERT_EQ(size.size(), 2u);
    ASSERT_GT(size[0] * size[1], 0);
    unsigned char* argb = nullptr;
    int64_t nbytes = 0;
    int type = 0;
    ASSERT_EQ(FLDget_node_data(picture, 0, &type, reinterpret_cast<char**>(&argb), &nbytes, 0), 1);
    // Four bytes per pixel make up the colour component, and the comparison loop steps through it
    // by that size.
    ASSERT_EQ(nbytes, 4 * size[0] * size[1]);
    EXPECT_EQ(static_cast<int64_t>(floats_of(picture, false, 1).size()), size[0] * size[1]);
    // The corner is background; the surface fills the middle.
    const unsigned char* corner = argb;
    // Counts the pixels whose four bytes differ from those of the first pixel. More than a
    // twentieth must differ: a picture of 100 by 100 needs over 500. The test thus shows that
    // something was drawn without fixing the exact rendering.
    int64_t drawn = 0;
    for (int64_t k = 0; k < size[0] * size[1]; ++k)
        if (std::memcmp(argb + 4 * k, corner, 4) != 0) ++drawn;
    ARRfree(argb);
    EXPECT_GT(drawn, size[0] * size[1] / 20);
}

// The bits of a component's values: nodes that have no value may hold a NaN.
std::vector<uint32_t> bits_of(OMobj_id field, int comp) {
    // A NaN is unequal even to itself, so comparing floats would fail on nodes without a value
    // although both sides agree. The bits compare equal when both sides hold the same NaN.
    const std::vector<float> v = floats_of(field, false, comp);
    std::vector<uint32_t> out(v.size());
    // The copy is skipped for an empty vector, whose data pointer may be null.
    if (!v.empty()) std::memcpy(out.data(), v.data(), 4 * v.size());
    return out;
}

// Unstructured and scattered data have no index region and no grid to downsize: they are
// cropped to the cells inside a box of coordinates (the reader's "min" and "max") and sampled on
// a uniform grid of "factor" nodes per axis over "global_min" to "global_max".
TEST_F(FePipelineServer, CellDataAreCroppedByCoordinatesAndSampledOnAGrid) {
    const char* v = std::getenv("KT_SOURCE_V");
    const fs::path data = fs::path(v).parent_path() / "examples" / "data";
    // The six faces of the box from lo to hi, facing inwards, as the crop takes them.
    auto box = [](const std::string& lo, const std::string& hi, int flat_axis) {
        // The faces come in pairs per axis, lower one first. The third row of each matrix is the
        // face's normal, and it points into the box: 1,0,0 for the lower x face and -1,0,0 for the
        // upper one.
        const char* const rows[6] = {"0,1,0,0, 0,0,1,0, 1,0,0,0", "0,0,1,0, 0,1,0,0, -1,0,0,0",
                                     "0,0,1,0, 1,0,0,0, 0,1,0,0", "1,0,0,0, 0,0,1,0, 0,-1,0,0",
                                     "1,0,0,0, 0,1,0,0, 0,0,1,0", "0,1,0,0, 1,0,0,0, 0,0,-1,0"};
        std::vector<double> l, h;
        for (auto [text, out] : {std::pair{&lo, &l}, std::pair{&hi, &h}}) {
            std::stringstream in(*text);
            // Reads numbers separated by commas. Reading stops at a comma, which is then taken out
            // so that the next number can follow.
            for (double x; in >> x;) {
                out->push_back(x);
                if (in.peek() == ',') in.get();
            }
        }
        std::string text, names;
        for (int k = 0; k < 6; ++k) {
            // k / 2 is the axis of face k, so a flat axis of 2 drops faces 4 and 5. Points in a
            // plane have no thickness for those faces to cut. With -1 no face matches and all six
            // are made.
            if (k / 2 == flat_axis) continue;
            double at[3] = {0, 0, 0};
            // Only the coordinate along the face's own axis matters. For face 1 of a box that
            // reaches to 2.2 in x, the plane is moved to 2.2,0,0.
            at[k / 2] = k % 2 ? h[static_cast<size_t>(k / 2)] : l[static_cast<size_t>(k / 2)];
            const std::string name = "f" + std::to_string(k);
            text += "Mesh_Unif " + name + " { nspace = 3; ndim = 2; dims = {2, 2}; points = {0,0,0,1,1,0}; xform { mat = {" +
                    rows[k] + ", 0,0,0,1}; xlate = {" + std::to_string(at[0]) + "," + std::to_string(at[1]) + "," +
                    std::to_string(at[2]) + "}; }; };\n";
            // Collects the references for the crop module's plane list, such as "<-.f0, <-.f1".
            // The names step up once because the planes stand next to the module.
            names += (names.empty() ? "<-." : ", <-.") + name;
        }
        return text + "Keltrova.DVplane_crop c { &in => <-.<-.local.out; plane => {" + names + "}; in_out = 1; and_or = 1; };";
    };
    struct Case {
        const char* what;
        const char* file;
        int mode;
        std::string reader_params;
        std::string module;  // the same computation here
        const char* out;
        // The number of components to compare one by one. The beam has two and the scattered
        // points have one.
        int ncomp;
        bool grid;  // a sampled grid: compare its dimensions; else the kept nodes' coordinates
    } const cases[] = {
        {"a beam's cells inside a box", "beam.inp", 3,
         "   <min> {-0.1,-0.1,-0.1}</min>\n   <max> {2.2,0.6,0.6}</max>\n",
         box("-0.1,-0.1,-0.1", "2.2,0.6,0.6", -1), "work.c.out", 2, false},
        {"a beam sampled on a grid", "beam.inp", 2,
         "   <factor> {10,4,5}</factor>\n   <global_min> {-0.5,0,0}</global_min>\n   <global_max> {5,0.5,0.5}</global_max>\n",
         "Mesh_Unif g { nspace = 3; ndim = 3; dims = {10,4,5}; points = {-0.5,0,0,5,0.5,0.5}; };\n"
         "Keltrova.DVinterp_data s { &in => <-.<-.local.out; &probe => <-.g; comps = {0,1}; };",
         "work.s.out", 2, true},
        {"scattered points inside a box of the plane", "scatter.fld", 3,
         "   <min> {-0.5,-0.25,0}</min>\n   <max> {0.75,1.1,0}</max>\n",
         box("-0.5,-0.25,0", "0.75,1.1,0", 2), "work.c.out", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike the other tests this one changes the data set, so "local" has to go as well.
        // Otherwise the helper would keep the reader of the file before.
        for (const char* name : {"recv", "send", "link", "work", "local"})
            if (!OMis_null_obj(find(name))) OMparse_buffer(OMinst_obj, (std::string("-") + name + ";").c_str(), 0);
        OMrun_pending_notifies();
        if (server_.started() && server_.poll() == kt::os::ProcessState::Running) server_.terminate(500);
        const std::string file = (data / c.file).string();
        // The data set is given to the server on its command line, so each case needs a server and
        // a connection of its own.
        const int port = start_server(file);
        ASSERT_GT(port, 0) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
        connect(port);
        const OMobj_id got = request(c.mode, document(c.mode == 2 ? "sampling1" : "extract", c.reader_params));
        ASSERT_FALSE(OMis_null_obj(got));
        // Only the scattered points come from a field file. The beam needs the reader for
        // unstructured data, and the module text then works on the output of either.
        const std::string reader = std::string(c.file) == "scatter.fld"
                                       ? "KTfieldReader local { module = \"builtin\"; data_type = \"field\"; "
                                       : "KTucdReader local { module = \"builtin\"; data_type = \"ucd\"; ";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, ("Keltrova." + reader + "filename = \"" + file + "\"; };").c_str(), 0), 1);
        OMrun_pending_notifies();
        // The helper finds the reader made above and uses it, so the expected result comes from
        // the file that the server was started on.
        const OMobj_id want = local(c.module, c.out);
        ASSERT_FALSE(OMis_null_obj(want));
        int64_t all = 0;
        OMobj_id whole = OMnull_obj;
        OMget_obj_val(find("local.out"), &whole);
        FLDget_nnodes(whole, &all);
        // Something is left out and something kept: the region does cut the data.
        ASSERT_GT(nnodes_of_field(want), 0);
        if (!c.grid) {
            // A sampled grid can have any number of nodes, so only the cropped cases must end up
            // with fewer nodes than the whole.
            EXPECT_LT(nnodes_of_field(want), all);
        }
        EXPECT_EQ(nnodes_of_field(got), nnodes_of_field(want));
        if (c.grid) {
            EXPECT_EQ(dims_of(got), dims_of(find("work.g")));
            // The coordinates are taken from the probe grid itself. It was built from the same
            // factors and limits as in the document, so they show directly that the server placed
            // its grid as asked.
            EXPECT_EQ(floats_of(got, true), floats_of(find("work.g"), true));
        } else {
            EXPECT_EQ(floats_of(got, true), floats_of(want, true));
        }
        for (int comp = 0; comp < c.ncomp; ++comp) EXPECT_EQ(bits_of(got, comp), bits_of(want, comp)) << comp;
        if (c.mode == 2) {
            expect_grid_report("ucdParam", whole);
            const kt::om::Params report(find("recv.ucdParam"));
            // The beam is the only sampled case here, so its cell dimension and its one cell
            // component can stand as plain numbers.
            EXPECT_EQ(report.get<int>("cell_ndim", -1), 3);
            EXPECT_EQ(report.get<int>("ncell_data", -1), 1);
        }
    }
}

// A result placed by a transform (a slice of a uniform grid, a rotated part) arrives with it:
// the matrix and the translation items set the field's transform.
TEST_F(FePipelineServer, TheTransformOfAResultIsTheFieldsOwn) {
    // No server takes part: the messages are built by hand and passed to the function that applies
    // an item to a field. A field without nodes is enough, since a transform does not depend on
    // them.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Field f { nnodes = 0; };", 0), 1);
    const OMobj_id f = find("f");
    const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float xlate[3] = {0.5f, -2, 3};
    FEKTMessage m;
    m.msg_type = FEKT_MSG_DATA;
    m.obj_kind = 1;
    // Subcode 30 carries the 16 floats of the matrix and subcode 31, sent after it, the three of
    // the translation. The lengths are in bytes, 64 and 12.
    m.subcode = 30;
    m.payload = const_cast<float*>(rotation);
    m.payload_len = sizeof rotation;
    set_zedezud_obj(f, m);
    m.subcode = 31;
    // The cast is needed because the payload pointer is not const. The arrays live until the end
    // of the test, so they outlast both calls.
    m.payload = const_cast<float*>(xlate);
    m.payload_len = sizeof xlate;
    set_zedezud_obj(f, m);
    std::vector<float> want(rotation, rotation + 16);
    // The translation takes elements 12 to 14, the start of the last row, and leaves the rotation
    // and the final 1 as the first message set them.
    want[12] = xlate[0];
    want[13] = xlate[1];
    want[14] = xlate[2];
    EXPECT_EQ(xform_of(f), want);
}

TEST_F(FePipelineServer, EachTimeStepIsAnsweredWithThatStep) {
    const int port = start_server();
    ASSERT_GT(port, 0) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
    connect(port);
    std::vector<std::vector<float>> seen;
    // The steps are asked for out of order, so a server that ignored the step, or simply moved on
    // by one for each request, would give the wrong values.
    for (int step : {2, 0, 1}) {
        SCOPED_TRACE(step);
        const OMobj_id got = request(2, document("sampling1", "   <factor> {1,1,1}</factor>\n   <current_step> " +
                                                                   std::to_string(step) + "</current_step>\n"));
        ASSERT_FALSE(OMis_null_obj(got));
        // No module is run: the reader's own output is the expected field, since factors of 1 keep
        // every node.
        const OMobj_id want = local("", "local.out", step + 1);
        const std::vector<float> values = floats_of(got, false);
        EXPECT_EQ(values, floats_of(want, false));
        // Each answer must also differ from the earlier ones. If all steps held the same data, the
        // comparison above could not tell them apart.
        for (const auto& other : seen) EXPECT_NE(values, other);
        seen.push_back(values);
    }
}

TEST_F(FePipelineServer, ADocumentThatIsNoXmlGetsNothing) {
    const int port = start_server();
    ASSERT_GT(port, 0);
    connect(port);
    // The mapper and application elements are never closed. The helper still expects an answer to
    // arrive, so a server that stayed silent would fail there after its wait.
    request(1, "<vizxml><application><mapper type=\"isosurface\"></vizxml>");
    // The server says why on its own error output and the front end hears of an empty result.
    EXPECT_NE(kt::om::Params(find("recv")).get<int>("error_code", 0), 0);
    EXPECT_NE(kt_test::readFile(fs::path(dir_.path()) / "server.err").find("no well-formed XML"), std::string::npos);
    // The link is still in step: a good document afterwards is answered.
    EXPECT_FALSE(OMis_null_obj(request(2, document("sampling1", "   <factor> {4,4,4}</factor>\n"))));
}

// A value no module can take (no finite number, an integer beyond a module's) is refused by the
// server with its document error, never written into V as it stands or converted without a
// result; the link stays in step.
TEST_F(FePipelineServer, AValueNoModuleCanTakeIsRefused) {
    const int port = start_server();
    ASSERT_GT(port, 0);
    connect(port);
    // The cases cover NaN and infinity in a real parameter, NaN inside a vector, and whole numbers
    // out of range. The plane of -1e19 lies below even the smallest 64-bit integer, about -9.2e18.
    const struct {
        const char* what;
        const char* mapper;
    } cases[] = {
        {"a level of NaN", "<mapper type=\"isosurface\" mode=\"inst\" no=\"1\">\n   <level> nan</level>\n</mapper>\n"},
        {"a level of infinity", "<mapper type=\"isosurface\" mode=\"inst\" no=\"1\">\n   <level> inf</level>\n</mapper>\n"},
        {"a component beyond an int", "<mapper type=\"isosurface\" mode=\"inst\" no=\"1\">\n   <level> 0.5</level>\n   <component> 1e30</component>\n</mapper>\n"},
        {"a plane beyond an int", "<mapper type=\"orthoslice\" mode=\"inst\" no=\"1\">\n   <axis> 2</axis>\n   <plane> -1e19</plane>\n</mapper>\n"},
        {"a plane normal of NaN", "<mapper type=\"plane\" mode=\"inst\" no=\"1\">\n   <origin> {0,0,0}</origin>\n   <normal> {nan,1,0}</normal>\n</mapper>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The code is cleared before each request, so an error left by the case before cannot
        // satisfy the check.
        kt::om::Params(find("recv")).set("error_code", 0);
        request(1, document("polygon", "", c.mapper));
        EXPECT_EQ(kt::om::Params(find("recv")).get<int>("error_code", 0), 8104);
        // A refusal is an ordinary answer. The connection must stay open, since every later case
        // uses the same link.
        EXPECT_EQ(kt::om::Params(find("recv")).get<int>("socket_close", 0), 0);
    }
    EXPECT_NE(kt_test::readFile(fs::path(dir_.path()) / "server.err").find("the pipeline document was refused"),
              std::string::npos);
    // Still in step: a good document afterwards is answered.
    EXPECT_FALSE(OMis_null_obj(request(2, document("sampling1", "   <factor> {4,4,4}</factor>\n"))));
}

// The front end's own document, made by the export from a reader, a mapper and a viewer of the
// application network and sent when "execute" is set, answered in each mode; known modules
// send only what changed, and the server still computes with all their values.
const char* const kFrontEndModules = R"(
group FEReaderStandIn {
   string data_type = "field";
   int xml_init = 0;
   Keltrova.FEKTinfo_params info { sampling_i = 2; sampling_j = 3; sampling_k = 4; };
   group Params<user_name="params_XML"> { int current_step<user_name="current_step"> = 0; };
   group reader_XML<user_name="reader_XML"> { };
   Keltrova.FEKTset_reader_xml_params reader_xml {
      &info_params => <-.info;
      &front_end_params => <-.<-.<-.fe.fep;
      &reader_xml_params => <-.reader_XML;
   };
};
group FEFLDIsoStandIn<user_name="isosurface"> {
   int xml_init = 0;
   string title = "iso";
   group Params<user_name="params_XML"> {
      double level<user_name="level"> = 0.3;
      int component<user_name="component"> = 0;
   };
};
group FEKTviewStandIn { };
)";

TEST_F(FePipelineServer, TheFrontEndsOwnDocumentIsAnsweredInEveryMode) {
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, kFrontEndModules, 0), 1);
    const int port = start_server();
    ASSERT_GT(port, 0) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
    const std::string text =
        "group Keltrova { FEReaderStandIn hydro; FEFLDIsoStandIn iso#1; FEKTviewStandIn view; };\n"
        "group fe {\n"
        "   group fep { int mode = 2; int sampling_all = 1; int have_grid = 1; int scat_data = 0; int error_code = 0;\n"
        "               string obj_names[]; int execute = 0; };\n"
        "   Keltrova.FEKTconnection link { hostname = \"127.0.0.1\"; port = " + std::to_string(port) + "; };\n"
        "   Keltrova.FEKTexport_xml export { &front_end_params => <-.fep; &top => <-.<-.Keltrova; execute => <-.fep.execute; };\n"
        "   Keltrova.FEKTsocket_send send { sd => <-.link.sd; xml_str => <-.export.xmlstr; send_xml => <-.export.send_xml; };\n"
        "   Keltrova.FEKTreceive recv { sd => <-.link.sd; mode => <-.fep.mode; sampling_all => <-.fep.sampling_all; interval = 10; };\n"
        "};\n";
    // The text wires one chain: "execute" makes the export write the document, whose text and send
    // counter feed the sender, and the receiver takes its mode from the same fep group that the
    // export reads.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    OMrun_pending_notifies();
    set("fe.link", "open_sw", 1);
    set("fe.recv", "event_ctrl", 1);
    const kt::om::Params fep(find("fe.fep")), recv(find("fe.recv"));
    // One request as the front end makes it → the field shown.
    auto ask = [&](int mode) {
        // The mode is settled first, so that the reader has declared the parameters of this mode
        // before the export collects them. Only then is the old answer flag cleared and "execute"
        // set.
        fep.set("mode", mode);
        OMrun_pending_notifies();
        recv.set("receive_update", 0);
        fep.set("execute", 1);
        OMrun_pending_notifies();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && recv.get<int>("receive_update", 0) != 1 &&
               recv.get<int>("socket_close", 0) != 1)
            EVrun_once(20);
        EXPECT_EQ(recv.get<int>("receive_update", 0), 1) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
        // The export sets the switch back to 0 when it has run. Without this the next request
        // would write 1 over 1.
        EXPECT_EQ(fep.get<int>("execute", -1), 0);
        const char* shown = mode == 1 ? "fe.recv.out3D_link" : "fe.recv.outSample";
        OMobj_id f = OMnull_obj;
        OMget_array_val(find(shown), 0, &f, OM_GET_ARRAY_RD);
        return f;
    };
    constexpr const char* kIn = "&in => <-.<-.local.out;";
    struct Step {
        const char* what;
        int mode;
        // What the user alters before the request. Changes stay for the steps after them, so the
        // last step still uses the level 0.6 set one step earlier.
        std::function<void()> change;
        std::string module;
        const char* out;
        // The step for the local reader, counted from 1. The last change sets current_step to 2,
        // which is stepno 3 here.
        int stepno;
    } const steps[] = {
        {"sampling by the reader's factors", 2, [] {},
         std::string("Keltrova.KTDVdownsize_unif d { ") + kIn + " factor = {2,3,4}; };", "work.d.out", 1},
        {"the same again: nothing changed", 2, [] {},
         std::string("Keltrova.KTDVdownsize_unif d { ") + kIn + " factor = {2,3,4}; };", "work.d.out", 1},
        {"the isosurface", 1, [] {},
         std::string("Keltrova.DViso i { ") + kIn + " level = 0.3; component = 0; };", "work.i.out", 1},
        {"a new level only", 1,
         [] { OMset_real_val(OMfind_str_subobj(OMinst_obj, "Keltrova.iso#1.Params.level", 0), 0.6); },
         std::string("Keltrova.DViso i { ") + kIn + " level = 0.6; component = 0; };", "work.i.out", 1},
        {"the next time step", 1,
         [] { OMset_int_val(OMfind_str_subobj(OMinst_obj, "Keltrova.hydro.Params.current_step", 0), 2); },
         std::string("Keltrova.DViso i { ") + kIn + " level = 0.6; component = 0; };", "work.i.out", 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The change and its notifications are complete before the request, so the export sees the
        // new value when it decides what to send.
        s.change();
        OMrun_pending_notifies();
        const OMobj_id got = ask(s.mode);
        ASSERT_FALSE(OMis_null_obj(got));
        const OMobj_id want = local(s.module, s.out, s.stepno);
        ASSERT_GT(nnodes_of_field(want), 0);
        EXPECT_EQ(nnodes_of_field(got), nnodes_of_field(want));
        // Surfaces are compared by their coordinates and sampled data by their values. A new level
        // or time step moves the isosurface, so the coordinates show whether the server used the
        // right ones.
        EXPECT_EQ(floats_of(got, s.mode == 1), floats_of(want, s.mode == 1));
    }
}

}  // namespace
