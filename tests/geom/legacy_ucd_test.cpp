/*
 * Checks that a UCD structure comes whole through its ZIVunixio stream form at protocol versions
 * 10 and 22, and that damaged records are refused with a message and a null result. two_cells
 * builds the sample, ucd_written turns it into bytes and ucd_read_back turns bytes into a
 * structure again; the tests compare both ends, or alter the bytes in between. Both helpers go
 * through their own temporary file, so the tests share no state. A structure from the allocator or
 * from a successful read is released by the test with UCDstructure_free.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/geom/geom_io.h"
#include "src/geom/ucd_struct.h"

namespace {

using UcdBytes = std::vector<unsigned char>;

// The bytes a structure takes on a stream at a protocol version.
UcdBytes ucd_written(const UCDstructure* u, int version) {
    // mkstemp writes the final name into its argument, hence an array. The name is unlinked at
    // once, so the file lives only as long as the descriptor and nothing stays in /tmp when a
    // check fails.
    char name[] = "/tmp/kt_legacy_ucd_XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    ZIVunixio* s = ZIVunixio_create(fd);
    ZIVunixio_set_proto_version(s, version);
    EXPECT_EQ(UCDstructure_write(nullptr, s, u, version), 1);
    // The stream is closed before the bytes are collected, yet fd has to stay open past it: lseek
    // and read still use it, and close(fd) ends it.
    EXPECT_EQ(ZIVunixio_close(s), 0);
    UcdBytes b;
    lseek(fd, 0, SEEK_SET);
    unsigned char c[4096];
    for (ssize_t n; (n = read(fd, c, sizeof c)) > 0;) b.insert(b.end(), c, c + n);
    close(fd);
    return b;
}

// Reads a structure back from the bytes → the result of the read, the structure in *out.
int ucd_read_back(const UcdBytes& b, int version, UCDstructure** out) {
    char name[] = "/tmp/kt_legacy_ucd_XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    EXPECT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    // The write left the offset at the end of the file; without the rewind the stream would find
    // no bytes.
    lseek(fd, 0, SEEK_SET);
    ZIVunixio* s = ZIVunixio_create(fd);
    ZIVunixio_set_proto_version(s, version);
    const int ok = UCDstructure_read(nullptr, s, out, version);
    ZIVunixio_close(s);
    close(fd);
    return ok;
}

// Two hexahedra sharing a face, with node and cell data; names as strings or numbers.
UCDstructure* two_cells(bool string_names, int cell_veclen) {
    // UCD_NAMES_ARE_STRINGS decides whether cell and node names use their text or their number
    // member, so filling and checking must follow the same flag. Material names are text either
    // way.
    const int flags = UCD_CELL_NAMES | UCD_NODE_NAMES | UCD_MATERIAL_NAMES | UCD_CELL_LIST1 |
                      UCD_CELL_LIST3 | (string_names ? UCD_NAMES_ARE_STRINGS : 0);
    // Capacities larger than what is in use.
    UCDstructure* u = UCDstructure_alloc("block", 2, flags, 2, 40, cell_veclen, 12, 30, 2, 7);
    if (!u) return nullptr;
    for (int i = 0; i < 2; ++i) {
        if (string_names) {
            u->cell_names[i].text = strdup(i ? "c2" : "c1");
        } else {
            u->cell_names[i].number = 100 + i;
        }
        u->material_names[i] = strdup(i ? "steel" : "copper");
        u->cell_list1[i] = i + 1;
        u->cell_list2[i] = 8;
        u->cell_list3[i] = -i;
        u->cell_list4[i] = 3;
    }
    // With cell_veclen 0 the loop does not run, which matters because cell_data is null then. With
    // 3 it fills six values, the last being 0.5 * 5 = 2.5.
    for (int i = 0; i < 2 * cell_veclen; ++i) u->cell_data[i] = 0.5f * i;
    for (int i = 0; i < 12; ++i) {
        if (string_names) {
            u->node_names[i].text = strdup(("n" + std::to_string(i)).c_str());
        } else {
            u->node_names[i].number = i * 10;
        }
        // The nodes form three layers of 2 x 2: node 11 lies at x = 1, y = 1, z = 11 / 4 = 2.
        u->x[i] = static_cast<float>(i % 2);
        u->y[i] = static_cast<float>((i / 2) % 2);
        u->z[i] = static_cast<float>(i / 4);
        u->node_ints[i] = i;
        u->node_data[2 * i] = i;
        u->node_data[2 * i + 1] = -i;
    }
    // Two cells of eight nodes use 16 of the 40 places. The numbers wrap after 11, so entry 15
    // holds 3.
    for (int i = 0; i < 16; ++i) u->node_conn[i] = i % 12;
    u->node_conn_count = 16;
    for (int i = 0; i < 5; ++i) u->cell_conn[i] = i;
    u->cell_conn_count = 5;
    u->data[0] = 1.5f;
    u->data[1] = 2.5f;
    std::strcpy(u->node_labels, ";temperature;pressure");
    std::strcpy(u->data_units, "K");
    // These extents are set by hand and not worked out from the coordinates: the minimum is 0, 0,
    // 0 and the maximum 2, 1, 1.
    for (int i = 0; i < 3; ++i) u->min_extent[i] = 0, u->max_extent[i] = i ? 1 : 2;
    return u;
}

// A fresh structure has its minima above its maxima, which marks the ranges as holding nothing
// yet. Labels exist only for data with components: with a data length of 0, data_labels stays
// null.
TEST(LegacyUcd, AllocationStartsEmptyAndGuarded) {
    UCDstructure* u = UCDstructure_alloc("empty", 0, 0, 3, 10, 2, 4, 6, 1, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, "empty");
    EXPECT_EQ(u->min_extent[0], 1);
    EXPECT_EQ(u->max_extent[2], -1);
    EXPECT_EQ(u->cell_min[1], 1e9f);
    EXPECT_EQ(u->node_max[0], -1e9f);
    EXPECT_STREQ(u->cell_labels, ";");
    EXPECT_STREQ(u->node_labels, ";");
    EXPECT_EQ(u->data_labels, nullptr);
    EXPECT_EQ(*u->guard1, kUCDguard1);
    EXPECT_EQ(*u->guard2, kUCDguard2);
    EXPECT_EQ(u->node_conn_count, 0);
    EXPECT_EQ(u->refcnt, 1);
    EXPECT_EQ(UCDstructure_equiv_to_input(u), u);
    EXPECT_EQ(UCDstructure_free(u), 1);
    // UCDstructure_equiv_to_input raised the count to 2, so the first free only lowers it to 1 and
    // u may still be read here. The second free gives up the last reference.
    EXPECT_EQ(u->refcnt, 1);
    EXPECT_EQ(UCDstructure_free(u), 1);
}

TEST(LegacyUcd, StructuresRoundTripWithTheirConnectivityInUse) {
    for (bool strings : {true, false}) {
        for (int version : {10, 22}) {
            SCOPED_TRACE(std::to_string(strings) + " at " + std::to_string(version));
            UCDstructure* u = two_cells(strings, 3);
            const UcdBytes b = ucd_written(u, version);
            UCDstructure* back = nullptr;
            ASSERT_EQ(ucd_read_back(b, version, &back), 1);
            EXPECT_STREQ(back->name, "block");
            // Capacity and count are separate values, and both must survive: 40 places, of which
            // 16 are in use.
            EXPECT_EQ(back->node_conn_size, 40);
            EXPECT_EQ(back->node_conn_count, 16);
            EXPECT_EQ(back->cell_conn_count, 5);
            EXPECT_EQ(back->node_conn[15], 3);
            EXPECT_EQ(back->cell_conn[4], 4);
            EXPECT_EQ(back->util_flag, 7);
            EXPECT_EQ(back->cell_list3[1], -1);
            EXPECT_EQ(back->cell_list4[1], 3);
            EXPECT_FLOAT_EQ(back->cell_data[5], 2.5f);
            EXPECT_FLOAT_EQ(back->z[11], 2);
            // Node data holds two components per node, so index 23 is the second component of node
            // 11, which is -11.
            EXPECT_FLOAT_EQ(back->node_data[23], -11);
            EXPECT_FLOAT_EQ(back->data[1], 2.5f);
            EXPECT_EQ(back->max_extent[0], 2);
            EXPECT_STREQ(back->node_labels, ";temperature;pressure");
            EXPECT_STREQ(back->data_units, "K");
            EXPECT_STREQ(back->material_names[1], "steel");
            if (strings) {
                EXPECT_STREQ(back->cell_names[1].text, "c2");
                EXPECT_STREQ(back->node_names[11].text, "n11");
            } else {
                EXPECT_EQ(back->cell_names[1].number, 101);
                EXPECT_EQ(back->node_names[11].number, 110);
            }
            // The identifier travels only from version 22 on (four bytes at the end).
            if (version >= 22) {
                EXPECT_EQ(back->mesh_id, u->mesh_id);
                EXPECT_EQ(b.size(), ucd_written(u, 10).size() + 4);
            }
            // Written again, the same bytes.
            EXPECT_EQ(ucd_written(back, version), b);
            UCDstructure_free(back);
            UCDstructure_free(u);
        }
    }
}

TEST(LegacyUcd, NoCellDataWithoutCellComponents) {
    UCDstructure* u = two_cells(false, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->cell_data, nullptr);
    EXPECT_EQ(u->cell_labels, nullptr);
    UCDstructure* back = nullptr;
    ASSERT_EQ(ucd_read_back(ucd_written(u, 10), 10, &back), 1);
    EXPECT_EQ(back->cell_data, nullptr);
    EXPECT_EQ(back->cell_veclen, 0);
    // Index 2 is the first component of node 1. It shows that the node data still lines up when
    // the cell data before it is absent.
    EXPECT_FLOAT_EQ(back->node_data[2], 1);
    UCDstructure_free(back);
    UCDstructure_free(u);
}

// Overwrites four bytes with the most significant first, so 20 becomes 00 00 00 14. The record is
// taken by value, leaving the caller's bytes as they were; at + 3 must lie inside it.
UcdBytes with_word(UcdBytes b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    return b;
}

TEST(LegacyUcd, DamagedRecordsAreRefusedBeforeAllocating) {
    UCDstructure* u = two_cells(true, 3);
    const UcdBytes good = ucd_written(u, 22);
    // The nine counts at 0..32, the key at 36, the name at 40. The node connectivity count sits
    // where the structure's own bytes say: find it by writing one with a marked count.
    const std::vector<std::pair<const char*, UcdBytes>> cases = {
        {"huge cell count", with_word(good, 8, 0x7FFFFFFF)},
        {"negative node count", with_word(good, 20, 0xFFFFFFFF)},
        {"huge connectivity capacity", with_word(good, 12, 0x7FFFFFFF)},
        {"huge node components", with_word(good, 28, 0x10000000)},
        {"structure in shared memory", with_word(good, 36, 99)},
        {"cut in the counts", UcdBytes(good.begin(), good.begin() + 17)},
    };
    // Each record must give 0, leave the pointer null and name UCDstructure_read on stderr.
    // 0xFFFFFFFF reads as -1, and the cut at 17 bytes falls one byte into the fifth count.
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        UCDstructure* back = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ucd_read_back(bytes, 22, &back), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(back, nullptr);
        EXPECT_NE(err.find("UCDstructure_read"), std::string::npos) << err;
    }
    // Cut anywhere: refused, nothing leaks (the sanitizer checks that).
    for (size_t len = 1; len < good.size(); len += 7) {
        UCDstructure* back = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ucd_read_back(UcdBytes(good.begin(), good.begin() + len), 22, &back), 0);
        // The text is dropped here, but the call is needed: it ends the capture, and only one
        // stderr capture may run at a time.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(back, nullptr) << len;
    }
    UCDstructure_free(u);
}

TEST(LegacyUcd, AConnectivityCountBeyondItsListIsRefused) {
    UCDstructure* u = two_cells(false, 3);
    u->node_conn_count = 40;  // the whole capacity in use: still sound
    const UcdBytes full = ucd_written(u, 10);
    UCDstructure* back = nullptr;
    ASSERT_EQ(ucd_read_back(full, 10, &back), 1);
    UCDstructure_free(back);
    // The same record with a smaller capacity claims more connections than its list holds.
    const UcdBytes over = with_word(full, 12, 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ucd_read_back(over, 10, &back), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("40 node connections in a list of 20"),
              std::string::npos);
    // Before this read, back still held the address of the structure freed above, so null here
    // shows that the refused read itself clears the pointer.
    EXPECT_EQ(back, nullptr);
    UCDstructure_free(u);
}

}  // namespace
