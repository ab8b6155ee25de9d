// Shared memory and named locks, each seen from a second process.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <string>

#include "os_test_util.h"
#include "platform/os/named_lock.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"

namespace kt::os {
namespace {

using test::Capture;
using test::Scratch;

// Removes the block when the test ends, however it ends.
struct BlockName {
    explicit BlockName(const std::string& base) : name(test::uniqueName(base)) {
        SharedMemory::remove(name);
    }
    ~BlockName() { SharedMemory::remove(name); }
    std::string name;
};

TEST(SharedMemory, ChildSeesAndAnswersThroughTheBlock) {
    BlockName block("KltvMPEG Command");
    SharedMemory shm = SharedMemory::create(block.name, 3584);
    ASSERT_TRUE(shm.valid());
    EXPECT_TRUE(shm.created());
    auto* p = static_cast<char*>(shm.map());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shm.map(), p);
    for (size_t i = 0; i < 3584; ++i) ASSERT_EQ(p[i], 0) << i;  // a new block is zero-filled
    std::strcpy(p, "from the parent");

    Scratch scratch;
    ProcessOptions options;
    options.stdoutFile = scratch / "out";
    ASSERT_EQ(
        runAndWait({test::childProgram(), "shm", block.name, "3584", "from the child"}, options),
        0);
    EXPECT_EQ(test::readFile(options.stdoutFile), "from the parent");
    EXPECT_STREQ(p, "from the child");
    EXPECT_TRUE(shm.unmap());
    EXPECT_EQ(shm.data(), nullptr);
}

TEST(SharedMemory, ExistingBlocksAreReusedAndSizeChecked) {
    BlockName block("SDK Object");
    SharedMemory first = SharedMemory::create(block.name, 32);
    ASSERT_TRUE(first.valid());
    std::strcpy(static_cast<char*>(first.map()), "kept");
    first.close();
    EXPECT_FALSE(first.valid());

    // The block outlives its handles; create finds it with its contents.
    SharedMemory again = SharedMemory::create(block.name, 32);
    ASSERT_TRUE(again.valid());
    EXPECT_FALSE(again.created());
    EXPECT_STREQ(static_cast<char*>(again.map()), "kept");

    SharedMemory smaller = SharedMemory::open(block.name, 16);
    EXPECT_TRUE(smaller.valid());

    for (bool create : {false, true}) {
        Capture capture;
        SharedMemory larger =
            create ? SharedMemory::create(block.name, 33) : SharedMemory::open(block.name, 33);
        EXPECT_FALSE(larger.valid());
        EXPECT_EQ(larger.map(), nullptr);
        EXPECT_NE(capture.text().find("33 bytes"), std::string::npos) << capture.text();
    }

    EXPECT_TRUE(SharedMemory::remove(block.name));
    EXPECT_FALSE(SharedMemory::remove(block.name));
    // Mappings made before the removal keep working.
    EXPECT_STREQ(static_cast<char*>(again.data()), "kept");
    Capture capture;
    EXPECT_FALSE(SharedMemory::open(block.name, 32).valid());
    EXPECT_EQ(capture.count(), 1u);
}

TEST(SharedMemory, NamesAreConfinedToTheUser) {
    const std::string prefix = "/kltv-" + std::to_string(::geteuid()) + "-";
    EXPECT_EQ(SharedMemory::systemName("KltvMPEG_Command"), prefix + "KltvMPEG_5FCommand");
    EXPECT_EQ(SharedMemory::systemName("SDK Object"), prefix + "SDK_20Object");
    EXPECT_EQ(SharedMemory::systemName("../../etc/passwd"),
              prefix + "_2E_2E_2F_2E_2E_2Fetc_2Fpasswd");
    // Different names never share a block.
    EXPECT_NE(SharedMemory::systemName("a b"), SharedMemory::systemName("a_b"));
    EXPECT_NE(SharedMemory::systemName("a_20b"), SharedMemory::systemName("a b"));
    EXPECT_EQ(SharedMemory::systemName(""), "");
    EXPECT_EQ(SharedMemory::systemName(std::string(300, 'x')), "");

    Capture capture;
    EXPECT_FALSE(SharedMemory::create("", 8).valid());
    EXPECT_FALSE(SharedMemory::create(std::string(300, 'x'), 8).valid());
    EXPECT_FALSE(SharedMemory::create(test::uniqueName("zero"), 0).valid());
    EXPECT_EQ(capture.count(), 3u);
}

TEST(NamedLock, HeldByAChildMakesTheParentTimeOut) {
    // Lock files are never deleted; keep this test's out of the real lock folder. The child
    // inherits the variable.
    Scratch scratch;
    test::EnvVar runtime("XDG_RUNTIME_DIR", scratch.path());
    const std::string name = test::uniqueName("Blocker/child");
    const std::string ready = scratch / "ready";
    const std::string release = scratch / "release";
    Process child = Process::start({test::childProgram(), "lock", name, ready, release});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(test::waitForFile(ready));

    NamedLock lock(name);
    EXPECT_EQ(lock.lock(50), LockStatus::Timeout);
    EXPECT_TRUE(std::filesystem::exists(scratch / "keltrova"));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.lock(0), LockStatus::Timeout);
    // Released when the holder ends.
    test::writeFile(release, "");
    EXPECT_EQ(lock.lock(5000), LockStatus::Ok);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(child.wait(), ProcessState::Exited);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(NamedLock, ReentrancyRules) {
    Scratch scratch;
    test::EnvVar runtime("XDG_RUNTIME_DIR", scratch.path());
    const std::string name = test::uniqueName("Norvane lock");
    NamedLock a(name);
    NamedLock b(name);
    ASSERT_EQ(a.lock(0), LockStatus::Ok);
    // Again on the same object: no count, one unlock releases.
    EXPECT_EQ(a.lock(0), LockStatus::Ok);
    // Another object of the same name waits, also in the same thread.
    EXPECT_EQ(b.lock(20), LockStatus::Timeout);
    a.unlock();
    EXPECT_FALSE(a.held());
    EXPECT_EQ(b.lock(0), LockStatus::Ok);
    {
        NamedLock c(name);
        b.unlock();
        EXPECT_EQ(c.lock(0), LockStatus::Ok);
    }
    // c's destruction released it.
    EXPECT_EQ(a.lock(0), LockStatus::Ok);
    // Different names do not interfere.
    NamedLock other(name + "-other");
    EXPECT_EQ(other.lock(0), LockStatus::Ok);
}

}  // namespace
}  // namespace kt::os
