// The front end's link to a computation server: the messages its sender writes (header fields
// and payloads, byte for byte), the transfers against a peer that stalls, sends half or closes,
// the link opened as a client and as a one-peer server that turns strangers away, and the
// collector of error codes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_wire.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

class FeLink : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v"}));
        FEKTset_stall_ms(300);
    }
    void TearDown() override {
        // Deleted as the program deletes them, so that they release what they hold.
        for (const std::string& name : made_)
            if (!OMis_null_obj(OMfind_str_subobj(OMinst_obj, name.c_str(), 0)))
                OMparse_buffer(OMinst_obj, ("-" + name + ";").c_str(), 0);
        OMrun_pending_notifies();
        OMtest_reset();
        FEKTset_stall_ms(10000);
        for (int fd : fds_)
            if (fd > 0) close(fd);
    }
    OMobj_id make(const std::string& text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        made_.push_back(name);
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }
    static void set(OMobj_id obj, const char* name, int v) {
        ASSERT_TRUE(kt::om::Params(obj).set(name, v));
        OMrun_pending_notifies();
    }
    static void set(OMobj_id obj, const char* name, const std::string& v) {
        ASSERT_TRUE(kt::om::Params(obj).set(name, v));
        OMrun_pending_notifies();
    }
    static int get(OMobj_id obj, const char* name) { return kt::om::Params(obj).get<int>(name, -99); }
    // Two connected ends: the front end's and the peer's.
    void pair(int* ours, int* theirs) {
        int sv[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fds_.push_back(sv[0]);
        fds_.push_back(sv[1]);
        *ours = sv[0];
        *theirs = sv[1];
    }
    int track(int fd) {
        fds_.push_back(fd);
        return fd;
    }
    std::vector<int> fds_;
    std::vector<std::string> made_;
};

// One message as the peer reads it; the header's 64-bit fields whole, to see their upper bytes.
struct Received {
    FEKTMessage m;
    std::string payload;
    bool ok = false;
};

Received receive(int fd) {
    Received r;
    unsigned char h[kFEKTHeaderSize];
    if (FEKTSocketReadAll(fd, h, kFEKTHeaderSize) != kFEKTHeaderSize) return r;
    FEKTunpack_header(h, &r.m);
    if (r.m.payload_len < 0 || r.m.payload_len > 1 << 20) return r;
    r.payload.resize(static_cast<size_t>(r.m.payload_len));
    if (r.m.payload_len > 0 &&
        FEKTSocketReadAll(fd, r.payload.data(), static_cast<int>(r.m.payload_len)) !=
            r.m.payload_len)
        return r;
    r.ok = true;
    return r;
}

bool nothing_more(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) == 0;
}

TEST_F(FeLink, TheSenderWritesEachMessageAndKeepsTheFieldsItDoesNotWrite) {
    int ours = -1, peer = -1;
    pair(&ours, &peer);
    const kt_test::TempDir dir;
    const std::string command = (std::filesystem::path(dir.path()) / "pipeline.xml").string();
    kt_test::writeFile(command, "<vizxml>\n<crop/>\n</vizxml>\n");
    OMobj_id send = make("Keltrova.FEKTsocket_send send { init_info { app_type = 263; }; };", "send");
    set(send, "sd", ours);

    struct Case {
        const char* what;
        const char* trigger;  // set to 1
        int64_t total_len;
        int32_t msg_type, cmd_flag, subcode;
        std::string payload;
    };
    const std::string doc = "<vizxml/>";
    const std::string file_text = "<vizxml>\n<crop/>\n</vizxml>\n";
    const Case cases[] = {
        // Little-endian host, 4-byte addresses, the low byte of the application type.
        {"init info", "send_init_info", 59, 0, 0, 0, std::string("\x01\x04\x07", 3)},
        {"XML document", "send_xml", 57 + 9, 2, 0, 301, doc + '\0'},
        {"command file", "send_command_file", 57 + 27, 2, 1, 301, file_text + '\0'},
        // The command file's flag and sub-code stay in the record for what follows.
        {"exit", "send_exit", 56, 999, 1, 301, ""},
        {"terminate", "send_terminate", 56, 99, 1, 301, ""},
    };
    set(send, "xml_str", doc);
    set(send, "command_file_name", command);
    set(send, "command_is_xml", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(send, c.trigger, 1);
        const Received r = receive(peer);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.m.total_len, c.total_len);
        EXPECT_EQ(r.m.msg_type, c.msg_type);
        EXPECT_EQ(r.m.cmd_flag, c.cmd_flag);
        EXPECT_EQ(r.m.subcode, c.subcode);
        EXPECT_EQ(r.m.payload_len, static_cast<int64_t>(c.payload.size()));
        EXPECT_EQ(r.payload, c.payload);
        if (std::string(c.trigger) == "send_command_file") {
            EXPECT_EQ(r.m.seq, 0);
            EXPECT_EQ(kt::om::Params(send).get_string("xml_str"), file_text);
        }
        EXPECT_TRUE(nothing_more(peer));
    }
    EXPECT_EQ(get(OMfind_str_subobj(send, "init_info", 0), "background"), 1);

    // Deleting the sender tells the server to terminate, once.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "-send;", 0), 1);
    OMrun_pending_notifies();
    const Received last = receive(peer);
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.m.msg_type, 99);
    EXPECT_EQ(last.m.total_len, 56);
    EXPECT_TRUE(nothing_more(peer));
}

TEST_F(FeLink, APipelineThatCannotBeSentLeavesTheCode) {
    struct Case {
        const char* what;
        bool connected;
        bool peer_gone;
    } const cases[] = {{"no connection", false, false}, {"the server has gone", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ours = -1, peer = -1;
        pair(&ours, &peer);
        OMobj_id send = make("Keltrova.FEKTsocket_send send;", "send");
        set(send, "error_code", 0);
        set(send, "sd", c.connected ? ours : 0);
        if (c.peer_gone) shutdown(peer, SHUT_RDWR);
        set(send, "xml_str", std::string("<vizxml/>"));
        ERRcapture_start();
        set(send, "send_xml", 1);
        const std::vector<ErrRecord> told = ERRcapture_stop();
        EXPECT_EQ(get(send, "error_code"), 9002);
        // The user is told, once, what was not sent and why.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].text.find("the pipeline document was not sent"), std::string::npos) << told[0].text;
        EXPECT_NE(told[0].text.find(c.connected ? "is lost" : "no connection"), std::string::npos) << told[0].text;
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "-send;", 0), 1);
        OMrun_pending_notifies();
    }
}

TEST_F(FeLink, ACommandFileThatIsNoFileIsToldAndNothingIsSent) {
    int ours = -1, peer = -1;
    pair(&ours, &peer);
    OMobj_id send = make("Keltrova.FEKTsocket_send send;", "send");
    set(send, "sd", ours);
    ERRcapture_start();
    set(send, "command_file_name", std::string("/dev/zero"));
    set(send, "send_command_file", 1);
    set(send, "command_file_name", std::string("/no/such/pipeline.xml"));
    set(send, "send_command_file", 2);
    const std::vector<ErrRecord> errors = ERRcapture_stop();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].text.find("not a regular file"), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[1].text.find("/no/such/pipeline.xml"), std::string::npos) << errors[1].text;
    EXPECT_TRUE(nothing_more(peer));
}

// A peer that stops reading, sends part of what it announced, or closes: every transfer ends
// (never a hang) and says so.
TEST_F(FeLink, TransfersEndOnAStalledHalfOrClosedPeer) {
    int ours = -1, peer = -1;
    pair(&ours, &peer);
    std::vector<char> big(32 << 20, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(FEKTSocketWriteAll(ours, big.data(), static_cast<int>(big.size())), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    int a = -1, b = -1;
    pair(&a, &b);
    unsigned char scratch[kFEKTHeaderSize];
    EXPECT_EQ(FEKTSocketProbe(a, scratch, kFEKTHeaderSize), 0);      // nothing there
    EXPECT_EQ(FEKTSocketReadSome(a, scratch, kFEKTHeaderSize), 0);
    ASSERT_EQ(write(b, "0123456789", 10), 10);
    // Ten bytes are no header, however often they are looked at.
    EXPECT_EQ(FEKTSocketProbe(a, scratch, kFEKTHeaderSize), 0);
    EXPECT_EQ(FEKTSocketReadAll(a, scratch, kFEKTHeaderSize), -1);  // the rest never comes
    std::vector<char> header(kFEKTHeaderSize, 'h');
    ASSERT_EQ(write(b, header.data(), header.size()), kFEKTHeaderSize);
    EXPECT_EQ(FEKTSocketProbe(a, scratch, kFEKTHeaderSize), kFEKTHeaderSize);
    EXPECT_EQ(FEKTSocketReadSome(a, scratch, kFEKTHeaderSize), kFEKTHeaderSize);
    close(b);
    fds_.back() = -1;
    EXPECT_EQ(FEKTSocketProbe(a, scratch, kFEKTHeaderSize), 0);
    EXPECT_EQ(FEKTSocketReadSome(a, scratch, kFEKTHeaderSize), -1);
    EXPECT_EQ(FEKTSocketReadAll(a, scratch, 4), -1);
    EXPECT_EQ(FEKTSocketWriteAll(a, "x", 1), -1);
}

// A port nobody listens on, on the loopback address.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// A caller from `from` to the loopback port → its socket, or -1.
int call(int port, const char* from) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, from, &me.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
        close(s);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Runs the event loop until the link's state is `status` or a second has passed.
void settle(OMobj_id link, int status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end &&
           kt::om::Params(link).get<int>("connstatus", -1) != status)
        EVrun_once(20);
    EVrun_once(0);
}

int sends_at_once(int sd) {
    int on = 0;
    socklen_t len = sizeof on;
    return getsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 ? (on ? 1 : 0) : -1;
}

TEST_F(FeLink, TheLinkConnectsOrWaitsForTheServerItNames) {
    // A server listening: the link connects as a client.
    const int server = track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof a;
    getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    OMobj_id link = make("Keltrova.FEKTconnection link { hostname = \"127.0.0.1\"; port = " +
                             std::to_string(ntohs(a.sin_port)) + "; };",
                         "link");
    set(link, "open_sw", 1);
    EXPECT_EQ(get(link, "connstatus"), 2);
    EXPECT_EQ(get(link, "mode"), 0);
    EXPECT_EQ(get(link, "connection"), 1);
    EXPECT_GT(get(link, "sd"), 0);
    EXPECT_EQ(get(link, "client_timer"), 0);
    // A message's two writes go out at once, not held back until the first is acknowledged.
    EXPECT_EQ(sends_at_once(get(link, "sd")), 1);
    set(link, "open_sw", 0);
    for (const char* name : {"connstatus", "mode", "connection", "sd", "lsd"})
        EXPECT_EQ(get(link, name), 0) << name;

    // Nobody there and no listening allowed: the link stays closed and says so, naming where.
    const int port = free_port();
    set(link, "port", port);
    ERRcapture_start();
    set(link, "open_sw", 1);
    const std::vector<ErrRecord> refused = ERRcapture_stop();
    EXPECT_EQ(get(link, "connstatus"), 0);
    EXPECT_EQ(get(link, "client_timer"), 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].flags & ERR_ERROR, ERR_ERROR);
    EXPECT_NE(refused[0].text.find("cannot connect to the server at 127.0.0.1:" + std::to_string(port) +
                                   ": nothing listens there"),
              std::string::npos)
        << refused[0].text;
    set(link, "open_sw", 0);

    // Listening for the server at 127.0.0.2: a caller from elsewhere is turned away, the
    // server's call is taken, and nobody can call after it.
    set(link, "hostname", std::string("127.0.0.2"));
    set(link, "use_server", 1);
    ERRcapture_start();
    set(link, "open_sw", 1);
    ASSERT_EQ(get(link, "connstatus"), 1);
    EXPECT_EQ(get(link, "mode"), 1);
    EXPECT_GT(get(link, "lsd"), 0);
    const int stranger = track(call(port, "127.0.0.1"));
    ASSERT_GT(stranger, 0);
    settle(link, 2);
    EXPECT_EQ(get(link, "connstatus"), 1);
    char c = 0;
    EXPECT_EQ(recv(stranger, &c, 1, 0), 0);  // closed on it
    const int caller = track(call(port, "127.0.0.2"));
    ASSERT_GT(caller, 0);
    settle(link, 2);
    const std::vector<ErrRecord> told = ERRcapture_stop();
    EXPECT_EQ(get(link, "connstatus"), 2);
    EXPECT_EQ(get(link, "mode"), 1);
    EXPECT_EQ(get(link, "lsd"), 0);
    EXPECT_GT(get(link, "sd"), 0);
    EXPECT_EQ(sends_at_once(get(link, "sd")), 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text.find("127.0.0.1 was refused"), std::string::npos) << told[0].text;
    EXPECT_EQ(call(port, "127.0.0.2"), -1);
    // What the server sends arrives on the link's socket.
    ASSERT_EQ(write(caller, "ping", 4), 4);
    char got[4] = {};
    EXPECT_EQ(FEKTSocketReadAll(get(link, "sd"), got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "-link;", 0), 1);
    OMrun_pending_notifies();
    EXPECT_EQ(recv(caller, got, 1, 0), 0);
}

TEST_F(FeLink, AHostThatIsNoneIsToldAndTheLinkStaysClosed) {
    OMobj_id link = make(
        "Keltrova.FEKTconnection link { hostname = \"no-such-host.invalid\"; use_server = 1; };",
        "link");
    ERRcapture_start();
    set(link, "open_sw", 1);
    const std::vector<ErrRecord> told = ERRcapture_stop();
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].text.find("Invalid host <no-such-host.invalid>"), std::string::npos);
    EXPECT_EQ(get(link, "connstatus"), 0);
    EXPECT_EQ(get(link, "open_sw"), 0);
}

TEST_F(FeLink, ErrorCodesBecomeOneLineEach) {
    OMobj_id msg = make("Keltrova.FEKTerror_msg msg;", "msg");
    EXPECT_EQ(get(msg, "show_error"), 0);
    struct Step {
        int code;
        const char* message;  // after the step
        int show_error;
    } const steps[] = {
        {9002, "  9002:FEKT_ERR_FE_NO_CONNECTION_STR", 1},
        {-202, "  9002:FEKT_ERR_FE_NO_CONNECTION_STR\n  -202:RTC_NG_ZIVCALC_EXIT_STR", 1},
        {42, "  9002:FEKT_ERR_FE_NO_CONNECTION_STR\n  -202:RTC_NG_ZIVCALC_EXIT_STR\n"
             "    42:FEKT_ERR_DEFAULT_STR",
         1},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        set(msg, "error_code", s.code);
        ++n;
        EXPECT_EQ(get(msg, "nlines"), n);
        EXPECT_EQ(kt::om::Params(msg).get_string("error_msg"), s.message);
        EXPECT_EQ(get(msg, "show_error"), s.show_error);
    }
    set(msg, "clear", 1);
    EXPECT_EQ(kt::om::Params(msg).array_size("error_codes"), 0);
    EXPECT_EQ(get(msg, "clear"), 0);

    // A code that means "no error" keeps the window from being asked for until the list is
    // cleared; six characters fill the number's field.
    set(msg, "show_error", 0);
    set(msg, "error_code", -1);
    set(msg, "error_code", -10303);
    EXPECT_EQ(get(msg, "show_error"), 0);
    EXPECT_EQ(kt::om::Params(msg).get_string("error_msg"),
              "    -1:FEKT_ERR_NO_ERR_STR\n-10303:FEKT_ERR_QW_NO_RANK_STR");
}

}  // namespace
