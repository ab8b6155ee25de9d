// Binary object files (see bsave.h for the layout).

#include "platform/om/bsave.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/base/err.h"
#include "platform/om/om_core.h"

using namespace om_core;

namespace {

// Turns an object tree into one block of bytes and back. Saving walks the tree depth first,
// appending a record per object to one buffer and names, types and texts to a heap, and joins the
// two behind a header only once the whole walk has succeeded. Restoring checks the header and all
// the records first, then makes or fills the objects in record order, and lastly runs the types'
// own restore slots over the finished tree. Types with bytes of their own must have registered
// their size before either direction runs, because both consult the same table.
constexpr unsigned char kMagic[8] = {'K', 'T', 'B', 'O', 'B', 'J', 0, 1};
constexpr size_t kHeader = 32;
constexpr size_t kRecord = 40;  // without the saved structure
// Offsets are handed out as long as the heap's size after the request stays at or below this
// value.
constexpr int64_t kHeapMax = int64_t{1} << 31;
// Largest structure a type may register; the reader holds a record's own size field to the same
// limit before stepping over it.
constexpr int kStructMax = 1 << 16;

// Attributes a file keeps: those a user or a module sets, not those instancing derives.
constexpr unsigned kKeptAtts = OM_atts_nres | OM_atts_read | OM_atts_write | OM_atts_req |
                               OM_atts_notify | OM_atts_notify_val | OM_atts_unmod |
                               OM_atts_copy_on_rd | OM_atts_hidden | OM_atts_nosave;

// The table is made on the first call, so a type can register during static initialisation,
// whatever order the source files are initialised in.
std::map<OMtype_id, int>& struct_sizes() {
    static std::map<OMtype_id, int> m;
    return m;
}

// Writes the lowest byte first by shifting, so the result does not depend on the machine's byte
// order: 0x01020304 goes out as 04 03 02 01.
void put32(std::vector<unsigned char>* o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put64(std::vector<unsigned char>* o, uint64_t v) {
    for (int i = 0; i < 8; ++i) o->push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Starts from the highest byte, the last one stored, and shifts the rest in below it. A parent of
// -1 was stored as four FF bytes and turns back into -1 when the caller casts to int32_t.
uint32_t get32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t get64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

using SaveFn = int (*)(OMobj_id, OMbcontext*, OMbheap*, unsigned char*, int);
using RestoreFn = int (*)(OMbcontext*, OMobj_id, unsigned char*, OMobj_id, int);

// Stores the text with its terminating zero, which heap_string later looks for; "abc" takes 4
// bytes. The heap's address is taken only after HPalloc, which may have moved the buffer.
int64_t heap_text(OMbheap* heap, const char* text) {
    const size_t n = std::strlen(text) + 1;
    const int64_t at = HPalloc(heap, static_cast<int64_t>(n));
    if (at != HPerror) std::memcpy(heap->bytes.data() + at, text, n);
    return at;
}

// The state of one saving run. Records and heap grow side by side in separate buffers, because the
// header gives the size of each and the heap has to follow the last record.
struct Saver {
    OMbcontext ctx;
    OMbheap heap;
    std::vector<unsigned char> records;
    uint32_t count = 0;

    // Reports the object and the reason, and gives the status that save passes unchanged up
    // through its recursion, so one refusal ends the whole run with one report.
    int refuse(OMobj_id obj, const char* why) {
        ERRverror("OMbsave_obj", ERR_ERROR, "cannot keep %s in a binary object file: %s (%s)",
                  OMobj_path_text(obj, OMnull_obj).c_str(), ctx.source.c_str(), why);
        return OM_ERR_TYPE;
    }

    // Appends the record of obj and then, recursively, those of its sub-objects. Numbers are given
    // on entry and the record is written before the descent, so a parent's index is always lower
    // than its children's; the reader relies on this to build in one forward pass.
    int save(OMobj_id obj, int32_t parent) {
        const int32_t self = static_cast<int32_t>(count++);
        char type[512] = "";
        OMget_obj_type(obj, type, sizeof type);
        const char* name = OMret_obj_name(obj);
        int32_t kind = 0;
        uint64_t value = 0;
        // Stays -1 when the object has no data type; the test before the descent below looks at it
        // again.
        int dt = -1;
        if (OMget_data_type(obj, &dt) == 1 && dt != OM_TYPE_GROUP) {
            int nd = 0;
            if (OMget_array_dims(obj, &nd, nullptr) == 1 && nd > 0)
                return refuse(obj, "arrays are not kept");
            if (dt == DTYPE_FLOAT || dt == DTYPE_DOUBLE) {
                double d = 0;
                if (OMget_real_val(obj, &d) == 1) {
                    kind = 2;
                    // Keeps the exact bits of the double, so nothing is lost to rounding or to a
                    // conversion into an integer.
                    std::memcpy(&value, &d, sizeof d);
                }
            } else if (dt >= 0 && dt < DTYPE_NTYPES) {
                int64_t v = 0;
                if (OMget_long_val(obj, &v) == 1) {
                    kind = 1;
                    value = static_cast<uint64_t>(v);
                }
            } else if (dt == OM_TYPE_STRING) {
                char* text = nullptr;
                if (OMget_str_val(obj, &text, 0) == 1 && text) {
                    kind = 3;
                    value = static_cast<uint64_t>(heap_text(&heap, text));
                }
                // The text was handed over as an allocation of its own; the heap already holds a
                // copy, and free accepts the null left by a failed read.
                std::free(text);
            }
        }
        unsigned atts = 0;
        // Asks for one attribute at a time and only for those in the mask, so derived attributes
        // never reach the file.
        for (unsigned bit = 0; bit < 32; ++bit)
            if ((kKeptAtts & (1u << bit)) && OMget_obj_atts(obj, 1u << bit)) atts |= 1u << bit;
        const OMtype_id ut = OMget_obj_user_type(obj);
        const int ssize = ut ? OMget_save_struct_size(ut) : 0;
        // Starts zeroed, so bytes the slot leaves alone are written as zeros rather than as
        // whatever was in memory.
        std::vector<unsigned char> saved(static_cast<size_t>(ssize), 0);
        const int64_t name_at = heap_text(&heap, name ? name : "");
        const int64_t type_at = heap_text(&heap, type);
        if (ssize > 0) {
            // A type without a save slot of its own falls back to the group part, which stores the
            // number of sub-objects. The slot may add to the heap, so only offsets, not addresses,
            // are carried across this call.
            auto fn = reinterpret_cast<SaveFn>(type_slot(ut, 99));
            const int r = fn ? fn(obj, &ctx, &heap, saved.data(), 0)
                             : OMgroup_bsave_obj(obj, &ctx, &heap, saved.data(), 0);
            if (r != 1) return refuse(obj, "its type refused to save it");
        }
        // Heap failures are gathered here, before the record is written; a failed text shows up as
        // HPerror cast to the unsigned value.
        if (name_at == HPerror || type_at == HPerror || (kind == 3 && value == uint64_t(HPerror)))
            return refuse(obj, "the heap is full");
        put32(&records, static_cast<uint32_t>(parent));
        put32(&records, static_cast<uint32_t>(kind));
        put64(&records, static_cast<uint64_t>(name_at));
        put64(&records, static_cast<uint64_t>(type_at));
        put32(&records, atts);
        put32(&records, static_cast<uint32_t>(ssize));
        put64(&records, value);
        records.insert(records.end(), saved.begin(), saved.end());
        int n = 0;
        // Goes down into groups and into objects that report no data type; an object with a plain
        // value is kept as that value alone.
        if (dt == OM_TYPE_GROUP || OMget_data_type(obj, &dt) != 1) OMget_num_subobjs(obj, &n);
        for (int i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(obj, i, &sub, 0) != 1 || OMis_null_obj(sub)) continue;
            const int r = save(sub, self);
            if (r != 1) return r;
        }
        return 1;
    }
};

// The text at an offset when it starts and ends inside the heap, else null (said by the caller).
const char* heap_string(const OMbheap& heap, uint64_t offset) {
    if (offset >= heap.bytes.size()) return nullptr;
    const void* p = heap.bytes.data() + offset;
    return std::memchr(p, 0, heap.bytes.size() - offset) ? static_cast<const char*>(p) : nullptr;
}

// One record as decoded from the file. name and type point into the heap and saved into the copied
// record bytes, so neither buffer may be resized while these are in use; id is filled in when the
// object is made or found.
struct Record {
    int32_t parent, kind;
    const char* name;
    const char* type;
    unsigned atts;
    uint32_t ssize;
    uint64_t value;
    unsigned char* saved;
    OMobj_id id = OMnull_obj;
};

}  // namespace

// Grows the heap by n zeroed bytes and returns the old size as their offset: on a heap of 10
// bytes, a request for 4 gives 10 and leaves 14. Growing may move the buffer, so addresses from
// HPaddr or HPstring must be fetched again afterwards, while offsets stay good.
int64_t HPalloc(OMbheap* heap, int64_t n) {
    if (!heap || n < 0 || static_cast<int64_t>(heap->bytes.size()) + n > kHeapMax) return HPerror;
    const int64_t at = static_cast<int64_t>(heap->bytes.size());
    heap->bytes.resize(heap->bytes.size() + static_cast<size_t>(n), 0);
    return at;
}

unsigned char* HPaddr(OMbheap* heap, int64_t offset, int64_t n, const OMbcontext* ctx,
                      const char* file, int line) {
    // Compares n with the room left instead of adding it to offset, so a huge n cannot wrap round.
    // With 100 bytes, offset 96 and n 8, 8 exceeds the remaining 4 and the call is reported.
    if (heap && offset >= 0 && n >= 0 && offset <= static_cast<int64_t>(heap->bytes.size()) &&
        n <= static_cast<int64_t>(heap->bytes.size()) - offset)
        return heap->bytes.data() + offset;
    ERRverror("HPerror", ERR_ERROR, "heap offset %lld outside the heap (%s:%d): %s",
              static_cast<long long>(offset), file ? file : "?", line,
              ctx ? ctx->source.c_str() : "");
    return nullptr;
}

const char* HPstring(OMbheap* heap, int64_t offset, const OMbcontext* ctx, const char* file,
                     int line) {
    const char* text = heap && offset >= 0 ? heap_string(*heap, static_cast<uint64_t>(offset)) : nullptr;
    // The null heap makes HPaddr take its failure path, which gives the same report for a bad text
    // as for a bad address.
    if (!text) HPaddr(nullptr, offset, 0, ctx, file, line);
    return text;
}

// Returns 0 and records nothing for a type or size out of range; a second call for the same type
// replaces the first. A file saved under another size is refused on restoring.
int OMset_save_struct_size(OMtype_id type, int size, int) {
    if (type <= 0 || size < 0 || size > kStructMax) return 0;
    struct_sizes()[type] = size;
    return 1;
}

// An unregistered type gives 0, the same as one registered with no bytes of its own.
int OMget_save_struct_size(OMtype_id type) {
    const auto it = struct_sizes().find(type);
    return it == struct_sizes().end() ? 0 : it->second;
}

// Writes the count of sub-objects into the first 8 bytes, lowest byte first as get64 expects, so
// saved must have room for them. A type's own data belongs after these bytes.
int OMgroup_bsave_obj(OMobj_id obj, OMbcontext*, OMbheap*, unsigned char* saved, int) {
    int n = 0;
    if (!saved || OMget_num_subobjs(obj, &n) != 1) return 0;
    const uint64_t v = static_cast<uint64_t>(n);
    for (int i = 0; i < 8; ++i) saved[i] = static_cast<unsigned char>(v >> (8 * i));
    return 1;
}

// Makes nothing itself: it compares the sub-objects obj has now with the number saved, so it has
// to run after the tree is built. If 5 were saved and 4 are there, it reports the file as damaged
// and returns 0.
int OMgroup_brestore_obj(OMbcontext* ctx, OMobj_id, unsigned char* saved, OMobj_id obj, int) {
    int n = 0;
    if (!saved || OMget_num_subobjs(obj, &n) != 1) return 0;
    if (get64(saved) != static_cast<uint64_t>(n)) {
        ERRverror("OMbrestore_obj", ERR_ERROR,
                  "damaged binary object file: %s (%s has %d sub-objects, %llu saved)",
                  ctx ? ctx->source.c_str() : "", OMobj_path_text(obj, OMnull_obj).c_str(), n,
                  static_cast<unsigned long long>(get64(saved)));
        return 0;
    }
    return 1;
}

// Leaves out untouched unless the whole tree could be saved, and then replaces its former
// contents.
int OMbsave_obj_bytes(OMobj_id obj, const std::string& source, std::vector<unsigned char>* out) {
    if (!out || !node_of(obj)) return OM_ERR_MISSING;
    Saver s;
    s.ctx.source = source;
    s.ctx.heap = &s.heap;
    const int r = s.save(obj, -1);
    if (r != 1) return r;
    out->assign(kMagic, kMagic + 8);
    put32(out, s.count);
    put32(out, 0);
    put64(out, s.records.size());
    put64(out, s.heap.bytes.size());
    out->insert(out->end(), s.records.begin(), s.records.end());
    out->insert(out->end(), s.heap.bytes.begin(), s.heap.bytes.end());
    return 1;
}

int OMbrestore_obj_bytes(OMobj_id parent, const std::string& source, const unsigned char* data,
                         size_t size, OMobj_id* result) {
    if (result) *result = OMnull_obj;
    auto damaged = [&](const char* why) {
        ERRverror("OMbrestore_obj", ERR_ERROR, "damaged binary object file: %s (%s)",
                  source.c_str(), why);
        return OM_ERR_RANGE;
    };
    if (!data || size < kHeader || std::memcmp(data, kMagic, 8) != 0) {
        ERRverror("OMbrestore_obj", ERR_ERROR, "not a binary object file: %s", source.c_str());
        return OM_ERR_TYPE;
    }
    // Fixed places in the 32-byte header: the count at 8, a zero at 12, the records' size at 16
    // and the heap's at 24.
    const uint64_t count = get32(data + 8), rbytes = get64(data + 16), hbytes = get64(data + 24);
    // The test of rbytes comes first, so the subtraction after it cannot wrap. For a file of 200
    // bytes, 168 follow the header; with 120 for records, the heap must be exactly 48.
    if (get32(data + 12) != 0 || rbytes > size - kHeader || hbytes != size - kHeader - rbytes)
        return damaged("its sizes do not add up to the file");
    // A record takes at least 40 bytes, so 120 bytes can hold no more than 3. This also bounds the
    // reserve below by the bytes really present.
    if (count == 0 || count > rbytes / kRecord) return damaged("wrong object count");
    OMbheap heap;
    heap.bytes.assign(data + kHeader + rbytes, data + size);
    OMbcontext ctx;
    ctx.source = source;
    ctx.heap = &heap;
    // A copy, since the restore slots take a pointer they may write through while the caller's
    // data is const.
    std::vector<unsigned char> recs(data + kHeader, data + kHeader + rbytes);
    std::vector<Record> list;
    list.reserve(static_cast<size_t>(count));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // at never passes the end of recs, which keeps this subtraction and the one after the
        // fixed part from wrapping.
        if (recs.size() - at < kRecord) return damaged("a record runs past its part");
        const unsigned char* p = recs.data() + at;
        Record r;
        r.parent = static_cast<int32_t>(get32(p));
        r.kind = static_cast<int32_t>(get32(p + 4));
        r.name = heap_string(heap, get64(p + 8));
        r.type = heap_string(heap, get64(p + 16));
        // Bits outside the kept set are dropped, so a file cannot set attributes that saving would
        // not have written.
        r.atts = get32(p + 24) & kKeptAtts;
        r.ssize = get32(p + 28);
        r.value = get64(p + 32);
        at += kRecord;
        if (r.ssize > static_cast<uint32_t>(kStructMax) || recs.size() - at < r.ssize)
            return damaged("a saved structure runs past its part");
        r.saved = recs.data() + at;
        at += r.ssize;
        if (!r.name || !r.type) return damaged("a name outside the heap");
        // The first record must have parent -1 and each later one a parent already read: record 2
        // may name 0 or 1, but not 2 or -1. The last test catches values below -1.
        if ((i == 0) != (r.parent == -1) || r.parent >= static_cast<int64_t>(i) ||
            (i > 0 && r.parent < 0))
            return damaged("an object whose parent does not come before it");
        if (r.kind < 0 || r.kind > 3) return damaged("an unknown kind of value");
        if (r.kind == 3 && !heap_string(heap, r.value))
            return damaged("a text outside the heap");
        list.push_back(r);
    }
    if (at != recs.size()) return damaged("bytes left after the last record");
    // Every type must be known before anything is made.
    std::vector<OMtype_id> types(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        types[i] = OMstr_to_type(list[i].type);
        if (types[i] <= 0) {
            ERRverror("OMbrestore_obj", ERR_ERROR,
                      "unknown object type %s in binary object file: %s", list[i].type,
                      source.c_str());
            return OM_ERR_TYPE;
        }
    }
    OMbegin_op();
    // Ends a failed build: destroys the top object if it was made, closes the operation opened
    // above and passes the status on.
    auto undo = [&](int status) {
        if (!OMis_null_obj(list[0].id)) OMuser_destroy_obj(list[0].id);
        OMend_op();
        return status;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        Record& r = list[i];
        const OMobj_id under = r.parent < 0 ? parent : list[static_cast<size_t>(r.parent)].id;
        const OMobj_name name = r.name[0] ? OMstr_to_name(r.name) : OMnull_name;
        // A sub-object its parent's type made already is filled, not made twice.
        OMobj_id id = r.parent < 0 || !name ? OMnull_obj : OMfind_subobj(under, name, 0);
        // The search may return an object that lives elsewhere; only a direct sub-object counts as
        // already made.
        if (!OMis_null_obj(id) && !(OMret_obj_parent(id) == under)) id = OMnull_obj;
        if (OMis_null_obj(id)) {
            // Only the top object may be renamed to avoid a clash under the caller's parent; those
            // below keep their saved names, by which the search above finds them.
            const OMobj_name uniq = r.parent < 0 && name ? OMget_uniq_name(under, name, 0) : name;
            // An object made from a template is made from it again, with what it brings.
            const OMobj_id templ = std::strchr(r.type, '.')
                                       ? OMfind_str_subobj(OMtempl_obj, r.type, 0)
                                       : OMnull_obj;
            if (!OMis_null_obj(templ))
                id = OMcopy_obj(templ, uniq, under, OMlocal_proc_id, 4);
            else if (OMcreate_obj(uniq, types[i], under, OMnull_obj, OMlocal_proc_id, &id) != 1)
                id = OMnull_obj;
            if (OMis_null_obj(id)) return undo(damaged("an object could not be made"));
        }
        r.id = id;
        const OMtype_id ut = OMget_obj_user_type(id);
        // Compared before any slot runs, because a slot reads as many bytes as its type
        // registered, not as many as the record holds.
        if (static_cast<int>(r.ssize) != (ut ? OMget_save_struct_size(ut) : 0))
            return undo(damaged("a saved structure of the wrong size"));
        if (r.atts) OMset_obj_atts(id, r.atts);
        int st = 1;
        if (r.kind == 1) st = OMset_long_val(id, static_cast<int64_t>(r.value));
        if (r.kind == 2) {
            double d;
            std::memcpy(&d, &r.value, sizeof d);
            st = OMset_real_val(id, d);
        }
        if (r.kind == 3)
            st = OMset_str_val(id, heap_string(heap, r.value));
        if (st != 1) return undo(damaged("a value its object does not take"));
    }
    // The types' own parts, once the whole tree stands.
    for (size_t i = 0; i < list.size(); ++i) {
        // Slots run in record order, parents before their children. A failure here is not reported
        // again, only undone.
        Record& r = list[i];
        if (!r.ssize) continue;
        const OMtype_id ut = OMget_obj_user_type(r.id);
        auto fn = reinterpret_cast<RestoreFn>(type_slot(ut, 100));
        const OMobj_id under = r.parent < 0 ? parent : list[static_cast<size_t>(r.parent)].id;
        int st;
        st = fn ? fn(&ctx, under, r.saved, r.id, 0)
                : OMgroup_brestore_obj(&ctx, under, r.saved, r.id, 0);
        if (st != 1) return undo(OM_ERR_RANGE);
    }
    // The slots above still ran inside the operation; result is set only now, having been null
    // since entry.
    OMend_op();
    if (result) *result = list[0].id;
    return 1;
}
