// What every field module shares: emptying and building its output, carrying node data over
// from the input, and releasing what it holds on every path. Parameters are read through
// kt::om::Params (platform/om/params.h).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

struct mesh_info;

namespace kt_modules {

// Reports text under the module's routine name (never as a format) → 0, the worker's result.
int fail(const char* routine, const char* text);

// Which input cells produced the output cells: per entry (an input cell set, or a set and a
// cell kind) the number of output cells and the platform array naming the producing cell of
// each. The kernel stores them through counts() and lists(); take_lists() then holds the lists,
// which are read through list() from then on. Lists still held go with the object.
class CellMaps {
  public:
    explicit CellMaps(size_t n) : counts_(n, 0), stored_(n, nullptr), lists_(n) {}
    ~CellMaps() { take_lists(); }
    CellMaps(const CellMaps&) = delete;
    CellMaps& operator=(const CellMaps&) = delete;
    int64_t* counts() { return counts_.data(); }
    int64_t** lists() { return stored_.data(); }
    // Holds what the kernel stored through lists().
    void take_lists() {
        for (size_t i = 0; i < stored_.size(); ++i)
            if (stored_[i]) lists_[i] = ArrBlock<int64_t>(std::exchange(stored_[i], nullptr));
    }
    int64_t count(size_t i) const { return counts_[i]; }
    int64_t* list(size_t i) const { return lists_[i].get(); }
    void release(size_t i) { lists_[i].reset(); }
    void release_all() {
        for (ArrBlock<int64_t>& l : lists_) l.reset();
    }

  private:
    std::vector<int64_t> counts_;
    std::vector<int64_t*> stored_;
    std::vector<ArrBlock<int64_t>> lists_;
};

// The mesh description of one update, freed with the scope.
class MeshInfo {
  public:
    MeshInfo() = default;
    ~MeshInfo();
    MeshInfo(const MeshInfo&) = delete;
    MeshInfo& operator=(const MeshInfo&) = delete;
    mesh_info* get() const { return mi_; }
    mesh_info** out() { return &mi_; }

  private:
    mesh_info* mi_ = nullptr;
};

// The point-location table of one update (FLDinterp_init fills out()), ended with the scope.
class InterpTable {
  public:
    InterpTable() = default;
    ~InterpTable();
    InterpTable(const InterpTable&) = delete;
    InterpTable& operator=(const InterpTable&) = delete;
    void* get() const { return table_; }
    void** out() { return &table_; }

  private:
    void* table_ = nullptr;
};

// The kernel's share of the progress: 0..100 inside [lo, hi] for the life of the object.
class StatusRange {
  public:
    StatusRange(int lo, int hi);
    ~StatusRange();
    StatusRange(const StatusRange&) = delete;
    StatusRange& operator=(const StatusRange&) = delete;
};

// true when the user asked to stop at this check.
bool stop_requested(int percent);

// Copies the input's coordinate units onto the output when the input has them → 1, or 0 after
// "Error setting units".
int copy_coord_units(OMobj_id in, OMobj_id out, const char* routine);

// Adds a cell set of the type with its cells, the connect list (size entries) going to the set
// → 1, or 0 after reporting (add_text for a failed FLDadd_cell_set). The set's index is `index`.
int add_cell_set(OMobj_id out, int index, const char* type, int64_t ncells, ArrBlock<int64_t> list,
                 int64_t size, const char* routine, const char* add_text, OMobj_id* set);

// Gives a set room for `ncomp` cell-data components → 1, or 0 after reporting.
int prepare_cell_data(OMobj_id set, int ncomp, const char* routine);

// One component's values as the carry-over hands them to the module's kernel.
struct CompValues {
    int type;
    int veclen;
    const void* in;
    void* out;
    int null_flag;
    const char* null_value;  // 8 bytes, the component's type
};

// A callable taking the values and returning 1, or 0 after reporting.
class FillRef {
  public:
    template <typename F>
    FillRef(F&& f)  // NOLINT: converts any callable
        : obj_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, const CompValues& v) {
              return (*static_cast<std::remove_reference_t<F>*>(o))(v);
          }) {}
    int operator()(const CompValues& v) const { return call_(obj_, v); }

  private:
    void* obj_;
    int (*call_)(void*, const CompValues&);
};

// Output component j from input component c: label, units, id, the input's range, the values
// made by fill in the input's data type, the null flag and value → 1, or 0 after reporting
// (fill's failure included).
int carry_node_comp(OMobj_id in, int c, OMobj_id out, int j, const char* routine, FillRef fill);

// Whether the object the input refers to is of the kind the module takes, one that has the
// sub-object `needs` ("nnode_data" for node data, "ncell_sets" for a mesh). Otherwise one line
// under the routine names the input and what it refers to
//     data_labels: Root.Applications.m.in refers to Root.Applications.cam, which has no node data
// and the answer is false: an input of another kind (a camera, a transform) is never taken for
// a field without anything.
bool input_has(const char* routine, OMobj_id obj, const char* input, const char* needs,
               const char* what);

// The thread count of a threaded module's "nthreads": unset or 0 gives the pool's count, a
// count below 0 (none a module can run) one thread, as 1 does, said in one line that names the
// value under routine.
int thread_count_of(OMobj_id module, const char* routine);

// Says in one warning under routine, naming the value, that an entry of a module's "cell_data"
// (list, n entries) is below 0 and so no component: the copy of cell data then fails, and the
// output is made without it. → true when there was none.
bool tell_negative_cell_data(OMobj_id module, const char* routine, const int* list, int64_t n);

// Empties a field output as a failed update leaves it: no cell sets, no node data and no
// nodes (a structured output keeps its ndim with every dimension 0) → 1 when all was set.
int empty_output(OMobj_id out);

// Empties the output when the worker returns before keep(): a failure at any step leaves
// neither a half-written output nor the previous update's.
class EmptyUnlessKept {
  public:
    explicit EmptyUnlessKept(OMobj_id out) : out_(out) {}
    ~EmptyUnlessKept() {
        if (!kept_) empty_output(out_);
    }
    EmptyUnlessKept(const EmptyUnlessKept&) = delete;
    EmptyUnlessKept& operator=(const EmptyUnlessKept&) = delete;
    void keep() { kept_ = true; }

  private:
    OMobj_id out_;
    bool kept_ = false;
};

}  // namespace kt_modules
