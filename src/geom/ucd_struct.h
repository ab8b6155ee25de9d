// The unstructured-cell data set of the legacy module interface: named cells and nodes,
// connectivity, coordinates, node, cell and model data with their labels, units and ranges, all
// in one allocation closed by two guard words; and its binary form on the typed stream.
#pragma once

#include "src/geom/geom_io.h"

enum : int {
    UCD_CELL_LIST1 = 0x1,
    UCD_NODE_NAMES = 0x2,
    UCD_CELL_NAMES = 0x4,
    UCD_MATERIAL_NAMES = 0x8,
    UCD_CELL_LIST3 = 0x10,
    UCD_NAMES_ARE_STRINGS = 0x20,
};

constexpr int kUCDtextSize = 1024;  // bytes of text per component
constexpr unsigned kUCDguard1 = 0x55555555u;
constexpr unsigned kUCDguard2 = 0xAAAAAAAAu;

// A cell's or node's name: a string (UCD_NAMES_ARE_STRINGS) or an integer, in an 8-byte slot.
union UCDname {
    char* text;
    int number;
};

struct UCDstructure {
    char* name;
    int name_flag;
    int ncells;
    int nnodes;
    float min_extent[3];
    float max_extent[3];
    int data_veclen;
    float* data;
    char* data_labels;
    char* data_units;
    int util_flag;
    UCDname* cell_names;
    char** material_names;
    int* cell_list1;
    int* cell_list2;
    int cell_veclen;
    float* cell_data;
    float* cell_min;
    float* cell_max;
    char* cell_labels;
    char* cell_units;
    int* cell_comp1;
    int* cell_comp2;
    int* cell_list3;
    int node_conn_size;
    int* node_conn;
    int* cell_list4;
    int cell_conn_count;
    UCDname* node_names;
    float* x;
    float* y;
    float* z;
    int node_veclen;
    float* node_data;
    float* node_min;
    float* node_max;
    char* node_labels;
    char* node_units;
    int* node_comp1;
    int* node_comp2;
    int cell_conn_size;
    int* cell_conn;
    int* node_ints;
    int node_conn_count;
    int shm_state;
    int shm_key;
    void* shm_base;
    int mesh_id;
    int refcnt;
    // Where the guard words are, inside the block.
    unsigned* guard1;
    unsigned* guard2;
};

// The two part sizes for the name, name_flag and the seven counts → false when they do not fit.
bool UCDcompute_sizes(const char* name, int name_flag, int data_veclen, int ncells,
                      int node_conn_size, int cell_veclen, int nnodes, int cell_conn_size,
                      int node_veclen, long long* size1, long long* size2);
UCDstructure* UCDstructure_alloc(const char* name, int data_veclen, int name_flag, int ncells,
                                 int node_conn_size, int cell_veclen, int nnodes,
                                 int cell_conn_size, int node_veclen, int util_flag);
int UCDstructure_free(UCDstructure* ucd);
UCDstructure* UCDstructure_equiv_to_input(UCDstructure* ucd);
// → 1 with the structure in *result, or 0 with none after one message.
int UCDstructure_read(ZIVread_func f, ZIVunixio* s, UCDstructure** result, int proto);
int UCDstructure_write(ZIVwrite_func f, ZIVunixio* s, const UCDstructure* ucd, int proto);
