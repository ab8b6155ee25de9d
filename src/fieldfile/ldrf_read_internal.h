#pragma once

// Pieces shared by the field data readers: file access with bounds known before anything is
// allocated, ASCII value scanning, and the context of one read.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"
#include "src/fieldfile/ldrf_read.h"

namespace ldrf {

inline constexpr const char* kRoutine = "Read Field";

// Bytes from the current position of fp to its end; -1 when the position or size is unknown.
int64_t bytes_left(FILE* fp);
// Size of the file open on fp; -1 when it is not a regular file.
int64_t file_size(FILE* fp);

// False for a stream on a device, a pipe or a socket: none of them has an end or a position
// to come back to, and a read of one may wait for ever. A stream without a descriptor (made in
// memory) counts as a file.
bool input_is_file(FILE* fp);

// True when values of `size` bytes must have their bytes reversed after reading.
bool must_reverse(int size, int portable, int swap);
void reverse_in_place(void* data, int64_t count, int size);

// Binary values at base + i * pitch (pitch >= size) of an open file.
struct BinRun {
    FILE* f = nullptr;
    int64_t base = 0;
    int64_t pitch = 0;
    int size = 0;
    bool reverse = false;
};
// Reads values [first, first + count) into dst (contiguous); false on a short read.
bool read_run(const BinRun& run, int64_t first, int64_t count, void* dst);
// Nodes [first, first + nodes) of `veclen` interleaved values each (a contiguous run: pitch ==
// size), each component into its own array dsts[k] (contiguous, from the node at 0); false on a
// short read. The stream is left after the last node read.
bool read_nodes_split(const BinRun& run, int64_t first, int64_t nodes, int veclen,
                      void* const* dsts);
// Whether value `last` of the run lies inside the file; the bytes needed and present.
bool run_fits(const BinRun& run, int64_t last_index, int64_t* need, int64_t* have);
// The kept nodes of a full grid of `per_node` values per node, into dst in order.
bool read_run_selected(const BinRun& run, const KTLDRFselection& sel, int per_node, void* dst,
                       int elem_size);

// ASCII scanning. Lines are whole lines (a CR before the LF belongs to the line end).
bool skip_lines(FILE* f, int64_t n);
bool skip_rest_of_line(FILE* f);
// Skips n whitespace-separated values; false at the end of the file.
bool skip_values(FILE* f, int64_t n);
// Reads one value of a field data type into dst (null: dropped); false when it does not convert.
bool read_ascii(FILE* f, int type, void* dst);
bool read_ascii_float(FILE* f, float* dst);

// Kept positions of the compact selection along axis a.
int64_t kept_at(const KTLDRFselection& sel, int a, int64_t k);

// A file opened for reading, closed with the object unless it is the header stream.
struct Source {
    FILE* f = nullptr;
    bool own = false;
    bool not_a_file = false;  // the name is a device, a pipe or a folder: refused unread
    std::string name;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (own && f) std::fclose(f);
    }
};
// Opens the source named by a descriptor (none: the header file itself, opened afresh). Only
// a regular file is opened; a FIFO is never waited on.
bool open_source(Source& src, bool has_file, const std::string& file, const char* path);
// The detail of a source that did not open: `format` with its name, and why when it is known.
std::string cannot_open(const char* format, const Source& src);

// One read of a step: what every reader of node data, coordinates and time needs.
struct Ctx {
    KTLDRFstate* st = nullptr;    // the reader's state: its header, caches and error block
    KTLDRFheader* hdr = nullptr;  // &st->hdr
    FILE* fp = nullptr;           // the header file's stream
    const char* path = "";
    int portable = 0, swap = 0;
    int store_all = 0;
    int nsteps = 1;
    OMobj_id reader = OMnull_obj;
    bool cropped = false;
    KTLDRFselection sel;
    int64_t file_nodes = 0;        // nodes of the grid in the file
    int64_t nnodes = 0;            // nodes of the field (after crop and downsize)
    bool section_empty = false;    // the header file holds nothing after its separator
    bool told_sourceless = false;  // components without a source have been reported
};

// Binary values through the data section or a descriptor: the reversal rule of the file.
inline bool reverse_for(const Ctx& c, int size) {
    return must_reverse(size, c.portable, c.swap);
}

// True when the user asked to stop (the caller gives up without a report).
bool stopped(int percent);

// A skip or stride from a header, held at a bound far beyond any file so that byte positions
// computed from it cannot overflow; reading there fails as reading past the end does.
inline int64_t header_count(int64_t v, int64_t lowest) {
    constexpr int64_t kFar = int64_t{1} << 56;
    return v < lowest ? lowest : (v > kFar ? kFar : v);
}

}  // namespace ldrf

namespace ldrf {
// A new block of count values of the type in `block`, with the out-of-memory handler's retries
// → false (nothing held) when it gives up; the caller fails.
bool alloc_values(ArrBlock<void>& block, int type, int64_t count, const char* message);
// printf into a std::string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace ldrf

namespace ldrf {
// Which values of a source, met in file order, are kept: all of them, the selected entries of
// one axis list, or the selected nodes of the full grid.
class Keeper {
  public:
    enum Mode { All, Axis, Grid };
    Keeper(Mode mode, const KTLDRFselection* sel = nullptr, int axis = 0)
        : mode_(mode), sel_(sel), axis_(axis) {}
    // Whether the next value is kept.
    bool take() {
        switch (mode_) {
            case All:
                return true;
            case Axis: {
                bool keep = k_[0] < sel_->count[axis_] && i_ == kept_at(*sel_, axis_, k_[0]);
                if (keep) ++k_[0];
                ++i_;
                return keep;
            }
            case Grid:
            default: {
                if (p_[0] == 0) {
                    slice_ = k_[2] < sel_->count[2] && p_[2] == kept_at(*sel_, 2, k_[2]);
                    row_ = slice_ && k_[1] < sel_->count[1] && p_[1] == kept_at(*sel_, 1, k_[1]);
                }
                bool keep = row_ && k_[0] < sel_->count[0] && p_[0] == kept_at(*sel_, 0, k_[0]);
                if (keep) ++k_[0];
                if (++p_[0] == sel_->dims[0]) {
                    p_[0] = 0;
                    k_[0] = 0;
                    if (row_) ++k_[1];
                    if (++p_[1] == sel_->dims[1]) {
                        p_[1] = 0;
                        k_[1] = 0;
                        if (slice_) ++k_[2];
                        ++p_[2];
                    }
                }
                return keep;
            }
        }
    }

  private:
    Mode mode_;
    const KTLDRFselection* sel_;
    int axis_;
    int64_t i_ = 0;
    int64_t p_[3] = {0, 0, 0}, k_[3] = {0, 0, 0};
    bool slice_ = false, row_ = false;
};
}  // namespace ldrf

// Node data and coordinates of step s; 1 or 0 (reported; 0 without a report when stopped).
// With the crop state 1 or 2 in the context they read the full grid and keep the selected
// nodes, which is all the cropped variants differ in.
int KTLDRFread_node_data(ldrf::Ctx& c, int s, OMobj_id node_data, double pct_scale);
// The label (label true) or units of component comp of step s as the header gives them,
// "DATA<comp>" and none by default: per step in the older language, one list for the file in
// the current one.
std::string KTLDRFlabel(const KTLDRFheader& h, int s, int comp, bool label);
int KTLDRFread_points(ldrf::Ctx& c, int s, OMobj_id target, OMobj_id all_field);
