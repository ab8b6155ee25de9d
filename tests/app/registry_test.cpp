// Typed registry values under the application's keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/app/registry.h"
#include "tests/app/app_test_util.h"

namespace {

using app_test::AppTest;
using app_test::boxes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixture for the typed registry functions. A test can write or read a value directly in the store
// and do the opposite through the KTreg functions, so a fault shared by a KTreg writer and reader
// cannot hide itself.
class Registry : public AppTest {
  protected:
    // Opens the store in the fixture's own folder on each call, whatever KT_REGISTRY_DIR has been
    // set to since.
    kt::os::RegistryStore store() const { return kt::os::RegistryStore(registry_.path()); }
};

// Each row starts from the text "untouched", which tells a reader that leaves the caller's buffer
// alone (missing, wrong type, failed) from one that empties it (too long).
TEST_F(Registry, ReadersTellMissingTooLongAndWrongTypeApart) {
    // 300 characters need 301 bytes with the closing null, so the rows below expect size 260 to be
    // too long and 301 to be just enough.
    const std::string long_text(300, 'x');
    ASSERT_EQ(store().setDword(KTreg_product_key, "num", 7), kt::os::RegStatus::Ok);
    ASSERT_EQ(store().setString(KTreg_product_key, "text", "hello"), kt::os::RegStatus::Ok);
    ASSERT_EQ(
        store().setString(std::string(KTreg_product_key) + "\\Environment", "ENV_X", long_text),
        kt::os::RegStatus::Ok);

    enum Kind { Dword, String };
    struct Case {
        Kind kind;
        const char* subkey;
        const char* name;
        // Buffer size given to the string reader, closing null included: "hello" fits in 6 and is
        // too long for 5. The Dword rows don't use it.
        size_t size;
        int32_t result;
        const char* value;  // the text read, or the number as text
        const char* box;    // null: none
    };
    const Case cases[] = {
        {Dword, nullptr, "num", 0, KTREG_OK, "7", nullptr},
        {Dword, nullptr, "NUM", 0, KTREG_OK, "7", nullptr},
        {Dword, nullptr, "missing", 0, KTREG_MISSING, "untouched", nullptr},
        {Dword, "NoSuchKey", "num", 0, KTREG_MISSING, "untouched", nullptr},
        {Dword, nullptr, "text", 0, KTREG_WRONG_TYPE, "untouched",
         "Keltrova12.0: Failure getting DWORD value text from subkey (null)."},
        {String, nullptr, "text", 260, KTREG_OK, "hello", nullptr},
        {String, nullptr, "text", 6, KTREG_OK, "hello", nullptr},
        {String, nullptr, "text", 5, KTREG_TOO_LONG, "", nullptr},
        {String, "Environment", "ENV_X", 260, KTREG_TOO_LONG, "", nullptr},
        {String, "Environment", "ENV_X", 301, KTREG_OK, long_text.c_str(), nullptr},
        {String, "Environment", "ENV_Y", 260, KTREG_MISSING, "untouched", nullptr},
        {String, nullptr, "num", 260, KTREG_WRONG_TYPE, "untouched",
         "Keltrova12.0: Failure getting REG_SZ value num from subkey (null)."},
        {String, "Env\\\\ironment", "ENV_X", 260, KTREG_FAILED, "untouched",
         "Keltrova12.0: Error looking up Keltrova sub-key:Env\\\\ironment value:ENV_X."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subkey ? c.subkey : "-") + " " + c.name);
        std::string value = "untouched";
        int32_t r = 0;
        if (c.kind == Dword) {
            uint32_t v = 0;
            r = KTreg_get_dword(c.subkey, c.name, &v);
            // The number is copied only on success, so for a failed Dword row "untouched" says
            // nothing about v itself; the tests below check that v keeps its 5.
            if (r == KTREG_OK) value = std::to_string(v);
        } else {
            // At least 16 bytes, because "untouched" takes 10 and some rows pass a size of 5 or 6.
            // The reader is still told c.size, not the real length.
            std::vector<char> buf(std::max<size_t>(c.size, 16), '?');
            std::strcpy(buf.data(), "untouched");
            r = KTreg_get_string(c.subkey, c.name, c.size, buf.data());
            value = buf.data();
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(value, c.value);
        // boxes() hands over what has come up since the last call and empties the list, so a box
        // from one row doesn't count against the next.
        if (c.box) {
            EXPECT_THAT(boxes(), ElementsAre(c.box));
        } else {
            EXPECT_THAT(boxes(), IsEmpty());
        }
        reports();  // a name the store refuses is reported by the store as well
    }
}

// Nothing is written first, so both readers meet a store with no keys: that is an ordinary missing
// value, with no box and no report.
TEST_F(Registry, AStoreThatDoesNotExistYetReadsAsMissing) {
    uint32_t v = 5;
    char buf[16] = "untouched";
    EXPECT_EQ(KTreg_get_dword(nullptr, "BITFLAG", &v), KTREG_MISSING);
    EXPECT_EQ(KTreg_get_string("Environment", "ENV_VIEWPORT", sizeof buf, buf), KTREG_MISSING);
    EXPECT_EQ(v, 5u);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_THAT(boxes(), IsEmpty());
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Registry, WritersMakeTheKeysTheyNeed) {
    EXPECT_EQ(KTreg_set_dword("Method", "BITFLAG", 0x8001), 0);
    EXPECT_EQ(KTreg_set_dword(nullptr, "top", 3), 0);
    EXPECT_EQ(KTreg_set_string("Environment", "ENV_VIEWPORT", "0 0 640 480"), 0);
    uint32_t v = 0;
    // The key is spelled out in full here to pin down where the writers put a value: below the
    // product key, in the subkey if one is given.
    EXPECT_EQ(store().getDword("SOFTWARE\\Norvane\\Keltrova12.0\\Method", "BITFLAG", &v),
              kt::os::RegStatus::Ok);
    EXPECT_EQ(v, 0x8001u);
    EXPECT_EQ(store().getDword("SOFTWARE\\Norvane\\Keltrova12.0", "top", &v),
              kt::os::RegStatus::Ok);
    EXPECT_EQ(v, 3u);
    char buf[32];
    // Written as "Environment" and "ENV_VIEWPORT": subkey and value names are found whatever their
    // case.
    EXPECT_EQ(KTreg_get_string("environment", "env_viewport", sizeof buf, buf), KTREG_OK);
    EXPECT_STREQ(buf, "0 0 640 480");
    // A value of the other type is replaced.
    EXPECT_EQ(KTreg_set_string(nullptr, "top", "x"), 0);
    EXPECT_EQ(KTreg_get_dword(nullptr, "top", &v), KTREG_WRONG_TYPE);
    // Drops the box that the wrong-type read puts up.
    boxes();
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Registry, AStoreThatCannotBeUsedIsShownAndNeverReadsAsSuccess) {
    app_test::Files files;
    const std::string not_a_folder = files.make("plain-file");
    // The store's folder would have to lie below a plain file, so it can't be created, whatever
    // the user's permissions.
    env_.set("KT_REGISTRY_DIR", not_a_folder + "/store");

    // A failed write is one line, from the store, with the real reason; no box guesses at
    // permissions beside it.
    EXPECT_NE(KTreg_set_dword("Method", "BITFLAG", 1), 0);
    EXPECT_THAT(boxes(), IsEmpty());
    std::vector<std::string> said = reports();
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find(not_a_folder), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Not a directory"), std::string::npos) << said[0];
    EXPECT_NE(KTreg_set_string(nullptr, "name", "x"), 0);
    EXPECT_THAT(boxes(), IsEmpty());
    // Again one line, not two, since the earlier reports() call took the first.
    EXPECT_EQ(reports().size(), 1u);

    uint32_t v = 5;
    // An unusable store must give KTREG_FAILED, not KTREG_MISSING, or a caller would take its
    // default as if nothing had been stored. Unlike a failed write, this read does show a box.
    EXPECT_EQ(KTreg_get_dword("Method", "BITFLAG", &v), KTREG_FAILED);
    EXPECT_EQ(v, 5u);
    EXPECT_THAT(boxes(), ElementsAre("Keltrova12.0: Error looking up Keltrova key:SOFTWARE\\"
                                     "Norvane\\Keltrova12.0 value:BITFLAG."));
    EXPECT_FALSE(reports().empty());
}

// A disc that fills under the settings: one line naming the file and the reason, no box, and
// the settings already kept stay as they were.
TEST_F(Registry, AFullDiscIsOneLineWithTheReason) {
    ASSERT_EQ(KTreg_set_string("Environment", "ENV_VIEWPORT", "0 0 640 480"), 0);
    reports();
    // Declared outside the block so that the result can be checked once the file size limit is
    // gone.
    int32_t r = 0;
    {
        // 16 bytes can't hold the 200-character value, so the write has to fail partway.
        kt_test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        r = KTreg_set_string("Environment", "ENV_LONG", std::string(200, 'y').c_str());
    }
    EXPECT_NE(r, 0);
    EXPECT_THAT(boxes(), IsEmpty());
    const std::vector<std::string> said = reports();
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find(store().filePath()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("File too large"), std::string::npos) << said[0];
    char buf[32];
    // The earlier value still reads back whole, so the failed write has neither cut short nor
    // replaced the stored settings.
    EXPECT_EQ(KTreg_get_string("Environment", "ENV_VIEWPORT", sizeof buf, buf), KTREG_OK);
    EXPECT_STREQ(buf, "0 0 640 480");
}

TEST_F(Registry, TheInstallationKeyGivesTheInstallationFolder) {
    char buf[4096];
    EXPECT_EQ(KTreg_get_install_string(nullptr, "Dir", sizeof buf, buf), KTREG_OK);
    EXPECT_EQ(std::string(buf), install_folder());
    EXPECT_EQ(KTreg_get_install_string(nullptr, "Other", sizeof buf, buf), KTREG_MISSING);
    EXPECT_EQ(KTreg_get_install_string("Sub", "Dir", sizeof buf, buf), KTREG_MISSING);
    // Size 2 leaves room for one character and the null, too little for the folder's path.
    EXPECT_EQ(KTreg_get_install_string(nullptr, "Dir", 2, buf), KTREG_TOO_LONG);
    EXPECT_THAT(boxes(), IsEmpty());
}

}  // namespace
