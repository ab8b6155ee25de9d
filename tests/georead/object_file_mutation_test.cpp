// Seeded mutations of the program's own object files: the netCDF and KVG files of a field with
// node data, cell sets and cell data, and of a uniform grid, each damaged in one way (bits
// flipped, a word of the header or the data changed to a count that lies, the file cut short,
// bytes put in or taken out, a colour-map number made impossible). None may crash, hang or take
// memory out of proportion with the file, neither in the reader nor in a field report of what it
// read (a 4 KB file whose count lied once made that report take 12 GB).
//
// KT_OBJECT_FILE_MUTATIONS sets the number of mutations per file for a longer run by hand.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fld/fld.h"
#include "src/ncobj/kvg_writer.h"
#include "src/ncobj/nc_object.h"
#include "src/writers/print_field.h"
#include "src/writers/print_field_register.h"
#include "tests/georead/georead_test_util.h"

using namespace georead_test;

namespace {

// Memory a read and a report of a small file may take beyond what the process held before.
constexpr long kMemoryAllowanceKb = 512 * 1024;
// A case that takes longer than this has hung.
constexpr int kCaseSeconds = 120;

long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void put_word(std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xff);
}
uint32_t word_at(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
    return v;
}

// One damage of the file, chosen by the generator. trailer_at: where a KVG colour map begins
// (npos for none).
std::string mutate(const std::string& base, std::mt19937& rng, size_t trailer_at) {
    std::string s = base;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % std::max<size_t>(n, 1)); };
    const size_t words = s.size() / 4;
    auto lie = [&](uint32_t was) {
        const uint32_t lies[] = {0,           1,           0xffffffffu, 0xfffffffbu,
                                 0x7fffffffu, 0x80000000u, 1500000000u, 0x10000000u,
                                 was * 2,     was + 1,     was - 1,     was * 1000};
        return lies[pick(sizeof lies / sizeof lies[0])];
    };
    switch (pick(trailer_at == std::string::npos ? 5 : 6)) {
        case 0:  // bits flipped
            for (size_t n = 1 + pick(4); n > 0; --n) s[pick(s.size())] ^= char(1 << pick(8));
            break;
        case 1: {  // any word made a count that lies
            const size_t at = 4 * pick(words);
            put_word(s, at, lie(word_at(s, at)));
            break;
        }
        case 2: {  // a word that holds a small number (a count, a length, an id) made to lie
            std::vector<size_t> small;
            for (size_t w = 0; w < words; ++w)
                if (word_at(s, 4 * w) >= 1 && word_at(s, 4 * w) <= 4096) small.push_back(4 * w);
            if (small.empty()) break;
            const size_t at = small[pick(small.size())];
            put_word(s, at, lie(word_at(s, at)));
            break;
        }
        case 3:  // cut short
            s.resize(pick(s.size()));
            break;
        case 4: {  // bytes put in or taken out
            const size_t at = pick(s.size());
            const size_t n = 1 + pick(8);
            if (rng() % 2)
                s.insert(at, std::string(n, static_cast<char>(rng())));
            else
                s.erase(at, n);
            break;
        }
        case 5: {  // a number of the colour map made impossible
            const char* bad[] = {"nan", "-inf", "-2147483648", "0", "1e999", "99999999999"};
            size_t at = s.find('\n', trailer_at + 1);  // after the marker line
            for (size_t k = pick(6); k > 0 && at != std::string::npos; --k)
                at = s.find('\n', at + 1);
            if (at == std::string::npos) break;
            s.insert(at + 1, std::string(bad[pick(6)]) + " ");
            break;
        }
    }
    return s;
}

class ObjectFileMutations : public GeoReadTest {
  protected:
    void SetUp() override {
        GeoReadTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers.v"}));
        ASSERT_EQ(KTprint_field_register(), 1);
        const char* n = std::getenv("KT_OBJECT_FILE_MUTATIONS");
        if (n && std::atoi(n) > 0) mutations = std::atoi(n);
    }

    // A field with two node-data components and two cell sets with cell data, as the field
    // calls make one.
    OMobj_id field() {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, R"(Field source {
            nnodes = 8;
            nspace = 3;
            coordinates.values = {0,0,0, 1,0,0, 1,1,0, 0,1,0, 0,0,1, 1,0,1, 1,1,1, 0,1,1};
            nnode_data = 2;
            node_data[0] { values = {1, 2, 3, 4, 5, 6, 7, 8}; labels = "pressure"; };
            node_data[1] { veclen = 3; values = {0,0,1, 0,1,0, 1,0,0, 1,1,1,
                                                 0,0,2, 0,2,0, 2,0,0, 2,2,2}; labels = "flow"; };
        };)",
                                 0),
                  1);
        const OMobj_id f = sub(OMinst_obj, "source");
        EXPECT_EQ(FLDset_ncell_sets(f, 2), 1);
        const struct {
            const char* type;
            int64_t ncells;
            std::vector<int64_t> connect;
        } sets[] = {{"Hex", 1, {0, 1, 2, 3, 4, 5, 6, 7}}, {"Tri", 2, {0, 1, 2, 4, 5, 6}}};
        for (int k = 0; k < 2; ++k) {
            OMobj_id set = OMnull_obj;
            EXPECT_EQ(FLDget_cell_set(f, k, &set), 1);
            EXPECT_EQ(FLDset_cell_set(set, sets[k].type), 1);
            EXPECT_EQ(FLDset_ncells(set, sets[k].ncells), 1);
            std::vector<int64_t> c = sets[k].connect;
            EXPECT_EQ(FLDset_node_connect(set, c.data(), int64_t(c.size()), OM_SET_ARRAY_COPY), 1);
            EXPECT_EQ(FLDset_cell_data_ncomp(set, 1), 1);
            EXPECT_EQ(FLDset_cell_data_comp(set, 0, 1, "material", "id"), 1);
            std::vector<float> d(static_cast<size_t>(sets[k].ncells), float(k + 1));
            EXPECT_EQ(FLDset_cell_data(set, 0, d.data(), DTYPE_FLOAT, int64_t(d.size()),
                                       OM_SET_ARRAY_COPY),
                      1);
        }
        return f;
    }
    OMobj_id grid() {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, R"(Field_Unif grid {
            ndim = 3;
            dims = {4, 3, 2};
            nspace = 3;
            points = {0, 0, 0, 3, 2, 1};
            nnode_data = 1;
            node_data[0] { values = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24}; };
        };)",
                                 0),
                  1);
        return sub(OMinst_obj, "grid");
    }

    // Reads every mutation of the file through the KVG reader and reports what it read.
    void readMutations(const std::string& base, bool kvg) {
        const size_t trailer_at =
            kvg ? base.find("\n# Keltrova 4.0 KVG Colormap Info.") : std::string::npos;
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "Keltrova.KTkvgeoReader reader { module = \"builtin\"; "
                                 "data_type = \"kvgeo\"; };\n"
                                 "Keltrova.DVprint_field report { nvals = 6; &field_to_print => "
                                 "<-.reader.out; };",
                                 0),
                  1);
        const OMobj_id reader = sub(OMinst_obj, "reader");
        const OMobj_id report = sub(OMinst_obj, "report");

        // A case that never ends is told by its seed, and ends the run.
        std::atomic<int> running{-1};
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            int last = -2;
            auto since = std::chrono::steady_clock::now();
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const int now = running;
                if (now != last) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                } else if (now >= 0 && std::chrono::steady_clock::now() - since >
                                           std::chrono::seconds(kCaseSeconds)) {
                    std::fprintf(stderr, "mutation %d has run for %d s: it hangs\n", now,
                                 kCaseSeconds);
                    std::abort();
                }
            }
        });
        const long before = max_rss_kb();
        int read = 0;  // mutations the reader took: damage to data it cannot tell
        for (int i = 0; i < mutations; ++i) {
            std::mt19937 rng(static_cast<uint32_t>(i) * 2654435761u + 17u);
            const std::string path = dir / ("m" + std::to_string(i) + (kvg ? ".kvg" : ".nc"));
            const std::string out = dir / ("r" + std::to_string(i) + ".txt");
            kt_test::writeFile(path, mutate(base, rng, trailer_at));
            running = i;
            OMset_name_int_val(reader, OMstr_to_name("done"), 0);
            {
                kt_test::Capture quiet;  // whatever the file's damage makes the reader say
                setStr(reader, "filename", path);
                setStr(report, "filename", out);
                OMset_name_int_val(report, OMstr_to_name("trigger"), i);
                DVprint_field_update(report, OM_EVENT_VALUE, 0);
                OMrun_pending_notifies();
            }
            running = -1;
            if (intVal(reader, "done", 0) == 3) ++read;
            const long grown = max_rss_kb() - before;
            std::filesystem::remove(path);
            std::filesystem::remove(out);
            if (grown >= kMemoryAllowanceKb) {
                ADD_FAILURE() << "mutation " << i << " took " << grown / 1024 << " MB more";
                break;
            }
        }
        done = true;
        watchdog.join();
        // Damage the reader cannot tell from data (a changed value) is read: the cases reach
        // the report, not only the reader's refusals.
        EXPECT_GT(read, 0);
    }

    int mutations = 150;
};

TEST_F(ObjectFileMutations, FieldFilesWithCellSets) {
    const std::string path = dir / "field.nc";
    ASSERT_EQ(NCwrite_object_file(field(), path.c_str()), 1);
    readMutations(kt_test::readFile(path), false);
}

TEST_F(ObjectFileMutations, KvgFilesOfAField) {
    const std::string path = dir / "field.kvg";
    ASSERT_EQ(NCwrite_object_file(field(), path.c_str()), 1);
    readMutations(kt_test::readFile(path) + KTkvg_trailer_text(KTkvg_colormap{}), true);
}

TEST_F(ObjectFileMutations, UniformGridFiles) {
    const std::string path = dir / "grid.nc";
    ASSERT_EQ(NCwrite_object_file(grid(), path.c_str()), 1);
    readMutations(kt_test::readFile(path), false);
}

}  // namespace
