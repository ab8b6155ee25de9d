#include "src/fieldfile/field_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/io/output_file.h"

namespace {

// The output, every write of which is checked.

constexpr const char* kFieldWriterRoutine = "wrt_fld";
// Large blocks go out in pieces of at most this many bytes.
// Nodes gathered at a time when values must be interleaved or picked out of vectors.
constexpr int64_t kChunkNodes = 1 << 20;

const char* type_word(int type) {
    switch (type) {
        case DTYPE_BYTE:
            return "byte";
        case DTYPE_SHORT:
            return "short";
        case DTYPE_INT:
            return "int";
        case DTYPE_FLOAT:
            return "float";
        case DTYPE_DOUBLE:
            return "double";
        default:
            return nullptr;
    }
}

// A label or unit as a quoted header string. A quote, "=", "#", a line end and the like would
// end the string and let the rest be read as header statements, so every character a quoted
// string cannot hold becomes "_". An empty text becomes one blank: the header has no empty
// string, and leaving it out would hand its place to the next component's text.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        bool fits = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    std::strchr("_-./\\: \t", u) != nullptr;
        out += fits ? static_cast<char>(u) : '_';
    }
    if (!*text) out += ' ';
    out += '"';
    return out;
}

// The label or unit line: every text could be fetched, and (for units) none is empty. A label
// line whose texts are all empty says nothing and is left out.
void text_line(kt_io::OutputFile& out, OMobj_id field, int ncomp, bool units) {
    if (ncomp < 1) return;
    std::vector<std::string> texts;
    bool any = false;
    for (int i = 0; i < ncomp; ++i) {
        char buf[1024] = "";
        int r = units ? FLDget_node_data_units(field, i, buf, sizeof buf)
                      : FLDget_node_data_label(field, i, buf, sizeof buf);
        if (r != 1 || (units && !*buf)) return;
        any = any || *buf;
        texts.push_back(buf);
    }
    if (!any) return;
    out.print("%s = ", units ? "units" : "label");
    for (const std::string& t : texts) out.print("%s ", quoted(t.c_str()).c_str());
    out.print("\n");
}

// Interleaves n nodes from `first` on of every component into dst, elements of type T.
template <typename T>
void interleave(const std::vector<ArrBlock<void>>& comps, int64_t first, int64_t n,
                unsigned char* dst) {
    T* out = reinterpret_cast<T*>(dst);
    const size_t ncomp = comps.size();
    for (size_t c = 0; c < ncomp; ++c) {
        const T* src = static_cast<const T*>(comps[c].get()) + first;
        for (int64_t k = 0; k < n; ++k) out[k * ncomp + c] = src[k];
    }
}

// The node values, node by node and within a node component by component.
void write_node_data(kt_io::OutputFile& out, const std::vector<ArrBlock<void>>& comps,
                     int64_t nnodes, int esize) {
    const size_t ncomp = comps.size();
    if (ncomp == 1) {
        out.write(comps[0].get(), nnodes * esize);
        return;
    }
    std::vector<unsigned char> buf(static_cast<size_t>(std::min(nnodes, kChunkNodes)) * ncomp *
                                   static_cast<size_t>(esize));
    for (int64_t first = 0; first < nnodes; first += kChunkNodes) {
        const int64_t n = std::min(kChunkNodes, nnodes - first);
        switch (esize) {
            case 1:
                interleave<uint8_t>(comps, first, n, buf.data());
                break;
            case 2:
                interleave<uint16_t>(comps, first, n, buf.data());
                break;
            case 4:
                interleave<uint32_t>(comps, first, n, buf.data());
                break;
            default:
                interleave<uint64_t>(comps, first, n, buf.data());
                break;
        }
        out.write(buf.data(), n * static_cast<int64_t>(ncomp) * esize);
    }
}

// Coordinate `axis` of `count` points stored `stride` floats apart.
void write_axis(kt_io::OutputFile& out, const float* values, int64_t count, int stride, int axis) {
    std::vector<float> buf(static_cast<size_t>(std::min(count, kChunkNodes)));
    for (int64_t first = 0; first < count; first += kChunkNodes) {
        const int64_t n = std::min(kChunkNodes, count - first);
        for (int64_t k = 0; k < n; ++k) buf[k] = values[(first + k) * stride + axis];
        out.write(buf.data(), n * static_cast<int64_t>(sizeof(float)));
    }
}

bool write_coordinates(kt_io::OutputFile& out, OMobj_id field, int grid, bool have_grid, int ndim,
                       const int64_t* dims, int nspace, int64_t nnodes) {
    if (have_grid && grid == FLD_GRID_UNIF) {
        ArrBlock<float> points;
        int64_t n = 0;
        if (FLDget_points(field, points.out(), &n, OM_GET_ARRAY_RD) != 1 || n < 2 * nspace) {
            ERRverror(kFieldWriterRoutine, ERR_ERROR, "cannot get the points of the uniform mesh");
            return false;
        }
        const float* p = points.get();
        // The reader spans 0 .. dim-1 on each axis when no extents follow the data.
        bool spans_dims = ndim == nspace;
        for (int j = 0; j < nspace && spans_dims; ++j)
            spans_dims = p[j] == 0.0f && p[nspace + j] == static_cast<float>(dims[j] - 1);
        if (spans_dims) return true;
        for (int j = 0; j < nspace; ++j) {
            const float pair[2] = {p[j], p[nspace + j]};
            out.write(pair, sizeof pair);
        }
        return true;
    }
    if (have_grid && grid == FLD_GRID_RECT) {
        ArrBlock<float> points;
        int64_t n = 0;
        int64_t total = 0;
        for (int j = 0; j < ndim; ++j) total += dims[j];
        if (FLDget_points(field, points.out(), &n, OM_GET_ARRAY_RD) != 1 || n < total * nspace) {
            ERRverror(kFieldWriterRoutine, ERR_ERROR, "cannot get the points of the rectilinear mesh");
            return false;
        }
        const float* p = points.get();
        int64_t offset = 0;
        for (int j = 0; j < ndim; ++j) {
            if (j < nspace) {
                write_axis(out, p + offset * nspace, dims[j], nspace, j);
            } else {
                const std::vector<float> zeros(static_cast<size_t>(dims[j]), 0.0f);
                out.write(zeros.data(), dims[j] * static_cast<int64_t>(sizeof(float)));
            }
            offset += dims[j];
        }
        return true;
    }
    // Explicit coordinates (a structured mesh reports grid type 0): all x, then all y, ...
    ArrBlock<float> coord;
    int64_t n = 0;
    if (FLDget_coord(field, coord.out(), &n, OM_GET_ARRAY_RD) != 1 || n < nnodes * nspace) {
        ERRverror(kFieldWriterRoutine, ERR_ERROR, "cannot get the coordinates of the mesh");
        return false;
    }
    for (int j = 0; j < nspace; ++j) write_axis(out, coord.get(), nnodes, nspace, j);
    return true;
}

}  // namespace

int KTWriteField_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<std::string> filename = p.get_string("filename");
    if (!filename) {
        ERRverror(kFieldWriterRoutine, ERR_ERROR, "Unable to get value for filename");
        return 0;
    }
    const std::string& name = *filename;

    const OMobj_id field = p.object("input");

    // A field that is no structured mesh is refused before the file is touched.
    int64_t nnodes = 0;
    int ndim = 0, nspace = 0, dims_n = 0;
    ArrBlock<int64_t> dims_hold;
    if (FLDget_nnodes(field, &nnodes) != 1 || FLDget_ndim(field, &ndim) != 1 ||
        FLDget_nspace(field, &nspace) != 1 || FLDget_dims(field, dims_hold.out(), &dims_n) != 1 ||
        dims_n != ndim || nspace < 1) {
        ERRverror(kFieldWriterRoutine, ERR_ERROR, "the field on \"input\" is not a structured mesh");
        return 0;
    }
    const int64_t* dims = dims_hold.get();

    kt_io::OutputFile out = kt_io::OutputFile::open(name.c_str(), "wb");
    if (!out) {
        ERRverror(kFieldWriterRoutine, ERR_ERROR, "Unable to open file \"%s\": %s", name.c_str(),
                  out.why().c_str());
        return 0;
    }
    // A field refused once the header has begun is no file anyone could read: the output is
    // dropped unclosed, so the file that was there stays as it was (and a new name is not made),
    // as after a write that fails.
    auto refuse = []() { return 0; };

    int ncomp = 0;
    if (FLDget_node_data_ncomp(field, &ncomp) != 1) ncomp = 0;
    out.print("# ZIV field file\n");
    out.print("# this is a header file for a field to be\n");
    out.print("# used in conjunction with the build a field module of ZIV\n");
    out.print("#\n");
    out.print("ndim = %d\n", ndim);
    for (int j = 0; j < ndim; ++j) out.print("dim%d = %" PRId64 "\n", j + 1, dims[j]);
    out.print("nspace = %d\n", nspace);
    out.print("veclen = %d\n", ncomp);

    int type = OM_TYPE_UNSET;
    if (ncomp < 1 || FLDget_node_data_type(field, 0, &type) != 1) type = OM_TYPE_UNSET;
    const char* word = type_word(type);
    if (!word) {
        ERRverror(kFieldWriterRoutine, ERR_ERROR, "Unsupported data type in wrt_fld...");
        return refuse();
    }
    out.print("data = %s\n", word);

    int grid = 0;
    const bool have_grid = FLDget_grid_type(field, &grid) == 1;
    if (have_grid && grid == FLD_GRID_RECT)
        out.print("field = rectilinear\n");
    else if (have_grid && grid == FLD_GRID_UNIF)
        out.print("field = uniform\n");
    else
        out.print("field = irregular\n");
    text_line(out, field, ncomp, false);
    text_line(out, field, ncomp, true);
    out.print("\f\f");

    const int esize = DTYPEtype_size_of(type);
    std::vector<ArrBlock<void>> comps;
    for (int i = 0; i < ncomp; ++i) {
        int t = OM_TYPE_UNSET, veclen = 0;
        FLDget_node_data_type(field, i, &t);
        FLDget_node_data_veclen(field, i, &veclen);
        const bool bad_type = t != type;
        const bool bad_veclen = veclen != 1;
        if (bad_type)
            ERRverror(kFieldWriterRoutine, ERR_ERROR,
                      "All node data components must have the same data type in wrt_fld...");
        if (bad_veclen)
            ERRverror(kFieldWriterRoutine, ERR_ERROR,
                      "All node data components must have veclen equal to 1 in wrt_fld...");
        if (bad_type || bad_veclen) return refuse();
        int got = type;
        ArrBlock<void> values;
        int64_t n = 0;
        if (FLDget_node_data_v(field, i, &got, values.out(), &n, OM_GET_ARRAY_RD) != 1 ||
            got != type || n < nnodes) {
            ERRverror(kFieldWriterRoutine, ERR_ERROR, "cannot get the values of node data component %d", i);
            return refuse();
        }
        comps.push_back(std::move(values));
    }
    write_node_data(out, comps, nnodes, esize);
    comps.clear();

    if (!write_coordinates(out, field, grid, have_grid, ndim, dims, nspace, nnodes)) return refuse();
    if (!out.close()) {
        ERRverror(kFieldWriterRoutine, ERR_ERROR, "could not write the file %s: %s", name.c_str(),
                  out.why().c_str());
        return 0;
    }
    return 1;
}
