// The self-contained n-dimensional field of the legacy module interface: dimensions,
// coordinates, node values, extents, labels, units and value range in one record, normally one
// allocation; its type declarations, reference counting and its binary form on the typed stream
// at each protocol version.
#pragma once

#include <cstdint>
#include <cstdio>

#include "src/geom/geom_io.h"

enum : int {
    FIELD_SINGLE_BLOCK = 0x1,
    FIELD_IN_SHM = 0x2,
    FIELD_RO = 0x4,
    FIELD_RW_EXTENT = 0x8,
};

// Bits of a field's flags.
enum : int {
    ZIV_FIELD_EXTENTS_VALID = 0x1,
    ZIV_FIELD_LABELS_VALID = 0x2,
    ZIV_FIELD_MINMAX_VALID = 0x4,
    ZIV_FIELD_UNITS_VALID = 0x8,
    ZIV_FIELD_INIT_ELEMENTS = 0x10,
    ZIV_FIELD_POINTS_NOT_OWNED = 0x100,
    ZIV_FIELD_VALUES_NOT_OWNED = 0x200,
};

constexpr int kZIVfieldTextSize = 1024;

struct ZIVfield {
    int ndim;    // -1 in a template: any
    int nspace;  // -1: any (an allocation makes it 3)
    int veclen;  // -1: any
    int type;    // legacy data-type code
    int size;    // bytes per value
    int single_block;
    int uniform;  // 0 uniform, 1 rectilinear, 2 irregular; -1: any
    int flags;
    int* dimensions;
    float* points;
    void* field_data;
    float* min_extent;
    float* max_extent;
    char* labels;  // kZIVfieldTextSize bytes
    void* min_data;
    void* max_data;
    int shm_key;
    int shm_id;
    void* shm_base;
    char* units;  // kZIVfieldTextSize bytes
    int reserved;
    int mesh_id;
    int refcnt;
};

// Floats of a field's points: 2 x max(ndim, nspace) for a uniform field, the sum of the
// dimensions for a rectilinear one, nspace x the number of nodes for an irregular one; -1 when
// that does not fit.
int64_t ZIVfield_point_count(int uniform, int ndim, int nspace, const int* dims);

// A template from the words of a type declaration ("field 2D 3-space scalar uniform float"),
// or none after a message.
ZIVfield* ZIVfield_parse_type(int nwords, char** words);
ZIVfield* ZIVdelta_matrix_parse_type(int nwords, char** words);
// A template made by either parse_type or make_template is released with this.
void ZIVfield_free_template(ZIVfield* tmpl);
// A single-block field shaped by the template and the dimensions (the template's when none).
ZIVfield* ZIVfield_alloc(const ZIVfield* tmpl, const int* dims);
void ZIVfield_free(ZIVfield* field);
ZIVfield* ZIVfield_equiv_to_input(ZIVfield* field);
int ZIVfield_match_template(const ZIVfield* value, const ZIVfield* tmpl);
int ZIVdims_compatible(int a, int b);
// Reads a field into *result (none, after one message, when the record is unusable).
int ZIVfield_read(ZIVread_func f, ZIVunixio* s, ZIVfield** result, int proto, int port_flags);
int ZIVfield_write(ZIVwrite_func f, ZIVunixio* s, ZIVfield* field, int proto);
// Fills *tmpl (its arrays newly allocated) from the field.
void ZIVfield_make_template(const ZIVfield* field, ZIVfield* tmpl);
int ZIVfield_element_check(ZIVfield* field, const int* ptr, int allocate);
int ZIVfield_copy_points(const ZIVfield* src, ZIVfield* dst);
void ZIVfield_print(const ZIVfield* field, FILE* out);

// The text form of field-valued parameters: nested brace lists of numbers ("{1, 2, 3}",
// "{{1,2},{3,4}}"; nothing before a comma is 0). The nesting depth is the number of dimensions
// (at most 256), the largest count of each level its dimension; the values go in row order, the
// outermost level slowest. → a float field of one value per node, or none after the messages of
// the failure. Handing the field to a parameter is the legacy runtime's (ZIVfield_parse,
// src/legacy).
ZIVfield* ZIVfield_parse_text(const char* text);
