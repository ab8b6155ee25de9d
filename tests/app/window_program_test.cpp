// The program on a display: started on a virtual X server of its own, it shows its shell, and
// closing the shell from the window manager's side ends it with status 0.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/test_support.h"


namespace {

// Each test runs against an X server started just for it. The fixture reads back the display name
// that server took, then uses it both for its own xcb connection, which looks at the windows from
// outside, and for the environment of the program. A test calls start_program before
// wait_for_shell, because the wait gives up once that process is not running. The window id found
// goes on to close_from_the_window_manager, and the ending is then read from the process, not from
// the connection.
std::string program_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(':', start);
        // With "/usr/bin:/bin" the first round takes 8 characters from 0, and the second starts at
        // 9 and takes the rest, since npos as a length means up to the end.
        const std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = dir + "/" + program;
        // An empty entry is skipped, as it would otherwise turn into a path in the root folder.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// The 0 asks the server to create the atom if it does not exist yet. Without a reply the result is
// XCB_ATOM_NONE. xcb replies are allocated with malloc, so the caller frees them.
xcb_atom_t atom_named(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// An id of 0 means that no window was found.
struct ShellWindow {
    xcb_window_t id = 0;
    int width = 0;
    int height = 0;
};

// The program's shell: a mapped top-level window whose class names the program, the largest
// such one (Qt makes small helper windows of the same class).
ShellWindow find_program_shell(xcb_connection_t* c, xcb_window_t root) {
    ShellWindow best;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return best;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // The length 64 counts 32-bit units, so up to 256 bytes are read. WM_CLASS starts with the
        // instance name, which is what the prefix is compared with.
        xcb_get_property_reply_t* cls = xcb_get_property_reply(
            c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        const bool ours = cls && xcb_get_property_value_length(cls) > 0 &&
                          std::strncmp(static_cast<const char*>(xcb_get_property_value(cls)),
                                       "keltrova", 8) == 0;
        std::free(cls);
        // A window can go away after the tree was read; its reply is then null and it counts as
        // not mapped.
        xcb_get_window_attributes_reply_t* at =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        const bool mapped = at && at->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(at);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
        // Strictly larger, so of two windows of equal area the first one listed stays.
        if (ours && mapped && g && g->width * g->height > best.width * best.height)
            best = {kids[i], g->width, g->height};
        std::free(g);
    }
    std::free(tree);
    return best;
}

class WindowProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string xvfb = program_on_path("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: no display to show windows on";
        // The server tells the display it took on its standard output.
        kt::os::ProcessOptions o;
        o.stdoutFile = dir_ / "display";
        o.stderrFile = dir_ / "xvfb.err";
        server_ = kt::os::Process::start(
            {xvfb, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, o);
        ASSERT_TRUE(server_.started());
        for (int i = 0; i < 200 && display_.empty(); ++i) {
            std::string n = kt_test::readFile(dir_ / "display");
            // The newline comes last, so a number still being written is not taken: "99\n" gives
            // ":99".
            if (!n.empty() && n.back() == '\n') display_ = ":" + n.substr(0, n.size() - 1);
            if (display_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(display_.empty()) << kt_test::readFile(dir_ / "xvfb.err");
        // xcb_connect returns a connection object even when it fails, so the error is asked for
        // separately.
        conn_ = xcb_connect(display_.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    }
    // GoogleTest calls this after a skipped or failed SetUp too, hence the checks. The server goes
    // last, so that it outlives its clients.
    void TearDown() override {
        if (program_.started() && program_.poll() == kt::os::ProcessState::Running)
            program_.terminate(1000);
        if (conn_) xcb_disconnect(conn_);
        if (server_.started()) server_.terminate(1000);
    }

    void start_program(const std::vector<std::string>& args) {
        const std::vector<std::string> env = kt_test::childEnvironment(
            {"DISPLAY=" + display_, "KT_REGISTRY_DIR=" + registry_.path()}, {"QT_QPA_PLATFORM="});
        std::vector<std::string> argv{kt_test::besideTestBinary("../bin/keltrova")};
        argv.insert(argv.end(), args.begin(), args.end());
        kt::os::ProcessOptions o;
        o.environment = env;
        o.stdoutFile = dir_ / "out";
        o.stderrFile = dir_ / "err";
        program_ = kt::os::Process::start(argv, o);
        ASSERT_TRUE(program_.started());
    }

    // Tries for about 30 seconds (600 rounds of 50 ms). Stops early when the program has ended,
    // and then returns id 0.
    ShellWindow wait_for_shell() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        for (int i = 0; i < 600; ++i) {
            const ShellWindow s = find_program_shell(conn_, root);
            if (s.id) return s;
            if (program_.poll() != kt::os::ProcessState::Running) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    void close_from_the_window_manager(xcb_window_t w) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atom_named(conn_, "WM_PROTOCOLS");
        ev.data.data32[0] = atom_named(conn_, "WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(conn_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        // Requests wait in xcb's buffer until flushed, and the test makes no later request that
        // would push this one out.
        xcb_flush(conn_);
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    kt::os::Process server_;
    kt::os::Process program_;
    std::string display_;
    xcb_connection_t* conn_ = nullptr;
};

TEST_F(WindowProgram, TheProgramShowsItsShellAndClosingItEndsTheProgramWithStatusZero) {
    start_program({"-vcom", "int shown_by_test = 1;"});
    const ShellWindow shell = wait_for_shell();
    ASSERT_NE(shell.id, 0u) << kt_test::readFile(dir_ / "err");
    EXPECT_EQ(shell.width, 800);
    EXPECT_EQ(shell.height, 600);
    // Checked before closing, so that the exit below can be put down to the close message.
    EXPECT_EQ(program_.poll(), kt::os::ProcessState::Running) << "it waits for the user";
    close_from_the_window_manager(shell.id);
    ASSERT_EQ(program_.wait(30000), kt::os::ProcessState::Exited) << kt_test::readFile(dir_ / "err");
    EXPECT_EQ(program_.exitCode(), 0) << kt_test::readFile(dir_ / "err");
}

TEST_F(WindowProgram, OffScreenTheProgramShowsNoWindowEvenWithADisplay) {
    // The status 4 comes from the text itself, so it also shows that the text ran up to its $quit.
    start_program({"-offscreen", "-vcom", "int a = 1;\n$quit 4"});
    ASSERT_EQ(program_.wait(30000), kt::os::ProcessState::Exited);
    EXPECT_EQ(program_.exitCode(), 4);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    EXPECT_EQ(find_program_shell(conn_, root).id, 0u);
}

}  // namespace
