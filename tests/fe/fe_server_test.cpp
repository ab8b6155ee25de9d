// The front end against the reference server: a link, a sender and a receiver wired as the
// front end's network wires them, the server serving a sample field; the field received equals
// the file it came from, and every misbehaviour of the server ends in its code and one message,
// never a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "platform/v/v.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_wire.h"
#include "src/fieldfile/field_register.h"
#include "src/readers/kt_readers_register.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// The server is a child process and the client side lives in this process as V objects, so a test
// first gets a port from start_server() and then hands it to request(). What request() leaves on
// recv, send and link is read back with get().
class FeServer : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        // The readers are registered in this process too, because the first test reads the sample
        // with a local KTfieldReader for comparison.
        ASSERT_EQ(OMadd_named_funcs(KTreaders_named_funcs().data(),
                                    static_cast<int>(KTreaders_named_funcs().size())),
                  1);
        ASSERT_EQ(KTreaders_register_probes(), 1);
        ASSERT_EQ(KTfieldfile_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_readers_field.v", "vis_remote_link.v"}));
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        // The sample is found beside the folder that KT_SOURCE_V names: with /src/v it is
        // /src/examples/data/pulse.fld. A trailing slash would make parent_path() give /src/v and
        // the file would not be found.
        sample_ = (fs::path(v).parent_path() / "examples" / "data" / "pulse.fld").string();
    }
    void TearDown() override {
        // A test may stop before all of these exist, and only the first one makes "local", so each
        // is looked up before it is deleted. The users of the link go before the link itself.
        for (const char* name : {"recv", "send", "link", "local"})
            if (!OMis_null_obj(OMfind_str_subobj(OMinst_obj, name, 0)))
                OMparse_buffer(OMinst_obj, (std::string("-") + name + ";").c_str(), 0);
        OMrun_pending_notifies();
        OMtest_reset();
        // The misbehaviour test lowers this limit to 500 ms, and the setting does not belong to
        // any object destroyed here, so it is put back for whatever test runs next.
        FEKTset_stall_ms(10000);
        if (server_.started() && server_.poll() == kt::os::ProcessState::Running) server_.terminate(500);
    }

    // The server started → its port, or 0.
    int start_server(const std::string& misbehave) {
        const std::string ready = (fs::path(dir_.path()) / "port").string();
        // One test starts several servers in the same folder. A port file left by the previous one
        // would end the wait below at once and give a dead server's port.
        fs::remove(ready);
        std::vector<std::string> args = {kt_test::besideTestBinary("../bin/ktfe_server"), "--field",
                                         sample_, "--ready", ready};
        if (!misbehave.empty()) {
            args.push_back("--misbehave");
            args.push_back(misbehave);
        }
        kt::os::ProcessOptions options;
        options.environment =
            kt_test::childEnvironment({"KT_V_PATH=" + std::string(std::getenv("KT_SOURCE_V"))}, {});
        options.stdoutFile = (fs::path(dir_.path()) / "server.out").string();
        options.stderrFile = (fs::path(dir_.path()) / "server.err").string();
        server_ = kt::os::Process::start(args, options);
        if (!server_.started()) return 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The port file is the sign that the server is ready. A server that dies before writing it
        // ends the wait at once with 0 instead of using up the 120 seconds.
        while (std::chrono::steady_clock::now() < end && !fs::exists(ready)) {
            if (server_.poll() != kt::os::ProcessState::Running) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // atoi gives 0 for text that does not start with a number, which callers take as not
        // started.
        return std::atoi(kt_test::readFile(ready).c_str());
    }

    // The front end's three objects, connected and asking for a result; the loop runs until a
    // result has come, the connection is given up, or `seconds` have passed.
    void request(int port, int seconds) {
        const std::string text =
            "Keltrova.FEKTconnection link { hostname = \"127.0.0.1\"; port = " + std::to_string(port) +
            "; };\n"
            "Keltrova.FEKTsocket_send send { sd => <-.link.sd; };\n"
            "Keltrova.FEKTreceive recv { sd => <-.link.sd; mode = 2; sampling_all = 1; interval = 10; };\n";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        set("link", "open_sw", 1);
        // The requests below need an open link, so a failed connection stops here rather than in
        // the wait.
        ASSERT_EQ(get("link", "connstatus"), 2);
        set("recv", "event_ctrl", 1);
        set("send", "send_init_info", 1);
        // Set without running the notifies: the text has to be in place when the send_xml trigger
        // fires on the next line.
        ASSERT_TRUE(kt::om::Params(find("send")).set("xml_str", "<vizxml/>"));
        set("send", "send_xml", 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The time limit is only the last resort. Callers tell from receive_update and
        // socket_close which of the other two ended the loop.
        while (std::chrono::steady_clock::now() < end && get("recv", "receive_update") != 1 &&
               get("recv", "socket_close") != 1)
            EVrun_once(20);
    }
    // The name may be a dotted path, as in "recv.outSample".
    static OMobj_id find(const char* name) { return OMfind_str_subobj(OMinst_obj, name, 0); }
    // Runs the notifies after every value, so the triggers in request() take effect one by one in
    // the order written.
    static void set(const char* obj, const char* name, int v) {
        ASSERT_TRUE(kt::om::Params(find(obj)).set(name, v));
        OMrun_pending_notifies();
    }
    static int get(const char* obj, const char* name) {
        // The fallback of -99 equals no value expected in these tests, so a member that cannot be
        // read fails the comparison.
        return kt::om::Params(find(obj)).get<int>(name, -99);
    }

    kt_test::TempDir dir_;
    kt::os::Process server_;
    std::string sample_;
};

// Copies the values out and frees the library's array, so callers own nothing but the vector.
// Failure gives an empty vector, and callers must rule that out before comparing two results.
std::vector<float> node_values(OMobj_id field) {
    float* v = nullptr;
    int64_t n = 0;
    std::vector<float> out;
    if (FLDget_node_data_n(field, 0, &v, &n, 0) == 1 && v) {
        out.assign(v, v + n);
        ARRfree(v);
    }
    return out;
}

TEST_F(FeServer, TheFieldReceivedIsTheFileServed) {
    const int port = start_server("");
    ASSERT_GT(port, 0) << kt_test::readFile(fs::path(dir_.path()) / "server.err");
    request(port, 60);
    ASSERT_EQ(get("recv", "receive_update"), 1);
    EXPECT_EQ(get("recv", "init_info_receive"), 1);
    OMobj_id shown = OMnull_obj;
    ASSERT_EQ(OMget_array_val(find("recv.outSample"), 0, &shown, OM_GET_ARRAY_RD), 1);

    // The same file read without any server gives the reference for node count, dimensions and
    // values.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             ("Keltrova.KTfieldReader local { module = \"builtin\"; data_type = \"field\"; filename = \"" + sample_ + "\"; };").c_str(), 0),
              1);
    OMrun_pending_notifies();
    OMobj_id local = OMnull_obj;
    ASSERT_EQ(OMget_obj_val(find("local.out"), &local), 1);
    int64_t n[2] = {0, 0};
    FLDget_nnodes(shown, &n[0]);
    FLDget_nnodes(local, &n[1]);
    // Two failed reads would both leave 0 and compare equal, so the reference must have nodes.
    EXPECT_GT(n[1], 0);
    EXPECT_EQ(n[0], n[1]);
    int64_t* dims[2] = {nullptr, nullptr};
    int ndim[2] = {0, 0};
    ASSERT_EQ(FLDget_dims(shown, &dims[0], &ndim[0]), 1);
    ASSERT_EQ(FLDget_dims(local, &dims[1], &ndim[1]), 1);
    EXPECT_EQ(std::vector<int64_t>(dims[0], dims[0] + ndim[0]), std::vector<int64_t>(dims[1], dims[1] + ndim[1]));
    ARRfree(dims[0]);
    ARRfree(dims[1]);
    const std::vector<float> got = node_values(shown), want = node_values(local);
    EXPECT_FALSE(want.empty());
    // Exact equality, with no tolerance: the transfer must not alter a single value. Comparing to
    // a bool keeps the elements out of the failure message.
    EXPECT_TRUE(got == want);
    set("send", "send_exit", 1);
    // The server has to leave by itself after send_exit, which is why nothing terminates it here.
    EXPECT_EQ(server_.wait(30000), kt::os::ProcessState::Exited);
}

TEST_F(FeServer, EveryMisbehaviourEndsInItsCodeNeverAHang) {
    // Must stay well below the 15 seconds allowed per case, or a stalled server could not be given
    // up in time.
    FEKTset_stall_ms(500);
    struct Case {
        const char* misbehave;
        int error_code;
        int socket_close;
        int receive_update;  // 1: the result comes all the same
        bool polling_stops;  // the stream is out of step: nothing more is read from it
    } const cases[] = {
        {"stall", 9009, 1, 0, true},   // the reply's header, then nothing
        {"huge", 9009, 1, 0, true},    // 2^40 bytes announced
        {"short", 9009, 1, 0, true},   // less payload than announced, then gone
        {"close", 9009, 1, 0, true},   // gone halfway through a payload
        {"error=-202", -202, 1, 1, false},
        {"error=9005", 9005, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehave);
        const int port = start_server(c.misbehave);
        ASSERT_GT(port, 0);
        // Capture covers the request alone, so messages from starting the server or from the later
        // wait are not counted.
        ERRcapture_start();
        const auto t0 = std::chrono::steady_clock::now();
        request(port, 20);
        const std::vector<ErrRecord> told = ERRcapture_stop();
        // request() may loop for 20 seconds, so staying under 15 shows that a result or a close
        // ended it and not its own time limit.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
        // With error=-202 both socket_close and receive_update become 1, and request() returns on
        // whichever comes first, so the result may still be on its way.
        if (c.receive_update == 1) {
            // Reported and carried on: the result still comes.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < end && get("recv", "receive_update") != 1)
                EVrun_once(20);
        }
        EXPECT_EQ(get("recv", "error_code"), c.error_code);
        EXPECT_EQ(get("recv", "socket_close"), c.socket_close);
        EXPECT_EQ(get("recv", "receive_update"), c.receive_update);
        std::string said;
        for (const ErrRecord& r : told) said += r.text + "\n";
        EXPECT_LE(told.size(), 1u) << said;
        if (c.polling_stops) {
            // Given up, and the user told once, naming the server: by the receiver, or by the
            // request's send where the server was gone before it went out.
            ASSERT_EQ(told.size(), 1u) << said;
            const std::string server = "the connection to the server at 127.0.0.1:" +
                                       std::to_string(port);
            EXPECT_THAT(told[0].text, testing::AnyOf(testing::HasSubstr(server + " was lost"),
                                                     testing::HasSubstr(server + " is lost")));
        }
        // A set socket_close does not by itself mean that polling ended: error=-202 sets it and
        // event_loop stays 1.
        EXPECT_EQ(get("recv", "event_loop"), c.polling_stops ? 0 : 1);
        // The next case creates objects of the same names, so these must be gone first.
        for (const char* name : {"recv", "send", "link"})
            OMparse_buffer(OMinst_obj, (std::string("-") + name + ";").c_str(), 0);
        OMrun_pending_notifies();
        server_.terminate(500);
    }
}

}  // namespace
