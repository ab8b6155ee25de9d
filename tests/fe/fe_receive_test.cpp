// The receiver of the server's messages, fed by a peer on the other end of a socket pair and
// polled tick by tick: headers that come in pieces, an exchange cut at any byte, field items
// building a field, parameter items, the end of a result set switching the double-buffered
// outputs, error reports, peers that lie about lengths or counts, trickle, stall or close while
// the event loop goes on with other work.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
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
        make_receiver();
    }
    void TearDown() override {
        drop_receiver();
        OMtest_reset();
        FEKTset_stall_ms(10000);
    }
    // A receive object on one end of a new socket pair.
    void make_receiver() {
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
    void drop_receiver() {
        OMparse_buffer(OMinst_obj, "-recv;", 0);
        OMrun_pending_notifies();
        if (ours_ > 0) close(ours_);
        if (peer_ > 0) close(peer_);
        ours_ = peer_ = -1;
    }
    // Every pass of the event loop that has work, without waiting.
    static void pump() {
        for (int pass = 0; pass < 1000 && EVrun_once(0) > 0; ++pass) OMrun_pending_notifies();
        OMrun_pending_notifies();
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
    // Nothing waits for the rest: the message's time runs out in the event loop.
    const auto t0 = std::chrono::steady_clock::now();
    while (get("event_loop") == 1 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        EVrun_once(20);
        OMrun_pending_notifies();
    }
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


// ---- the stream as a stream ----

std::vector<unsigned char> bytes_of(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return {b, b + n};
}
template <typename T>
std::vector<unsigned char> values_of(std::initializer_list<T> v) {
    return bytes_of(v.begin(), v.size() * sizeof(T));
}

// One message as the server writes it.
struct Msg {
    int kind = 0;
    int tag = 0;
    std::vector<unsigned char> payload;
    int dtype = 0;
    int comp = 0;
    int32_t type = FEKT_MSG_DATA;
};

void append(std::vector<unsigned char>* out, const Msg& msg) {
    FEKTMessage m;
    m.msg_type = msg.type;
    m.obj_kind = msg.kind;
    m.subcode = msg.tag;
    m.dtype = msg.dtype;
    m.comp_index = msg.comp;
    m.payload_len = static_cast<int64_t>(msg.payload.size());
    m.total_len = kFEKTHeaderSize + m.payload_len;
    unsigned char h[kFEKTHeaderSize];
    FEKTpack_header(m, h);
    out->insert(out->end(), h, h + kFEKTHeaderSize);
    out->insert(out->end(), msg.payload.begin(), msg.payload.end());
}

// A whole exchange: the server's greeting, a uniform field of 2 x 3 nodes with its values and
// label, the grid's parameters, the end of the result set.
std::vector<unsigned char> exchange() {
    const char label[] = "pressure";
    const std::vector<Msg> msgs = {
        {0, 0, values_of<unsigned char>({1, 8, 5}), 0, 0, FEKT_MSG_INIT_INFO},
        {7, FEKT_SUB_GRID_TYPE, values_of<int32_t>({1})},
        {7, 1, values_of<int32_t>({2})},
        {7, 2, values_of<int64_t>({2, 3})},
        {7, 3, values_of<int32_t>({2})},
        {7, 5, values_of<float>({0, 0, 1, 2})},
        {7, 8, values_of<int32_t>({1})},
        {7, 9, values_of<int32_t>({1})},
        {7, 15, values_of<float>({1.5f, 2, 3, 4, 5, 6.25f}), DTYPE_FLOAT},
        {7, 13, bytes_of(label, sizeof label)},
        {9, FEKT_SUB_GRID_TYPE, values_of<int32_t>({1})},
        {9, 8, values_of<int32_t>({1})},
        {9, 16, values_of<double>({-2.5, 7.75})},
        {FEKT_OBJ_END_OF_DATA, 0, {}},
    };
    std::vector<unsigned char> out;
    for (const Msg& m : msgs) append(&out, m);
    return out;
}

// What the receiver made of it, as one text to compare.
std::string outcome(OMobj_id recv) {
    const kt::om::Params p(recv);
    std::string t;
    for (const char* name : {"init_info_receive", "recv_grid_type", "data_unif_index", "receive_update",
                             "error_code", "socket_close", "event_loop"})
        t += std::string(name) + "=" + std::to_string(p.get<int>(name, -99)) + " ";
    t += "objdat_recv=" + std::to_string(p.get<int64_t>("objdat_recv", -99)) + " ";
    t += "app_type=" + std::to_string(kt::om::Params(OMfind_str_subobj(recv, "init_info", 0)).get<int>("app_type", -99)) + " ";
    t += "max=" + std::to_string(kt::om::Params(OMfind_str_subobj(recv, "fldParam.node_data[0]", 0)).get<double>("max", -99)) + " ";
    OMobj_id shown = OMnull_obj;
    if (OMget_array_val(OMfind_str_subobj(recv, "outSample", 0), 0, &shown, OM_GET_ARRAY_RD) == 1) {
        int64_t n = -1;
        FLDget_nnodes(shown, &n);
        t += "nnodes=" + std::to_string(n) + " values=";
        float* v = nullptr;
        int64_t size = 0;
        int type = 0;
        if (FLDget_node_data(shown, 0, &type, reinterpret_cast<char**>(&v), &size, 0) == 1 && v) {
            for (int64_t k = 0; k < size; ++k) t += std::to_string(v[k]) + ",";
            ARRfree(v);
        }
        t += " label=" + kt::om::Params(OMfind_str_subobj(shown, "node_data[0]", 0)).get_string("labels").value_or("?");
    }
    return t;
}

// The same exchange read whole, cut in two at every byte, and cut in random pieces: the same
// result every time.
TEST_F(FeReceive, AnExchangeCutAnywhereReadsAsWhole) {
    const std::vector<unsigned char> all = exchange();
    auto read_in = [&](const std::vector<size_t>& cuts) {
        drop_receiver();
        make_receiver();
        set("mode", 2);
        set("sampling_all", 1);
        set("event_ctrl", 1);
        size_t at = 0;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            const size_t end = k < cuts.size() ? cuts[k] : all.size();
            if (end > at) {
                EXPECT_EQ(write(peer_, all.data() + at, end - at), static_cast<ssize_t>(end - at));
            }
            at = end;
            pump();
        }
        return outcome(recv_);
    };
    const std::string whole = read_in({});
    // The exchange did what it says (so that an empty result is no agreement).
    EXPECT_NE(whole.find("init_info_receive=1 "), std::string::npos) << whole;
    EXPECT_NE(whole.find("nnodes=6 values=1.500000,2.000000,3.000000,4.000000,5.000000,6.250000, label=pressure"),
              std::string::npos)
        << whole;
    EXPECT_NE(whole.find("max=7.750000"), std::string::npos) << whole;
    EXPECT_NE(whole.find("event_loop=1 "), std::string::npos) << whole;
    EXPECT_NE(whole.find("objdat_recv=0 "), std::string::npos) << whole;
    for (size_t cut = 1; cut < all.size(); ++cut) {
        ASSERT_EQ(read_in({cut}), whole) << "cut at byte " << cut;
    }
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<size_t> cuts;
        for (size_t at = 0;;) {
            at += 1 + random() % 97;
            if (at >= all.size()) break;
            cuts.push_back(at);
        }
        ASSERT_EQ(read_in(cuts), whole) << "random pieces, seed " << seed;
    }
}

// A burst of many small items: every header read where it begins, none taken for a length.
TEST_F(FeReceive, ABurstOfSmallItemsStaysInStep) {
    std::vector<unsigned char> burst;
    for (int k = 0; k < 200000; ++k) append(&burst, {7, FEKT_SUB_GRID_TYPE, values_of<int32_t>({1 + k % 4})});
    // An item, filed under the last grid type.
    append(&burst, {7, 13, values_of<char>({'p', 0})});
    append(&burst, {0, 0, values_of<unsigned char>({1, 8, 5}), 0, 0, FEKT_MSG_INIT_INFO});
    set("event_ctrl", 1);
    ERRcapture_start();
    // Written in pieces of 97 bytes with a pause now and then, in which the receiver catches up
    // and finds a header cut short.
    std::thread writer([&] {
        size_t at = 0;
        for (int piece = 1; at < burst.size(); ++piece) {
            const ssize_t w = ::send(peer_, burst.data() + at, std::min<size_t>(97, burst.size() - at), MSG_NOSIGNAL);
            if (w <= 0) break;
            at += static_cast<size_t>(w);
            if (piece % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    while (get("init_info_receive") < 1 && get("event_loop") == 1 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
        EVrun_once(10);
        OMrun_pending_notifies();
    }
    // A receiver that gave up reads no more: the writer is not left waiting for it.
    shutdown(ours_, SHUT_RDWR);
    writer.join();
    const std::vector<ErrRecord> told = ERRcapture_stop();
    EXPECT_TRUE(told.empty()) << told.front().text;
    EXPECT_EQ(get("init_info_receive"), 1);
    EXPECT_EQ(get("event_loop"), 1);
    EXPECT_EQ(get("recv_grid_type"), 4);
}

// A peer that trickles or stalls: the event loop goes on with its other work all the while (a
// timer keeps firing on time), and the message's own time ends it with one error, however many
// bytes keep trickling in.
TEST_F(FeReceive, ATricklingOrStalledPeerNeverHoldsTheEventLoop) {
    FEKTset_stall_ms(1000);
    FEKTMessage m;
    m.msg_type = FEKT_MSG_DATA;
    m.obj_kind = 7;
    m.subcode = 13;
    m.payload_len = 100;
    m.total_len = kFEKTHeaderSize + 100;
    unsigned char header[kFEKTHeaderSize];
    FEKTpack_header(m, header);
    struct Case {
        const char* what;
        int whole_first;  // bytes written at once before the rest trickles
        bool trickle;     // one byte every 50 ms after that, or nothing
        const char* told;
    } const cases[] = {
        {"the header trickles", 0, true, "header did not arrive whole"},
        {"the payload trickles", kFEKTHeaderSize, true, "of 100 bytes did not arrive whole"},
        {"the payload stalls halfway", kFEKTHeaderSize + 50, false, "of 100 bytes did not arrive whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drop_receiver();
        make_receiver();
        set("event_ctrl", 1);
        std::vector<unsigned char> bytes(header, header + kFEKTHeaderSize);
        bytes.resize(kFEKTHeaderSize + 100, 'x');
        ASSERT_EQ(write(peer_, bytes.data(), static_cast<size_t>(c.whole_first)), c.whole_first);
        std::atomic<bool> stop{false};
        std::thread trickler([&, fd = peer_] {
            for (size_t at = static_cast<size_t>(c.whole_first); c.trickle && !stop && at < bytes.size(); ++at) {
                if (::send(fd, &bytes[at], 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // Other work of the program: a timer every 20 ms, and the longest it waited.
        struct Beat {
            std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
            std::chrono::steady_clock::duration longest{};
            int fired = 0;
        } beat;
        auto on_beat = [](void* arg) {
            auto* b = static_cast<Beat*>(arg);
            const auto now = std::chrono::steady_clock::now();
            b->longest = std::max(b->longest, now - b->last);
            b->last = now;
            ++b->fired;
        };
        ASSERT_EQ(EVadd_select(EV_TIMER, 0, on_beat, nullptr, &beat, 20), 1);
        ERRcapture_start();
        const auto t0 = std::chrono::steady_clock::now();
        while (get("event_loop") == 1 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8)) {
            EVrun_once(50);
            OMrun_pending_notifies();
        }
        const auto took = std::chrono::steady_clock::now() - t0;
        const std::vector<ErrRecord> told = ERRcapture_stop();
        EVdel_select(EV_TIMER, 0, on_beat, nullptr, &beat, 20);
        stop = true;
        trickler.join();
        EXPECT_EQ(get("event_loop"), 0);
        EXPECT_EQ(get("error_code"), 9009);
        EXPECT_EQ(get("socket_close"), 1);
        // Ended by the message's time (1 s and the payload's share), not by a silence.
        EXPECT_LT(took, std::chrono::seconds(5));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].text.find(c.told), std::string::npos) << told[0].text;
        EXPECT_NE(told[0].text.find("the server"), std::string::npos) << told[0].text;
        // The loop never stood still for anything like the message's time.
        EXPECT_GT(beat.fired, 10);
        EXPECT_LT(beat.longest, std::chrono::milliseconds(500));
    }
}

// Counts from the server that lie: each is refused with one line naming what it refused, and
// nothing is made of the count; a grid whose values never came is not shown.
TEST_F(FeReceive, CountsThatLieAreRefusedBeforeAnythingIsMade) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t most = std::numeric_limits<int32_t>::max();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    auto ncomp_of = [](OMobj_id f) {
        int n = -1;
        FLDget_node_data_ncomp(f, &n);
        return n;
    };
    auto data_unif = [this] { return OMfind_str_subobj(recv_, "data_unif", 0); };
    auto out3d = [this] {
        OMobj_id e = OMnull_obj;
        OMget_array_val(OMfind_str_subobj(recv_, "out3D", 0), 0, &e, OM_GET_ARRAY_RD);
        return e;
    };
    auto param = [this](const char* path, const char* name) {
        return kt::om::Params(OMfind_str_subobj(recv_, path, 0)).get<double>(name, -99);
    };
    const Msg unif = {7, FEKT_SUB_GRID_TYPE, values_of<int32_t>({1})};
    const Msg ndim3 = {7, 1, values_of<int32_t>({3})};
    const Msg params = {9, FEKT_SUB_GRID_TYPE, values_of<int32_t>({1})};
    const Msg tri = {1, 18, values_of<int32_t>({4})};
    struct Case {
        const char* what;
        int mode;
        std::vector<Msg> before;  // sent before, nothing refused
        std::vector<Msg> lying;
        const char* told;
        std::function<bool()> untouched;
    };
    const std::vector<Case> cases = {
        {"node components 10^5", 2, {unif, ndim3}, {{7, 8, values_of<int32_t>({100000})}}, "tag 8",
         [&] { return ncomp_of(data_unif()) < 100000; }},
        {"node components 2^31-1", 2, {unif, ndim3}, {{7, 8, values_of<int32_t>({most})}}, "tag 8",
         [&] { return ncomp_of(data_unif()) < most; }},
        {"a vector length of 2^31-1", 2, {unif, ndim3, {7, 8, values_of<int32_t>({1})}},
         {{7, 9, values_of<int32_t>({most})}}, "tag 9",
         [&] {
             int v = -1;
             FLDget_node_data_veclen(data_unif(), 0, &v);
             return v != most;
         }},
        {"cell components 10^6", 1, {tri}, {{1, 32, values_of<int32_t>({1000000})}}, "tag 32",
         [&] {
             OMobj_id set = OMnull_obj;
             int n = -1;
             return FLDget_cell_set(out3d(), 0, &set) == 1 && (FLDget_cell_data_ncomp(set, &n), n < 1000000);
         }},
        {"cell properties 2^31-1", 1, {tri}, {{1, 25, values_of<int32_t>({most})}}, "tag 25",
         [&] {
             OMobj_id set = OMnull_obj;
             int n = -1;
             return FLDget_cell_set(out3d(), 0, &set) == 1 && (FLDget_cell_nprops(set, &n), n < most);
         }},
        {"parameter components 10^6", 2, {params}, {{9, 8, values_of<int32_t>({1000000})}}, "tag 8",
         [&] { return param("fldParam", "nnode_data") < 1000000; }},
        {"calculation grids 2^31-1", 2, {params}, {{9, 50, values_of<int32_t>({most})}}, "tag 50",
         [&] { return param("fldParam", "calc_num") < most; }},
        {"parameter dimensions 2^31-1", 2, {params}, {{9, 1, values_of<int32_t>({most})}}, "tag 1",
         [&] { return param("fldParam", "ndim") < most; }},
        {"a parameter minimum of NaN", 2, {params, {9, 8, values_of<int32_t>({1})}},
         {{9, 16, values_of<double>({nan, 1})}}, "tag 16",
         [&] { return !std::isnan(param("fldParam.node_data[0]", "min")); }},
        {"an extent of infinity", 2, {params, {9, 3, values_of<int32_t>({1})}},
         {{9, 44, values_of<double>({inf})}}, "tag 44",
         [&] {
             const ArrBlock<const double> ext = kt::om::Params(OMfind_str_subobj(recv_, "fldParam", 0)).get_array<double>("min_ext");
             return ext.begin() == ext.end() || std::isfinite(*ext.begin());
         }},
        {"points of NaN", 2, {unif, ndim3, {7, 3, values_of<int32_t>({3})}},
         {{7, 5, values_of<float>({0, 0, 0, fnan, 1, 1})}}, "tag 5",
         [&] {
             float* pts = nullptr;
             int64_t n = 0;
             const bool none = FLDget_points(data_unif(), &pts, &n, OM_GET_ARRAY_RD) != 1 || !pts;
             if (pts) ARRfree(pts);
             return none;
         }},
        {"a grid of 100000^3 nodes without values", 2,
         {unif, ndim3, {7, 2, values_of<int64_t>({100000, 100000, 100000})}, {7, 3, values_of<int32_t>({3})},
          {7, 5, values_of<float>({0, 0, 0, 1, 1, 1})}, {7, 8, values_of<int32_t>({1})}, {7, 9, values_of<int32_t>({1})}},
         {{FEKT_OBJ_END_OF_DATA, 0, {}}}, "lacks the values of component 0",
         [&] {
             OMobj_id shown = OMnull_obj;
             int64_t n = 0;
             return get("error_code") == 9009 &&
                    (OMget_array_val(OMfind_str_subobj(recv_, "outSample", 0), 0, &shown, OM_GET_ARRAY_RD) != 1 ||
                     FLDget_nnodes(shown, &n) != 1 || n < 100000);
         }},
        {"surface nodes without coordinates", 1, {{1, 6, values_of<int64_t>({int64_t{1} << 40})}, {1, 3, values_of<int32_t>({3})}},
         {{FEKT_OBJ_END_OF_DATA, 0, {}}}, "have no coordinates",
         [&] { return get("error_code") == 9009; }},
    };
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drop_receiver();
        make_receiver();
        set("mode", c.mode);
        set("sampling_all", 1);
        for (const Msg& m : c.before) send(m.kind, m.tag, m.payload.data(), static_cast<int64_t>(m.payload.size()), m.dtype);
        ERRcapture_start();
        for (const Msg& m : c.lying) send(m.kind, m.tag, m.payload.data(), static_cast<int64_t>(m.payload.size()), m.dtype);
        const std::vector<ErrRecord> told = ERRcapture_stop();
        ASSERT_EQ(told.size(), 1u) << (told.empty() ? "" : told.front().text);
        EXPECT_NE(told[0].text.find(c.told), std::string::npos) << told[0].text;
        EXPECT_TRUE(c.untouched());
        // The link is kept: a lying item is no reason to give up the server.
        EXPECT_NE(get("socket_close"), 1);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Not a gigabyte for a count of a few bytes (the peak of the whole process, in KiB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);
}

}  // namespace
