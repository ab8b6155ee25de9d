// The one encoder of UCD files, ASCII and binary (the form that starts with the byte 7). Every
// writer of UCD files is a front end over it: the front end hands the objects in through a
// KTucd_source and turns the outcome into its own messages; the layout of the file is decided
// here only, so the writers cannot drift apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A cell set as its field describes it.
struct KTucd_set_shape {
    int64_t ncells = 0;
    int ndim = 0;
    int nnodes = 0;
    int order = 0;
    int poly_flag = 0;
};

// One node-data or cell-data component, fetched for writing. min and max hold veclen entries.
struct KTucd_component {
    int veclen = 0;
    std::string label;
    std::string units;
    std::vector<float> min;
    std::vector<float> max;
    const float* values = nullptr;  // items x veclen, owned by the source
};

// The objects to write. One object is current between object(m) and end_object(); the arrays
// handed out stay valid (and untouched) until end_object().
class KTucd_source {
  public:
    virtual ~KTucd_source() = default;
    // Asked again after each object.
    virtual int64_t object_count() = 0;
    // false: object m cannot be reached.
    virtual bool object(int64_t m) = 0;
    virtual void end_object() = 0;

    virtual int64_t nnodes() = 0;
    virtual int nspace() = 0;
    // nnodes x nspace floats, or null when they cannot be had.
    virtual const float* coordinates() = 0;
    // Row vectors with the translation in row 3, then an offset added.
    virtual void transform(float mat[16], float xlate[3]) = 0;

    virtual int ncell_sets() = 0;
    virtual KTucd_set_shape set_shape(int set) = 0;
    // ncells x nnodes node indices from 0, or null when they cannot be had.
    virtual const int64_t* connect(int set) = 0;
    virtual int material(int set) = 0;

    virtual int node_components() = 0;
    // false when the component's values cannot be had (nnodes x veclen floats).
    virtual bool node_component(int comp, KTucd_component* out) = 0;

    // -1 when the set has no cell-data count at all.
    virtual int cell_components(int set) = 0;
    virtual int cell_veclen(int set, int comp) = 0;
    // false when the component's values cannot be had (ncells x veclen floats).
    virtual bool cell_component(int set, int comp, KTucd_component* out) = 0;
};

struct KTucd_encode_options {
    bool binary = false;
    const char* top_name = "";  // object name in the ASCII header
    // The end of the second ASCII header line.
    const char* maker = "";
};

enum class KTucd_status {
    ok,
    ended_early,     // an object with no nodes ended the file (a success)
    missing_object,  // an object of the count could not be reached
    coord_access,    // coordinates missing or short
    no_cell_sets,    // no cell set of a written shape
    topology_alloc,  // no memory to encode with (binary)
    connect_list,    // a connect list missing or short
    node_data,       // node-data values missing or short
    cell_data,       // cell-data values missing or short, or sets with different components
    too_large,       // a count or a node number beyond 32 bits (binary)
    interrupted,     // the user stopped it at a progress check
    write_failed,    // the stream refused bytes
};

// UCD binary type code of a shape (1 line ... 7 hex), 0 for a set that is not written.
int KTucd_shape_code(const KTucd_set_shape& shape);

// Writes the source's objects to fp, which the caller opened ("wb" or "w") and closes. What was
// written before a failure stays in the stream.
KTucd_status KTucd_encode(FILE* fp, KTucd_source& src, const KTucd_encode_options& opt);
