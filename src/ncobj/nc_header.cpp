/*
 * Checks the header of a netCDF classic file against the file's size and gives a reason when the
 * two do not fit. NCcheck_classic_header walks the header once in file order, because each part is
 * found only by reading the one before it: record count, dimensions, global attributes, variables.
 * HeaderCursor does the reading and keeps the position and the first reason for a failure. The
 * variables' shapes are collected on the way and their data ranges tested in a last pass, since
 * the header's end is known only then. The data values themselves are not read.
 */
#include "src/ncobj/nc_header.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The tags of the header's lists and the sizes of the external types (1 byte ... 11 unsigned
// 64-bit; 7 to 11 only in version 5).
constexpr uint32_t kTagDimension = 0x0A;
constexpr uint32_t kTagVariable = 0x0B;
constexpr uint32_t kTagAttribute = 0x0C;
// Indexed by the type code, so the first entry only fills the place of code 0. Callers must check
// the code against the version's highest one before looking up a size.
constexpr uint64_t kTypeSize[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
constexpr size_t kMaxName = 256;
// Dimensions of one variable, as the library takes them.
constexpr uint64_t kMaxVarDims = 1024;

using u128 = unsigned __int128;

// Rounds up to a multiple of four: 5 gives 8, while 0 and 8 stay as they are.
uint64_t pad4(uint64_t n) {
    return (n + 3) / 4 * 4;
}

// A name as the library takes one: UTF-8 without control characters or "/".
bool usable_name(std::string_view s) {
    if (s.empty() || s.size() > kMaxName) return false;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f || c == '/') return false;
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence. Stray continuation bytes and 0xc0 or
        // 0xc1 give 0; bytes above 0xf4 come out as 3 and are caught by the next test. The pair c3
        // a9 gives 2, and a9 passes as a continuation because its top two bits are 10.
        const size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        if (n == 0 || c > 0xf4 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The header read front to back; every count is held against what is left of the file.
class HeaderCursor {
  public:
    // Counting starts at 0 without a seek, so the stream must stand at the start of the file
    // before the first read.
    HeaderCursor(FILE* fp, uint64_t size) : fp_(fp), size_(size) {}

    uint64_t at() const { return at_; }
    // The position moves only after a step was held against this value, so it stays within the
    // size and the subtraction cannot wrap.
    uint64_t left() const { return size_ - at_; }
    bool cdf5() const { return version_ == 5; }
    // Keeps the first reason, and returns false so that a caller can record it and give up in one
    // statement.
    bool fail(const std::string& why) {
        if (why_.empty()) why_ = why;
        return false;
    }
    const std::string& why() const { return why_; }

    bool bytes(void* out, uint64_t n, const char* what) {
        if (n > left()) return fail(std::string("the header ends inside ") + what);
        if (n && std::fread(out, 1, n, fp_) != n) return fail("the file cannot be read");
        at_ += n;
        return true;
    }
    bool skip(uint64_t n, const char* what) {
        if (n > left()) return fail(std::string("the header ends inside ") + what);
        if (n && std::fseek(fp_, static_cast<long>(at_ + n), SEEK_SET) != 0)
            return fail("the file cannot be read");
        at_ += n;
        return true;
    }
    // The high byte comes first in the file: 00 00 01 00 gives 256.
    bool u32(uint32_t* v, const char* what) {
        unsigned char b[4];
        if (!bytes(b, 4, what)) return false;
        *v = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        return true;
    }
    bool u64(uint64_t* v, const char* what) {
        unsigned char b[8];
        if (!bytes(b, 8, what)) return false;
        *v = 0;
        for (const unsigned char c : b) *v = *v << 8 | c;
        return true;
    }
    // A count or size: 32 bits, or 64 in version 5. Above 2^31 - 1 in the 32-bit forms it is no
    // count the format allows.
    bool count(uint64_t* v, const char* what) {
        if (cdf5()) return u64(v, what);
        uint32_t w = 0;
        if (!u32(&w, what)) return false;
        *v = w;
        return true;
    }
    // Separate from count() because version 2 widens only the offsets to 64 bits and keeps 32-bit
    // counts.
    bool offset(uint64_t* v, const char* what) {
        if (version_ != 1) return u64(v, what);
        uint32_t w = 0;
        if (!u32(&w, what)) return false;
        *v = w;
        return true;
    }
    bool name(std::string* out, const char* what) {
        uint64_t n = 0;
        if (!count(&n, what)) return false;
        if (n == 0 || n > kMaxName)
            return fail(std::string("the name of ") + what + " is " + std::to_string(n) +
                        " bytes long");
        std::string s(static_cast<size_t>(n), '\0');
        // The filler after a name must be passed too, or the next field would be read from the
        // wrong place: a 5-byte name is followed by 3 more bytes.
        if (!bytes(s.data(), n, what) || !skip(pad4(n) - n, what)) return false;
        if (!usable_name(s)) return fail(std::string("the name of ") + what + " is no name");
        *out = std::move(s);
        return true;
    }
    // The tag and element count of a list; an absent list has both zero.
    bool list(uint32_t tag, uint64_t min_element_bytes, uint64_t* n, const char* what) {
        uint32_t t = 0;
        if (!u32(&t, what) || !count(n, what)) return false;
        if (t == 0 && *n == 0) return true;
        if (t != tag) return fail(std::string("the list of ") + what + " has no valid tag");
        // Dividing avoids the overflow that multiplying a huge count could cause. With 100 bytes
        // left and 12 per element, 8 elements pass and 9 fail. This also bounds what a caller
        // allocates from the count.
        if (*n > left() / min_element_bytes)
            return fail("the header claims " + std::to_string(*n) + " " + what +
                        ", more than the file holds");
        return true;
    }
    // Stays 0 until the magic bytes are read. It must be set before the first count() or offset(),
    // whose widths depend on it.
    int version_ = 0;

  private:
    FILE* fp_;
    uint64_t size_;
    uint64_t at_ = 0;
    std::string why_;
};

bool check_attributes(HeaderCursor& c, const char* owner) {
    const uint64_t name_bytes = c.cdf5() ? 12 : 8;  // a count and at least one padded byte
    uint64_t n = 0;
    // The smallest attribute has a name, a type and a value count: 16 bytes, or 24 in version 5.
    if (!c.list(kTagAttribute, name_bytes + 4 + (c.cdf5() ? 8 : 4), &n, "attributes")) return false;
    std::set<std::string> names;
    for (uint64_t i = 0; i < n; ++i) {
        std::string name;
        uint32_t type = 0;
        uint64_t values = 0;
        if (!c.name(&name, "an attribute") || !c.u32(&type, "an attribute") ||
            !c.count(&values, "an attribute"))
            return false;
        if (!names.insert(name).second)
            return c.fail("the attribute " + name + " of " + owner + " is given twice");
        if (type == 0 || type > (c.cdf5() ? 11u : 6u))
            return c.fail("the attribute " + name + " has the unknown type " +
                          std::to_string(type));
        // With this bound the product below cannot overflow. Three values of a 2-byte type take 6
        // bytes, and 8 are skipped with the padding.
        if (values > c.left() / kTypeSize[type])
            return c.fail("the attribute " + name + " claims " + std::to_string(values) +
                          " values, more than the file holds");
        if (!c.skip(pad4(values * kTypeSize[type]), "an attribute")) return false;
    }
    return true;
}

struct VarShape {
    std::string name;
    bool record = false;
    uint64_t bytes = 0;  // of the whole variable, or of one record of it
    uint64_t begin = 0;
};

}  // namespace

bool NCcheck_classic_header(FILE* fp, uint64_t file_size, std::string* why) {
    HeaderCursor c(fp, file_size);
    // The reason is handed out on failure only; after a success the caller's string is unchanged.
    auto failed = [&] {
        *why = c.why();
        return false;
    };
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        c.fail("the file cannot be read");
        return failed();
    }
    unsigned char magic[4] = {};
    if (!c.bytes(magic, 4, "the first bytes")) return failed();
    if (std::memcmp(magic, "CDF", 3) != 0 || (magic[3] != 1 && magic[3] != 2 && magic[3] != 5)) {
        c.fail("it is no netCDF classic file");
        return failed();
    }
    c.version_ = magic[3];
    uint64_t numrecs = 0;
    if (!c.count(&numrecs, "the record count")) return failed();
    const bool streaming = numrecs == (c.cdf5() ? ~uint64_t{0} : uint64_t{0xffffffff});

    // Dimensions: a name and a length; length 0 is the record dimension, of which there is one
    // at most.
    const uint64_t word = c.cdf5() ? 8 : 4;
    uint64_t ndims = 0;
    if (!c.list(kTagDimension, word + 4 + word, &ndims, "dimensions")) return failed();
    std::vector<uint64_t> dim_len(static_cast<size_t>(ndims));
    std::set<std::string> dim_names;
    int record_dim = -1;
    for (uint64_t i = 0; i < ndims; ++i) {
        std::string name;
        if (!c.name(&name, "a dimension") || !c.count(&dim_len[i], "a dimension")) return failed();
        if (!dim_names.insert(name).second) {
            c.fail("the dimension " + name + " is given twice");
            return failed();
        }
        if (dim_len[i] == 0) {
            if (record_dim >= 0) {
                c.fail("the header has more than one record dimension");
                return failed();
            }
            record_dim = static_cast<int>(i);
        }
    }
    if (!check_attributes(c, "the file")) return failed();

    // Variables: a name, dimension ids, attributes, the type, the size and where the data begin.
    uint64_t nvars = 0;
    // A lower bound for one variable, with no dimensions and an absent attribute list: 32 bytes in
    // version 1.
    if (!c.list(kTagVariable, word + 4 + word + 8 + 4 + word + 4, &nvars, "variables"))
        return failed();
    // Kept apart from the dimension names, so a variable may share its name with a dimension.
    std::set<std::string> var_names;
    std::vector<VarShape> vars;
    for (uint64_t i = 0; i < nvars; ++i) {
        VarShape v;
        uint64_t nd = 0;
        if (!c.name(&v.name, "a variable") || !c.count(&nd, "a variable")) return failed();
        if (!var_names.insert(v.name).second) {
            c.fail("the variable " + v.name + " is given twice");
            return failed();
        }
        if (nd > kMaxVarDims || nd > c.left() / word) {
            c.fail("the variable " + v.name + " claims " + std::to_string(nd) + " dimensions");
            return failed();
        }
        // Product of the fixed dimensions, 1 for a scalar. Capping it at one above the file size
        // keeps each multiplication by a 64-bit length within 128 bits. The fixed lengths are at
        // least 1, so a product once too large stays too large.
        u128 values = 1;
        for (uint64_t j = 0; j < nd; ++j) {
            uint64_t id = 0;
            if (!c.count(&id, "a variable")) return failed();
            if (id >= ndims) {
                c.fail("the variable " + v.name + " names the dimension " + std::to_string(id) +
                       " of " + std::to_string(ndims));
                return failed();
            }
            if (static_cast<int>(id) == record_dim) {
                // The record dimension may only be the outermost one. It is left out of the
                // product, so the size worked out below is that of a single record.
                if (j != 0) {
                    c.fail("the variable " + v.name + " has the record dimension after its first");
                    return failed();
                }
                v.record = true;
                continue;
            }
            values *= dim_len[id];
            if (values > file_size) values = u128{file_size} + 1;  // too large in any case
        }
        if (!check_attributes(c, v.name.c_str())) return failed();
        uint32_t type = 0;
        // Read only to move past it: the size used below is worked out from the dimensions and the
        // type.
        uint64_t vsize = 0;
        if (!c.u32(&type, "a variable") || !c.count(&vsize, "a variable") ||
            !c.offset(&v.begin, "a variable"))
            return failed();
        if (type == 0 || type > (c.cdf5() ? 11u : 6u)) {
            c.fail("the variable " + v.name + " has the unknown type " + std::to_string(type));
            return failed();
        }
        const u128 bytes = values * kTypeSize[type];
        if (bytes > file_size) {
            c.fail("the variable " + v.name + " claims more values than the file holds");
            return failed();
        }
        v.bytes = static_cast<uint64_t>(bytes);
        vars.push_back(std::move(v));
    }

    // The data lie after the header and within the file.
    const uint64_t header_end = c.at();
    u128 record_bytes = 0;
    size_t record_vars = 0;
    for (const VarShape& v : vars)
        if (v.record) {
            record_bytes += v.bytes;
            ++record_vars;
        }
    // One record variable alone is not padded.
    if (record_vars > 1) {
        // Record variables lie side by side within each record, each padded to four bytes. Two of
        // 2 and 6 bytes make a record of 4 + 8 = 12 bytes, where the plain sum would give 8.
        record_bytes = 0;
        for (const VarShape& v : vars)
            if (v.record) record_bytes += pad4(v.bytes);
    }
    for (const VarShape& v : vars) {
        if (v.begin < header_end && (v.bytes > 0 || v.record)) {
            c.fail("the data of " + v.name + " begin inside the header");
            return failed();
        }
        u128 end = u128{v.begin} + v.bytes;
        if (v.record) {
            // A streaming count says nothing about how many records there are, and with no records
            // there is no data, so no end can be tested.
            if (streaming || numrecs == 0) continue;
            // The last record starts numrecs - 1 records after the first, and only the variable's
            // own bytes are needed in it. With 10 records of 12 bytes, a 6-byte variable ends 9 *
            // 12 + 6 = 114 bytes after its begin.
            end = u128{v.begin} + u128{numrecs - 1} * record_bytes + v.bytes;
        }
        if (end > file_size) {
            c.fail("the data of " + v.name + " reach past the end of the file");
            return failed();
        }
    }
    return true;
}
