/*
 * Writes a text report on one field, plain or wrapped in HTML, with sections for the grid, the
 * cell sets, the node data and the transformation. DVprint_field_update reads the module's values,
 * settles and opens the output file, then runs the chosen sections in that order, handing each the
 * same output, field and sampling values. Long lists are cut to a sample by plan_of and walked by
 * for_each_sample, which DVprint_field_sample shares. The field getters are read by one
 * convention: 1 means a value, 0 an undefined one that is mostly printed as such, other results an
 * error. A section that returns 0 keeps the later ones from printing, and the file takes its place
 * only when it is closed.
 */
#include "src/writers/print_field.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/temp_folder.h"
#include "src/io/output_file.h"

namespace {

// The output, every write of which is checked.

constexpr const char* kPrintFieldRoutine = "print_field";
// Printed in place of a value whose getter returned 0, so that a missing value still has its line
// in the report.
constexpr const char* kUndef = "UNDEFINED";
// Points to the TOP anchor that the update writes at the head of an HTML report, so the sections
// print it only when html is set.
constexpr const char* kTopLink = "<A HREF=\"#TOP\">Go to Top</A><br>\n";

void report(const char* message) {
    ERRerror(kPrintFieldRoutine, 0, ERR_ERROR, message);
}

// What a report shows of a list of m entries.
struct Plan {
    // The index of the first entry shown; stays 0 when the sample is spread over the whole list.
    int64_t first = 0;
    // The distance between shown entries: 1 for a consecutive run, larger only for a spread
    // sample.
    int64_t step = 1;
    // An upper limit on the entries shown. The walk also stops on reaching the last entry: with m
    // = 6 and 5 values asked for, the step is 2 and the walk visits 0, 2, 4 and 5.
    int64_t count = 0;
};

// Chooses between two samples. A negative start spreads about nvals entries over the whole list: m
// = 100 and nvals = 5 give 100 / 4 + 0.5 = 25.5, cut to a step of 25, so 0, 25, 50, 75 and 99 are
// shown. A start of 0 or more shows consecutive entries from there. nvals is raised to 2 first,
// because the step divides by nvals - 1. An empty list gives a count of 0.
Plan plan_of(int64_t m, int64_t nvals, int64_t start) {
    if (nvals < 2) nvals = 2;
    Plan p;
    if (start < 0) {
        if (m > nvals) {
            // Spread over the whole list; the step is computed in single precision as it
            // always was, so that reports stay comparable.
            float step = static_cast<float>(m) / static_cast<float>(nvals - 1) + 0.5f;
            p.step = static_cast<int64_t>(step);
            if (p.step < 1) p.step = 1;
            p.count = nvals;
        } else {
            // A list no longer than nvals is shown whole, with the default step of 1.
            p.count = m;
        }
        return p;
    }
    // A start beyond the end falls back to the beginning instead of giving an empty list.
    if (start >= m) start = 0;
    p.first = start;
    p.count = nvals < m ? nvals : m;
    // Near the end the run is cut so that it stays inside the list: m = 100, start = 97 and nvals
    // = 5 leave 3 entries, 97 to 99.
    if (start + p.count > m) p.count = m - start;
    return p;
}

// Calls visit with each index of the plan in rising order. The callers index their arrays with it
// directly, so m must be the length the plan was made for.
template <typename F>
void for_each_sample(const Plan& p, int64_t m, F&& visit) {
    int64_t i = p.first;
    for (int64_t k = 0; k < p.count; ++k) {
        visit(i);
        // Without this stop the clamp below would hand out the last entry again until count was
        // used up.
        if (i >= m - 1) break;
        // A step that would reach or pass the end lands on the last entry: from 75 with step 25
        // and m = 100, the next index is 99.
        i = i + p.step < m - 1 ? i + p.step : m - 1;
    }
}

void banner(kt_io::OutputFile& o, const char* title) {
    // The rule is 4 wider than the title because the title line puts two spaces on either side of
    // it.
    std::string line = "+" + std::string(std::strlen(title) + 4, '-') + "+";
    o.print("\n\n%s\n", line.c_str());
    o.print("|  %s  |\n", title);
    o.print("%s\n\n", line.c_str());
}

// One value of the data type, in the report's format for that type.
template <typename T>
void put_value(kt_io::OutputFile& o, T v) {
    // The format must fit the type after the usual argument promotion, hence one branch for each.
    // DTYPE_CHAR data appears as a character and byte data as a number; types without a branch of
    // their own are printed as double.
    if constexpr (std::is_same_v<T, int8_t>)
        o.print("%c", static_cast<char>(v));
    else if constexpr (std::is_same_v<T, uint8_t>)
        o.print("%u", static_cast<unsigned>(v));
    else if constexpr (std::is_same_v<T, int16_t>)
        o.print("%hd", v);
    else if constexpr (std::is_same_v<T, int32_t>)
        o.print("%d", v);
    else if constexpr (std::is_same_v<T, int64_t>)
        o.print("%" PRId64, v);
    else
        o.print("%f", static_cast<double>(v));
}

// Copies the bytes instead of casting the pointer, because a char buffer has no alignment suited
// to T. The buffer must hold at least sizeof(T) bytes; the callers here use 8, enough for a double
// or a 64-bit integer.
template <typename T>
T from_buf(const char* buf) {
    T v;
    std::memcpy(&v, buf, sizeof(T));
    return v;
}

const char* type_name(int type) {
    // The order has to follow the numbers of the DTYPE constants, since the type itself is the
    // index. There is no range check: print_field_data turns away types without a known size
    // before it gets here.
    static const char* const names[] = {"DTYPE_CHAR",  "DTYPE_BYTE",   "DTYPE_SHORT", "DTYPE_INT",
                                        "DTYPE_FLOAT", "DTYPE_DOUBLE", "DTYPE_LONG"};
    return names[type];
}

// ---- the data components of node data (a field) or cell data (a cell set) ----

struct DataCalls {
    // Selects the wording and indentation: cell data is set one tab deeper than node data, as it
    // stands inside a cell set.
    bool cell;
    // The calls take the object, the component number and the places for the result. Holding them
    // as pointers lets print_field_data serve fields and cell sets with one body.
    int (*veclen)(OMobj_id, int, int*);
    int (*id)(OMobj_id, int, int*);
    // Hands out an array that the caller holds in an ArrBlock; the last argument is the access
    // mode.
    int (*values)(OMobj_id, int, int*, void**, int64_t*, int);
    int (*null_data)(OMobj_id, int, int*, char*);
    int (*minmax)(OMobj_id, int, char*, char*);
    int (*minmax_vec)(OMobj_id, int, float**, float**);
    int (*label)(OMobj_id, int, char*, int);
    int (*units)(OMobj_id, int, char*, int);
};

// Filled by position, so the entries must keep the order of the members of DataCalls. Several of
// them share a signature, and a swap of those would still compile.
const DataCalls kNodeCalls = {false,
                              FLDget_node_data_veclen,
                              FLDget_node_data_id,
                              FLDget_node_data_v,
                              FLDget_node_null_data,
                              FLDget_node_data_minmax,
                              FLDget_node_data_minmax_vec,
                              FLDget_node_data_label,
                              FLDget_node_data_units};
const DataCalls kCellCalls = {true,
                              FLDget_cell_data_veclen,
                              FLDget_cell_data_id,
                              FLDget_cell_data_v,
                              FLDget_cell_null_data,
                              FLDget_cell_data_minmax,
                              FLDget_cell_data_minmax_vec,
                              FLDget_cell_data_label,
                              FLDget_cell_data_units};

// What is printed of one component's values: its null value, its data type, its range as
// stored (min, max in the component's own type; have_minmax false when it has none) and the
// range per element (vlen floats each in vmin and vmax, either of them null when missing).
struct ComponentRange {
    const char* null_value;
    int type;
    bool have_minmax;
    const char* min;
    const char* max;
    const float* vmin;
    const float* vmax;
    int vlen;
};

// The null value, the data type, the range and the per-element range of one component.
template <typename T>
void print_range_block(kt_io::OutputFile& o, const char* pfx, const ComponentRange& range) {
    // The names are bound by position: a member added to ComponentRange or moved in it has to be
    // followed here, and two neighbours of the same type could be swapped without a compile error.
    const auto [null_value, type, have_minmax, min, max, vmin, vmax, vlen] = range;
    o.print("%snull value:\t\t  ", pfx);
    put_value(o, from_buf<T>(null_value));
    o.print("\n\n");
    o.print("%sdata type:\t\t  %s\n\n", pfx, type_name(type));
    const char* which[2] = {"minimum (min)", "maximum (max)"};
    const char* bufs[2] = {min, max};
    for (int k = 0; k < 2; ++k) {
        o.print("%s%s:\t\t  ", pfx, which[k]);
        // The buffers are read only when the component has a range; otherwise their contents mean
        // nothing and the line says UNDEFINED.
        if (have_minmax)
            put_value(o, from_buf<T>(bufs[k]));
        else
            o.text(kUndef);
        o.print("\n");
    }
    const char* vec_titles[2] = {"minimum vector (min_vec)", "maximum vector (max_vec)"};
    const float* vecs[2] = {vmin, vmax};
    for (int k = 0; k < 2; ++k) {
        o.print("%s%s: { ", pfx, vec_titles[k]);
        // A missing vector prints as empty braces, since the null pointer ends the loop before the
        // first element.
        for (int e = 0; vecs[k] && e < vlen; ++e) {
            if constexpr (std::is_same_v<T, float>) o.print("\t");
            // The per-element ranges are floats whatever the component's type. Converting them to
            // T first prints them in the same format as the values above.
            put_value(o, DTYPEconvert<T>(vecs[k][e]));
            if (e + 1 < vlen) o.print(", ");
        }
        o.print(k == 0 ? " }\n" : " }\n\n");
    }
}

// Prints ncomp components one after the other and returns 1 when all of them were printed. It
// gives up at the first one that fails, so later components are then not listed. With no
// components it writes just an empty line and succeeds.
int print_field_data(kt_io::OutputFile& o, OMobj_id obj, const DataCalls& calls, int ncomp,
                     int64_t nvals, int64_t start) {
    const char* pfx = calls.cell ? "\t\t" : "\t";
    if (ncomp < 1) {
        o.print("\n");
        return 1;
    }
    for (int i = 0; i < ncomp; ++i) {
        o.print(calls.cell ? "\tcell_data (%i):\n\n" : "node_data (%i):\n\n", i);

        int veclen = 0;
        int r = calls.veclen(obj, i, &veclen);
        // This three-way test recurs for most values: 1 prints the value, 0 prints UNDEFINED and
        // goes on, anything else reports an error and ends the section.
        if (r == 1) {
            o.print("%svector length (veclen):\t%i\n", pfx, veclen);
        } else if (r == 0) {
            o.print("%svector length (veclen):\t%s\n", pfx, kUndef);
        } else {
            report("error trying to get vector length");
            return 0;
        }
        int id = 0;
        r = calls.id(obj, i, &id);
        if (r == 1) {
            o.print("%sid:\t\t\t%i\n\n", pfx, id);
        } else if (r == 0) {
            o.print("%sid:\t\t\t%s\n\n", pfx, kUndef);
        } else {
            report("error trying to get data array");
            return 0;
        }

        int type = OM_TYPE_UNSET;
        void* values = nullptr;
        int64_t size = 0;
        r = calls.values(obj, i, &type, &values, &size, OM_GET_ARRAY_RD);
        // Unlike an undefined length or id, an undefined values array ends the list with 0, though
        // without an error message: there is nothing to sample and no type to print the rest with.
        if (r == 0) {
            o.print("%svalues array is\t\t%s\n\n\n", pfx, kUndef);
            return 0;
        }
        if (r != 1) {
            report("error trying to get values data array");
            return 0;
        }
        // Takes charge of the array at once, so that each return below releases it.
        const ArrBlock<void> hold_values(values);
        if (type == OM_TYPE_UNSET) {
            report("unset data type encountered in the data array");
            return 0;
        }
        // A type of unknown size must not get further: the dispatch and type_name below depend on
        // a known type.
        if (DTYPEtype_size_of(type) == 0) {
            report("unknown data type encountered in the data array");
            return 0;
        }

        // A vector length that is unset or not positive leaves nothing to list.
        const int64_t m = veclen > 0 ? size / veclen : 0;
        // The plan counts whole vectors, not single numbers: 12 values with a vector length of 3
        // are 4 entries.
        const Plan plan = plan_of(m, nvals, start);
        o.print(calls.cell ? "\t\tcell data values (%" PRId64 " of %" PRId64 "):\n\n"
                           : "\tnode data values (%" PRId64 " of %" PRId64 "):\n\n",
                plan.count, m);
        // Calls the lambda with T set to the C++ type that belongs to the type number, which is
        // what makes the cast of the untyped array right.
        DTYPEdispatch(type, nullptr, [&]<typename T>() {
            const T* v = static_cast<const T*>(values);
            for_each_sample(plan, m, [&](int64_t t) {
                o.print("\t%s%" PRId64 ":\t{ ", pfx, t);
                for (int e = 0; e < veclen; ++e) {
                    // The elements of a vector lie side by side: element 1 of entry 2 with length
                    // 3 is at 2 * 3 + 1 = 7.
                    put_value(o, v[t * veclen + e]);
                    o.print(e + 1 < veclen ? ", " : " }\n ");
                }
            });
        });
        o.print("\n");

        int flag = 0;
        // Eight bytes hold a value of the widest type. The buffer starts as zeros, so
        // print_range_block has something defined to read when no null value was delivered.
        char null_value[8] = {};
        r = calls.null_data(obj, i, &flag, null_value);
        if (r == 1) {
            o.print("%snull_flag:\t\t  %i\n", pfx, flag);
        } else if (r == 0) {
            o.print("%snull_flag:\t  %s\n", pfx, kUndef);
        } else {
            report("error getting null data");
            return 0;
        }

        char min[8] = {}, max[8] = {};
        r = calls.minmax(obj, i, min, max);
        // Only a negative result is an error here. A 0 is passed on through have_minmax, and the
        // range lines then read UNDEFINED.
        if (r < 0) {
            report("error getting minmax values");
            return 0;
        }
        float* vmin = nullptr;
        float* vmax = nullptr;
        // A missing per-element range is no error. Both pointers are cleared together, so a
        // partial result is not used.
        if (calls.minmax_vec(obj, i, &vmin, &vmax) != 1) vmin = vmax = nullptr;
        const ArrBlock<float> hold_min(vmin), hold_max(vmax);
        // The length comes from the minimum vector; without it the length is 0 and neither vector
        // lists an element.
        const int vlen = vmin ? static_cast<int>(ARRget_count(vmin)) : 0;
        const ComponentRange range{null_value, type, r == 1, min, max, vmin, vmax, vlen};
        DTYPEdispatch(type, nullptr, [&]<typename T>() { print_range_block<T>(o, pfx, range); });

        char text[64] = "";
        r = calls.label(obj, i, text, sizeof text);
        if (r == 1) {
            o.print("%slabel:\t\t\t  \"%s\"", pfx, text);
        } else if (r == 0) {
            o.print("%slabel:\t\t\t  %s", pfx, kUndef);
        } else {
            report("error getting data label");
            return 0;
        }
        o.print("\n");
        // The buffer is shared with the label, so it is emptied before the units are asked for.
        text[0] = '\0';
        r = calls.units(obj, i, text, sizeof text);
        if (r == 1) {
            o.print("%sunits:\t\t\t  \"%s\"", pfx, text);
        } else if (r == 0) {
            o.print("%sunits:\t\t\t  %s", pfx, kUndef);
        } else {
            report("error getting data units");
            return 0;
        }
        o.print("\n\n");
    }
    o.print("\n");
    return 1;
}

// ---- grid ----

constexpr int kUnstructured = -1;

// A list of floats: "%f, " for all but the last, then the last with its own ending.
void float_list(kt_io::OutputFile& o, const float* v, int n, const char* last_end) {
    // Takes any n: with 0 only the ending is written, so an empty list still closes its brace. For
    // 1 and 2 the text is "1.000000, 2.000000" and then last_end.
    for (int k = 0; k < n; ++k) o.print(k + 1 < n ? "%f, " : "%f", static_cast<double>(v[k]));
    o.text(last_end);
}

// Prints the grid section and returns 1 unless a getter reports an error. The grid type is handed
// back in every case; the number of nodes only when it is defined, so the caller must set it
// beforehand.
int print_field_grid(kt_io::OutputFile& o, OMobj_id f, bool html, int64_t nvals, int64_t start,
                     int* grid_type, int64_t* nnodes_out) {
    if (html) o.text("<A NAME=\"Grid_Values\"></A>\n");
    banner(o, "GRID Values");
    if (html) o.text(kTopLink);

    int grid = 0;
    // A field that yields no grid type is taken as unstructured, which is why this getter has no
    // error branch.
    if (FLDget_grid_type(f, &grid) != 1) grid = kUnstructured;
    *grid_type = grid;
    const char* words[] = {"structured", "uniform", "rectilinear"};
    // The table is indexed only for 0 to 2. Another number gets a phrase here, and it is the
    // update that refuses it afterwards.
    o.print("grid type:  %s\n\n", grid == kUnstructured    ? "unstructured"
                                  : grid >= 0 && grid <= 2 ? words[grid]
                                                           : "undefined grid type returned");

    int64_t nnodes = 0;
    int r = FLDget_nnodes(f, &nnodes);
    if (r == 1) {
        o.print("number of nodes (nnodes):\t\t\t%" PRId64 "\n", nnodes);
        *nnodes_out = nnodes;
    } else if (r == 0) {
        o.print("number of nodes (nnodes):\t\t\t%s\n", kUndef);
    } else {
        report("error getting nnodes of grid");
        return 0;
    }
    int nspace = 0;
    r = FLDget_nspace(f, &nspace);
    if (r == 1) {
        o.print("physical dimensions (nspace):\t\t\t%i\n\n", nspace);
    } else if (r == 0) {
        o.print("physical dimensions (nspace):\t\t\t%s\n", kUndef);
    } else {
        report("error getting nspace of grid");
        return 0;
    }

    // Computational dimensions are asked for only when the field has a grid type; an unstructured
    // grid goes straight on to its coordinates.
    if (grid != kUnstructured) {
        int ndim = 0;
        r = FLDget_ndim(f, &ndim);
        if (r == 1) {
            o.print("number of computational dimensions (ndim):\t%i\n\n", ndim);
        } else if (r == 0) {
            o.print("number of computational dimensions (ndim):\t%s\n\n", kUndef);
        } else {
            report("error getting ndim of grid");
            return 0;
        }
        int64_t* dims = nullptr;
        int nd = 0;
        r = FLDget_dims(f, &dims, &nd);
        // The pointer is taken over only when the call succeeded.
        const ArrBlock<int64_t> hold(r == 1 ? dims : nullptr);
        if (r == 1) {
            o.text("computational dimensions (dims):\t\t");
            for (int k = 0; k < nd; ++k)
                o.print(k + 1 < nd ? "%" PRId64 ", " : "%" PRId64, dims[k]);
            o.print("\n\n");
        } else if (r == 0) {
            o.print("computational dimensions (dims):\t\t%s", kUndef);
            o.print("\n\n");
        } else {
            report("error getting dims array of grid");
            return 0;
        }
    }

    o.print("coordinates:\n\n");
    o.print("\tvector length (veclen):\t  %i\n\n", nspace);

    float* coord = nullptr;
    int64_t size = 0;
    r = FLDget_coord(f, &coord, &size, OM_GET_ARRAY_RD);
    if (r == 1) {
        const ArrBlock<float> hold(coord);
        // Coordinates are stored node by node with nspace floats each: 24 floats in 3 dimensions
        // are 8 nodes. An undefined nspace stays 0 and would otherwise divide by zero.
        const int64_t m = nspace > 0 ? size / nspace : 0;
        const Plan plan = plan_of(m, nvals, start);
        o.print("\tcoordinate values (%" PRId64 " of %" PRId64 "):\n\n", plan.count, m);
        for_each_sample(plan, m, [&](int64_t t) {
            o.print("\t\t%" PRId64 ":\t{ ", t);
            for (int a = 0; a < nspace; ++a)
                o.print("%f ", static_cast<double>(coord[t * nspace + a]));
            o.print("}\n");
        });
        o.print("\n");
    } else if (r == 0) {
        o.print("\tcoordinate values:\t%s\n\n", kUndef);
    } else {
        report("error getting coordinate values array of grid");
        return 0;
    }

    float lo[3] = {}, hi[3] = {};
    // Kept now because r is used again below; it decides whether a missing extent is an error or
    // merely follows from missing coordinates.
    const bool have_coords = r == 1;
    if (FLDget_coord_extent(f, lo, hi) == 1) {
        // lo and hi have room for three values, so a larger nspace is cut to 3 before they are
        // listed.
        const int n_ext = nspace < 0 ? 0 : nspace > 3 ? 3 : nspace;
        o.text("\tminimum vector (min_vec): { ");
        float_list(o, lo, n_ext, " }\n ");
        o.text("\tmaximum vector (max_vec): { ");
        float_list(o, hi, n_ext, " }\n\n");
    } else if (!have_coords) {
        // Without coordinates (a field whose reader failed and said why) there is no extent
        // either: a second error would only repeat the first.
        o.print("\tminimum vector (min_vec):\t%s\n", kUndef);
        o.print("\tmaximum vector (max_vec):\t%s\n\n", kUndef);
    } else {
        report("error getting min and max vector arrays of grid");
        return 0;
    }

    char units[64] = "";
    r = FLDget_coord_units(f, units, sizeof units);
    if (r == 1) {
        o.print("\tunits:\t\t\"%s\"\n\n", units);
    } else if (r == 0) {
        o.print("\tunits:\t\t%s\n\n", kUndef);
    } else {
        report("error getting units string of grid");
        return 0;
    }

    // The points array is printed only for uniform and rectilinear grids; for the others the
    // section ends after the units.
    if (grid == FLD_GRID_UNIF || grid == FLD_GRID_RECT) {
        int npoints = 0;
        r = FLDget_npoints(f, &npoints);
        if (r == 1) {
            o.print("number of points (npoints):\t  %" PRId64 "\n\n",
                    static_cast<int64_t>(npoints));
        } else if (r == 0) {
            o.print("number of points (npoints):\t  %s\n\n", kUndef);
        } else {
            report("error getting number of points of grid");
            return 0;
        }
        float* points = nullptr;
        int64_t psize = 0;
        r = FLDget_points(f, &points, &psize, OM_GET_ARRAY_RD);
        // Undefined points end the section as a success: they are the last thing it prints, so
        // nothing is skipped.
        if (r == 0) {
            o.print("points:\t%s\n", kUndef);
            return 1;
        }
        if (r != 1) {
            report("error getting points array of grid");
            return 0;
        }
        const ArrBlock<float> hold(points);
        int64_t count = nspace > 0 ? psize / nspace : 0;
        // The smaller of the stated number and what the array really holds, so that a stated
        // number that is too large does not read past the end. With psize = 6, nspace = 3 and
        // npoints = 5, two points are listed.
        if (npoints < count) count = npoints;
        o.print("points:\n");
        for (int64_t l = 0; l < count; ++l) {
            o.print("\t\t %" PRId64 ":\t{ ", l);
            float_list(o, points + l * nspace, nspace, " }\n ");
        }
        o.print("\n\n");
    }
    return 1;
}

// ---- cell sets ----

int print_cell_set(kt_io::OutputFile& o, OMobj_id cs, int i, bool unstructured, int64_t nvals,
                   int64_t start, bool* data_ok) {
    // The return value speaks for the description of the cell set, while the outcome of its cell
    // data goes to data_ok. This lets the caller go on to the next cell set when only the data
    // could not be printed.
    int64_t ncells = 0;
    int r = FLDget_ncells(cs, &ncells);
    if (r == 1) {
        o.print("\tnumber of cells (ncells):\t%" PRId64 "\n", ncells);
    } else if (r == 0) {
        o.print("\tnumber of cells (ncells):\t%s\n", kUndef);
    } else {
        report("error getting ncells");
        return 0;
    }
    char name[64] = "";
    r = FLDget_cell_set_user_name(cs, name, sizeof name);
    if (r == 1) {
        o.print("\tcell set name (name):\t\t\"%s\"\n\n", name);
    } else if (r == 0) {
        o.print("\tcell set name (name):\t\t%s\n\n", kUndef);
    } else {
        report("error getting the cell set id");
        return 0;
    }
    name[0] = '\0';
    r = FLDget_cell_set_name(cs, name, sizeof name);
    if (r == 1) {
        o.print("\tcell type name (cell_name):\t\"%s\"\n\n", name);
    } else if (r == 0) {
        o.print("\tcell type name (cell_name):\t%s\n\n", kUndef);
    } else {
        report("error getting the cell set type");
        return 0;
    }

    int64_t* connect = nullptr;
    int64_t csize = 0;
    r = FLDget_node_connect(cs, &connect, &csize, OM_GET_ARRAY_RD);
    // Held before the result is looked at, so the error returns release it too.
    const ArrBlock<int64_t> hold_connect(connect);
    if (r == 0) {
        o.print("\tnode connectivity list (node_connect_list):\t%s\n\n", kUndef);
    } else if (r != 1 || !connect) {
        report("error getting the node connectivity list array");
        return 0;
    } else {
        // A list without cells shows none.
        const int64_t m = ncells > 0 ? ncells : 0;
        // The connectivity is one flat list with equally many nodes for each cell: 24 entries for
        // 3 cells are 8 per cell, and cell 2 starts at entry 16. Without cells the division is
        // skipped.
        const int64_t per_cell = m > 0 ? csize / m : 0;
        const Plan plan = plan_of(m, nvals, start);
        o.print("\tnode connectivity list (node_connect_list) (%" PRId64 " of %" PRId64 "):\n",
                plan.count, m);
        for_each_sample(plan, m, [&](int64_t c) {
            o.print("\n\t\t%" PRId64 ":\t{ ", c);
            for (int64_t k = 0; k < per_cell; ++k)
                o.print("%" PRId64 " ", connect[c * per_cell + k]);
            o.print("}");
        });
        o.print("\n\n");
    }

    // One row for each integer that is printed alike. set_format must take an int and unset_format
    // a string, since the loop passes the value to the one and UNDEFINED to the other.
    struct IntLine {
        int (*get)(OMobj_id, int*);
        const char* set_format;
        const char* unset_format;
        const char* error;
    };
    const IntLine lines[] = {
        {FLDget_cell_ndim, "\tnumber of computational dims (cell_ndim):\t%i\n",
         "\tnumber of computational dims (cell_ndim):\t%s\n", "error getting cell_ndim"},
        {FLDget_cell_set_nnodes, "\tnumber of nodes per cell (cell_nnodes):\t\t%i\n",
         "\tnumber of nodes per cell (cell_nnodes):\t\t%s\n", "error getting cell_nnodes"},
        {FLDget_cell_corner_nnodes, "\tnumber of corner nodes (cell_corner_nnodes):\t%i\n",
         "\tnumber of corner nodes (cell_corner_nnodes):\t%s\n",
         "error getting cell_corner_nnodes"},
    };
    // Row 0 is the cell's number of dimensions, which is left out for an unstructured grid; the
    // order of the table matters for this.
    for (size_t k = unstructured ? 1 : 0; k < std::size(lines); ++k) {
        int v = 0;
        r = lines[k].get(cs, &v);
        if (r == 1) {
            o.print(lines[k].set_format, v);
        } else if (r == 0) {
            o.print(lines[k].unset_format, kUndef);
        } else {
            report(lines[k].error);
            return 0;
        }
    }
    int order = 0;
    r = FLDget_cell_order(cs, &order);
    // The order and the polygon flag below must be set: an undefined value is an error here as
    // well, with a message of its own, and ends the cell section.
    if (r != 1) {
        report(r < 0 ? "unable to retrieve cell_order sub-object"
                     : "unable to retrieve cell_order value");
        return 0;
    }
    o.print("\tcell_order:\t\t\t\t\t%i\n", order);
    int poly = 0;
    r = FLDget_poly_flag(cs, &poly);
    if (r != 1) {
        report(r < 0 ? "unable to retrieve poly_flag sub-object"
                     : "unable to retrieve poly_flag value");
        return 0;
    }
    o.print("\tpoly_flag:\t\t\t\t\t%i\n\n", poly);

    int nprops = 0;
    r = FLDget_cell_nprops(cs, &nprops);
    if (r == 1) {
        o.print("\tnumber of properties (nprops):\t\t\t%i\n", nprops);
    } else if (r == 0) {
        o.print("\tnumber of properties (nprops):\t\t\t%s\n", kUndef);
    } else {
        report("error getting cell number of properties (nprops)");
        return 0;
    }
    float* props = nullptr;
    int64_t psize = 0;
    r = FLDget_cell_props(cs, &props, &psize, OM_GET_ARRAY_RD);
    if (r == 1) {
        const ArrBlock<float> hold(props);
        o.text("\tproperties (props):\t\t\t\t");
        float_list(o, props, static_cast<int>(psize), "\n\n\n");
    } else if (r == 0) {
        o.print("\tproperties (props):\t\t\t\t%s\n\n\n", kUndef);
    } else {
        report("error getting cell properties");
        return 0;
    }

    o.print("\t**  CELL_DATA Values for cell set %i  **\n\n", i);
    int ncomp = 0;
    r = FLDget_cell_data_ncomp(cs, &ncomp);
    if (r == 1) {
        o.print("\tnumber of data components (ncell_data):\t%i\n\n", ncomp);
    } else if (r == 0) {
        o.print("\tnumber of data components (ncell_data):\t%s\n\n", kUndef);
    } else {
        o.print("\tException: number of data components (ncell_data):\t%s\n\n", kUndef);
    }
    // An undefined or failed count leaves no components to visit, and print_field_data then writes
    // an empty line and succeeds.
    if (r != 1) ncomp = 0;
    *data_ok = print_field_data(o, cs, kCellCalls, ncomp, nvals, start) == 1;
    return 1;
}

int print_field_cells(kt_io::OutputFile& o, OMobj_id f, bool html, int64_t nvals, int64_t start,
                      bool unstructured, int* nsets_out) {
    if (html) o.text("<A NAME=\"CELL_Values\"></A>\n");
    banner(o, "CELL Values (Cells and Cell_Data)");
    if (html) o.text(kTopLink);

    int nsets = 0;
    int r = FLDget_ncell_sets(f, &nsets);
    // Without a number of cell sets there is nothing to go through. The section returns 0, so
    // later sections are not printed, but no error is raised.
    if (r == 0) {
        o.print("number of cell sets (ncell_sets):\t%s\n\n", kUndef);
        return 0;
    }
    if (r != 1) {
        report("error getting ncell_sets");
        return 0;
    }
    *nsets_out = nsets;
    o.print("number of cell sets (ncell_sets):\t%i\n\n", nsets);
    bool data_ok = true;
    for (int i = 0; i < nsets; ++i) {
        o.print("cell set %i:\n\n", i);
        OMobj_id cs = OMnull_obj;
        if (FLDget_cell_set(f, i, &cs) != 1) {
            report("error getting the cell set id");
            return 0;
        }
        // An error in a cell set's description ends the whole section, and the sets after it are
        // not listed.
        if (print_cell_set(o, cs, i, unstructured, nvals, start, &data_ok) != 1) return 0;
    }
    return data_ok ? 1 : 0;
}

// ---- transformation ----

void print_field_xform_vector(kt_io::OutputFile& o, OMobj_id f, const char* name) {
    OMobj_id xform = OMlookup_subobj(f, OMstr_to_name("xform"), 1);
    OMobj_id sub = OMlookup_subobj(xform, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) {
        // Raises an error, yet the function returns nothing, so the transformation section carries
        // on and still counts as printed.
        ERRerror(kPrintFieldRoutine, 1, ERR_ERROR, "unable to retrieve %s sub-object of xform",
                 name);
        return;
    }
    int size = 0, type = 0;
    void* p = OMret_array_ptr(sub, OM_GET_ARRAY_RD, &size, &type);
    const ArrBlock<void> hold(p);
    // The array is read as three floats, so both its type and its length are checked before the
    // cast.
    if (p && type == DTYPE_FLOAT && size >= 3) {
        const float* v = static_cast<const float*>(p);
        o.print("\t%s:\t{ ", name);
        float_list(o, v, 3, " }\n");
    } else {
        o.print("\t%s:\tUNDEF_STR\n", name);
    }
}

int print_field_xform(kt_io::OutputFile& o, OMobj_id f, bool html) {
    if (html) o.text("<A NAME=\"XFORM_Values\"></A>\n");
    banner(o, "XFORM Values");
    if (html) o.text(kTopLink);
    float mat[16];
    int r = FLDget_xform(f, mat);
    if (r == 1) {
        o.print("transformation matrix (mat):\n");
        for (int row = 0; row < 4; ++row) {
            o.text("\t{ ");
            // The 16 floats are taken as four rows of four: row 2 starts at element 8.
            float_list(o, mat + 4 * row, 4, " }\n");
        }
        o.print("\n");
    } else if (r == 0) {
        o.print("\tThe transformation matrix is undefined.\n\n");
    } else {
        report("error getting the transformation matrix");
        return 0;
    }
    print_field_xform_vector(o, f, "xlate");
    print_field_xform_vector(o, f, "center");
    o.print("\n\n");
    return 1;
}

// ---- the update ----

// The progress point; true when the user asked to stop. The stop ends the report as an
// operation ("<idle>"): left pending, it would stop the next report before it began.
bool stopped(int percent, const char* label) {
    int stop = 0;
    // Reports the progress and fetches the stop request in one call; stop stays 0 when none was
    // made.
    OMstatus_check(percent, label, &stop);
    if (stop) OMstatus_check(100, "<idle>", nullptr);
    return stop != 0;
}

// Without a file name the report goes to this user's own temporary folder: a fixed name in a
// folder every user may write to could be a link planted by someone else.
std::string default_output() {
    std::string root = kt::os::userTempRoot();
    return (root.empty() ? std::string("/tmp") : root) + "/fld.out";
}

}  // namespace

// Tells which entries a report would show without writing one. It uses the same two helpers as the
// report, so a change to the sampling shows in both. shown is the planned count, and indices are
// the entries really visited.
DVprint_sample DVprint_field_sample(int64_t m, int64_t nvals, int64_t start_index) {
    DVprint_sample s;
    const Plan p = plan_of(m, nvals, start_index);
    s.shown = p.count;
    for_each_sample(p, m, [&](int64_t i) { s.indices.push_back(i); });
    return s;
}

int DVprint_field_update(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    // The module is called for other changes as well; only a change of "trigger" starts a report,
    // and the rest count as success.
    if (!p.changed("trigger", seq)) return 1;

    if (!p.set("message", "Start printing....")) {
        report("In print_field section");
        return 0;
    }
    std::string summary;

    std::string filename = p.get_string("filename").value_or("");
    if (filename.empty()) {
        filename = default_output();
        ERRverror("print_field", ERR_WARNING, "can't get filename input, will use %s",
                  filename.c_str());
    }

    int gridout = 0, cellout = 0, xformout = 0, nodesout = 0, htmlout = 0, allout = 0;
    // Pairs each switch with its variable and its message, so that the loop below reads them
    // alike. All of them must be present, even those of sections that are not wanted.
    const struct {
        const char* name;
        int* value;
        const char* error;
    } flags[] = {
        {"gridout", &gridout, "could not get gridout"},
        {"cellout", &cellout, "could not get cellout"},
        {"xformout", &xformout, "could not get xformout"},
        {"nodesout", &nodesout, "could not get nodesout"},
        {"htmlout", &htmlout, "could not get htmlout"},
        {"allout", &allout, "could not get allout"},
    };
    for (const auto& f : flags) {
        const std::optional<int> v = p.get<int>(f.name);
        if (!v) {
            report(f.error);
            return 0;
        }
        *f.value = *v;
    }
    const std::optional<int64_t> nvals_set = p.get<int64_t>("nvals");
    if (!nvals_set) {
        report("could not get nvals");
        return 0;
    }
    // At least two entries are shown where the list has them, in line with the limit in plan_of.
    const int64_t nvals = std::max<int64_t>(*nvals_set, 2);
    const std::optional<int64_t> start_set = p.get<int64_t>("start_index");
    if (!start_set) {
        report("could not get start index");
        return 0;
    }
    const int64_t start = *start_set;
    // Checked before the file is touched, so an empty choice neither asks about overwriting nor
    // opens anything. The HTML switch alone is not a choice, as it only changes the form.
    if (!gridout && !xformout && !cellout && !nodesout) {
        report("No data selected: please select a category");
        return 0;
    }
    // A pipe or a device is refused before the user is asked to overwrite what is no file.
    if (const std::string refusal = kt_io::output_refusal(filename); !refusal.empty()) {
        ERRverror(kPrintFieldRoutine, ERR_ERROR, "unable to open output file \"%s\": %s",
                  filename.c_str(), refusal.c_str());
        return 0;
    }
    if (FILEexists(filename.c_str()) &&
        !ERRsync_yesno_dialog(1, "Print Field", "Output file \"%s\" exists, OK to overwrite?",
                              filename.c_str())) {
        // Whoever clicked "no" knows; a run without a window answered for the user, who must
        // learn that the report was not written.
        if (!kt::os::hasMessageWindow())
            ERRerror(kPrintFieldRoutine, 1, ERR_WARNING,
                     "the report was not written: \"%s\" exists and was kept", filename.c_str());
        return 0;
    }
    kt_io::OutputFile o = kt_io::OutputFile::open(filename.c_str(), "w");
    if (!o) {
        ERRverror(kPrintFieldRoutine, ERR_ERROR, "unable to open output file \"%s\": %s",
                  filename.c_str(), o.why().c_str());
        return 0;
    }
    const bool html = htmlout != 0;
    // A stop keeps the part written so far, as a report that ends there: it is closed into
    // place. Any other way out leaves the file that was there as it was.
    auto keep_stopped = [&]() {
        if (o.close()) return 1;
        ERRverror(kPrintFieldRoutine, ERR_ERROR, "could not write the output file \"%s\": %s",
                  filename.c_str(), o.why().c_str());
        return 0;
    };

    if (stopped(10, "Print Start")) return keep_stopped();
    // The body stays plain text with tabs and line breaks; the pre element makes a browser keep
    // that layout.
    if (html) {
        o.text("<A NAME=\"TOP\"></A>\n");
        o.text("<html><title>ZIV/Zedezud Grid Data</title><body>\n");
        o.text("<pre>\n");
    }
    o.text("                *********************************************\n");
    o.text("                ******                                  *****\n");
    o.text("                ****          Field Information           ***\n");
    o.text("                ******                                  *****\n");
    o.text("                *********************************************\n\n\n");
    if (html) {
        // Links are written only for chosen sections. Their targets are the anchors that the
        // sections print, so the names must match on both sides.
        if (gridout) o.text("<A HREF=\"#Grid_Values\">Grid Values</A>\n");
        if (cellout) o.text("<A HREF=\"#CELL_Values\">Cell and Cell Data Values</A>\n");
        if (nodesout) o.text("<A HREF=\"#NODE_DATA_Values\">Node Data Values</A>\n");
        if (xformout) o.text("<A HREF=\"#XFORM_Values\">Transformation Values</A>\n");
    }

    const OMobj_id field = p.object("field_to_print");
    if (OMis_null_obj(field)) {
        report("can't get object id of field to print");
        return 0;
    }

    // A section runs only while every section before it printed to its end.
    bool ok = true;
    char line[128];
    // Keeps this value when the grid section is not chosen, so on its own it does not prove that
    // the field is unstructured.
    int grid = kUnstructured;
    if (gridout) {
        if (stopped(20, "Print Grids")) return keep_stopped();
        int64_t nnodes = 0;
        if (ok) ok = print_field_grid(o, field, html, nvals, start, &grid, &nnodes) == 1;
        if (!p.set("message", "Start printing grid data")) {
            report("In print_field grid section");
            return 0;
        }
        const char* words[] = {"Structured ", "Uniform ", "Rectilinear "};
        // Has to come before the words table is indexed below. A grid type outside 0 to 2 gives up
        // the whole report, not just this section.
        if (grid != kUnstructured && (grid < 0 || grid > 2)) {
            report("Undefined grid type returned ");
            return 0;
        }
        std::snprintf(line, sizeof line, "%sGrid with nnodes = %" PRId64 "\n",
                      grid == kUnstructured ? "Unstructured " : words[grid], nnodes);
        // The summary gathers one line for each chosen section, also for one skipped after a
        // failure, and goes to "notes" at the end.
        summary += line;
    }
    if (cellout) {
        if (stopped(80, "Print Cells")) return keep_stopped();
        int nsets = 0;
        // The grid type counts only when the grid section was chosen and has set it. Without that
        // section the cell's number of dimensions is printed for any field.
        if (ok)
            ok = print_field_cells(o, field, html, nvals, start, gridout && grid == kUnstructured,
                                   &nsets) == 1;
        if (!p.set("message", "Start printing cell info")) {
            report("In print_field cell info section");
            return 0;
        }
        std::snprintf(line, sizeof line, "Cell info data with ncell_number= %d\n", nsets);
        summary += line;
    }
    if (nodesout) {
        if (stopped(60, "Print Nodes")) return keep_stopped();
        int ncomp = 0;
        if (ok) {
            if (html) o.text("<A NAME=\"NODE_DATA_Values\"></A>\n");
            banner(o, "NODE_DATA Values");
            if (html) o.text(kTopLink);
            int r = FLDget_node_data_ncomp(field, &ncomp);
            if (r == 1) {
                o.print("number of node data components (nnode_data):\t%i\n\n", ncomp);
            } else if (r == 0) {
                o.print("number of node data components (nnode_data):\t%s\n\n", kUndef);
                ncomp = 0;
            } else if (r == OM_ERR_MISSING) {
                // A mesh (the output of a band or a cut) has no node data at all: none to show.
                ncomp = 0;
                o.print("number of node data components (nnode_data):\t%i\n\n", ncomp);
            } else {
                report("error getting nnode data");
                ncomp = 0;
                // Keeps the data list below and the transformation section from printing; the
                // message and the summary line of this section are still set.
                ok = false;
            }
            if (ok) ok = print_field_data(o, field, kNodeCalls, ncomp, nvals, start) == 1;
        }
        if (!p.set("message", "Start printing node data")) {
            report("In print_field node data section");
            return 0;
        }
        std::snprintf(line, sizeof line, "Node data with component_number= %d\n", ncomp);
        summary += line;
    }
    if (xformout) {
        if (stopped(40, "Print Xform")) return keep_stopped();
        if (ok) ok = print_field_xform(o, field, html) == 1;
        if (!p.set("message", "Start printing xform values")) {
            report("In print_field xform values section");
            return 0;
        }
        summary += "Xform values included\n";
    }

    // Reached after a failed section too: the report then ends with what was printed before the
    // failure, and it is still closed and kept.
    o.text("\n************     End Field Information    ************");
    // A stop at this point does not cut anything, because the text is complete. It is remembered
    // so that the idle status, already sent by stopped, is not sent twice.
    const bool stopped_at_end = stopped(99, "Print End");
    if (!p.set("message", "Printing completed") || !p.set("notes", summary.c_str())) {
        report("In print_field end section");
        return 0;
    }
    if (html) o.text("\n</pre></body></html>\n");
    // Closing puts the report in its place and shows whether the writes succeeded, so success may
    // be returned only after it.
    if (!o.close()) {
        ERRverror(kPrintFieldRoutine, ERR_ERROR, "could not write the output file \"%s\": %s",
                  filename.c_str(), o.why().c_str());
        return 0;
    }
    if (!stopped_at_end) OMstatus_check(100, "<idle>", nullptr);
    return 1;
}
