// The halves of the geometry library's legacy records that belong to the module runtime: how a
// field, colormap or UCD value is handed to a compute call, stored in a parameter, parsed from
// its text and printed; and their places in the type registry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "src/geom/ucd_struct.h"
#include "src/geom/ziv_colormap.h"
#include "src/geom/ziv_field.h"
#include "src/legacy/cli.h"
#include "src/legacy/ziv_internal.h"
#include "src/legacy/ziv_module.h"
#include "src/legacy/ziv_records.h"

namespace {

ZIVfield* field_of(ZIVslot v) {
    return reinterpret_cast<ZIVfield*>(v);
}

ZIVcolormap* cmap_of(ZIVslot v) {
    return reinterpret_cast<ZIVcolormap*>(v);
}

// ---- field and delta matrix ----

void* field_desc(int nwords, char** words) {
    return ZIVfield_parse_type(nwords, words);
}

void* delta_desc(int nwords, char** words) {
    return ZIVdelta_matrix_parse_type(nwords, words);
}

// The descriptor made by parse_desc is itself a field and serves as the template for the new one;
// size is read as an array of ints.
void* field_alloc(void* desc, const void* size, ZIVdata_type*) {
    return ZIVfield_alloc(static_cast<const ZIVfield*>(desc), static_cast<const int*>(size));
}

void field_free(void* value) {
    ZIVfield_free(static_cast<ZIVfield*>(value));
}

// A missing descriptor on either side matches anything, unlike struct_match. The template
// comparison runs just when both exist.
int field_match(const void* a, const void* b) {
    if (!a || !b) return 1;
    return ZIVfield_match_template(static_cast<const ZIVfield*>(a),
                                   static_cast<const ZIVfield*>(b));
}

// The pointer starts as null and is copied out whatever the result, so a read that produced
// nothing leaves *result at 0. The flags go on to ZIVfield_read, whereas the colormap and UCD
// readers here ignore theirs.
int field_read(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int flags) {
    ZIVfield* field = nullptr;
    const int r = ZIVfield_read(f, s, &field, proto, flags);
    *result = reinterpret_cast<ZIVslot>(field);
    return r;
}

int field_write(ZIVwrite_func f, ZIVunixio* s, ZIVslot v, int proto) {
    return ZIVfield_write(f, s, field_of(v), proto);
}

// ---- colormap ----

void* cmap_desc(int nwords, char** words) {
    return ZIVcolormap_parse_type(nwords, words);
}

void* cmap_alloc(void* desc, const void* size, ZIVdata_type*) {
    return ZIVcolormap_alloc(desc, static_cast<const int*>(size));
}

void cmap_free(void* value) {
    ZIVcolormap_free(static_cast<ZIVcolormap*>(value));
}

int cmap_read(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    ZIVcolormap* cmap = nullptr;
    const int r = ZIVcolormap_read(f, s, &cmap, proto);
    *result = reinterpret_cast<ZIVslot>(cmap);
    return r;
}

int cmap_write(ZIVwrite_func f, ZIVunixio* s, ZIVslot v, int proto) {
    return ZIVcolormap_write(f, s, cmap_of(v), proto);
}

// ---- UCD ----

void* ucd_alloc(void* source, const void*, ZIVdata_type*) {
    // What arrives as the descriptor is an existing structure that the new one is modelled on.
    // Without one nothing is allocated, and the size argument has no effect.
    return source ? UCDstructure_equiv_to_input(static_cast<UCDstructure*>(source)) : nullptr;
}

void ucd_free(void* value) {
    UCDstructure_free(static_cast<UCDstructure*>(value));
}

int ucd_read(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    UCDstructure* u = nullptr;
    const int r = UCDstructure_read(f, s, &u, proto);
    *result = reinterpret_cast<ZIVslot>(u);
    return r;
}

int ucd_write(ZIVwrite_func f, ZIVunixio* s, ZIVslot v, int proto) {
    return UCDstructure_write(f, s, reinterpret_cast<const UCDstructure*>(v), proto);
}

// Returns the index used and moves the count on by one. The field, colormap and UCD operations
// share it because each passes its record as one pointer, where a "struct" value is spread over
// its members.
int append_value(ZIVslot* argv, int* argc, ZIVslot value, void*, int) {
    argv[*argc] = value;
    return (*argc)++;
}

}  // namespace

int ZIVfield_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag) {
    return append_value(argv, argc, value, desc, flag);
}

int ZIVcolormap_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag) {
    return append_value(argv, argc, value, desc, flag);
}

int UCDstructure_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag) {
    return append_value(argv, argc, value, desc, flag);
}

// Shares the field instead of copying it: the parameter adds its own reference and drops the one
// on the old field. Setting the field already held returns early and leaves the count alone.
// Whoever passed the field keeps their own reference and still has to release it.
void ZIVfield_set_value(ZIVparameter* p, ZIVslot v) {
    ZIVfield* field = field_of(v);
    if (field_of(p->value) == field) return;
    // Taken before the old field is released, so the new one is held throughout the exchange.
    if (field) ++field->refcnt;
    if (p->value) ZIVfield_free(field_of(p->value));
    p->value = v;
}

// Returns 2 when there was nothing to clear, 0 when the text gives no field, and 1 after a store.
// Null text clears the parameter just as "$NULL" does.
int ZIVfield_parse(ZIVparameter* p, const char* text) {
    if (!text || std::strcmp(text, "$NULL") == 0) {
        if (!p->value) return 2;
        ZIVport_free_data(p, 0);
        return 1;
    }
    // The parsed field belongs to this function until it is freed below. If its count starts at 1,
    // the store raises it to 2 and the release brings it back to 1, held by the parameter.
    ZIVfield* field = ZIVfield_parse_text(text);
    if (!field) return 0;
    ZIVport_free_data(p, reinterpret_cast<ZIVslot>(field));
    // The parameter holds its own reference now.
    ZIVfield_free(field);
    return 1;
}

// Copies the contents, unlike the field setter, so the parameter's map stays separate and later
// changes to the source do not reach it. A map already held is overwritten in place; one is
// allocated just when the slot is empty, and a null source frees it.
void ZIVcolormap_set_value(ZIVparameter* p, ZIVslot v) {
    const ZIVcolormap* from = cmap_of(v);
    if (!from) {
        if (p->value) ZIVcolormap_free(cmap_of(p->value));
        p->value = 0;
        return;
    }
    // Copying a map onto itself is skipped.
    if (cmap_of(p->value) == from) return;
    if (!p->value) {
        const int size = from->size;
        p->value = reinterpret_cast<ZIVslot>(ZIVcolormap_alloc(nullptr, &size));
    }
    // Tested again because the allocation above may have failed, in which case the parameter stays
    // empty.
    if (p->value) ZIVcolormap_copy(cmap_of(p->value), from);
}

// Just "$NULL" clears here; null text goes on to the text parser, unlike in ZIVfield_parse.
int ZIVcolormap_parse(ZIVparameter* p, const char* text) {
    if (text && std::strcmp(text, "$NULL") == 0) {
        if (!p->value) return 2;
        ZIVport_free_data(p, 0);
        return 1;
    }
    ZIVcolormap* parsed = nullptr;
    // The current map is passed along with the text. A result other than 1 is returned as it is
    // and nothing is stored.
    const int r = ZIVcolormap_parse_text(text, cmap_of(p->value), &parsed);
    if (r != 1 || !parsed) return r;
    ZIVport_free_data(p, reinterpret_cast<ZIVslot>(parsed));
    return 1;
}

// ZIVcolormap_print_text writes to a FILE, so the text is collected in a memory stream and then
// added to the command buffer. If the stream cannot be opened, nothing is printed.
void ZIVcolormap_print(CLIbuffer* out, ZIVparameter* p) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    if (!f) return;
    ZIVcolormap_print_text(cmap_of(p->value), f);
    // The stream must be closed before text is read, because open_memstream sets the pointer and
    // size on a flush or close. The buffer then belongs to this function, which frees it below.
    std::fclose(f);
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    CLIprintf(out, "%s", text ? text : "");
    std::free(text);
}

// Fills the entries that ZIVinstall_parameter_types leaves alone: 9, 10, 11 and 13. Operations not
// assigned here keep what the table already held.
void ZIVinstall_record_types(ZIVdata_type* t) {
    // ucd
    t[9].alloc = &ucd_alloc;
    t[9].free = &ucd_free;
    t[9].add_args = &UCDstructure_args;
    t[9].read = &ucd_read;
    t[9].write = &ucd_write;
    // field and delta_matrix_4x4
    for (int i : {10, 13}) {
        // The description parser is the one difference between the two types; both produce fields,
        // so the remaining operations are shared.
        t[i].parse_desc = i == 10 ? &field_desc : &delta_desc;
        t[i].alloc = &field_alloc;
        t[i].free = &field_free;
        t[i].add_args = &ZIVfield_args;
        t[i].set_value = &ZIVfield_set_value;
        t[i].match = &field_match;
        t[i].read = &field_read;
        t[i].write = &field_write;
        t[i].parse_value = &ZIVfield_parse;
    }
    // colormap
    t[11].parse_desc = &cmap_desc;
    t[11].alloc = &cmap_alloc;
    t[11].free = &cmap_free;
    t[11].add_args = &ZIVcolormap_args;
    t[11].set_value = &ZIVcolormap_set_value;
    t[11].read = &cmap_read;
    t[11].write = &cmap_write;
    t[11].parse_value = &ZIVcolormap_parse;
    t[11].print_value = &ZIVcolormap_print;
}
