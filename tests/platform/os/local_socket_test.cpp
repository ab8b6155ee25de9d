// Local sockets between the processes of one user: a client trusts only a socket in a private
// folder of its own user, a server takes only peers of its user, and requests are framed and
// bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/local_socket.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::HasSubstr;

// A listening socket at path, made by the test itself.
int listen_at(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf ends the path with a zero and cuts one that is too long for sun_path, so the test's
    // paths have to stay short for the socket to appear where the caller expects it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // On failure the descriptor is closed here and -1 returned; otherwise the caller owns the
    // descriptor and has to close it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Points TMPDIR at a folder of the test's own before each test. Members are destroyed in reverse
// order, so env_ ends while the folder its variable names still exists; keep dir_ declared first.
class LocalSocket : public ::testing::Test {
  protected:
    void SetUp() override { env_.set("TMPDIR", dir_.path()); }
    kt_test::TempDir dir_;
    kt_test::EnvGuard env_;
};

// The listener's own socket is trusted; a path anyone could have put there is not, and nothing
// is sent to it.
TEST_F(LocalSocket, OnlyASocketInAPrivateFolderOfThisUserIsTrusted) {
    kt::os::LocalListener listener = kt::os::LocalListener::create();
    ASSERT_TRUE(listener.valid());
    std::string why;
    EXPECT_TRUE(kt::os::trustedSocketPath(listener.path(), &why)) << why;

    // The modes of both folders are set with chmod, since what create_directory leaves depends on
    // the umask of whoever runs the tests.
    const std::string open_folder = dir_ / "open";
    std::filesystem::create_directory(open_folder);
    ::chmod(open_folder.c_str(), 0755);
    const int open_fd = listen_at(open_folder + "/s");
    const std::string private_folder = dir_ / "private";
    std::filesystem::create_directory(private_folder);
    ::chmod(private_folder.c_str(), 0700);
    kt_test::writeFile(private_folder + "/plain", "x");
    std::filesystem::create_directory_symlink(private_folder, dir_ / "link");
    // A real listening socket stands in the private folder, so the case that goes through the link
    // differs from an acceptable path by the link alone.
    const int link_fd = listen_at(private_folder + "/s");

    // One path that must be refused, with a part of the reason expected. Each goes through
    // trustedSocketPath and connectLocal, which have to give the same reason.
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"a relative path", "kltv/s", "is not an absolute path"},
        {"a folder others may enter", open_folder + "/s", "open to other users"},
        {"a folder reached through a link", dir_ / "link/s", "is not a folder of its own"},
        {"a plain file", private_folder + "/plain", "is not a socket"},
        {"nothing there", private_folder + "/none", "No such file"},
        {"a missing folder", dir_ / "none/s", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each call, so that a reason left by the call before cannot satisfy the
        // check.
        why.clear();
        EXPECT_FALSE(kt::os::trustedSocketPath(c.path, &why));
        EXPECT_THAT(why, HasSubstr(c.reason));
        why.clear();
        EXPECT_EQ(kt::os::connectLocal(c.path, 200, &why), -1);
        EXPECT_THAT(why, HasSubstr(c.reason));
    }
    if (open_fd >= 0) ::close(open_fd);
    if (link_fd >= 0) ::close(link_fd);
}

// One request and its answer, with the server's half run on a thread of the test.
struct Exchange {
    // The client's half fills sent and client_why, the server's half the rest. A state still
    // Incomplete at the end means that no whole request was seen, or that no connection was
    // accepted at all.
    bool sent = false;
    std::string client_why;
    kt::os::LocalRequest::State state = kt::os::LocalRequest::State::Incomplete;
    std::string kind, body, server_error;
};

// Runs the server's half on a thread and the client's half on the caller's. An empty raw sends a
// well-formed request through sendLocalRequest; anything else goes out byte for byte. The two
// halves write different members of e, and the join before the return makes the server's members
// safe to read.
Exchange exchange(kt::os::LocalListener& listener, const std::string& raw, bool answer_ok) {
    Exchange e;
    std::thread server([&] {
        int fd = -1;
        // accept gives -1 while nobody is waiting, so it is polled: 2000 tries one millisecond
        // apart, about two seconds, after which the thread gives up instead of blocking the join.
        for (int i = 0; i < 2000 && fd < 0; ++i) {
            fd = listener.accept();
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd < 0) return;
        kt::os::LocalRequest request;
        // A request may arrive in pieces. Each call takes what is there, and the loop ends as soon
        // as the state is anything but Incomplete.
        for (int i = 0; i < 2000; ++i) {
            e.state = request.readAvailable(fd);
            if (e.state != kt::os::LocalRequest::State::Incomplete) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        e.kind = request.kind();
        e.body = request.body();
        e.server_error = request.error();
        if (e.state == kt::os::LocalRequest::State::Complete)
            kt::os::answerLocalRequest(fd, answer_ok, "not applied\nat all", 1000);
        else
            kt::os::answerLocalRequest(fd, false, request.error(), 1000);
        ::close(fd);
    });
    const int fd = kt::os::connectLocal(listener.path(), 2000, &e.client_why);
    if (fd >= 0) {
        // After raw bytes the sending side is shut down while the receiving side stays open. The
        // server thereby sees the end of a request that is too short, and can still answer it.
        if (raw.empty()) {
            e.sent = kt::os::sendLocalRequest(fd, "v", "a.b = 1; c { d = \"x;y\"; };\n", 2000,
                                              &e.client_why);
        } else {
            ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            // One byte is held back from recv, so the zeroed buffer stays terminated. For raw
            // requests client_why holds the answer as received, not a worded reason.
            char buf[256] = {};
            const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
            e.client_why = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
        }
        ::close(fd);
    }
    server.join();
    return e;
}

TEST_F(LocalSocket, ARequestArrivesWholeAndItsAnswerComesBack) {
    kt::os::LocalListener listener = kt::os::LocalListener::create();
    ASSERT_TRUE(listener.valid());
    Exchange ok = exchange(listener, "", true);
    EXPECT_TRUE(ok.sent) << ok.client_why;
    EXPECT_EQ(ok.kind, "v");
    // The body holds a semicolon inside quotes and a final line break; it must arrive unchanged,
    // framed by its length and not by its content.
    EXPECT_EQ(ok.body, "a.b = 1; c { d = \"x;y\"; };\n");
    Exchange refused = exchange(listener, "", false);
    EXPECT_FALSE(refused.sent);
    // The server answered with "not applied\nat all"; the line break reaches the client as a
    // blank.
    EXPECT_EQ(refused.client_why, "not applied at all");
}

// Requests that are not whole or not requests at all are refused with a reason.
TEST_F(LocalSocket, ABadRequestIsRefused) {
    kt::os::LocalListener listener = kt::os::LocalListener::create();
    ASSERT_TRUE(listener.valid());
    // Raw bytes and the state they must lead to. "KTV1 v 2\nabc" announces 2 bytes and brings 3,
    // which is Bad; "KTV1 v 10\nabc" brings 3 of 10 before the end, which is Closed. An empty
    // error matches any text, so that case checks the state alone.
    struct Case {
        const char* what;
        std::string raw;
        kt::os::LocalRequest::State state;
        const char* error;
    } cases[] = {
        {"no header", "hello there\n", kt::os::LocalRequest::State::Bad, "not a request"},
        {"no length", "KTV1 v\n", kt::os::LocalRequest::State::Bad, "without a length"},
        {"a bad length", "KTV1 v -3\n", kt::os::LocalRequest::State::Bad, "bad length"},
        {"a huge length", "KTV1 v 99999999999\n", kt::os::LocalRequest::State::Bad, "larger than"},
        {"more than announced", "KTV1 v 2\nabc", kt::os::LocalRequest::State::Bad, "more bytes"},
        {"fewer than announced", "KTV1 v 10\nabc", kt::os::LocalRequest::State::Closed, ""},
        {"a header that never ends", std::string(300, 'K'), kt::os::LocalRequest::State::Bad,
         "does not end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One listener serves all cases in turn, so a bad request must not keep it from taking the
        // next connection.
        Exchange e = exchange(listener, c.raw, true);
        EXPECT_EQ(e.state, c.state);
        EXPECT_THAT(e.server_error, HasSubstr(c.error));
    }
}

// A peer of another user is closed before it can send anything; the refusal is told.
TEST_F(LocalSocket, APeerOfAnotherUserIsRefused) {
    kt::os::LocalListener listener = kt::os::LocalListener::create();
    ASSERT_TRUE(listener.valid());
    // The listener is told to expect a different user id, which makes the test's own connection
    // the foreign one; no second account is needed.
    listener.allowUserForTest(::geteuid() + 1);
    kt_test::Capture capture;
    std::string why;
    // Connecting still succeeds, because the kernel completes it from the listen queue before the
    // server calls accept. The refusal comes only with accept.
    const int fd = kt::os::connectLocal(listener.path(), 2000, &why);
    ASSERT_GE(fd, 0) << why;
    // accept returns -1 both when nobody is waiting and when a peer is refused. Only the captured
    // report tells the two apart, so the loop runs until there is one.
    for (int i = 0; i < 100 && capture.count() == 0; ++i) {
        EXPECT_EQ(listener.accept(), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_THAT(capture.text(), HasSubstr("from another user"));
    EXPECT_FALSE(kt::os::sendLocalRequest(fd, "v", "a = 1;", 1000, &why));
    ::close(fd);
}

// The listener's folder and socket go with it.
TEST_F(LocalSocket, ClosingRemovesTheSocketAndItsFolder) {
    std::string path;
    {
        // The inner scope ends the listener's life before the checks below; the path is copied out
        // because the listener is gone by then.
        kt::os::LocalListener listener = kt::os::LocalListener::create();
        ASSERT_TRUE(listener.valid());
        path = listener.path();
        struct stat st {};
        ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
        // 077 selects the permission bits of group and others; all of them have to be clear.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
}

}  // namespace
