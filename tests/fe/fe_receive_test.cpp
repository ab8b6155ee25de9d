// The receiver of the server's messages, fed by a peer on the other end of a socket pair and
// polled tick by tick: headers that come in pieces, field items building a field, parameter
// items, the end of a result set switching the double-buffered outputs, error reports, and
// peers that lie about lengths, stall or close.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_receive.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_wire.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

class FeReceive : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v"}));
        FEKTset_stall_ms(300);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ours_ = sv[0];
        peer_ = sv[1];
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.FEKTreceive recv;", 0), 1);
        OMrun_pending_notifies();
        recv_ = OMfind_str_subobj(OMinst_obj, "recv", 0);
        ASSERT_FALSE(OMis_null_obj(recv_));
        set("sd", ours_);
    }
    void TearDown() override {
        OMparse_buffer(OMinst_obj, "-recv;", 0);
        OMrun_pending_notifies();
        OMtest_reset();
        FEKTset_stall_ms(10000);
        if (ours_ > 0) close(ours_);
        if (peer_ > 0) close(peer_);
    }
    void set(const char* name, int v) {
        ASSERT_TRUE(kt::om::Params(recv_).set(name, v));
        OMrun_pending_notifies();
    }
    int get(const char* name) const { return kt::om::Params(recv_).get<int>(name, -99); }
    void tick() {
        FEKTSocketReceiveTick(kt::om::Params(recv_).get_ptr<void>("internal"));
        OMrun_pending_notifies();
    }
    // A data message from the server: one item.
    void send(int kind, int tag, const void* payload, int64_t n, int dtype = 0, int comp = 0,
              int elem = 0, int32_t type = FEKT_MSG_DATA) {
        FEKTMessage m;
        m.msg_type = type;
        m.obj_kind = kind;
        m.subcode = tag;
        m.dtype = dtype;
        m.comp_index = comp;
        m.elem_index = elem;
        m.payload_len = n;
        m.total_len = kFEKTHeaderSize + n;
        unsigned char h[kFEKTHeaderSize];
        FEKTpack_header(m, h);
        ASSERT_EQ(FEKTSocketWriteAll(peer_, h, kFEKTHeaderSize), kFEKTHeaderSize);
        if (n > 0) {
            ASSERT_EQ(FEKTSocketWriteAll(peer_, payload, static_cast<int>(n)), n);
        }
        tick();
    }
    void send_int(int kind, int tag, int32_t v, int comp = 0) { send(kind, tag, &v, 4, 0, comp); }
    void send_long(int kind, int tag, int64_t v) { send(kind, tag, &v, 8); }

    int ours_ = -1, peer_ = -1;
    OMobj_id recv_ = OMnull_obj;
};

TEST_F(FeReceive, AHeaderInPiecesIsDispatchedOnceWhole) {
    const unsigned char info[3] = {1, 4, 9};
    FEKTMessage m;
    m.msg_type = FEKT_MSG_INIT_INFO;
    m.payload_len = 3;
    m.total_len = 59;
    unsigned char h[kFEKTHeaderSize];
    FEKTpack_header(m, h);
    const int pieces[] = {20, 20, 16};
    int at = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(write(peer_, h + at, static_cast<size_t>(pieces[k])), pieces[k]);
        at += pieces[k];
        if (k == 2) {
            ASSERT_EQ(write(peer_, info, 3), 3);
        }
        tick();
        EXPECT_EQ(kt::om::Params(recv_).get<int64_t>("objdat_recv", -1), k < 2 ? at : 0);
    }
    EXPECT_EQ(get("init_info_receive"), 1);
    EXPECT_EQ(kt::om::Params(OMfind_str_subobj(recv_, "init_info", 0)).get<int>("app_type", 0), 9);
}

// A uniform data field of 2 x 3 nodes, its values and range, then the end of the result set:
// the field is shown through "outSample" and the next set goes to the other member.
TEST_F(FeReceive, ItemsBuildAFieldAndTheEndOfDataShowsIt) {
    set("mode", 2);
    set("sampling_all", 1);
    send_int(7, FEKT_SUB_GRID_TYPE, 1);
    send_int(7, 1, 2);                                  // ndim
    const int64_t dims[2] = {2, 3};
    send(7, 2, dims, 16);                               // dims
    send_int(7, 3, 2);                                  // nspace
    const float points[4] = {0, 0, 1, 2};
    send(7, 5, points, 16);                             // points
    send_int(7, 8, 1);                                  // one component
    send_int(7, 9, 1);                                  // veclen 1
    const float values[6] = {1, 2, 3, 4, 5, 6};
    send(7, 15, values, 24, DTYPE_FLOAT);               // node data
    const char label[] = "pressure";
    send(7, 13, label, sizeof label);
    EXPECT_EQ(get("recv_grid_type"), 1);
    EXPECT_EQ(get("recv_data_flag"), 1);
    send(7, 0, nullptr, 0, 0, 0, 0);                    // a data item of tag 0: unsupported
    send(99, 0, nullptr, 0);                            // end of data
    EXPECT_EQ(get("receive_update"), 1);
    EXPECT_EQ(get("data_unif_index"), 1);
    EXPECT_EQ(get("data_unif_delete_index"), 1);
    EXPECT_EQ(get("recv_data_flag"), 0);

    // The shown field is the one built.
    OMobj_id shown = OMnull_obj;
    ASSERT_EQ(OMget_array_val(OMfind_str_subobj(recv_, "outSample", 0), 0, &shown, OM_GET_ARRAY_RD), 1);
    int64_t n = 0;
    EXPECT_EQ(FLDget_nnodes(shown, &n), 1);
    EXPECT_EQ(n, 6);
    float* got = nullptr;
    int64_t size = 0;
    int type = 0;
    ASSERT_EQ(FLDget_node_data(shown, 0, &type, reinterpret_cast<char**>(&got), &size, 0), 1);
    ASSERT_EQ(size, 6);
    EXPECT_EQ(std::vector<float>(got, got + 6), std::vector<float>(values, values + 6));
    ARRfree(got);
    EXPECT_EQ(kt::om::Params(OMfind_str_subobj(shown, "node_data[0]", 0)).get_string("labels"), "pressure");

    // An end of data with nothing received says so, and switches all the same.
    send(99, 0, nullptr, 0);
    EXPECT_EQ(get("error_code"), 8009);
    EXPECT_EQ(get("data_unif_index"), 0);
    EXPECT_EQ(get("data_unif_delete_index"), 0);
}

// Clearing the stale picture member after a result of another kind: a member that never held a
// picture is left as it is, without a report.
TEST_F(FeReceive, ClearingAPictureMemberThatHeldNoneReportsNothing) {
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        set("out2D_delete_index", which);
        kt_test::Capture cap;
        EXPECT_EQ(FEKTSocketReceiveDeleteFields(recv_, 0, 0), 1);
        EXPECT_EQ(cap.count(), 0u) << cap.text();
        EXPECT_EQ(get("out2D_delete_index"), -1);
    }
}

TEST_F(FeReceive, ErrorReportsSetTheirCode) {
    struct Case {
        int32_t code;
        int error_code;  // after, -7 standing for "unchanged"
        int socket_close;
    } const cases[] = {{9005, 9005, 0}, {9009, 9009, 1}, {-1, -7, 0}, {8100, -7, 0}, {-202, -202, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        set("error_code", -7);
        set("socket_close", 0);
        send(7, FEKT_SUB_ERROR, &c.code, 4);
        EXPECT_EQ(get("error_code"), c.error_code);
        EXPECT_EQ(get("socket_close"), c.socket_close);
    }
}

// Items whose payload cannot hold what they announce change nothing, and say so.
TEST_F(FeReceive, ItemsThatDoNotFitTheirPayloadAreLeftOut) {
    set("mode", 1);
    send_long(1, 6, 4);                                 // 4 nodes
    send_int(1, 3, 3);                                  // nspace 3
    const float few[3] = {1, 2, 3};
    ERRcapture_start();
    send(1, 7, few, 12);                                // coordinates of one node for four
    send_int(1, 18, 4);                                 // a Tri set
    send_long(1, 19, 2);                                // two triangles
    const int32_t far[6] = {0, 1, 2, 0, 2, 99};         // node 99 does not exist
    send(1, 23, far, 24);
    const int32_t bad_type = 42;
    send(1, 18, &bad_type, 4);
    const std::vector<ErrRecord> told = ERRcapture_stop();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_NE(told[0].text.find("tag 7"), std::string::npos);
    EXPECT_NE(told[1].text.find("tag 23"), std::string::npos);
    EXPECT_NE(told[2].text.find("tag 18"), std::string::npos);
    OMobj_id e = OMnull_obj;
    ASSERT_EQ(OMget_array_val(OMfind_str_subobj(recv_, "out3D", 0), 0, &e, OM_GET_ARRAY_RD), 1);
    int nsets = -1;
    FLDget_ncell_sets(e, &nsets);
    EXPECT_EQ(nsets, 1);
    // An element far beyond any result is no reason to grow the output.
    ERRcapture_start();
    send_long(1, 6, 4);
    send(1, 1, &few, 4, 0, 0, 1 << 30);
    ERRcapture_stop();
    EXPECT_EQ(kt::om::Params(recv_).array_size("out3D"), 1);
}

// The receiver wakes when bytes arrive, not at the end of a period: with a period far longer
// than the wait, one pass of the event loop takes a message that came while it idled.
TEST_F(FeReceive, AMessageArrivingWhileIdleIsTakenAtOnce) {
    set("interval", 600000);
    set("event_ctrl", 1);
    ASSERT_EQ(get("event_loop"), 1);
    EVrun_once(0);
    EXPECT_EQ(get("init_info_receive"), 0);
    const unsigned char info[3] = {1, 8, 5};
    FEKTMessage m;
    m.msg_type = FEKT_MSG_INIT_INFO;
    m.payload_len = 3;
    m.total_len = kFEKTHeaderSize + 3;
    unsigned char h[kFEKTHeaderSize];
    FEKTpack_header(m, h);
    ASSERT_EQ(write(peer_, h, kFEKTHeaderSize), kFEKTHeaderSize);
    ASSERT_EQ(write(peer_, info, 3), 3);
    for (int pass = 0; pass < 50 && get("init_info_receive") == 0; ++pass) EVrun_once(100);
    EXPECT_EQ(get("init_info_receive"), 1);
    // Switched off, nothing is taken any more.
    set("event_ctrl", 0);
    EXPECT_EQ(get("event_loop"), 0);
    ASSERT_EQ(write(peer_, h, kFEKTHeaderSize), kFEKTHeaderSize);
    ASSERT_EQ(write(peer_, info, 3), 3);
    EVrun_once(100);
    EXPECT_EQ(get("init_info_receive"), 1);
}

// Results of one size are read into the memory of an earlier one once no field holds it any
// more, and never into the memory of the result that is shown.
TEST_F(FeReceive, AResultIsReadIntoMemoryNoShownFieldHolds) {
    set("mode", 2);
    set("sampling_all", 1);
    auto result = [&](float base) {
        send_int(7, FEKT_SUB_GRID_TYPE, 1);
        send_int(7, 1, 2);
        const int64_t dims[2] = {2, 3};
        send(7, 2, dims, 16);
        send_int(7, 3, 2);
        const float points[4] = {0, 0, 1, 2};
        send(7, 5, points, 16);
        send_int(7, 8, 1);
        send_int(7, 9, 1);
        float values[6];
        for (int k = 0; k < 6; ++k) values[k] = base + static_cast<float>(k);
        send(7, 15, values, 24, DTYPE_FLOAT);
        send(99, 0, nullptr, 0);
    };
    // The shown field's values and the memory that holds them.
    auto shown = [&](const float** at) {
        OMobj_id f = OMnull_obj;
        EXPECT_EQ(OMget_array_val(OMfind_str_subobj(recv_, "outSample", 0), 0, &f, OM_GET_ARRAY_RD), 1);
        float* v = nullptr;
        int64_t size = 0;
        int type = 0;
        std::vector<float> out;
        if (FLDget_node_data(f, 0, &type, reinterpret_cast<char**>(&v), &size, 0) == 1 && v) {
            out.assign(v, v + size);
            *at = v;
            ARRfree(v);
        }
        return out;
    };
    const float* first = nullptr;
    const float* second = nullptr;
    const float* third = nullptr;
    result(10);
    EXPECT_EQ(shown(&first), (std::vector<float>{10, 11, 12, 13, 14, 15}));
    // The first is still shown while the second arrives, so the second has memory of its own.
    result(20);
    EXPECT_EQ(shown(&second), (std::vector<float>{20, 21, 22, 23, 24, 25}));
    EXPECT_NE(second, first);
    // The first let go of (its member emptied), the third takes its memory...
    set("delete_stale", 1);
    result(30);
    EXPECT_EQ(shown(&third), (std::vector<float>{30, 31, 32, 33, 34, 35}));
    EXPECT_EQ(third, first);
    // ...and a fourth arriving while the third is shown and the second not yet let go of
    // overwrites neither.
    result(40);
    const float* fourth = nullptr;
    EXPECT_EQ(shown(&fourth), (std::vector<float>{40, 41, 42, 43, 44, 45}));
    EXPECT_NE(fourth, first);
    EXPECT_NE(fourth, second);
}

// A peer out of step or gone: told once, the polling stops, nothing read from the middle of a
// message.
TEST_F(FeReceive, ALostOrLyingPeerStopsThePolling) {
    set("event_ctrl", 1);
    ASSERT_EQ(get("event_loop"), 1);
    // 2 GB announced.
    FEKTMessage m;
    m.msg_type = FEKT_MSG_DATA;
    m.payload_len = int64_t{1} << 40;
    unsigned char h[kFEKTHeaderSize];
    FEKTpack_header(m, h);
    ERRcapture_start();
    ASSERT_EQ(write(peer_, h, kFEKTHeaderSize), kFEKTHeaderSize);
    tick();
    const std::vector<ErrRecord> told = ERRcapture_stop();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(get("error_code"), 9009);
    EXPECT_EQ(get("socket_close"), 1);
    EXPECT_EQ(get("event_loop"), 0);

    // A payload that stops halfway, then a closed peer.
    set("error_code", 0);
    set("event_ctrl", 0);
    set("event_ctrl", 1);
    m.payload_len = 100;
    FEKTpack_header(m, h);
    ASSERT_EQ(write(peer_, h, kFEKTHeaderSize), kFEKTHeaderSize);
    ASSERT_EQ(write(peer_, "half", 4), 4);
    tick();
    EXPECT_EQ(get("error_code"), 9009);
    EXPECT_EQ(get("event_loop"), 0);
    set("error_code", 0);
    set("event_ctrl", 0);
    set("event_ctrl", 1);
    close(peer_);
    peer_ = -1;
    tick();
    EXPECT_EQ(get("error_code"), 9005);
    EXPECT_EQ(get("forced_terminate"), 1);
    EXPECT_EQ(get("event_loop"), 0);
}

}  // namespace
