/*
 * Checks a settings store that keeps numbers and texts in one text file, addressed by a key path
 * with backslashes and a value name, both found without regard to case. The fixture's tests write
 * through the store and then look at the status and value of a read, at the reports made, or at
 * the file itself. Others put damaged or unusable things in the file's place, read from snapshots,
 * and let threads and processes write at the same time. The tests without the fixture cover the
 * choice of the folder from the environment and the installation key, which is read without any
 * store being set up.
 */
#include "platform/os/registry_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os_test_util.h"
#include "platform/file/paths.h"
#include "platform/os/process.h"

namespace kt::os {
namespace {

using namespace std::string_literals;
using test::Capture;
using test::EnvVar;
using test::Scratch;

// kEnv lies below kProduct, so writing to kEnv alone also has to create kProduct; some cases rely
// on that.
const char* const kProduct = "SOFTWARE\\Norvane\\Keltrova12.0";
const char* const kEnv = "SOFTWARE\\Norvane\\Keltrova12.0\\Environment";

// Gives each test a store of its own. The "reg" folder is not made here, so the first write has to
// create it. scratch must stay declared before store, whose initialiser uses its path.
class RegistryStoreTest : public ::testing::Test {
  protected:
    Scratch scratch;
    RegistryStore store{scratch.path() + "/reg"};
};

TEST_F(RegistryStoreTest, ReadsFollowTheStatusRules) {
    ASSERT_EQ(store.setDword(kEnv, "STEREO", 7), RegStatus::Ok);
    ASSERT_EQ(store.setString(kEnv, "ENV_VIEWPORT", "abc"), RegStatus::Ok);
    ASSERT_EQ(store.setString(kEnv, "LONG", std::string(300, 'x')), RegStatus::Ok);

    // One read and what it must give. size counts for string reads only, and expected is compared
    // only when the status is Ok.
    struct Case {
        const char* what;
        const char* key;
        const char* value;
        bool dword;
        size_t size;  // buffer size for string reads
        RegStatus status;
        std::string expected;  // text, or the number as text
    };
    // A text needs its length plus one for the final zero: "abc" fits into 4 and not into 3. A
    // missing key and a missing value are told apart, and a key that exists only as a parent
    // counts as existing.
    const Case cases[] = {
        {"dword", kEnv, "STEREO", true, 0, RegStatus::Ok, "7"},
        {"string", kEnv, "ENV_VIEWPORT", false, 260, RegStatus::Ok, "abc"},
        {"names without case", "software\\NORVANE\\keltrova12.0\\environment", "stereo", true, 0,
         RegStatus::Ok, "7"},
        {"missing key", "SOFTWARE\\Norvane\\Other", "STEREO", true, 0, RegStatus::MissingKey, ""},
        {"missing sub-key", "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer", "STEREO", false, 260,
         RegStatus::MissingKey, ""},
        {"missing value", kEnv, "NOPE", true, 0, RegStatus::MissingValue, ""},
        {"parents were created", kProduct, "STEREO", true, 0, RegStatus::MissingValue, ""},
        {"root was created", "", "STEREO", false, 260, RegStatus::MissingValue, ""},
        {"string as dword", kEnv, "ENV_VIEWPORT", true, 0, RegStatus::WrongType, ""},
        {"dword as string", kEnv, "STEREO", false, 260, RegStatus::WrongType, ""},
        {"300 characters into 260", kEnv, "LONG", false, 260, RegStatus::DoesNotFit, ""},
        {"exact fit with the zero", kEnv, "ENV_VIEWPORT", false, 4, RegStatus::Ok, "abc"},
        {"no room for the zero", kEnv, "ENV_VIEWPORT", false, 3, RegStatus::DoesNotFit, ""},
    };
    Capture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dword) {
            // No case expects 12345, so a read that says Ok without setting the number is noticed.
            uint32_t out = 12345;
            EXPECT_EQ(store.getDword(c.key, c.value, &out), c.status);
            if (c.status == RegStatus::Ok) {
                EXPECT_EQ(std::to_string(out), c.expected);
            }
        } else {
            char buf[300];
            // Filled with a character other than zero, so the zero expected at the front after
            // DoesNotFit must have been written by the call.
            std::fill(std::begin(buf), std::end(buf), '#');
            EXPECT_EQ(store.getString(c.key, c.value, c.size, buf), c.status);
            if (c.status == RegStatus::Ok) {
                EXPECT_EQ(std::string(buf), c.expected);
            }
            if (c.status == RegStatus::DoesNotFit) {
                EXPECT_EQ(buf[0], '\0');
            }
        }
    }
    // None of these is a failure of the store: the callers word their own messages.
    EXPECT_EQ(capture.count(), 0u) << capture.text();
}

TEST_F(RegistryStoreTest, MissingStoreReadsAsMissingKeyWithoutReportOrFile) {
    Capture capture;
    uint32_t out = 0;
    // A store never written to is an ordinary state, as on a first run, so the read gives
    // MissingKey, makes no report and does not create the folder.
    EXPECT_EQ(store.getDword(kEnv, "STEREO", &out), RegStatus::MissingKey);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(store.folder()));
}

TEST_F(RegistryStoreTest, KeepsTheCaseFirstWrittenAndReplacesTheType) {
    ASSERT_EQ(store.setDword("Software\\MixedCase", "ValueName", 1), RegStatus::Ok);
    // The other spelling reaches the same value and turns the number into a text. The checks on
    // the file below show that neither the key nor the name was added a second time or respelled.
    ASSERT_EQ(store.setString("SOFTWARE\\MIXEDCASE", "VALUENAME", "now a text"), RegStatus::Ok);
    std::string text;
    EXPECT_EQ(store.getString("software\\mixedcase", "valuename", &text), RegStatus::Ok);
    EXPECT_EQ(text, "now a text");
    std::string file = test::readFile(store.filePath());
    EXPECT_NE(file.find("\"Software\" \"MixedCase\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"ValueName\""), std::string::npos) << file;
    EXPECT_EQ(file.find("MIXEDCASE"), std::string::npos) << file;
    EXPECT_EQ(file.find("VALUENAME"), std::string::npos) << file;
}

TEST_F(RegistryStoreTest, TextsAndNamesRoundTripEveryByteButNul) {
    std::string every;
    // Every byte from 1 to 255; NUL is left out because the store refuses it.
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    const std::string texts[] = {
        "",
        "line one\nline two\r\n\ttab",
        "back\\slash \"quoted\" 'single'",
        "\"\nend\nkey \"X\"\n",  // looks like the file's own lines
        "日本語のテキスト",
        every,
    };
    int i = 0;
    for (const auto& t : texts) {
        // The counter keeps the names apart, while the start of the text puts quotes, line breaks
        // and control bytes into them. The cut goes by bytes: 20 bytes of the Japanese text, at
        // three bytes a character, end inside the seventh, so names that are not valid UTF-8 have
        // to survive too.
        std::string name = "v" + std::to_string(i++) + t.substr(0, 20);
        std::string key = std::string(kProduct) + "\\sub " + t.substr(0, 8);
        // A text with a backslash would make extra or empty key parts, so it is stored directly
        // under the product key.
        if (t.find('\\') != std::string::npos) key = kProduct;  // '\' separates key parts
        ASSERT_EQ(store.setString(key, name, t), RegStatus::Ok);
        std::string back;
        ASSERT_EQ(store.getString(key, name, &back), RegStatus::Ok);
        EXPECT_EQ(back, t);
    }
    // Extremes of the number range.
    for (uint32_t v : {0u, 1u, 0x7fffffffu, 0xffffffffu}) {
        // The top value needs all 32 bits, so it would not survive being read or written as a
        // signed number.
        ASSERT_EQ(store.setDword(kProduct, "n", v), RegStatus::Ok);
        uint32_t out = 0;
        ASSERT_EQ(store.getDword(kProduct, "n", &out), RegStatus::Ok);
        EXPECT_EQ(out, v);
    }
}

TEST_F(RegistryStoreTest, BadNamesAreReported) {
    // A backslash at the front, at the end or doubled leaves an empty key part. The last key has a
    // NUL inside, and its length is given because the string would otherwise end there.
    const std::string cases[] = {"\\SOFTWARE", "SOFTWARE\\", "SOFTWARE\\\\Norvane",
                                 std::string("SOFT\0WARE", 9)};
    for (const auto& key : cases) {
        Capture capture;
        EXPECT_EQ(store.setDword(key, "v", 1), RegStatus::BadName);
        uint32_t out;
        EXPECT_EQ(store.getDword(key, "v", &out), RegStatus::BadName);
        // The write and the read each make one report, unlike missing values, which make none.
        EXPECT_EQ(capture.count(), 2u);
    }
    Capture capture;
    // The same status covers a text with a NUL in it, not only bad key paths.
    EXPECT_EQ(store.setString(kEnv, "v", std::string("a\0b", 3)), RegStatus::BadName);
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(RegistryStoreTest, WritesLeaveNoTemporaryFiles) {
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(store.setDword(kEnv, "v", i), RegStatus::Ok);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(store.folder())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The lock file stays beside the settings after the writes. Any further name would be a
    // leftover of replacing the file.
    EXPECT_EQ(names, (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
    struct stat st {};
    ASSERT_EQ(::stat(store.filePath().c_str(), &st), 0);
    // Only the owner may read and write the file; 0777 strips the file type from the mode before
    // the comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, DamagedFilesReadAsEmptyAndAreKeptAsideOnWrite) {
    ASSERT_EQ(store.setDword(kEnv, "STEREO", 1), RegStatus::Ok);
    const std::string good = test::readFile(store.filePath());
    // The size is unsigned, so with fewer than 4 bytes the subtraction below would wrap round and
    // substr would give the whole, undamaged text.
    ASSERT_GE(good.size(), 4u);
    // Each text breaks one rule of the file format, and the reader has to reject the whole file
    // for it instead of keeping the part it understood. The strings with a NUL carry the s suffix,
    // without which they would end at the NUL.
    const std::string damaged[] = {
        good.substr(0, good.size() - 4),                            // truncated: no end line
        good.substr(0, good.size() / 2),                            // cut inside a line
        "KELTROVA-REGISTRY 9\nend\n",                               // unknown version
        "KELTROVA-REGISTRY 1\ndword \"x\" 1\nend\n",                // value before any key
        "KELTROVA-REGISTRY 1\nkey\nstring \"x\" \"a\\q\"\nend\n",   // bad escape
        "KELTROVA-REGISTRY 1\nkey\ndword \"x\" 4294967296\nend\n",  // number too large
        "KELTROVA-REGISTRY 1\nkey\nkey \"a\" \"b\"\nend\n",         // parent missing
        "KELTROVA-REGISTRY 1\nkey\nend\nkey\n",                     // text after the end
        "KELTROVA-REGISTRY 1\nkey\nstring \"x\" \"a\0b\"\nend\n"s,  // bare NUL
        "KELTROVA-REGISTRY 1\nkey\nstring \"x\" \"a\nb\"\nend\n",   // line break inside a text
        "",
        "\0\0\0\0"s,
    };
    int i = 0;
    for (const auto& text : damaged) {
        SCOPED_TRACE(i++);
        test::writeFile(store.filePath(), text);
        Capture capture;
        uint32_t out = 0;
        // Read twice on purpose: the second read meets the same damage and must not report it
        // again.
        EXPECT_EQ(store.getDword(kEnv, "STEREO", &out), RegStatus::MissingKey);
        EXPECT_EQ(store.getDword(kEnv, "STEREO", &out), RegStatus::MissingKey);
        // One report per damaged file, not one per read.
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_NE(capture.text().find("damaged"), std::string::npos);

        // Writing to a damaged store moves the old file aside and starts from an empty one.
        EXPECT_EQ(store.setDword(kEnv, "OTHER", 2), RegStatus::Ok);
        // The same .bad name is used in every round, so a damaged file kept earlier gives way to
        // the latest one.
        EXPECT_EQ(test::readFile(store.filePath() + ".bad"), text);
        EXPECT_NE(capture.text().find(".bad"), std::string::npos) << capture.text();
        EXPECT_EQ(store.getDword(kEnv, "OTHER", &out), RegStatus::Ok);
        EXPECT_EQ(out, 2u);
        // The new write created the key again but not its old value, so this is MissingValue where
        // the reads before the write gave MissingKey.
        EXPECT_EQ(store.getDword(kEnv, "STEREO", &out), RegStatus::MissingValue);
    }
}

// Many values in one write: all of them land, or (a bad name among them) none.
TEST_F(RegistryStoreTest, ABatchIsWrittenWholeOrNotAtAll) {
    ASSERT_EQ(store.setString(kEnv, "ENV_ANGLE", "45"), RegStatus::Ok);
    // Each entry holds the key path, the value name, whether it is a number, the number and the
    // text. The first changes an existing value under another spelling, the second adds a value,
    // and the third needs a new key.
    std::vector<RegistryWrite> batch(3);
    batch[0] = {kEnv, "env_angle", false, 0, "30"};
    batch[1] = {kEnv, "ENV_DEPTH", true, 1, ""};
    batch[2] = {kProduct + "\\Method"s, "BITFLAG", true, 0x80, ""};
    ASSERT_EQ(store.setValues(batch), RegStatus::Ok);
    std::string text;
    uint32_t n = 0;
    EXPECT_EQ(store.getString(kEnv, "ENV_ANGLE", &text), RegStatus::Ok);
    EXPECT_EQ(text, "30");
    EXPECT_EQ(store.getDword(kEnv, "ENV_DEPTH", &n), RegStatus::Ok);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(store.getDword(kProduct + "\\Method"s, "BITFLAG", &n), RegStatus::Ok);
    EXPECT_EQ(n, 0x80u);
    // The name keeps the case it was first written with.
    EXPECT_NE(test::readFile(store.filePath()).find("\"ENV_ANGLE\" \"30\""), std::string::npos);

    const std::string before = test::readFile(store.filePath());
    batch[0].text = "10";
    // The bad entry comes last, after two good ones. If entries were written as they are met, the
    // "10" would already be in the file when the bad one is found.
    batch[2].keyPath = kProduct + "\\\\Method"s;  // an empty part
    Capture capture;
    EXPECT_EQ(store.setValues(batch), RegStatus::BadName);
    EXPECT_EQ(capture.count(), 1u) << capture.text();
    // Compared as a whole, so not even a rewrite with other content gets past.
    EXPECT_EQ(test::readFile(store.filePath()), before);
}

TEST_F(RegistryStoreTest, CreatingAKeyThatExistsWritesNothing) {
    const std::string method = kProduct + "\\Method"s;
    uint32_t n = 0;
    ASSERT_EQ(store.createKey(method), RegStatus::Ok);
    // MissingValue instead of MissingKey shows that the key is there although it holds nothing.
    EXPECT_EQ(store.getDword(method, "BITFLAG", &n), RegStatus::MissingValue);
    struct stat first {};
    ASSERT_EQ(::stat(store.filePath().c_str(), &first), 0);
    ASSERT_EQ(store.createKey(method), RegStatus::Ok);
    // This key came into being as a parent of the first one, and is named in another case; it
    // counts as existing all the same.
    ASSERT_EQ(store.createKey("software\\NORVANE"), RegStatus::Ok);
    struct stat second {};
    ASSERT_EQ(::stat(store.filePath().c_str(), &second), 0);
    // Replacing the file would give it a new inode.
    EXPECT_EQ(first.st_ino, second.st_ino);
}

TEST_F(RegistryStoreTest, ASnapshotReadsAsTheStoreDidWhenItWasTaken) {
    ASSERT_EQ(store.setDword(kEnv, "STEREO", 7), RegStatus::Ok);
    ASSERT_EQ(store.setString(kEnv, "ENV_VIEWPORT", "abc"), RegStatus::Ok);
    // Taken between the two writes of STEREO, so the cases below expect 7 and not 8.
    const RegistrySnapshot snap(store);
    ASSERT_EQ(store.setDword(kEnv, "STEREO", 8), RegStatus::Ok);
    ASSERT_TRUE(snap.ok());
    struct Case {
        const char* key;
        const char* value;
        bool dword;
        RegStatus status;
        std::string expected;
    };
    // A snapshot follows the same rules as the live store: names without case, and the same
    // statuses for missing keys, missing values and wrong types.
    const Case cases[] = {
        {kEnv, "STEREO", true, RegStatus::Ok, "7"},
        {kEnv, "env_viewport", false, RegStatus::Ok, "abc"},
        {kEnv, "NOPE", true, RegStatus::MissingValue, ""},
        {"SOFTWARE\\Other", "STEREO", true, RegStatus::MissingKey, ""},
        {kEnv, "ENV_VIEWPORT", true, RegStatus::WrongType, ""},
        {kEnv, "STEREO", false, RegStatus::WrongType, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.dword ? " as dword" : " as text"));
        std::string text;
        uint32_t n = 0;
        RegStatus s = c.dword ? snap.getDword(c.key, c.value, &n) : snap.getString(c.key, c.value, &text);
        EXPECT_EQ(s, c.status);
        if (s == RegStatus::Ok) {
            EXPECT_EQ(c.dword ? std::to_string(n) : text, c.expected);
        }
    }
    // A store that cannot be read: reported once, and every read fails.
    test::writeFile(scratch / "afile", "x");
    Capture capture;
    // A plain file stands where the folder should be. The store is a temporary that is gone after
    // this line, while the snapshot is still used below.
    const RegistrySnapshot blocked(RegistryStore(scratch / "afile"));
    EXPECT_FALSE(blocked.ok());
    uint32_t n = 0;
    EXPECT_EQ(blocked.getDword(kEnv, "STEREO", &n), RegStatus::IoError);
    // The one report comes from taking the snapshot; the failing read adds none.
    EXPECT_EQ(capture.count(), 1u) << capture.text();
}

TEST_F(RegistryStoreTest, UnusableFolderIsAnIoFailure) {
    test::writeFile(scratch / "afile", "x");
    RegistryStore blocked(scratch / "afile");
    Capture capture;
    EXPECT_EQ(blocked.setDword(kEnv, "v", 1), RegStatus::IoError);
    uint32_t out;
    EXPECT_EQ(blocked.getDword(kEnv, "v", &out), RegStatus::IoError);
    // The live store tries again on each call, so the write and the read report separately.
    EXPECT_EQ(capture.count(), 2u) << capture.text();
    EXPECT_EQ(test::readFile(scratch / "afile"), "x");
}

TEST_F(RegistryStoreTest, UnreadableFileIsNeverReplaced) {
    // A folder where the file should be cannot be read as a store; a write must not destroy
    // whatever is there.
    std::filesystem::create_directories(store.filePath());
    Capture capture;
    EXPECT_EQ(store.setDword(kEnv, "v", 1), RegStatus::IoError);
    // The write has to fail without clearing the way for itself, even though the folder is empty
    // and could be removed.
    EXPECT_TRUE(std::filesystem::is_directory(store.filePath()));
    EXPECT_GE(capture.count(), 1u);
}

// A pipe or a device where the settings file should be is not waited on (the program would
// hang at its start) and never replaced: reads and writes fail at once, saying why.
TEST_F(RegistryStoreTest, AStoreThatIsNoFileIsRefusedWithoutWaiting) {
    std::filesystem::create_directories(store.folder());
    ASSERT_EQ(::mkfifo(store.filePath().c_str(), 0600), 0);
    Capture capture;
    // Nobody opens the other end of the pipe. An ordinary open for reading would wait for a
    // writer, and this test would hang instead of failing.
    const RegistrySnapshot snap(store);
    EXPECT_FALSE(snap.ok());
    uint32_t n = 0;
    EXPECT_EQ(store.getDword(kEnv, "STEREO", &n), RegStatus::IoError);
    EXPECT_EQ(store.setDword(kEnv, "STEREO", 1), RegStatus::IoError);
    EXPECT_NE(capture.text().find("cannot read settings file " + store.filePath() +
                                  ": it is not a regular file"),
              std::string::npos)
        << capture.text();
    EXPECT_TRUE(std::filesystem::is_fifo(store.filePath()));
}

TEST(RegistryStoreFolder, ComesFromTheEnvironment) {
    {
        // KT_REGISTRY_DIR is taken as the folder itself, with no product path added.
        EnvVar dir("KT_REGISTRY_DIR", "/some/where");
        EXPECT_EQ(RegistryStore::forUser().folder(), "/some/where");
    }
    // Unset for the rest of the test, because a value from the caller's environment would win over
    // the variables tried below.
    EnvVar dir("KT_REGISTRY_DIR", std::nullopt);
    EnvVar home("HOME", "/home/u");
    {
        EnvVar config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryStore::forUser().folder(), "/cfg/Norvane/Keltrova12.0");
        EXPECT_EQ(RegistryStore::forUser().filePath(), "/cfg/Norvane/Keltrova12.0/registry.txt");
    }
    {
        // A relative XDG_CONFIG_HOME is passed over as if unset, so the folder falls back to
        // .config below HOME and does not depend on the current folder.
        EnvVar config("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(RegistryStore::forUser().folder(), "/home/u/.config/Norvane/Keltrova12.0");
    }
    EnvVar config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(RegistryStore::forUser().folder(), "/home/u/.config/Norvane/Keltrova12.0");
}

TEST(RegistryInstall, DirIsTheInstallationFolder) {
    std::string expected;
    // The expected folder depends on where the test program lies, so it is asked for at run time
    // instead of being written down.
    ASSERT_TRUE(kt_file_detail::platform_path_element(0, expected));
    ASSERT_FALSE(expected.empty());
    struct Case {
        const char* key;
        const char* value;
        size_t size;
        RegStatus status;
    };
    // In the installation key the version is a part of its own, while kProduct joins it to the
    // name, so the two are different keys and kProduct has no Dir. The last two sizes are one byte
    // too small for the final zero and an exact fit.
    const Case cases[] = {
        {kInstallKeyPath, "Dir", 4096, RegStatus::Ok},
        {"software\\norvane\\KELTROVA\\12.0", "dir", 4096, RegStatus::Ok},
        {kInstallKeyPath, "Other", 4096, RegStatus::MissingValue},
        {"SOFTWARE\\Norvane\\Keltrova\\12.0\\Sub", "Dir", 4096, RegStatus::MissingKey},
        {kProduct, "Dir", 4096, RegStatus::MissingKey},
        {kInstallKeyPath, "Dir", expected.size(), RegStatus::DoesNotFit},
        {kInstallKeyPath, "Dir", expected.size() + 1, RegStatus::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value + " " + std::to_string(c.size));
        std::vector<char> buf(c.size);
        EXPECT_EQ(getInstallString(c.key, c.value, buf.size(), buf.data()), c.status);
        if (c.status == RegStatus::Ok) {
            EXPECT_EQ(std::string(buf.data()), expected);
        }
    }
}

// ---- across processes ----

TEST_F(RegistryStoreTest, ValuesWrittenByAnotherProcessAreRead) {
    // Quotes, shell syntax and a line break have to survive both the child's argument list and the
    // file.
    const std::string text = "a \"quoted\" text; $(rm -rf x)\nsecond line";
    ASSERT_EQ(
        runAndWait({test::childProgram(), "reg-string", store.folder(), kEnv, "FromChild", text}),
        0);
    std::string back;
    EXPECT_EQ(store.getString(kEnv, "fromchild", &back), RegStatus::Ok);
    EXPECT_EQ(back, text);
}

TEST_F(RegistryStoreTest, ConcurrentWritersInTwoProcessesBothSurvive) {
    constexpr int kCount = 25;
    const std::string n = std::to_string(kCount);
    // Three writers, each with its own prefix, add 25 values apiece to one key. Every write
    // replaces the whole file, so without a lock around reading and replacing, one writer would
    // put back a copy that lacks what another had just added.
    Process a = Process::start({test::childProgram(), "reg-dwords", store.folder(), kEnv, "a", n});
    Process b = Process::start({test::childProgram(), "reg-dwords", store.folder(), kEnv, "b", n});
    // The parent writes too, at the same time.
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(store.setDword(kEnv, "p" + std::to_string(i), i), RegStatus::Ok);
    }
    ASSERT_EQ(a.wait(), ProcessState::Exited);
    ASSERT_EQ(b.wait(), ProcessState::Exited);
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    for (const char* prefix : {"a", "b", "p"}) {
        for (uint32_t i = 0; i < kCount; ++i) {
            // 9999 lies outside the written range of 0 to 24, so a number left unset cannot match.
            uint32_t out = 9999;
            std::string name = prefix + std::to_string(i);
            ASSERT_EQ(store.getDword(kEnv, name, &out), RegStatus::Ok) << name;
            EXPECT_EQ(out, i);
        }
    }
}

// A change made from what the store holds is composed under the store's lock: writers that
// each count one up at the same time lose no count, and a compose that gives nothing back
// leaves the file as it was.
TEST_F(RegistryStoreTest, AnUpdateComposesFromTheStoreUnderItsLock) {
    constexpr int kThreads = 4, kEach = 25;
    // Builds the next write from the snapshot that update hands in. At the first call there is no
    // Count yet: the read fails, n stays 0 and 1 is written, so the status needs no check.
    auto count_up = [](const RegistrySnapshot& held) {
        uint32_t n = 0;
        held.getDword(kEnv, "Count", &n);
        RegistryWrite w;
        w.keyPath = kEnv;
        w.valueName = "Count";
        w.isDword = true;
        w.dword = n + 1;
        return std::vector<RegistryWrite>{w};
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Each thread has a store object of its own on the same folder, so the lock must hold
            // between objects and not just within one.
            RegistryStore mine(store.folder());
            for (int i = 0; i < kEach; ++i) EXPECT_EQ(mine.update(count_up), RegStatus::Ok);
        });
    for (std::thread& t : threads) t.join();
    uint32_t n = 0;
    ASSERT_EQ(store.getDword(kEnv, "Count", &n), RegStatus::Ok);
    // 4 threads of 25 steps must give 100. If the read were outside the lock, two threads could
    // both see 7 and both write 8, and one count would be lost.
    EXPECT_EQ(n, uint32_t{kThreads * kEach});

    struct stat before {}, after {};
    ASSERT_EQ(::stat(store.filePath().c_str(), &before), 0);
    // An empty list is a success without a write: the unchanged inode shows that the file was not
    // even replaced by an equal one.
    EXPECT_EQ(store.update([](const RegistrySnapshot&) { return std::vector<RegistryWrite>{}; }),
              RegStatus::Ok);
    ASSERT_EQ(::stat(store.filePath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

}  // namespace
}  // namespace kt::os
