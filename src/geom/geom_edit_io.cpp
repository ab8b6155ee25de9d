// The stream form of edit lists: a count, then per entry its kind, its name and its payload,
// on the typed stream that the legacy module runtime uses for its geometry ports.
//
// Nothing read is trusted: a negative count or length, one that the rest of a stream of known
// length cannot hold, a kind outside the table and a payload cut short all end the read with one
// message, and a stream of unknown length costs memory only as its bytes arrive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "src/geom/geom_edit.h"
#include "src/geom/geom_file.h"
#include "src/geom/geom_obj.h"
#include "src/geom/geom_util.h"
#include "src/geom/ziv_colormap.h"
#include "src/geom/ziv_field.h"

namespace {

// Below 10 the old native form is meant, whatever the number.
int effective_version(int proto_version) {
    // The test is on the number alone: 0, 3 and 9 all become 7, while 10 and 12 pass unchanged.
    // The list writer and the list reader both go through here, so the same argument selects the
    // same form on both sides.
    return proto_version < 10 ? 7 : proto_version;
}

// Puts the version on the stream for one call and gives the stream its own back afterwards; also
// makes the primitives quiet, as the edit-list routines report their failures themselves.
class StreamVersion {
  public:
    // The old values are taken in the initialiser list, before the body overwrites them. Clearing
    // the failure bits lets the checks made during the call see only what this call caused, not a
    // failure left by earlier use of the stream.
    StreamVersion(ZIVunixio* s, int version)
        : s_(s), old_version_(s->proto_version), old_quiet_(s->quiet), old_failed_(s->failed) {
        ZIVunixio_set_proto_version(s, version);
        s->quiet = 1;
        s->failed = 0;
    }
    ~StreamVersion() {
        ZIVunixio_set_proto_version(s_, old_version_);
        s_->quiet = old_quiet_;
        // Or-ed rather than assigned, so both histories survive: a stream that came in with bit 1
        // set and lost output during the call leaves with 3.
        s_->failed |= old_failed_;
    }
    // A copy would restore the stream a second time, possibly after a later scope had changed it
    // again.
    StreamVersion(const StreamVersion&) = delete;
    StreamVersion& operator=(const StreamVersion&) = delete;

  private:
    ZIVunixio* s_;
    int old_version_, old_quiet_, old_failed_;
};

// Float counts of the payloads of fixed size; 0 for the others.
int fixed_floats(int32_t type) {
    // The result also serves as the test for a fixed payload, which is why the callers write it as
    // an if condition. Properties make 8 from five single values followed by three of the specular
    // colour, the order in which the property handler picks them apart. A kind added here needs no
    // further branch in the reader or the writer.
    switch (type) {
        case GEOM_EDIT_SET_MATRIX:
        case GEOM_EDIT_CONCAT_MATRIX:
        case GEOM_EDIT_PROJECTION:
            return 16;
        case GEOM_EDIT_COLOR:
        case GEOM_EDIT_CENTER:
        case GEOM_EDIT_POSITION:
            return 3;
        case GEOM_EDIT_PROPERTIES:
            return 8;
        case GEOM_EDIT_WINDOW:
            return 6;
        case GEOM_EDIT_CAM_ORIENT:
            return 11;
        case GEOM_EDIT_CAM_PROJECT:
            return 5;
        case GEOM_EDIT_DEPTH_CUE:
            return 4;
        case GEOM_EDIT_SUBDIVISION:
            return 1;
        default:
            return 0;
    }
}

bool int_kind(int32_t type) {
    // These payloads hold one int; the writer records their size as 4 whatever the entry says.
    return type == GEOM_EDIT_VISIBILITY || type == GEOM_EDIT_BACKFACE || type == GEOM_EDIT_CYCLE;
}

bool text_kind(int32_t type) {
    // Kinds whose payload travels as a byte count and that many raw bytes. Only the recorded size
    // tells how long such a payload is, so the entry's size has to be right for these, unlike for
    // the fixed kinds.
    switch (type) {
        case GEOM_EDIT_RENDER_MODE:
        case GEOM_EDIT_LIGHT:
        case GEOM_EDIT_PARENT:
        case GEOM_EDIT_TRANSFORM_MODE:
        case GEOM_EDIT_SELECTION_MODE:
        case GEOM_EDIT_TEXTURE:
        case GEOM_EDIT_TEXTURE_OPTIONS:
        case GEOM_EDIT_CLIP_PLANE:
        case GEOM_EDIT_CAM_PARMS:
            return true;
        default:
            return false;
    }
}

// Messages of the allocations of fixed payloads, by kind.
const char* fixed_message(int32_t type) {
    switch (type) {
        case GEOM_EDIT_SET_MATRIX:
        case GEOM_EDIT_CONCAT_MATRIX:
        case GEOM_EDIT_PROJECTION:
            return "can't allocate data for an edit value #2";
        case GEOM_EDIT_COLOR:
        case GEOM_EDIT_CENTER:
        case GEOM_EDIT_POSITION:
            return "can't allocate data for an edit value #3";
        case GEOM_EDIT_PROPERTIES:
            return "can't allocate data for an edit value #6";
        case GEOM_EDIT_WINDOW:
            return "can't allocate data for an edit value #7";
        case GEOM_EDIT_CAM_ORIENT:
            return "can't allocate data for an edit value #8";
        case GEOM_EDIT_CAM_PROJECT:
            return "can't allocate data for an edit value #9";
        case GEOM_EDIT_DEPTH_CUE:
            return "can't allocate data for an edit value #10";
        case GEOM_EDIT_SUBDIVISION:
            return "can't allocate data for an edit value #11";
        default:
            return "can't allocate data for an edit value #5";
    }
}

// Releases a payload that never reached a list, the way the list would.
void release_payload_alone(int32_t type, void* data) {
    // Fields, colour maps and plain blocks need different releases. Handing the payload to a
    // temporary list lets the list's own destruction choose by kind, so that choice is kept in one
    // place. The payload is gone when this returns, and the caller has to drop its pointer.
    if (!data) return;
    GEOMedit_list* held = GEOMinit_edit_list(nullptr);
    GEOMedit_append(held, nullptr, type, data, 0);
    GEOMdestroy_edit_list(held);
}

bool cut_short(const ZIVunixio* s) {
    // Bit 1 of the failure flags marks input that ended early; bit 2, tested by the writers, marks
    // lost output.
    return (s->failed & 1) != 0;
}

// Whether n more bytes can still come from the stream (always, when its length is unknown).
bool can_hold(const ZIVunixio* s, int64_t n) {
    // Computed in 64 bits, so a caller may pass a product of a 32-bit count. With 100 bytes left a
    // request for 120 is refused; a negative remainder stands for an unknown length and lets the
    // request through.
    const int64_t left = ZIVunixio_remaining(s);
    return left < 0 || n <= left;
}

// Reads one payload. false after a reported failure (nothing allocated is kept).
bool read_payload(ZIVread_func f, ZIVunixio* s, int32_t* ptype, int32_t* psize, void** pdata,
                  const char* routine) {
    // The version comes from the stream, not from an argument. While a list is read, StreamVersion
    // has already put the effective version there.
    const int proto = s->proto_version;
    int type = 0, size = 0;
    *pdata = nullptr;
    *psize = 0;
    ZIVint_read(f, s, &type, proto);
    *ptype = type;
    if (cut_short(s)) {
        ERRverror(routine, ERR_ERROR, "the edit payload is cut short");
        return false;
    }
    // Kind 0, geometry, is refused here as well: it has its own record form, which the list reader
    // handles before it would come to this routine.
    if (type < 1 || type >= GEOM_EDIT_KINDS) {
        ERRverror(routine, ERR_ERROR, "Invalid type in GEOM_read_generic: kind %d", type);
        return false;
    }
    ZIVint_read(f, s, &size, proto);
    if (cut_short(s)) {
        ERRverror(routine, ERR_ERROR, "the %s payload is cut short", GEOMedit_type_name(type));
        return false;
    }
    // The kind decides how much is read, and the size just taken from the stream is not used: a
    // matrix gives 16 floats and a reported size of 64, a colour 3 floats and 12. A short read is
    // caught by the common check at the end.
    if (const int n = fixed_floats(type)) {
        auto* v = static_cast<float*>(GEOM_MALLOC(int64_t(sizeof(float)) * n, fixed_message(type)));
        ZIVfloat_array_read(f, s, &v, proto, n);
        *pdata = v;
        *psize = int32_t(sizeof(float)) * n;
    } else if (int_kind(type)) {
        auto* v = static_cast<int*>(GEOM_MALLOC(int64_t(sizeof(int)), fixed_message(type)));
        ZIVint_read(f, s, v, proto);
        *pdata = v;
        *psize = 4;
    } else if (text_kind(type)) {
        // The sign is tested first because a negative size would pass the comparison with the
        // bytes left. Refusing here also keeps a huge size from leading to an allocation when the
        // stream's length is known.
        if (size < 0 || !can_hold(s, size)) {
            ERRverror(routine, ERR_ERROR, "%s payload of %d bytes refused",
                      GEOMedit_type_name(type), size);
            return false;
        }
        // One byte more than the record holds, always 0: the text ends inside its block even
        // when the stream's bytes do not carry the terminator.
        char* text = nullptr;
        // An empty text still gets a block of zero bytes, so the payload is a valid empty string
        // and not a missing one, while the reported size stays 0.
        if (size == 0) {
            text =
                static_cast<char*>(GEOM_CALLOC(1, 8, "can't allocate data for an edit value #4"));
        } else if (!ZIVbytes_read_new(s, &text, size, 1)) {
            ERRverror(routine, ERR_ERROR, "the %s payload is cut short", GEOMedit_type_name(type));
            return false;
        } else {
            text[size] = 0;
        }
        *pdata = text;
        *psize = size;
    } else if (type == GEOM_EDIT_TEXTURE_FIELD) {
        ZIVfield* field = nullptr;
        // The field's reader reports its own failures.
        if (!ZIVfield_read(f, s, &field, proto, 0) || !field) return false;
        *pdata = field;
        *psize = size;
    } else if (type == GEOM_EDIT_TEXTURE_COLORMAP) {
        // Size 0 is how the writer marks an edit without a colour map. No map record follows, so
        // reading on would eat the next entry. The result is success with no payload.
        if (size == 0) return true;
        ZIVcolormap* read = nullptr;
        if (!ZIVcolormap_read(f, s, &read, proto) || !read) return false;
        // The payload takes the layout that the adding operation gives it.
        ZIVcolormap* block = GEOMedit_colormap_block(read);
        // The map as read is only an intermediate: its contents now live in the single block,
        // whose own size is reported instead of the one from the stream, since padded tables can
        // make it larger.
        ZIVcolormap_free(read);
        if (!block) GEOMfatal("can't allocate data for an edit value #12");
        *pdata = block;
        *psize = GEOMedit_colormap_block_size(block);
    }
    // One check serves all the branches that read without testing. The payload may be a partly
    // filled array, a field or a colour map by now, so it is released by kind, and the outputs are
    // reset so that the caller cannot pick up a released pointer.
    if (cut_short(s)) {
        release_payload_alone(type, *pdata);
        *pdata = nullptr;
        *psize = 0;
        ERRverror(routine, ERR_ERROR, "the %s payload is cut short", GEOMedit_type_name(type));
        return false;
    }
    return true;
}

}  // namespace

int GEOM_write_generic(ZIVwrite_func f, ZIVunixio* s, int32_t type, const void* data, int32_t size,
                       int proto_version) {
    if (!s) return 0;
    const bool trace = GEOMdebug_enabled();
    if (trace)
        std::printf(
            "   GEOM_write_generic (func=0x%p, arg=0x%p, type=%d, pdata=0x%p, size=%d, "
            "proto_version=%d)\n",
            reinterpret_cast<void*>(f), static_cast<void*>(s), type, data, size, proto_version);
    // As in the reader, the stream's own version governs the primitives; the argument appears only
    // in the trace.
    const int proto = s->proto_version;
    int ok = 1;
    ZIVint_write(f, s, type, proto);
    // The kind has already gone out at this point, so a refused kind leaves one int on the stream.
    // The caller has to treat the output as broken after a result of 0.
    if (type < 1 || type >= GEOM_EDIT_KINDS) {
        GEOMerror("Invalid type in GEOM_write_generic: kind %d", type);
        ok = 0;
    } else if (const int n = fixed_floats(type)) {
        // The size is derived from the kind, not taken from the entry, so it agrees with the
        // number of floats that follow: 8 properties are announced as 32 bytes.
        ZIVint_write(f, s, int(sizeof(float)) * n, proto);
        ZIVfloat_array_write(f, s, static_cast<const float*>(data), proto, n);
    } else if (int_kind(type)) {
        ZIVint_write(f, s, 4, proto);
        // An entry without a payload is written as 0, which keeps the record complete for the
        // reader.
        ZIVint_write(f, s, data ? *static_cast<const int*>(data) : 0, proto);
    } else if (text_kind(type)) {
        ZIVint_write(f, s, size, proto);
        ZIVbytes_write(f, s, data, proto, size);
    } else if (type == GEOM_EDIT_TEXTURE_FIELD) {
        ZIVint_write(f, s, size, proto);
        if (!data ||
            !ZIVfield_write(f, s, static_cast<ZIVfield*>(const_cast<void*>(data)), proto)) {
            GEOMerror("GEOM_write_generic: the texture field of the edit could not be written");
            ok = 0;
        }
    } else {  // the colour map, when there is one
        // The size written must be 0 exactly when no map follows, since the reader decides by it
        // whether to look for one.
        ZIVint_write(f, s, data ? size : 0, proto);
        if (data && !ZIVcolormap_write(f, s, static_cast<const ZIVcolormap*>(data), proto)) {
            GEOMerror(
                "GEOM_write_generic: the texture colour map of the edit could not be written");
            ok = 0;
        }
    }
    if (trace) std::printf("   return from GEOM_write_generic\n");
    return ok && !(s->failed & 2);
}

void* GEOM_read_generic(ZIVread_func f, ZIVunixio* s, int32_t* type, int32_t* size,
                        int proto_version) {
    const bool trace = GEOMdebug_enabled();
    if (trace)
        std::printf(
            "   GEOM_read_generic (func=0x%p, arg=0x%p, ptype=0x%p, psize=0x%p, "
            "proto_version=%d)\n",
            reinterpret_cast<void*>(f), static_cast<void*>(s), static_cast<void*>(type),
            static_cast<void*>(size), proto_version);
    int32_t t = 0, n = 0;
    void* data = nullptr;
    // Without a stream nothing is read, and the caller gets kind 0, size -1 and no payload. The
    // size is what separates a failure from a colour-map edit that has no map, as both return no
    // pointer.
    const bool ok = s && read_payload(f, s, &t, &n, &data, "GEOM_read_generic");
    if (type) *type = t;
    if (size) *size = ok ? n : -1;
    if (trace) {
        std::printf("      type = %d, size = %d\n", t, n);
        std::printf("   return from GEOM_read_generic\n");
    }
    return data;
}

int GEOMwrite_edit_list(ZIVwrite_func f, ZIVunixio* s, const GEOMedit_list* list,
                        int proto_version) {
    if (!s) return 0;
    const int version = effective_version(proto_version);
    const bool trace = GEOMdebug_enabled();
    if (trace)
        std::printf("GEOMwrite_edit_list (func=0x%p, arg=0x%p, list=0x%p, proto_version=%d)\n",
                    reinterpret_cast<void*>(f), static_cast<void*>(s),
                    static_cast<const void*>(list), version);
    StreamVersion scope(s, version);
    int count = 0;
    // The count goes first on the stream and the list does not keep one, so the chain is walked
    // once before writing. A missing list counts as empty and gives a stream holding just 0.
    for (const GEOMedit_entry* e = list ? list->first : nullptr; e; e = e->next) ++count;
    if (trace) std::printf("   count of elements = %d\n", count);
    int ok = 1;
    ZIVint_write(f, s, count, version);
    for (const GEOMedit_entry* e = list ? list->first : nullptr; e && ok; e = e->next) {
        // This only reports. GEOM_write_generic then refuses the same kind, which sets ok to 0 and
        // ends the loop.
        if (e->type < 0 || e->type >= GEOM_EDIT_KINDS)
            GEOMerror("Invalid edit list type in GEOMwrite_edit_list: kind %d", e->type);
        const char* name = e->name ? e->name : "";
        // The terminator is counted and written too: "ab" has length 3, and a missing name goes
        // out as one zero byte.
        const int64_t len = int64_t(std::strlen(name)) + 1;
        if (trace) std::printf("   name = %s\n", name);
        ZIVint_write(f, s, e->type, version);
        ZIVint_write(f, s, int(len), version);
        ZIVbytes_write(f, s, name, version, len);
        // Geometry follows the name directly in its own record form. The other kinds go through
        // GEOM_write_generic, which writes the kind a second time and then a size.
        if (e->type == GEOM_EDIT_GEOMETRY) {
            if (!e->data ||
                !GEOMserialize_obj(f, static_cast<const GEOMobj*>(e->data), s, 0, version)) {
                GEOMerror("GEOMwrite_edit_list: the geometry of \"%s\" could not be written", name);
                ok = 0;
            }
        } else if (!GEOM_write_generic(f, s, e->type, e->data, e->size, version)) {
            ok = 0;
        }
    }
    // The geometry branch does not look at the output bit itself, and neither does the writing of
    // the count, so the whole list is checked once more here.
    if (ok && (s->failed & 2)) {
        GEOMerror("GEOMwrite_edit_list: could not write all of the edit list");
        ok = 0;
    }
    if (trace) std::printf("return from GEOMwrite_edit_list\n");
    return ok;
}

GEOMedit_list* GEOMread_edit_list(ZIVread_func f, ZIVunixio* s, GEOMedit_list* list,
                                  int proto_version) {
    const int version = effective_version(proto_version);
    const bool trace = GEOMdebug_enabled();
    if (trace)
        std::printf("GEOMread_edit_list (func=0x%p, arg=0x%p, list=0x%p, proto_version=%d)\n",
                    reinterpret_cast<void*>(f), static_cast<void*>(s), static_cast<void*>(list),
                    version);
    // Noted before the next line replaces the missing list with a new one; the failure path needs
    // it to choose between releasing and emptying.
    const bool created = !list;
    list = GEOMinit_edit_list(list);
    if (!s) return list;
    constexpr const char* kRoutine = "GEOMread_edit_list";
    bool ok = true;
    {
        // The inner block ends the scope before the clean-up below, so the stream has its own
        // version and quiet setting back on success and failure alike.
        StreamVersion scope(s, version);
        int count = 0;
        ZIVint_read(f, s, &count, version);
        if (trace) std::printf("   number of elements = %d\n", count);
        // Every entry takes at least its kind, its name's length and a payload's kind: 12 bytes.
        if (cut_short(s)) {
            ERRverror(kRoutine, ERR_ERROR, "the edit list is cut short before its count");
            ok = false;
        } else if (count < 0 || !can_hold(s, int64_t(count) * 12)) {
            ERRverror(kRoutine, ERR_ERROR, "edit list of %d entries refused", count);
            ok = false;
        }
        for (int i = 0; ok && i < count; ++i) {
            int type = 0, len = 0;
            ZIVint_read(f, s, &type, version);
            ZIVint_read(f, s, &len, version);
            if (cut_short(s)) {
                ERRverror(kRoutine, ERR_ERROR, "entry %d of %d is cut short", i + 1, count);
                ok = false;
                break;
            }
            if (len < 0 || !can_hold(s, len)) {
                ERRverror(kRoutine, ERR_ERROR, "entry %d: name of %d bytes refused", i + 1, len);
                ok = false;
                break;
            }
            char* name = nullptr;
            if (len == 0) {
                name = static_cast<char*>(
                    GEOM_CALLOC(1, 1, "can't allocate data for an edit value #1"));
            } else if (!ZIVbytes_read_new(s, &name, len, 1)) {
                ERRverror(kRoutine, ERR_ERROR, "the name of entry %d is cut short", i + 1);
                ok = false;
                break;
            } else {
                name[len] = 0;
            }
            if (trace) std::printf("   name = %s, type = %d\n", name, type);
            void* data = nullptr;
            int32_t size = 0;
            // The payload carries its own kind, and read_payload stores it here. The entry is
            // appended under that one, so the kind always fits the payload it was read with.
            int32_t kind = type;
            if (type == GEOM_EDIT_GEOMETRY) {
                std::string why;
                GEOMobj* obj = GEOMread_record(s, 0, version, &why);
                if (!obj) {
                    ERRverror(kRoutine, ERR_ERROR, "the geometry of entry %d (\"%s\"): %s", i + 1,
                              name, why.empty() ? "the stream ends before it" : why.c_str());
                    ok = false;
                }
                data = obj;
            } else if (!read_payload(f, s, &kind, &size, &data, kRoutine)) {
                ok = false;
            }
            // Failures after the name was read do not break out but fall through to here, so the
            // name below is freed on every such path. The name can be freed after appending
            // because the entry has its own.
            if (ok) {
                // The new object arrives with its one reference, which the entry takes over.
                GEOMedit_append(list, name, kind, data, size);
            }
            std::free(name);
        }
    }
    if (!ok) {
        // Entries read before the failure go as well, so a caller does not see half a list. A list
        // it passed in remains its own and stays usable, though the result is none.
        if (created) {
            GEOMdestroy_edit_list(list);
        } else {
            GEOMinit_edit_list(list);
        }
        list = nullptr;
    }
    if (trace)
        std::printf("return from GEOMread_edit_list, result = 0x%p\n", static_cast<void*>(list));
    return list;
}
