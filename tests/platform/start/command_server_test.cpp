// The instance's server: requests from a client of the same user, served on the event loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/local_socket.h"
#include "platform/start/command_server.h"
#include "tests/platform/start/start_test_util.h"

namespace {

using ::testing::HasSubstr;

// Bodies received by record_handler, joined in order of arrival. It is global because handlers are
// plain functions with no argument for test state, and SetUp empties it for each test.
std::string g_server_seen;

bool record_handler(const std::string& text, std::string*) {
    g_server_seen += text;
    return true;
}
// Refuses every request and gives its reason through the second argument.
bool failing_handler(const std::string&, std::string* why) {
    *why = "no view here";
    return false;
}

// Gives each test a folder and an empty server file of its own, and plays the client from a second
// thread, since the server answers only while this thread turns the event loop.
class CommandServer : public start_test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env_.set("TMPDIR", dir_.path());
        // Starting or naming a server from arguments sets these two variables, so they must be
        // absent beforehand for a test to see who set them.
        env_.unset("OM_BOSS");
        env_.unset("OM_ROOT_OBJ");
        g_server_seen.clear();
        file_ = dir_ / "server.dat";
        // The file has to exist before a server starts on it; a missing one is refused.
        kt_test::writeFile(file_, "");
    }
    void TearDown() override {
        // Also runs after tests that stopped the server themselves or never got one started.
        OMstop_server();
        // Clears the handlers so that a later test finds none left: one test depends on "params"
        // having no handler.
        for (const char* kind : {"xfm", "params", "exit"}) OMset_server_handler(kind, nullptr);
        RuntimeTest::TearDown();
    }

    struct Reply {
        bool ok = false;
        std::string why;
    };
    // Sends one request from a thread while the event loop runs here.
    Reply send(const std::string& kind, const std::string& body) {
        // Until the join, only the client thread touches this reply.
        Reply r;
        std::atomic<bool> done{false};
        // Read here, before the thread begins, so the client never asks the server's state from
        // another thread.
        const std::string socket = OMserver_socket_path();
        std::thread client([&] {
            const int fd = kt::os::connectLocal(socket, 2000, &r.why);
            if (fd >= 0) {
                r.ok = kt::os::sendLocalRequest(fd, kind, body, 5000, &r.why);
                ::close(fd);
            }
            // Set last, after the reply is complete, and also when the connection failed, so the
            // loop below ends either way.
            done = true;
        });
        // Bounds the wait, so a server that never answers cannot hold the loop for ever.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < end) EVrun_once(5);
        // Must come before the return: the thread uses r, done and socket by reference. After a
        // timeout the loop no longer turns, and this waits for the client to finish by itself.
        client.join();
        return r;
    }

    kt_test::TempDir dir_;
    kt_test::EnvGuard env_;
    std::string file_;
};

TEST_F(CommandServer, ServesEachKindOfRequest) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group g { int a = 0; string s; };", 0), 1);
    ASSERT_EQ(OMstart_server(file_.c_str()), 1);
    // Only "xfm" and "exit" get a handler; "params" stays without one for its case below.
    OMset_server_handler("xfm", record_handler);
    OMset_server_handler("exit", record_handler);
    struct Case {
        const char* what;
        const char* kind;
        const char* body;
        bool ok;
        const char* why;
    } cases[] = {
        // Braces, semicolons and quotes are the V text's own: no shell is in the way.
        {"a V command", "v", "g.a = 5; g.s = \"x; y {z}\";", true, ""},
        {"a V command that does not apply", "v", "g.nothing = 1;", false, "could not be applied"},
        {"a transform to its handler", "xfm", "# transform\n", true, ""},
        {"a kind without a handler", "params", "p", false, "takes no \"params\" requests"},
        {"an unknown kind", "run", "rm -rf /", false, "unknown request"},
        {"the end", "exit", "", true, ""},
    };
    // The order matters: "exit" comes last because it asks the program to quit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = send(c.kind, c.body);
        EXPECT_EQ(r.ok, c.ok) << r.why;
        // An empty expected reason matches any text, so this checks only the refused cases.
        EXPECT_THAT(r.why, HasSubstr(c.why));
    }
    int a = 0;
    OMget_name_int_val(OMfind_subobj(OMinst_obj, OMstr_to_name("g"), 0), OMstr_to_name("a"), &a);
    EXPECT_EQ(a, 5);
    // The "exit" request went to the same recorder, but its body is empty and adds nothing.
    EXPECT_EQ(g_server_seen, "# transform\n");
    EXPECT_EQ(EVquit_requested(nullptr), 1);
    // Refused requests count too: three succeeded and three were refused.
    EXPECT_EQ(OMserver_requests_served(), 6);
}

TEST_F(CommandServer, AHandlerThatFailsSendsItsReason) {
    ASSERT_EQ(OMstart_server(file_.c_str()), 1);
    OMset_server_handler("xfm", failing_handler);
    const Reply r = send("xfm", "x");
    EXPECT_FALSE(r.ok);
    // The whole reason must arrive unchanged, with nothing put around it.
    EXPECT_EQ(r.why, "no view here");
}

// The server file names the socket while the server runs; the socket, its folder and the file
// go when it stops, but a file that names something else by then is left alone.
TEST_F(CommandServer, TheServerFileNamesTheSocketUntilTheServerStops) {
    char* argv[] = {const_cast<char*>("keltrova"), const_cast<char*>("-server"), file_.data(),
                    nullptr};
    // The count of 3 leaves out the closing null pointer.
    ASSERT_EQ(OMstart_server_from_args(3, argv), 1);
    const std::string socket = OMserver_socket_path();
    // Named once the loop runs, not while the program still starts up.
    EXPECT_EQ(kt_test::readFile(file_), "");
    // Turns the loop until the file has text, at most 100 times, so a file never written fails the
    // next check instead of hanging.
    for (int i = 0; i < 100 && kt_test::readFile(file_).empty(); ++i) EVrun_once(10);
    EXPECT_EQ(kt_test::readFile(file_), socket + "\n");
    EXPECT_STREQ(std::getenv("OM_BOSS"), std::filesystem::canonical(file_).c_str());
    EXPECT_STREQ(std::getenv("OM_ROOT_OBJ"), "Root.Applications");
    EXPECT_TRUE(kt::os::trustedSocketPath(socket, nullptr));
    OMstop_server();
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).parent_path()));
    // An empty path means that no server is running.
    EXPECT_EQ(OMserver_socket_path(), "");

    // The stop above removed the file, so it is made again before the second start.
    kt_test::writeFile(file_, "");
    ASSERT_EQ(OMstart_server(file_.c_str()), 1);
    // The loop has not turned since this start, so the text is replaced before the server has
    // named its socket there.
    kt_test::writeFile(file_, "someone else's\n");
    OMstop_server();
    EXPECT_EQ(kt_test::readFile(file_), "someone else's\n");
}

// The program names its server before its threads begin, as the server's later start would:
// the file's canonical path, whatever way the command line reached it.
TEST_F(CommandServer, TheServerIsNamedFromTheArgumentsBeforeItStarts) {
    // "-server" is the last argument and no file follows it, so nothing is named and both
    // variables stay unset.
    char* none[] = {const_cast<char*>("keltrova"), const_cast<char*>("-server"), nullptr};
    EXPECT_EQ(OMname_server_from_args(2, none), 0);
    EXPECT_EQ(std::getenv("OM_BOSS"), nullptr);
    EXPECT_EQ(std::getenv("OM_ROOT_OBJ"), nullptr);

    // The link is to the folder, not to the file: the path passes through it and still ends at a
    // plain file, which is accepted. A link as the file itself is refused.
    std::filesystem::create_symlink(dir_.path(), dir_ / "via");
    std::string through_link = dir_ / "via/server.dat";
    char* argv[] = {const_cast<char*>("keltrova"), const_cast<char*>("-server"),
                    through_link.data(), nullptr};
    ASSERT_EQ(OMname_server_from_args(3, argv), 1);
    const std::string canonical = std::filesystem::canonical(file_).string();
    EXPECT_STREQ(std::getenv("OM_BOSS"), canonical.c_str());
    EXPECT_STREQ(std::getenv("OM_ROOT_OBJ"), "Root.Applications");

    // The start with the same arguments keeps the name already set and now also opens a socket.
    ASSERT_EQ(OMstart_server_from_args(3, argv), 1);
    EXPECT_STREQ(std::getenv("OM_BOSS"), canonical.c_str());
    EXPECT_FALSE(OMserver_socket_path().empty());
}

TEST_F(CommandServer, AServerFileThatIsNotAPlainFileOfItsOwnIsRefused) {
    std::filesystem::create_symlink(file_, dir_ / "link.dat");
    std::filesystem::create_directory(dir_ / "folder");
    // A link to a good file, a path with nothing there and a folder: each must fail without
    // leaving a socket path.
    for (const std::string& bad : {dir_ / "link.dat", dir_ / "missing.dat", dir_ / "folder"}) {
        SCOPED_TRACE(bad);
        // Restarts the capture for each path, so the single record expected below belongs to this
        // attempt.
        ERRcapture_stop();
        ERRcapture_start();
        EXPECT_EQ(OMstart_server(bad.c_str()), 0);
        EXPECT_EQ(OMserver_socket_path(), "");
        const std::vector<ErrRecord> r = ERRcapture_peek();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_THAT(r[0].text, HasSubstr("cannot use the server file"));
    }
    // What the link points at is untouched.
    EXPECT_EQ(kt_test::readFile(file_), "");
    char* argv[] = {const_cast<char*>("keltrova"), const_cast<char*>("-nohw"), nullptr};
    // Without "-server" the call still returns 1: having no server to start is not a failure, and
    // the empty path shows that none runs.
    EXPECT_EQ(OMstart_server_from_args(2, argv), 1);
    EXPECT_EQ(OMserver_socket_path(), "");
}

}  // namespace
