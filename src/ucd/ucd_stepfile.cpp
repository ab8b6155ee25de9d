// Binary step files of a UCD step list: their layout found from the first bytes (plain or
// record-framed, markers of 4 or 8 bytes, either byte order, counts of 4 or 8 bytes), and the
// step header, geometry and data parts read record by record. Every count is checked against the
// bytes the file still holds before anything is allocated for it.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/fld/cell_catalogue.h"
#include "src/ucd/ucd_parse.h"

namespace ucd {

namespace {

// A 2.5 GB record is therefore fetched by read_bytes in three calls, two of this size and one of
// 500 million bytes.
constexpr int64_t kStepFilePiece = 1000000000;  // bytes per read call at most
constexpr int kTitle = 70;
constexpr int kText = 16;  // a component's label and units
// A sparse part gives values to some entities only, so its vector lengths are not bounded by
// the bytes of the file: an entity holds at most this many values of one component there.
constexpr int kSparseVeclenMax = 64;

// Kinds of records. Characters are never swapped; a component description is two texts and
// then 4-byte words; bare numbers stand inside a record of their own (no markers).
enum class Kind { Chars, Numbers, Bare, Component };

// Reverses the bytes of each item in place. It works on raw bytes, so integers and floats go
// through the same path and a float is never handled as a number while its bytes are in the wrong
// order.
void swap_items(void* data, int size, int64_t count) {
    auto* b = static_cast<unsigned char*>(data);
    for (int64_t i = 0; i < count; ++i, b += size) std::reverse(b, b + size);
}

// A failed ftello counts as position 0, so left() then gives the whole file size and the
// short-read test in read_bytes is what still detects the end.
int64_t position(const StepFile& f) {
    const off_t at = ftello(f.fp);
    return at < 0 ? 0 : static_cast<int64_t>(at);
}

// Bytes after the stream's position; a huge number when the size is not known.
int64_t left(const StepFile& f) {
    // With the size unknown no byte count can exceed this, so seek_bytes never reports truncation
    // up front and a short file shows only when a read comes up short.
    if (f.size < 0) return std::numeric_limits<int64_t>::max();
    return std::max<int64_t>(0, f.size - position(f));
}

// Fills dst completely or fails; dst may be partly written on failure. A request of zero bytes
// succeeds without touching the stream.
bool read_bytes(StepFile& f, void* dst, int64_t bytes, const char* part, Error& err) {
    auto* p = static_cast<char*>(dst);
    while (bytes > 0) {
        const size_t n = static_cast<size_t>(std::min(bytes, kStepFilePiece));
        const size_t got = std::fread(p, 1, n, f.fp);
        if (got != n) {
            // A short fread without a stream error means the file ended; at_end keeps that case
            // apart from a real I/O error for the caller.
            err.at_end = !std::ferror(f.fp);
            return err.set(err.at_end ? Fault::Truncated : Fault::Io, part);
        }
        p += n;
        bytes -= static_cast<int64_t>(n);
    }
    return true;
}

// Moves forward from the current position. The comparison with left() comes first because fseeko
// succeeds even when the target lies past the end of the file, so a truncated record would
// otherwise go unnoticed until a later read.
bool seek_bytes(StepFile& f, int64_t bytes, const char* part, Error& err) {
    if (bytes > left(f)) {
        err.at_end = true;
        return err.set(Fault::Truncated, part);
    }
    if (bytes > 0 && fseeko(f.fp, static_cast<off_t>(bytes), SEEK_CUR) != 0)
        return err.set(Fault::Io, part);
    return true;
}

// A length marker: 4 or 8 bytes in the file's byte order (a 4-byte one sign-extended).
bool read_marker(StepFile& f, int64_t& v, const char* part, Error& err) {
    if (f.marker8) {
        int64_t m = 0;
        if (!read_bytes(f, &m, 8, part, err)) return false;
        if (f.swapped()) swap_items(&m, 8, 1);
        v = m;
    } else {
        int32_t m = 0;
        if (!read_bytes(f, &m, 4, part, err)) return false;
        // The swap has to happen on the 4-byte value before it is widened; swapping after the sign
        // extension would mix in the extension bytes.
        if (f.swapped()) swap_items(&m, 4, 1);
        v = m;
    }
    return true;
}

// The marker numbers of a kind of record: the leading one, then the trailing one.
int lead_no(Kind k) {
    // Gives 1 for characters, 3 for numbers and 5 for component descriptions; end_record adds 1,
    // so a bad trailing marker of a number record is reported as 4. Bare records return before
    // this is asked for.
    return k == Kind::Chars ? 1 : k == Kind::Component ? 5 : 3;
}

// Turns an item size and count into bytes, refusing negative counts and products beyond 64 bits: 8
// bytes times 2^60 items is 2^63, one more than int64_t can hold.
bool record_bytes(int size, int64_t count, int64_t& bytes, const char* part, Error& err) {
    if (count < 0 || __builtin_mul_overflow(int64_t(size), count, &bytes))
        return err.set(Fault::BadCount, part, count);
    return true;
}

// Consumes the leading marker and requires it to equal the payload length, which the caller
// already knows from size and count. Bare numbers pass straight through, as their surrounding
// markers are consumed by pass_marker.
bool begin_record(StepFile& f, int64_t bytes, Kind kind, const char* part, Error& err) {
    if (!f.framed() || kind == Kind::Bare) return true;
    int64_t m = 0;
    if (!read_marker(f, m, part, err)) return false;
    if (m != bytes) return err.set(Fault::Marker, part, lead_no(kind), bytes);
    return true;
}

bool end_record(StepFile& f, int64_t bytes, Kind kind, const char* part, Error& err) {
    if (!f.framed() || kind == Kind::Bare) return true;
    int64_t m = 0;
    if (!read_marker(f, m, part, err)) return false;
    if (m != bytes) return err.set(Fault::Marker, part, lead_no(kind) + 1, bytes);
    return true;
}

// One record of count items of size bytes each into dst, in host order.
bool read_record(StepFile& f, void* dst, int size, int64_t count, Kind kind, const char* part,
                 Error& err) {
    // dst must have room for size * count bytes. The payload is stored and swapped before the
    // trailing marker is compared, so dst can already hold data when the call fails.
    int64_t bytes = 0;
    if (!record_bytes(size, count, bytes, part, err) || !begin_record(f, bytes, kind, part, err))
        return false;
    // Checked after the leading marker has been consumed, so left() counts only what follows it.
    if (!fits(bytes, left(f), part, err) || !read_bytes(f, dst, bytes, part, err)) return false;
    if (f.swapped()) {
        if (kind == Kind::Numbers || kind == Kind::Bare) {
            if (size > 1) swap_items(dst, size, count);
        } else if (kind == Kind::Component) {
            // Two texts of 16 characters, then 4-byte words.
            auto* rec = static_cast<unsigned char*>(dst);
            for (int64_t i = 0; i < count; ++i, rec += size)
                swap_items(rec + 2 * kText, 4, (size - 2 * kText) / 4);
        }
    }
    return end_record(f, bytes, kind, part, err);
}

// Follows the same steps as read_record, with both markers compared, but jumps over the payload
// instead of reading it, so nothing is known about the values inside.
bool skip_record(StepFile& f, int size, int64_t count, Kind kind, const char* part, Error& err) {
    int64_t bytes = 0;
    return record_bytes(size, count, bytes, part, err) && begin_record(f, bytes, kind, part, err) &&
           seek_bytes(f, bytes, part, err) && end_record(f, bytes, kind, part, err);
}

bool read_int(StepFile& f, int32_t& v, const char* part, Error& err) {
    return read_record(f, &v, 4, 1, Kind::Numbers, part, err);
}

// A count: 4 or 8 bytes by the keyword.
bool read_count(StepFile& f, int64_t& v, const char* part, Error& err) {
    // count64 is settled by the keyword in open_step_file, so that must have run before any count
    // or id is read.
    if (f.count64) return read_record(f, &v, 8, 1, Kind::Numbers, part, err);
    int32_t c = 0;
    if (!read_record(f, &c, 4, 1, Kind::Numbers, part, err)) return false;
    v = c;
    return true;
}

// n ids of count width as 64-bit values: 4-byte ids are read into the front of the vector and
// widened in place, from the back.
bool read_ids(StepFile& f, std::vector<int64_t>& ids, int64_t n, Kind kind, const char* part,
              Error& err) {
    // The size is tested against the file before the resize, so a damaged count fails here rather
    // than asking for a huge vector.
    int64_t bytes = 0;
    if (!record_bytes(f.width(), n, bytes, part, err) || !fits(bytes, left(f), part, err))
        return false;
    ids.resize(static_cast<size_t>(n));
    if (!read_record(f, ids.data(), f.width(), n, kind, part, err)) return false;
    if (!f.count64) {
        const int32_t* narrow = reinterpret_cast<const int32_t*>(ids.data());
        // Going backwards keeps unread ids intact. With n = 3, entry 2 is read from bytes 8 to 11
        // and written to bytes 16 to 23, then entry 1 moves from bytes 4 to 7 into 8 to 15. Going
        // forwards, writing entry 0 would overwrite entry 1. Each value is copied to v first
        // because entry 0 overlaps its own destination.
        for (int64_t i = n; i-- > 0;) {
            int32_t v = 0;
            std::memcpy(&v, narrow + i, 4);
            ids[static_cast<size_t>(i)] = v;
        }
    }
    return true;
}

// Reads one id from inside a larger record, so it uses Kind::Bare and leaves the markers to the
// caller.
bool read_id(StepFile& f, int64_t& id, const char* part, Error& err) {
    if (f.count64) return read_record(f, &id, 8, 1, Kind::Bare, part, err);
    int32_t v = 0;
    if (!read_record(f, &v, 4, 1, Kind::Bare, part, err)) return false;
    id = v;
    return true;
}

// The markers around a record of bare numbers (per-node records, sparse entries); they are not
// compared: only the numbers inside are checked.
bool pass_marker(StepFile& f, const char* part, Error& err) {
    if (!f.framed()) return true;
    int64_t m = 0;
    return read_marker(f, m, part, err);
}

// Bytes taken by both markers of one record together, for working out the full length of records
// that are checked or skipped in bulk.
int marker_bytes(const StepFile& f) {
    return f.framed() ? (f.marker8 ? 16 : 8) : 0;
}

// ---- the layout ----

// Bytes at an offset of the file; false when the file is shorter.
bool peek(FILE* fp, int64_t at, void* dst, size_t n) {
    // Uses absolute offsets and leaves the stream wherever the read stopped, so the caller has to
    // reposition it before reading records in sequence.
    return fseeko(fp, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(dst, 1, n, fp) == n;
}

bool peek_int(FILE* fp, int64_t at, int size, bool swapped, int64_t& v) {
    if (size == 8) {
        int64_t x = 0;
        if (!peek(fp, at, &x, 8)) return false;
        if (swapped) swap_items(&x, 8, 1);
        v = x;
    } else {
        int32_t x = 0;
        if (!peek(fp, at, &x, 4)) return false;
        if (swapped) swap_items(&x, 4, 1);
        v = x;
    }
    return true;
}

// The test covers offset and byte order together: 1.0 read in the wrong order does not compare
// equal to 1.0.
bool peek_one(FILE* fp, int64_t at, bool swapped) {
    float x = 0;
    if (!peek(fp, at, &x, 4)) return false;
    if (swapped) swap_items(&x, 4, 1);
    return x == 1.0f;
}

// A framed file whose first marker has `size` bytes in the given order holds 7 there and its
// version 1.0 after the keyword record and the version's leading marker.
enum class Probe { NotSeven, Seven, Version };
Probe probe_framed(FILE* fp, int size, bool swapped) {
    int64_t m = 0;
    if (!peek_int(fp, 0, size, swapped, m) || m != 7) return Probe::NotSeven;
    // The offset is the leading marker, 7 keyword bytes, the trailing marker and the version's
    // leading marker: 4 + 7 + 8 = 19 for 4-byte markers, 8 + 7 + 16 = 31 for 8-byte ones. A file
    // that ends before the version also gives Seven.
    return peek_one(fp, size + 7 + 2 * size, swapped) ? Probe::Version : Probe::Seven;
}

// Tries framed layouts first and plain last, setting framing to 0 for plain, 1 for framed, 2 for
// plain swapped and 3 for framed swapped. The probes move the stream, so open_step_file rewinds
// afterwards.
bool find_layout(StepFile& f, Error& err) {
    FILE* fp = f.fp;
    const auto framed = [&](bool swapped, bool wide) {
        f.framing = swapped ? 3 : 1;
        f.marker8 = wide;
        return true;
    };
    const auto none = [&]() { return err.set(Fault::NoLayout, "file"); };
    // Native markers of 4 bytes; 8-byte markers begin with the same 4 bytes in the low-first
    // order, so they are tried when the version is not where 4-byte markers would put it.
    Probe p = probe_framed(fp, 4, false);
    if (p == Probe::Version) return framed(false, false);
    // A 7 in the first four bytes is not how a keyword starts, so from here the file is either
    // framed with wide markers or has no known layout; the plain case is not considered.
    if (p == Probe::Seven)
        return probe_framed(fp, 8, false) == Probe::Version ? framed(false, true) : none();
    p = probe_framed(fp, 4, true);
    if (p == Probe::Version) return framed(true, false);
    if (p == Probe::Seven)
        return probe_framed(fp, 8, true) == Probe::Version ? framed(true, true) : none();
    // An 8-byte marker stored high byte first begins with four zero bytes. The 4-byte probe then
    // sees 0 and answers NotSeven, so the wide swapped form needs this probe of its own.
    p = probe_framed(fp, 8, true);
    if (p == Probe::Version) return framed(true, true);
    if (p == Probe::Seven) return none();
    // Plain: the version follows the 7 keyword bytes; any other value than 1.0 there is taken
    // for the other byte order.
    float v = 0;
    // Without markers the version sits directly behind the keyword at offset 7, so a file shorter
    // than 11 bytes has no layout. Files of a foreign format can also pass this point; the keyword
    // comparison in open_step_file turns them away.
    if (!peek(fp, 7, &v, 4)) return none();
    f.framing = v == 1.0f ? 0 : 2;
    f.marker8 = false;
    return true;
}

int64_t step_file_size(FILE* fp) {
    struct stat st;
    // Only a regular file has a size that bounds its contents; for anything else -1 makes left()
    // report no limit.
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// ---- values ----

// A text field of a component description: its characters up to the first "." or NUL.
std::string text_field(const char* p) {
    // The length test comes first because a field that uses all 16 characters has no terminator.
    // Stopping at "." matters since read_descriptions joins the fields with that character: a
    // label "a.b" would otherwise look like two components.
    size_t n = 0;
    while (n < static_cast<size_t>(kText) && p[n] != '\0' && p[n] != '.') ++n;
    return std::string(p, n);
}

bool alloc_run(ArrBlock<float>& run, int64_t count, const char* part, Error& err) {
    // No values means an empty run, not an allocation failure.
    if (count == 0) {
        run.reset();
        return true;
    }
    if (!run.alloc(count)) return err.set(Fault::Alloc, part);
    return true;
}

// Entity records: each holds the entity's values of every component in order.
bool read_entity_records(StepFile& f, int64_t items, int64_t total, Block& b, const char* part,
                         Error& err) {
    // One row holds a whole entity. With vector lengths 1 and 3, total is 4, and for entity 2 the
    // first value goes to index 2 of run 0 and the other three to indices 6 to 8 of run 1.
    std::vector<float> row(static_cast<size_t>(total));
    for (int64_t e = 0; e < items; ++e) {
        if (!read_record(f, row.data(), 4, total, Kind::Numbers, part, err)) return false;
        const float* src = row.data();
        for (int c = 0; c < b.ncomp; ++c) {
            const int vl = b.veclen[static_cast<size_t>(c)];
            std::memcpy(b.runs[static_cast<size_t>(c)].get() + e * vl, src,
                        sizeof(float) * static_cast<size_t>(vl));
            // The source advances by the component's length, so the components must be visited in
            // file order.
            src += vl;
        }
    }
    return true;
}

// Element arrays: one record of every entity's value per component and vector element.
bool read_element_arrays(StepFile& f, int64_t items, Block& b, const char* part, Error& err) {
    std::vector<float> column;
    for (int c = 0; c < b.ncomp; ++c) {
        const int vl = b.veclen[static_cast<size_t>(c)];
        float* run = b.runs[static_cast<size_t>(c)].get();
        // A scalar's record already has the layout of its run, so it is read straight into place
        // without the column buffer.
        if (vl == 1) {
            if (!read_record(f, run, 4, items, Kind::Numbers, part, err)) return false;
            continue;
        }
        column.resize(static_cast<size_t>(items));
        for (int k = 0; k < vl; ++k) {
            if (!read_record(f, column.data(), 4, items, Kind::Numbers, part, err)) return false;
            // Interleaves the columns so that each entity's vector is contiguous: with vl = 3, the
            // record for k = 1 fills run[1], run[4], run[7] and so on.
            for (int64_t e = 0; e < items; ++e) run[e * vl + k] = column[static_cast<size_t>(e)];
        }
    }
    return true;
}

// Sparse entries: per component a count, then entity id and vector per entry.
bool read_sparse_entries(StepFile& f, int64_t items, const NodeIndex& ids, Block& b,
                         const char* part, Error& err) {
    // Large enough for each component, since read_descriptions refuses longer vectors for the
    // sparse types.
    std::vector<float> vec(kSparseVeclenMax);
    std::vector<char> filled;
    for (int c = 0; c < b.ncomp; ++c) {
        const int vl = b.veclen[static_cast<size_t>(c)];
        float* run = b.runs[static_cast<size_t>(c)].get();
        int64_t m = 0;
        if (!read_count(f, m, part, err)) return false;
        if (m < 0) return err.set(Fault::BadCount, part, m);
        // Full size of one entry on disk: with 4-byte ids, three values and 4-byte markers it is 4
        // + 12 + 8 = 24 bytes. Testing m entries at once catches a bad count before the loop
        // starts.
        const int64_t entry = f.width() + 4 * int64_t(vl) + marker_bytes(f);
        if (!fits(sat_mul(m, entry), left(f), part, err)) return false;
        filled.assign(static_cast<size_t>(items), 0);
        bool unmatched = false;
        for (int64_t i = 0; i < m; ++i) {
            int64_t id = 0;
            if (!pass_marker(f, part, err) || !read_id(f, id, part, err) ||
                !read_record(f, vec.data(), 4, vl, Kind::Bare, part, err) ||
                !pass_marker(f, part, err))
                return false;
            const int32_t at = ids.find(id);
            // An entry for an unknown entity is dropped, not treated as an error. Its values have
            // already been read, so the stream stays in step with the next entry.
            if (at < 0 || at >= items) {
                unmatched = true;
                continue;
            }
            // If an id appears twice, the later entry replaces the earlier one; read_sparse_arrays
            // does the opposite and keeps the first.
            std::memcpy(run + int64_t(at) * vl, vec.data(), sizeof(float) * size_t(vl));
            filled[static_cast<size_t>(at)] = 1;
        }
        const bool all = std::find(filled.begin(), filled.end(), 0) == filled.end();
        // The flag is cleared only when the entries cover each entity exactly once. Five entries
        // for five entities with one id repeated leave one entity unfilled, so the flag is set and
        // that entity keeps kSparseNull.
        b.null_flag[static_cast<size_t>(c)] = m != items || unmatched || !all;
    }
    return true;
}

// Sparse arrays: per component a count, the entries' ids and one record per vector element.
bool read_sparse_arrays(StepFile& f, int64_t items, const NodeIndex& ids, Block& b,
                        const char* part, Error& err) {
    std::vector<int64_t> entry_ids;
    std::vector<int32_t> at;
    std::vector<float> column;
    for (int c = 0; c < b.ncomp; ++c) {
        const int vl = b.veclen[static_cast<size_t>(c)];
        float* run = b.runs[static_cast<size_t>(c)].get();
        int64_t m = 0;
        if (!read_count(f, m, part, err)) return false;
        if (m < 0) return err.set(Fault::BadCount, part, m);
        // A zero count is followed by neither an id record nor value records, so reading on would
        // consume the next component's count. The run keeps the kSparseNull fill from
        // read_step_part.
        if (m == 0) {
            b.null_flag[static_cast<size_t>(c)] = 1;
            continue;
        }
        // Covers the ids and all the value records together, before any vector is sized by m.
        if (!fits(sat_add(sat_mul(m, f.width()), sat_mul(m, 4 * int64_t(vl))), left(f), part,
                  err) ||
            !read_ids(f, entry_ids, m, Kind::Numbers, part, err))
            return false;
        // Each entity takes the first entry that names it.
        std::vector<char> taken(static_cast<size_t>(items), 0);
        // Maps each entry to its entity position; -1 marks entries whose values are read but not
        // stored, because the id is unknown or was already taken.
        at.assign(static_cast<size_t>(m), -1);
        for (int64_t i = 0; i < m; ++i) {
            const int32_t e = ids.find(entry_ids[static_cast<size_t>(i)]);
            if (e >= 0 && e < items && !taken[static_cast<size_t>(e)]) {
                taken[static_cast<size_t>(e)] = 1;
                at[static_cast<size_t>(i)] = e;
            }
        }
        column.resize(static_cast<size_t>(m));
        for (int k = 0; k < vl; ++k) {
            if (!read_record(f, column.data(), 4, m, Kind::Numbers, part, err)) return false;
            for (int64_t i = 0; i < m; ++i)
                if (at[static_cast<size_t>(i)] >= 0)
                    run[int64_t(at[static_cast<size_t>(i)]) * vl + k] =
                        column[static_cast<size_t>(i)];
        }
        // No separate note of unknown ids is needed: when m equals items, an unknown or repeated
        // id necessarily leaves some entity untaken.
        const bool all = std::find(taken.begin(), taken.end(), 0) == taken.end();
        b.null_flag[static_cast<size_t>(c)] = m != items || !all;
    }
    return true;
}

// The component descriptions of a part: vector lengths, labels and units, null values.
bool read_descriptions(StepFile& f, int32_t ncomp, int32_t type, Block& b, const char* part,
                       Error& err) {
    // Both forms start with 32 bytes of text and the vector length. Types 1 and 2 add a null flag
    // and a null value, giving 32 + 12 = 44 bytes; the sparse types stop at 36.
    const int size = type <= 2 ? 44 : 36;
    // Limits ncomp by the bytes available before the per-component vectors are sized by it.
    if (!fits(sat_mul(ncomp, size), left(f), part, err)) return false;
    b.ncomp = ncomp;
    b.veclen.resize(static_cast<size_t>(ncomp));
    b.null_flag.assign(static_cast<size_t>(ncomp), 0);
    // Dense types overwrite this with the value from the file below, while sparse types keep
    // kSparseNull, the same value their runs are filled with.
    b.null_value.assign(static_cast<size_t>(ncomp), type <= 2 ? 0.0f : kSparseNull);
    unsigned char rec[44];
    for (int c = 0; c < ncomp; ++c) {
        if (!read_record(f, rec, size, 1, Kind::Component, part, err)) return false;
        const char* text = reinterpret_cast<const char*>(rec);
        if (c > 0) {
            b.labels += '.';
            b.units += '.';
        }
        b.labels += text_field(text);
        b.units += text_field(text + kText);
        int32_t vl = 0;
        std::memcpy(&vl, rec + 32, 4);
        // The upper limit applies to sparse types only. A dense part's values must all be present
        // in the file, so its lengths are bounded by the size checks in read_step_part and
        // skip_part.
        if (vl < 1 || (type >= 3 && vl > kSparseVeclenMax))
            return err.set(Fault::Veclen, part, c, vl);
        b.veclen[static_cast<size_t>(c)] = vl;
        if (type <= 2) {
            int32_t flag = 0;
            float value = 0;
            std::memcpy(&flag, rec + 36, 4);
            std::memcpy(&value, rec + 40, 4);
            b.null_flag[static_cast<size_t>(c)] = flag == 1;
            b.null_value[static_cast<size_t>(c)] = value;
        }
    }
    return true;
}

// Reads what both read_step_part and skip_part need first. With zero components the part ends
// right after the count, so type is not read and keeps the caller's value.
bool part_header(StepFile& f, int32_t& ncomp, int32_t& type, const char* part, Error& err) {
    if (!read_int(f, ncomp, part, err)) return false;
    if (ncomp < 0) return err.set(Fault::CompCount, part, ncomp);
    if (ncomp == 0) return true;
    if (!read_int(f, type, part, err)) return false;
    if (type < 1 || type > 4) return err.set(Fault::DataType, part, type);
    return true;
}

// The cell types of a geometry, checked; the number of connectivity entries and the dimension.
bool check_types(const std::vector<uint8_t>& types, int64_t& refs, int& dim, Error& err) {
    refs = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const int t = types[i];
        // The type indexes the cell catalogue, so it has to be in range before ucd_cell is called.
        // The error carries the cell's index and the bad type.
        if (t >= fld::UCD_CELL_KIND_COUNT)
            return err.set(Fault::CellRecord, "cells", int64_t(i), t);
        const fld::CellKind& kind = fld::ucd_cell(t);
        refs += kind.nnodes;
        // dim is only ever raised to 3, so the caller must start it at 2; one three-dimensional
        // cell is enough to change it.
        if (kind.ndim == 3) dim = 3;
    }
    return true;
}

bool read_nodes_part(StepFile& f, StepGeometry& g, Error& err) {
    const char* part = "nodes";
    if (!read_count(f, g.nnodes, part, err)) return false;
    // Positions returned by the node index are 32-bit, which sets the upper limit even when the
    // file stores 8-byte counts.
    if (g.nnodes < 1 || g.nnodes > INT32_MAX) return err.set(Fault::BadCount, part, g.nnodes);
    // An id and three 4-byte coordinates per node are the minimum in either write type; markers
    // are left out of the sum.
    if (!fits(sat_mul(g.nnodes, f.width() + 12), left(f), part, err)) return false;
    int32_t write = 0;
    if (!read_int(f, write, part, err)) return false;
    if (write != 1 && write != 2) return err.set(Fault::WriteType, part, write);
    if (!g.xyz.alloc(3 * g.nnodes)) return err.set(Fault::Alloc, part);
    std::vector<int64_t> ids;
    float* xyz = g.xyz.get();
    // Write type 1 stores one record per node with its id and x, y, z. Write type 2 stores all ids
    // in one record and then one record per axis, which the other branch interleaves into the same
    // xyz layout.
    if (write == 1) {
        ids.resize(static_cast<size_t>(g.nnodes));
        for (int64_t n = 0; n < g.nnodes; ++n) {
            if (!pass_marker(f, part, err) || !read_id(f, ids[static_cast<size_t>(n)], part, err) ||
                !read_record(f, xyz + 3 * n, 4, 3, Kind::Bare, part, err) ||
                !pass_marker(f, part, err)) {
                // Records which node failed, replacing the value set by the lower-level read.
                err.value = n;
                return false;
            }
        }
    } else {
        if (!read_ids(f, ids, g.nnodes, Kind::Numbers, part, err)) return false;
        std::vector<float> axis(static_cast<size_t>(g.nnodes));
        for (int a = 0; a < 3; ++a) {
            if (!read_record(f, axis.data(), 4, g.nnodes, Kind::Numbers, part, err)) return false;
            for (int64_t n = 0; n < g.nnodes; ++n) xyz[3 * n + a] = axis[static_cast<size_t>(n)];
        }
    }
    // The index must be complete before the cells are read, because read_step_geometry uses it to
    // turn node ids into positions.
    return g.node_ids.build(ids, err);
}

}  // namespace

// ---- the step file ----

bool open_step_file(FILE* fp, StepFile& f, Error& err) {
    // Starts from a clean state, finds the layout, then reads the keyword and version as ordinary
    // records. On success the stream stands at the step header, where read_step_header continues.
    f = StepFile{};
    f.fp = fp;
    f.size = step_file_size(fp);
    if (!find_layout(f, err)) return false;
    // Besides returning to the start, this clears the end-of-file and error flags the probes may
    // have left, which matters because read_bytes consults ferror.
    std::rewind(fp);
    char keyword[8] = {};
    if (!read_record(f, keyword, 1, 7, Kind::Chars, "keyword", err)) return false;
    if (std::memcmp(keyword, "ZIVUC64", 7) == 0) {
        f.count64 = true;
    } else if (std::memcmp(keyword, "ZIV UCD", 7) == 0) {
        f.count64 = false;
    } else {
        return err.set(Fault::Keyword, "keyword");
    }
    float version = 0;
    return read_record(f, &version, 4, 1, Kind::Numbers, "version", err);
}

bool read_step_header(StepFile& f, int expected, std::string& title, Error& err) {
    // The extra zero byte terminates a title that fills all 70 characters.
    char text[kTitle + 1] = {};
    if (!read_record(f, text, 1, kTitle, Kind::Chars, "step header", err)) return false;
    int32_t number = 0;
    if (!read_int(f, number, "step header", err)) return false;
    // A file whose step number differs from the one asked for is refused, with both numbers in the
    // error.
    if (number != expected) return err.set(Fault::StepNumber, "step header", number, expected);
    float value = 0;
    if (!read_record(f, &value, 4, 1, Kind::Numbers, "step header", err)) return false;
    // Cuts the title at its first NUL; trailing spaces are kept.
    title.assign(text, strnlen(text, kTitle));
    return true;
}

// Reads nodes and cells from the position read_step_header left. With cells false only the nodes
// and cell ids are kept: materials and connectivity are skipped and g.cells stays empty, but the
// stream ends at the same place, ready for the node data.
bool read_step_geometry(StepFile& f, StepGeometry& g, bool cells, Error& err) {
    g = StepGeometry{};
    if (!read_nodes_part(f, g, err)) return false;
    const char* part = "cells";
    if (!read_count(f, g.ncells, part, err)) return false;
    if (g.ncells < 1 || g.ncells > INT32_MAX) return err.set(Fault::BadCount, part, g.ncells);
    // An id, a material, a type and at least one node per cell.
    if (!fits(sat_mul(g.ncells, 2 * f.width() + 5), left(f), part, err) ||
        !read_ids(f, g.cell_ids, g.ncells, Kind::Numbers, part, err))
        return false;
    std::vector<int32_t> material(static_cast<size_t>(g.ncells));
    std::vector<uint8_t> types(static_cast<size_t>(g.ncells));
    if (cells) {
        if (!read_record(f, material.data(), 4, g.ncells, Kind::Numbers, part, err)) return false;
    } else if (!skip_record(f, 4, g.ncells, Kind::Numbers, part, err)) {
        return false;
    }
    // Types are read even when cells is false, because the length of the connectivity record
    // follows only from the node counts of the types.
    if (!read_record(f, types.data(), 1, g.ncells, Kind::Chars, part, err)) return false;
    int64_t refs = 0;
    int dim = 2;
    if (!check_types(types, refs, dim, err)) return false;
    if (!cells) return skip_record(f, f.width(), refs, Kind::Numbers, part, err);

    std::vector<int64_t> conn;
    if (!read_ids(f, conn, refs, Kind::Numbers, part, err)) return false;
    Cells& out = g.cells;
    out.clear();
    out.conn.resize(static_cast<size_t>(refs));
    // Runs through the connectivity without restarting per cell, as the cells' node lists follow
    // one another in cell order.
    size_t at = 0;
    for (int64_t i = 0; i < g.ncells; ++i) {
        const int nn = fld::ucd_cell(types[static_cast<size_t>(i)]).nnodes;
        for (int k = 0; k < nn; ++k, ++at) {
            // The output holds positions in the node arrays instead of file ids. A node id that
            // was never defined fails the whole geometry, reported with the id of the cell that
            // uses it.
            const int32_t pos = g.node_ids.find(conn[at]);
            if (pos < 0)
                return err.set(Fault::UndefinedNode, part, conn[at],
                               g.cell_ids[static_cast<size_t>(i)]);
            out.conn[at] = pos;
        }
    }
    // The ids are copied because g.cell_ids must stay filled; the two local vectors can be moved.
    out.id = g.cell_ids;
    out.material = std::move(material);
    out.type = std::move(types);
    return true;
}

// Reads one data part, for nodes or cells. items and ids must describe the same entities as the
// part, since the sparse readers use positions from ids as offsets into runs sized by items.
bool read_step_part(StepFile& f, int64_t items, const NodeIndex& ids, bool nodes, Block& block,
                    Error& err) {
    block = Block{};
    const char* part = nodes ? "node data" : "cell data";
    int32_t ncomp = 0, type = 0;
    if (!part_header(f, ncomp, type, part, err)) return false;
    if (ncomp == 0) return true;
    if (!read_descriptions(f, ncomp, type, block, part, err)) return false;
    int64_t total = 0;
    for (int vl : block.veclen) total += vl;
    // Dense parts have a known length, so it is checked before the runs are allocated. For 1000
    // entities, 4 values each and type 1 with 4-byte markers, that is 16000 + 8000 = 24000 bytes.
    if (type <= 2 && !fits(sat_add(sat_mul(sat_mul(items, total), 4),
                                   type == 1 ? sat_mul(items, marker_bytes(f)) : 0),
                           left(f), part, err))
        return false;
    block.runs.resize(static_cast<size_t>(ncomp));
    for (int c = 0; c < ncomp; ++c) {
        ArrBlock<float>& run = block.runs[static_cast<size_t>(c)];
        const int64_t count = sat_mul(items, block.veclen[static_cast<size_t>(c)]);
        if (!alloc_run(run, count, part, err)) return false;
        // Sparse parts name only some entities, so the null value has to be in place before the
        // readers store what the file provides.
        if (type >= 3) std::fill(run.get(), run.get() + count, kSparseNull);
    }
    // part_header has limited type to 1 through 4, so the default branch handles type 4 alone.
    switch (type) {
        case 1:
            return read_entity_records(f, items, total, block, part, err);
        case 2:
            return read_element_arrays(f, items, block, part, err);
        case 3:
            return read_sparse_entries(f, items, ids, block, part, err);
        default:
            return read_sparse_arrays(f, items, ids, block, part, err);
    }
}

// Walks the same records as read_step_geometry but keeps only the counts and the dimension. The
// cell types are the one per-cell array it reads.
bool skip_step_geometry(StepFile& f, StepSummary& s, Error& err) {
    const char* part = "nodes";
    if (!read_count(f, s.nnodes, part, err)) return false;
    if (s.nnodes < 1) return err.set(Fault::BadCount, part, s.nnodes);
    int32_t write = 0;
    if (!read_int(f, write, part, err)) return false;
    if (write == 1) {
        // One node record including its markers, for example 4 + 12 + 8 = 24 bytes, so all nodes
        // are passed in a single seek and their markers are not compared.
        const int64_t record = f.width() + 12 + marker_bytes(f);
        if (!seek_bytes(f, sat_mul(s.nnodes, record), part, err)) return false;
    } else if (write == 2) {
        if (!skip_record(f, f.width(), s.nnodes, Kind::Numbers, part, err)) return false;
        for (int a = 0; a < 3; ++a)
            if (!skip_record(f, 4, s.nnodes, Kind::Numbers, part, err)) return false;
    } else {
        return err.set(Fault::WriteType, part, write);
    }
    part = "cells";
    if (!read_count(f, s.ncells, part, err)) return false;
    if (s.ncells < 1 || s.ncells > INT32_MAX) return err.set(Fault::BadCount, part, s.ncells);
    // One type byte per cell is the least the file can hold, which bounds the types vector
    // allocated below.
    if (!fits(s.ncells, left(f), part, err) ||
        !skip_record(f, f.width(), s.ncells, Kind::Numbers, part, err) ||
        !skip_record(f, 4, s.ncells, Kind::Numbers, part, err))
        return false;
    std::vector<uint8_t> types(static_cast<size_t>(s.ncells));
    if (!read_record(f, types.data(), 1, s.ncells, Kind::Chars, part, err)) return false;
    int64_t refs = 0;
    s.dim = 2;
    return check_types(types, refs, s.dim, err) &&
           skip_record(f, f.width(), refs, Kind::Numbers, part, err);
}

namespace {

bool skip_part(StepFile& f, int64_t items, bool nodes, int& ncomp_out, Error& err) {
    const char* part = nodes ? "node data" : "cell data";
    int32_t ncomp = 0, type = 0;
    if (!part_header(f, ncomp, type, part, err)) return false;
    ncomp_out = ncomp;
    if (ncomp == 0) return true;
    Block b;
    // The descriptions are read, not skipped, because the vector lengths in them determine how
    // many bytes or records follow.
    if (!read_descriptions(f, ncomp, type, b, part, err)) return false;
    int64_t total = 0;
    for (int vl : b.veclen) total += vl;
    if (type <= 2 && !fits(sat_mul(sat_mul(items, total), 4), left(f), part, err)) return false;
    switch (type) {
        case 1:
            // Goes record by record, so the markers of each one are compared on the way, unlike
            // the sparse entries below, which are passed in one seek per component.
            for (int64_t e = 0; e < items; ++e)
                if (!skip_record(f, 4, total, Kind::Numbers, part, err)) return false;
            return true;
        case 2:
            for (int64_t k = 0; k < total; ++k)
                if (!skip_record(f, 4, items, Kind::Numbers, part, err)) return false;
            return true;
        case 3:
            for (int c = 0; c < ncomp; ++c) {
                int64_t m = 0;
                if (!read_count(f, m, part, err)) return false;
                if (m < 0) return err.set(Fault::BadCount, part, m);
                const int64_t entry =
                    f.width() + 4 * int64_t(b.veclen[size_t(c)]) + marker_bytes(f);
                if (!seek_bytes(f, sat_mul(m, entry), part, err)) return false;
            }
            return true;
        default:
            for (int c = 0; c < ncomp; ++c) {
                int64_t m = 0;
                if (!read_count(f, m, part, err)) return false;
                if (m < 0) return err.set(Fault::BadCount, part, m);
                // As in read_sparse_arrays, a zero count has no records behind it.
                if (m == 0) continue;
                if (!skip_record(f, f.width(), m, Kind::Numbers, part, err)) return false;
                for (int k = 0; k < b.veclen[size_t(c)]; ++k)
                    if (!skip_record(f, 4, m, Kind::Numbers, part, err)) return false;
            }
            return true;
    }
}

}  // namespace

// Call it where read_step_geometry would be called, after the step header. The order is fixed
// twice over: the parts follow one another in the file, and skip_part needs the node and cell
// counts that skip_step_geometry has just stored in s.
bool summarize_step(StepFile& f, StepSummary& s, Error& err) {
    return skip_step_geometry(f, s, err) && skip_part(f, s.nnodes, true, s.node_comps, err) &&
           skip_part(f, s.ncells, false, s.cell_comps, err);
}

}  // namespace ucd
