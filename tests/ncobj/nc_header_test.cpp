// The header of a netCDF classic file checked before the netCDF library sees it: headers the
// library writes pass, and each damage that the library would take at its word (names, counts,
// dimension ids, types, where the data lie) is refused with its reason.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "src/ncobj/nc_header.h"
#include "tests/support/test_support.h"

namespace {

// A classic header (version 1) written field by field.
struct Header {
    // One entry of the variable list. The dims are positions in Header::dims, and a position
    // outside that list is written as it stands. The type changes only the type word: sizes and
    // data are laid out as four-byte ints whatever it says.
    struct Var {
        std::string name;
        std::vector<uint32_t> dims;
        uint32_t type = NC_INT;
        int64_t begin = -1;  // -1: right after the data before it
    };
    std::string magic = std::string("CDF\x01", 4);
    uint32_t numrecs = 0;
    // The tag that opens the list of dimensions; the attribute and variable lists below open with
    // 0x0C and 0x0B.
    uint32_t dim_tag = 0x0A;
    std::vector<std::pair<std::string, uint32_t>> dims{{"n", 3}};
    uint32_t ndims_claimed = 0;  // 0: as many as given
    // A global text attribute, and its type and count as the header states them.
    std::string att_name = "XP_CLASS";
    uint32_t att_type = NC_CHAR;
    // "group" with its terminating zero is 6 bytes, and bytes() pads it to 8. The eight bytes stay
    // the same when a case changes the type or the count, so the claim then disagrees with what
    // follows it.
    uint32_t att_count = 6;
    // Both variables lie over dimension 0, so each holds 3 ints, 12 bytes. The default header is
    // 144 bytes long: v begins at 144, w at 156, and the file ends at 168.
    std::vector<Var> vars{{"v", {0}}, {"w", {0}}};
    size_t cut = 0;  // bytes cut off the end of the file

    // Appends the value with its high byte first, as the format wants: 3 becomes 00 00 00 03.
    static void u32(std::string& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xff);
    }
    // Length, text, then zeros up to a multiple of four. "n" gets three zeros; "XP_CLASS", with 8
    // bytes, gets none because of the outer % 4. The length word counts the text without the
    // padding.
    static void name(std::string& b, const std::string& n) {
        u32(b, static_cast<uint32_t>(n.size()));
        b += n;
        b.append((4 - n.size() % 4) % 4, '\0');
    }
    // The file: the header, then the data of every variable (ints of value 7).
    std::string bytes() const {
        std::string h = magic;
        u32(h, numrecs);
        // An absent list is written as a zero tag followed by a zero count.
        u32(h, dims.empty() ? 0 : dim_tag);
        u32(h, ndims_claimed ? ndims_claimed : static_cast<uint32_t>(dims.size()));
        for (const auto& [n, len] : dims) {
            name(h, n);
            u32(h, len);
        }
        u32(h, 0x0C);
        u32(h, 1);
        name(h, att_name);
        u32(h, att_type);
        u32(h, att_count);
        // The length is given because the string would otherwise end at the first zero and lose
        // the padding.
        h += std::string("group\0\0\0", 8);
        u32(h, 0x0B);
        u32(h, static_cast<uint32_t>(vars.size()));
        // The header's size does not depend on the begins: lay it out once with zeros, then
        // fill them in.
        std::vector<size_t> begin_pos;
        std::vector<uint64_t> sizes;
        for (const Var& v : vars) {
            name(h, v.name);
            u32(h, static_cast<uint32_t>(v.dims.size()));
            uint64_t count = 1;
            for (uint32_t d : v.dims) {
                u32(h, d);
                // An id past the list counts as length 1, so that a damaged id is written without
                // reading outside dims. A record dimension has length 0 and makes the size 0.
                count *= d < dims.size() ? dims[d].second : 1;
            }
            // A zero tag and a zero count: the variable has no attributes of its own.
            u32(h, 0);
            u32(h, 0);
            u32(h, v.type);
            // The full size is kept in 64 bits, while the header word below takes only its low 32
            // bits.
            sizes.push_back(count * 4);
            u32(h, static_cast<uint32_t>(count * 4));
            begin_pos.push_back(h.size());
            u32(h, 0);
        }
        uint64_t at = h.size();
        for (size_t k = 0; k < vars.size(); ++k) {
            // A begin set by a case moves only the offset in the header, not the data, which are
            // still appended in order after the header. Variables after it are counted on from the
            // changed offset.
            const uint64_t b = vars[k].begin >= 0 ? static_cast<uint64_t>(vars[k].begin) : at;
            std::string word;
            u32(word, static_cast<uint32_t>(b));
            h.replace(begin_pos[k], 4, word);
            at = b + sizes[k];
        }
        std::string data;
        for (const uint64_t s : sizes)  // a variable claiming more than a small file holds none
            for (uint64_t i = 0; s < (1u << 20) && i < s / 4; ++i) u32(data, 7);
        h += data;
        // The min keeps the subtraction from wrapping when cut exceeds the file. With the default
        // header a cut of 100 leaves 68 bytes, which ends inside the header, and a cut of 4 leaves
        // 164, four short of the end of w.
        return h.substr(0, h.size() - std::min(cut, h.size()));
    }
};

// The check on the bytes → "" when they pass, else the reason.
std::string check(const std::string& bytes) {
    // The stream reads straight from the string's memory, so it is closed before the function
    // returns. The cast is needed only for the signature: mode "rb" does not write.
    FILE* fp = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!fp) return "fmemopen failed";
    std::string why;
    const bool ok = NCcheck_classic_header(fp, bytes.size(), &why);
    std::fclose(fp);
    // A refusal that gives no reason gets a text of its own, since an empty result would read as a
    // pass.
    return ok ? "" : why.empty() ? "refused without a reason" : why;
}

// Writes one file per format with a fixed, a scalar and two record variables, then runs the check
// on its bytes. Each round overwrites the same path.
TEST(NcClassicHeader, HeadersTheLibraryWritesPass) {
    kt_test::TempDir dir;
    const struct {
        const char* what;
        int mode;
    } cases[] = {
        {"classic", NC_CLOBBER},
        {"64-bit offsets", NC_CLOBBER | NC_64BIT_OFFSET},
        {"64-bit data", NC_CLOBBER | NC_64BIT_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "lib.nc";
        int id = -1, t = -1, n = -1, v = -1, rv = -1, sv = -1, e = -1;
        ASSERT_EQ(nc_create(path.c_str(), c.mode, &id), NC_NOERR);
        nc_def_dim(id, "time", NC_UNLIMITED, &t);
        nc_def_dim(id, "n", 5, &n);
        nc_def_var(id, "values", NC_DOUBLE, 1, &n, &v);
        const int rec_dims[2] = {t, n};
        nc_def_var(id, "series", NC_FLOAT, 2, rec_dims, &rv);
        // A second record variable makes the library pad each record's 2-byte short to four bytes,
        // so a record takes 20 + 4 bytes.
        nc_def_var(id, "step", NC_SHORT, 1, &t, &sv);
        nc_def_var(id, "scalar", NC_BYTE, 0, nullptr, &e);
        nc_put_att_text(id, NC_GLOBAL, "title", 4, "abc");
        nc_put_att_text(id, v, "units", 2, "m");
        nc_enddef(id);
        const double dv[5] = {1, 2, 3, 4, 5};
        nc_put_var_double(id, v, dv);
        for (size_t rec = 0; rec < 3; ++rec) {
            // The step variable has one dimension, so its call uses only the first entry of start
            // and count.
            const size_t start[2] = {rec, 0}, count[2] = {1, 5};
            const float fv[5] = {1, 2, 3, 4, 5};
            nc_put_vara_float(id, rv, start, count, fv);
            const short sh = 1;
            nc_put_vara_short(id, sv, start, count, &sh);
        }
        // Closing writes out what the library still buffers, so it has to come before the file is
        // read back.
        ASSERT_EQ(nc_close(id), NC_NOERR);
        EXPECT_EQ(check(kt_test::readFile(path)), "");
    }
    // The undamaged header must pass, or the refusals in the next test could come from the builder
    // instead of the damage.
    EXPECT_EQ(check(Header().bytes()), "");
}

// Each case damages a fresh default header and names a part of the reason expected, so a refusal
// for some other cause fails too.
TEST(NcClassicHeader, DamageTheLibraryWouldTakeIsRefused) {
    const struct {
        const char* what;
        std::function<void(Header&)> damage;
        const char* why;
    } cases[] = {
        {"no netCDF file", [](Header& h) { h.magic = "HDF\x01"; }, "it is no netCDF classic file"},
        {"an unknown version", [](Header& h) { h.magic = std::string("CDF\x03", 4); },
         "it is no netCDF classic file"},
        {"a header cut short", [](Header& h) { h.cut = 100; }, "the header ends inside"},
        {"a dimension named twice",
         [](Header& h) {
             h.dims.push_back({"n", 4});
         },
         "the dimension n is given twice"},
        {"an empty name", [](Header& h) { h.dims[0].first = ""; },
         "the name of a dimension is 0 bytes long"},
        {"a name longer than the library takes",
         [](Header& h) { h.dims[0].first = std::string(300, 'a'); },
         "the name of a dimension is 300 bytes long"},
        {"a name with a control character", [](Header& h) { h.vars[0].name = "a\x01"; },
         "the name of a variable is no name"},
        {"a name that is no UTF-8", [](Header& h) { h.vars[0].name = "a\xff"; },
         "the name of a variable is no name"},
        {"more dimensions than the file holds", [](Header& h) { h.ndims_claimed = 0x7fffffff; },
         "the header claims 2147483647 dimensions, more than the file holds"},
        {"a list under the wrong tag", [](Header& h) { h.dim_tag = 0x0B; },
         "the list of dimensions has no valid tag"},
        {"two record dimensions",
         [](Header& h) {
             // Length 0 marks a record dimension, so these are two of them.
             h.dims = {{"a", 0}, {"b", 0}};
         },
         "the header has more than one record dimension"},
        {"a dimension id past the list", [](Header& h) { h.vars[0].dims = {5}; },
         "the variable v names the dimension 5 of 1"},
        {"the record dimension after the first",
         [](Header& h) {
             // v becomes [n][time], with the record dimension second; w still lies over n alone.
             h.dims = {{"n", 3}, {"time", 0}};
             h.vars[0].dims = {0, 1};
         },
         "the variable v has the record dimension after its first"},
        {"an attribute of an unknown type", [](Header& h) { h.att_type = 9; },
         "the attribute XP_CLASS has the unknown type 9"},
        {"an attribute with more values than the file", [](Header& h) { h.att_count = 0x7ffffff0; },
         "the attribute XP_CLASS claims 2147483632 values, more than the file holds"},
        {"a variable named twice", [](Header& h) { h.vars[1].name = "v"; },
         "the variable v is given twice"},
        {"a variable of an unknown type", [](Header& h) { h.vars[1].type = 0; },
         "the variable w has the unknown type 0"},
        {"a variable larger than the file",
         [](Header& h) {
             // 2^30 times 2^30 ints are 2^62 bytes, whose low 32 bits are 0: the size word in the
             // header says 0, and only the dimensions show the claim. No data are written for v.
             h.dims = {{"a", 0x40000000}, {"b", 0x40000000}};
             h.vars[0].dims = {0, 1};
         },
         "the variable v claims more values than the file holds"},
        {"data inside the header", [](Header& h) { h.vars[0].begin = 8; },
         "the data of v begin inside the header"},
        {"data past the end of the file", [](Header& h) { h.vars[1].begin = 1 << 20; },
         "the data of w reach past the end of the file"},
        {"data cut short", [](Header& h) { h.cut = 4; },
         "the data of w reach past the end of the file"},
        {"more records than the file holds",
         [](Header& h) {
             // With a record dimension of length 0 the builder writes no data at all, so the file
             // ends with its header while numrecs claims 1000 records.
             h.dims = {{"time", 0}};
             h.numrecs = 1000;
         },
         "the data of v reach past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Header h;
        c.damage(h);
        const std::string why = check(h.bytes());
        // An empty reason, meaning the damaged header passed, contains none of the expected texts
        // and fails here as well.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
