/*
 * Turns the code and value line pairs of an ASCII DXF file into field nodes and three cell sets.
 * DxfGroupReader hands out one pair at a time, and DxfParser::take() gathers corners, flags and
 * colour from them. The groups of an entity follow its name, so it is drawn only when the next
 * code 0 group arrives, in next_entity(). Nodes go into a point tree, cells refer to them by
 * number, and write() passes the finished arrays to the output field. Damaged input ends the
 * reading but keeps what was already drawn, whereas running out of memory abandons the file.
 */
#include "src/georead/dxf_read.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/georead/point_tree.h"
#include "src/io/file_open.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kDxfRoutine = "read_dxf";
constexpr int kDxfColourId = 667;
// Longest value kept from a line; the rest of a longer line is read and dropped.
constexpr size_t kDxfMaxValue = 255;

// Decides how next() parses the value line; with none, the line is read and dropped unparsed.
enum class DxfKind { none, string, real, integer };

// One code and value pair. Only the value member that matches kind is filled in, the others keep
// their defaults.
struct DxfGroup {
    int code = -1;
    DxfKind kind = DxfKind::none;
    int32_t ival = 0;
    float rval = 0;
    std::string sval;
};

// Codes outside these ranges give none, so a strange value there cannot stop the reading. A code
// in a numeric range must hold a number even if the parser has no use for it: text under code 40
// ends the reading.
DxfKind dxf_kind_of(int code) {
    if (code >= 0 && code <= 9) return DxfKind::string;
    if (code >= 10 && code <= 59) return DxfKind::real;
    if (code >= 60 && code <= 79) return DxfKind::integer;
    if (code >= 210 && code <= 239) return DxfKind::real;
    if (code == 999) return DxfKind::string;
    return DxfKind::none;
}

// The stream of groups of one file, counting lines for the report of where reading stopped.
class DxfGroupReader {
  public:
    explicit DxfGroupReader(FILE* fp) : fp_(fp) {}

    // 1 with the next group; -1 at the end of the file or at a line that does not parse
    // (stopped() says which).
    int next(DxfGroup& g) {
        // Clears the previous group, so that no old value shows through when this one fills a
        // single member.
        g = DxfGroup{};
        std::string line;
        // Blank lines are skipped only ahead of a code. A blank value line is a legitimate empty
        // string, and skipping it would shift the pairing of all later lines.
        do {
            if (!read_line(line)) return -1;
        } while (line.empty() || line[0] == '\n' || line[0] == '\r');
        long code = 0;
        // Codes run from -5 to 1071: any other number is a damaged file, not a code.
        if (!parse_long(line, &code) || code < -5 || code > 1071) return stop("a group code");
        g.code = code < INT32_MIN   ? INT32_MIN
                 : code > INT32_MAX ? INT32_MAX
                                    : static_cast<int>(code);
        g.kind = dxf_kind_of(g.code);
        // The value line is consumed whatever the kind, which keeps the reader in step with the
        // pairs. A file that ends after a code counts as a plain end, with no stopped line.
        if (!read_line(line)) return -1;
        switch (g.kind) {
            case DxfKind::integer: {
                long v = 0;
                if (!parse_long(line, &v)) return stop("an integer");
                // Values too large for 32 bits are clamped, not refused: 3000000000 becomes
                // 2147483647.
                g.ival = v < INT32_MIN   ? INT32_MIN
                         : v > INT32_MAX ? INT32_MAX
                                         : static_cast<int32_t>(v);
                break;
            }
            case DxfKind::real: {
                char* end = nullptr;
                // A number too large for a float, such as 1e50, comes back as infinity and passes
                // here; take() refuses it when it is a coordinate.
                const float v = std::strtof(line.c_str(), &end);
                if (end == line.c_str()) return stop("a number");
                g.rval = v;
                break;
            }
            case DxfKind::string:
                // Removes both the LF and the CR LF form of line end. Blanks at the end stay,
                // which the prefix comparison of dxf_starts() tolerates.
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.pop_back();
                g.sval = line;
                break;
            case DxfKind::none:
                break;
        }
        return 1;
    }

    // Where reading stopped early: the line number and what it should have held; 0 at the end.
    long stopped_line() const { return stopped_line_; }
    // Points to a string literal, so the parser may keep it after the reader is gone.
    const char* stopped_want() const { return stopped_want_; }
    // Stops at the value line just read, which held something the drawing cannot use.
    void stop_here(const char* want) { stop(want); }

  private:
    // The next line with its line end, at most kDxfMaxValue characters of it kept.
    bool read_line(std::string& line) {
        line.clear();
        int c = std::getc(fp_);
        if (c == EOF) return false;
        // Counted once for each physical line, however long, so the number reported matches what
        // an editor shows.
        ++line_;
        for (; c != EOF; c = std::getc(fp_)) {
            // Characters past the limit are still consumed; otherwise the tail of a long line
            // would be taken for the next line of the pair.
            if (line.size() < kDxfMaxValue) line += static_cast<char>(c);
            if (c == '\n') break;
        }
        return true;
    }

    // False only when the line does not begin with a number. Leading blanks and trailing text are
    // accepted, and an overflowing number comes back as the largest or smallest long, which the
    // callers then limit or refuse.
    static bool parse_long(const std::string& line, long* v) {
        char* end = nullptr;
        errno = 0;
        *v = std::strtol(line.c_str(), &end, 10);
        return end != line.c_str();
    }

    // Remembers the current line for the report and returns -1, so that next() can return its
    // result directly.
    int stop(const char* want) {
        stopped_line_ = line_;
        stopped_want_ = want;
        return -1;
    }

    FILE* fp_;
    long line_ = 0;
    // Stays 0 at a normal end of file; this is how the parser tells that apart from an early stop.
    long stopped_line_ = 0;
    const char* stopped_want_ = "";
};

struct DxfRgb {
    float r, g, b;
};

// Indexed by the value of group 62. Entry 7, white, is also the starting colour and the one used
// for values outside 0 to 9.
constexpr DxfRgb kDxfColours[10] = {
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},          {0, 1, 1},
    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.75f, 0.75f, 0.75f}};

// The cells of one kind: node numbers, nodes per cell after cell, and one colour per cell.
struct cell_list {
    int code;          // FLD_CELL_*
    const char* name;  // user name of the set
    int nodes;         // per cell
    ArrList<int64_t> refs;
    ArrList<float> colours;

    // Derived from refs, so refs must hold whole cells only: 12 references in the quad list are 3
    // cells.
    int64_t ncells() const { return refs.size() / nodes; }
    // Reads exactly `nodes` numbers from n, so a triangle may be passed in an array of four. The
    // two lists grow in step; if the second append fails they no longer match, and the callers
    // give up the whole drawing.
    bool add(const int64_t* n, const DxfRgb& c) {
        const float rgb[3] = {c.r, c.g, c.b};
        return refs.append(n, nodes) && colours.append(rgb, 3);
    }
};

// Groups are acted on in the entities state only; tables and blocks serve to switch that off.
enum class DxfSection { none, tables, blocks, entities };
// The entity whose groups are being collected and which is still to be drawn.
enum class DxfEntity { none, point, line, face, polyline };

// A name shorter than the prefix does not match. Since only the start is compared, "LINE" with
// blanks after it is still a line, while "LWPOLYLINE" is not.
bool dxf_starts(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Used once per file, in the order parse(), tell(), write(). write() takes the coordinates out of
// the point tree, so drew_something() and tell(), which look at the node count, have to come
// before it.
class DxfParser {
  public:
    DxfParser(const std::string& file) : file_(file) {}

    // Reads every group; false only when memory ran out (reported). A corner of no finite
    // value ends the reading as a value that is no number does: the drawing is what came before.
    bool parse(FILE* fp) {
        DxfGroupReader reader(fp);
        DxfGroup g;
        while (reader.next(g) == 1) {
            const Taken t = take(g);
            if (t == Taken::no_memory) return false;
            if (t == Taken::not_finite) {
                // The reader has not moved on since this group, so the line it records is the one
                // holding the bad value.
                reader.stop_here("a finite number");
                break;
            }
        }
        // The reader lives only in this function, so its stopping place is copied for tell().
        stopped_line_ = reader.stopped_line();
        stopped_want_ = reader.stopped_want();
        return true;
    }

    // Whether the drawing gave at least one node.
    bool drew_something() const { return points_.count() > 0; }

    // What the user is told once the file is read, one line a cause: where reading stopped, the
    // polyface faces left out, the kinds of entity passed over. A drawing that gave nothing is
    // told in one line with all of it, as an error.
    void tell() const {
        std::string skipped;
        int64_t nskipped = 0;
        for (const auto& [kind, count] : skipped_) {
            if (!skipped.empty()) skipped += ", ";
            skipped += std::to_string(count) + " " + kind;
            nskipped += count;
        }
        char stop[160] = "";
        if (stopped_line_)
            std::snprintf(stop, sizeof stop, "reading stopped at line %ld, which should hold %s",
                          stopped_line_, stopped_want_);
        if (!drew_something()) {
            std::string why = stopped_line_ ? std::string("; ") + stop : std::string();
            if (nskipped > 0)
                why = "; it holds only entities of kinds this reader does not draw (" + skipped +
                      ")" + why;
            ERRverror(kDxfRoutine, ERR_ERROR, "\"%s\": nothing to draw%s", file_.c_str(),
                     why.c_str());
            return;
        }
        if (stopped_line_)
            ERRverror(kDxfRoutine, ERR_WARNING, "\"%s\": %s", file_.c_str(), stop);
        if (bad_faces_ > 0)
            ERRverror(kDxfRoutine, ERR_WARNING,
                     "\"%s\": polyface faces that name vertices their mesh does not hold "
                     "before them are left out (%lld)",
                     file_.c_str(), static_cast<long long>(bad_faces_));
        if (nskipped > 0)
            ERRverror(kDxfRoutine, ERR_WARNING,
                     "\"%s\": entities of kinds this reader does not draw are left out (%s)",
                     file_.c_str(), skipped.c_str());
    }

    // Writes the nodes and the line, tri and quad sets into the field.
    bool write(OMobj_id field) {
        // The count is read before take_coords() hands the array over.
        const int64_t nnodes = points_.count();
        ArrBlock<float> xyz = points_.take_coords();
        if (FLDset_nnodes(field, nnodes) != 1) return fail("cannot set the node count");
        if (nnodes > 0 && FLDset_coord(field, xyz.release(), 3 * nnodes, OM_SET_ARRAY_FREE) != 1)
            return fail("cannot set the coordinates");
        // Position of the next set in the field. It advances only for kinds that have cells, and
        // relies on the caller having reset the field to no cell sets.
        int index = 0;
        for (cell_list* l : {&lines_, &tris_, &quads_}) {
            if (l->refs.empty()) continue;
            // Has to be computed before refs are taken below, since it is derived from their size.
            const int64_t ncells = l->ncells();
            OMobj_id set = OMnull_obj;
            if (FLDadd_cell_set(field, fld::cell_by_code(l->code)->name) != 1 ||
                FLDget_cell_set(field, index++, &set) != 1 || FLDset_ncells(set, ncells) != 1)
                return fail("cannot add a cell set");
            ArrBlock<int64_t> refs = l->refs.take();
            // The released array is handed over with OM_SET_ARRAY_FREE, which leaves freeing it to
            // the object manager.
            if (FLDset_node_connect(set, refs.release(), ncells * l->nodes, OM_SET_ARRAY_FREE) !=
                    1 ||
                FLDset_cell_set_user_name(set, l->name) != 1)
                return fail("cannot set the cells");
            // Colours go out only if some entity asked for one other than 7. They are collected
            // for each cell from the start, because a later entity may be the first to do so, and
            // by then the earlier cells need their entries too.
            if (colour_used_) {
                ArrBlock<float> rgb = l->colours.take();
                if (FLDset_cell_data_ncomp(set, 1) != 1 ||
                    FLDset_cell_data_veclen(set, 0, 3) != 1 ||
                    FLDset_cell_data_id(set, 0, kDxfColourId) != 1 ||
                    FLDset_cell_data_type(set, 0, DTYPE_FLOAT) != 1 ||
                    FLDset_cell_data(set, 0, rgb.release(), DTYPE_FLOAT, 3 * ncells,
                                     OM_SET_ARRAY_FREE) != 1)
                    return fail("cannot set the cell colours");
            } else if (FLDset_cell_data_ncomp(set, 0) != 1) {
                return fail("cannot set the cell data");
            }
        }
        return true;
    }

  private:
    bool fail(const char* what) {
        ERRerror(kDxfRoutine, 2, ERR_ERROR, "\"%s\": %s", file_.c_str(), what);
        return false;
    }
    // Returns false like fail(), so callers can write `step || out_of_memory()` to report and fail
    // in one expression.
    bool out_of_memory() { return fail("not enough memory for the drawing"); }

    // Stores the node number of one collected corner in *n. A negative number from the tree is
    // treated as memory running out.
    bool node(int corner, int64_t* n) {
        *n = points_.insert(corner_[corner][0], corner_[corner][1], corner_[corner][2]);
        return *n >= 0 || out_of_memory();
    }

    bool cell(cell_list& l, const int64_t* n) { return l.add(n, colour_) || out_of_memory(); }

    enum class Taken { ok, no_memory, not_finite };

    // Handles one group: code 2 may switch the section, code 0 finishes one entity and begins the
    // next, and the other codes only store values for the entity being collected.
    Taken take(const DxfGroup& g) {
        if (g.code == 2) {
            if (dxf_starts(g.sval, "TABLES"))
                section_ = DxfSection::tables;
            else if (dxf_starts(g.sval, "BLOCKS"))
                section_ = DxfSection::blocks;
            else if (dxf_starts(g.sval, "ENTITIES")) {
                section_ = DxfSection::entities;
                counting_ = true;
            }
        }
        if (section_ != DxfSection::entities) return Taken::ok;
        const int c = g.code;
        if (c == 0) {
            // Must come before next_entity() only in the sense that both look at the same name;
            // counting has no effect on what is drawn.
            if (counting_) count_kind(g.sval);
            return next_entity(g.sval) ? Taken::ok : Taken::no_memory;
        }
        if (c >= 10 && c <= 33 && c % 10 <= 3) {
            if (!std::isfinite(g.rval)) return Taken::not_finite;
            // The last digit of the code is the corner and the tens digit the axis: code 21 sets
            // corner_[1][1], the y of the second corner.
            corner_[c % 10][c / 10 - 1] = g.rval;
        } else if (c == 62) {
            if (g.ival >= 0 && g.ival <= 9) {
                colour_ = kDxfColours[g.ival];
                // Asking for 7 explicitly does not count as using colour, so a drawing all in 7
                // gets no cell colours.
                if (g.ival != 7) colour_used_ = true;
            } else {
                colour_ = kDxfColours[7];
            }
        } else if (pending_ == DxfEntity::polyline && c >= 70 && c <= 74) {
            const bool face_mesh = polyline_flags_ & 64;
            // The same code 70 describes the polyline before its first VERTEX and the current
            // vertex after it; vertices_ tells which.
            if (c == 70) {
                (vertices_ == 0 ? polyline_flags_ : vertex_flags_) = g.ival;
            } else if (c == 71 || c == 72) {
                // For a polygon mesh, 71 and 72 in the header are the two grid sizes. In the
                // vertices of a face mesh they are the first two corners of a face.
                if ((polyline_flags_ & 16) && vertices_ == 0)
                    (c == 71 ? m_ : n_) = g.ival;
                else if (face_mesh && vertices_ >= 1)
                    face_[c - 70] = face_index(g.ival);
            } else if (face_mesh && vertices_ >= 1) {
                // Sets the fourth corner as well, so a face without code 74 ends with face_[3] ==
                // face_[4], which end_vertex() reads as a triangle. Code 74 overrides this, so it
                // has to come after 73.
                if (c == 73)
                    face_[3] = face_[4] = face_index(g.ival);
                else
                    face_[4] = face_index(g.ival);
            }
        }
        return Taken::ok;
    }

    // The kinds of entity this reader passes over, counted in the entities section itself (the
    // sections after it are read as entities too, but hold no drawing).
    void count_kind(const std::string& name) {
        if (dxf_starts(name, "ENDSEC") || dxf_starts(name, "EOF")) {
            counting_ = false;
            return;
        }
        for (const char* taken : {"LINE", "3DLINE", "3DFACE", "POINT", "POLYLINE", "VERTEX", "SEQEND"})
            if (dxf_starts(name, taken)) return;
        // Names are cut to 40 characters and the list below to 32 kinds, which bounds the report
        // for a damaged file. Kinds met after the list is full are not counted.
        const std::string kind = name.substr(0, 40);
        for (auto& [k, n] : skipped_)
            if (k == kind) {
                ++n;
                return;
            }
        if (skipped_.size() < 32) skipped_.emplace_back(kind, 1);
    }

    // A negative index marks an invisible edge; its magnitude counts.
    static int64_t face_index(int32_t v) { return v >= 0 ? int64_t(v) - 1 : -int64_t(v) - 1; }

    // Draws the pending entity from the values collected so far, then makes the named one pending.
    // False means that memory ran out, already reported.
    bool next_entity(const std::string& name) {
        int64_t n[4];
        switch (pending_) {
            case DxfEntity::point:
                // A point adds a node but no cell.
                if (!node(0, &n[0])) return false;
                break;
            case DxfEntity::line:
                if (!node(1, &n[1]) || !node(0, &n[0]) || !cell(lines_, n)) return false;
                break;
            case DxfEntity::face: {
                // A face whose last two corners coincide exactly is a triangle. Only three nodes
                // are then inserted and the cell goes to the triangle list.
                const bool tri = corner_[3][0] == corner_[2][0] && corner_[3][1] == corner_[2][1] &&
                                 corner_[3][2] == corner_[2][2];
                for (int k = 0; k < (tri ? 3 : 4); ++k)
                    if (!node(k, &n[k])) return false;
                if (!cell(tri ? tris_ : quads_, n)) return false;
                break;
            }
            case DxfEntity::polyline:
                // At the first VERTEX the count is still 0, so nothing is finished yet. Each later
                // VERTEX stores the one before it, and SEQEND stores the last vertex before the
                // polyline is drawn.
                if (vertices_ >= 1) {
                    if (!end_vertex()) return false;
                    if (dxf_starts(name, "SEQEND") && !end_polyline()) return false;
                }
                break;
            case DxfEntity::none:
                break;
        }
        // A polyline stays pending through its VERTEX and SEQEND records, which belong to it; the
        // other entities are complete once the next name arrives.
        if (pending_ != DxfEntity::polyline) pending_ = DxfEntity::none;
        if (dxf_starts(name, "LINE") || dxf_starts(name, "3DLINE")) {
            pending_ = DxfEntity::line;
        } else if (dxf_starts(name, "3DFACE")) {
            pending_ = DxfEntity::face;
        } else if (dxf_starts(name, "POINT")) {
            pending_ = DxfEntity::point;
        } else if (dxf_starts(name, "POLYLINE")) {
            pending_ = DxfEntity::polyline;
            vertices_ = 0;
            // A polyline that was never closed off must not lend its vertices to this one.
            vertex_list_.truncate(0);
        } else if (dxf_starts(name, "VERTEX")) {
            ++vertices_;
        }
        return true;
    }

    bool valid(int64_t i) const { return i >= 0 && i < vertex_list_.size(); }

    // Finishes one VERTEX record: either a position, added to vertex_list_ as a node, or a face
    // record of a face mesh, which becomes a cell at once and adds no vertex.
    bool end_vertex() {
        const bool face_record =
            (polyline_flags_ & 64) && (vertex_flags_ & 128) && !(vertex_flags_ & 64);
        if (!face_record) {
            int64_t n = 0;
            return node(0, &n) && (vertex_list_.push_back(n) || out_of_memory());
        }
        const bool tri = face_[3] == face_[4];
        for (int k = 1; k <= (tri ? 3 : 4); ++k)
            if (!valid(face_[k])) {
                // Counted for the report and otherwise passed over; returning true lets the rest
                // of the drawing be read.
                ++bad_faces_;  // a face naming a vertex the polyline lacks, or has not yet
                return true;
            }
        // The fourth entry is a filler for a triangle, as add() reads three numbers from it.
        const int64_t n[4] = {vertex_list_[face_[1]], vertex_list_[face_[2]],
                              vertex_list_[face_[3]], tri ? 0 : vertex_list_[face_[4]]};
        return cell(tri ? tris_ : quads_, n);
    }

    // Draws the collected vertices as a grid of quads or a chain of lines. A face mesh needs
    // nothing here, because end_vertex() has already added its cells. The vertex list is emptied
    // in each case.
    bool end_polyline() {
        const int64_t count = vertex_list_.size();
        const auto v = [&](int64_t i) { return vertex_list_[i]; };
        if (polyline_flags_ & 16) {
            if (m_ >= 2 && n_ >= 2) {
                int64_t rows = m_;
                // The product is formed in 64 bits, since two large sizes from the file could
                // overflow 32. With too few vertices only full rows are used: a 4 x 3 mesh with 10
                // vertices keeps 10 / 3 = 3 rows and gives 4 quads. This keeps each index below
                // count.
                if (int64_t(m_) * n_ > count) {
                    rows = count / n_;
                    ERRerror(kDxfRoutine, 4, ERR_WARNING,
                             "\"%s\": a polygon mesh of %d x %d vertices has only %lld; the "
                             "rows that are there are used",
                             file_.c_str(), m_, n_, static_cast<long long>(count));
                }
                for (int64_t i = 0; i + 1 < rows; ++i)
                    for (int64_t j = 0; j + 1 < n_; ++j) {
                        // The corners go around the grid square in order, not across it. A 3 x 3
                        // mesh gives q = 0, 3, 4, 1 first.
                        const int64_t q[4] = {v(i * n_ + j), v((i + 1) * n_ + j),
                                              v((i + 1) * n_ + j + 1), v(i * n_ + j + 1)};
                        if (!cell(quads_, q)) return false;
                    }
            }
        } else if (!(polyline_flags_ & 64)) {
            for (int64_t k = 1; k < count; ++k) {
                const int64_t l[2] = {v(k - 1), v(k)};
                if (!cell(lines_, l)) return false;
            }
            // The closing line from the last vertex to the first: four vertices give three lines,
            // or four when closed.
            if ((polyline_flags_ & 1) && count >= 1) {
                const int64_t l[2] = {v(count - 1), v(0)};
                if (!cell(lines_, l)) return false;
            }
        }
        vertex_list_.truncate(0);
        vertices_ = 0;
        return true;
    }

    std::string file_;
    long stopped_line_ = 0;
    const char* stopped_want_ = "";
    bool counting_ = false;  // inside the entities section, before its end
    std::vector<std::pair<std::string, int64_t>> skipped_;  // kinds in the order first met
    int64_t bad_faces_ = 0;
    DxfSection section_ = DxfSection::none;
    DxfEntity pending_ = DxfEntity::none;
    // VERTEX records begun in the current polyline; 0 while its header is being read.
    int64_t vertices_ = 0;
    int32_t polyline_flags_ = 0;
    int32_t vertex_flags_ = 0;
    int32_t m_ = 0;
    int32_t n_ = 0;
    // Corner by axis, filled by take() and shared by the entity types: a line uses corners 0 and
    // 1, a point or vertex corner 0.
    float corner_[4][3] = {};
    // Indexed by code minus 70, and holding positions in vertex_list_, not node numbers.
    int64_t face_[5] = {};  // 1 to 4 used
    DxfRgb colour_ = kDxfColours[7];
    bool colour_used_ = false;

    point_tree points_;
    // Node numbers of the current polyline's positions, in file order, which is the order that
    // face corners and grid positions refer to.
    ArrList<int64_t> vertex_list_;
    cell_list lines_{FLD_CELL_LINE, "line", 2, {}, {}};
    cell_list tris_{FLD_CELL_TRI, "tri", 3, {}, {}};
    cell_list quads_{FLD_CELL_QUAD, "quad", 4, {}, {}};
};



}  // namespace

namespace {

// read_dxf's work → 0 when the name cannot be read or the file cannot be opened, 1 when the
// drawing gave something, 2 when it gave nothing (a refused name included), each reported.
int read_dxf_file(OMobj_id obj) {
    const kt::om::Params p(obj);
    const std::optional<std::string> raw = p.get_string("filename");
    const OMobj_id out = p.object("outFld");
    if (!raw) {
        ERRerror(kDxfRoutine, 0, ERR_ERROR, "Can't get filename.");
        return 0;
    }
    if (OMis_null_obj(out)) {
        ERRerror(kDxfRoutine, 0, ERR_ERROR, "the reader has no output field \"outFld\"");
        return 0;
    }
    std::string file;
    FILE* fp = nullptr;
    if (kt_io::expand_name(raw->c_str(), file) && !file.empty()) fp = kt_io::open_input(file);
    if (!fp) {
        // Saved first, because the calls that build the message may change errno.
        const int err = errno;
        ERRerror(kDxfRoutine, 2, ERR_ERROR, "Can't open data file: %s (%s)", file.c_str(),
                 kt_io::why_unopened(file, err).c_str());
        return 0;
    }
    // The output is emptied before the extension is checked, so a refused file leaves an empty
    // field. A file that cannot be opened leaves the field as it was.
    FLDset_nnodes(out, 0);
    FLDset_ncell_sets(out, 0);
    FLDset_nspace(out, 3);
    const char* ext = FILEget_file_extension(file.c_str());
    const std::string suffix = ext ? ext + 1 : "";
    // Only these two spellings pass; a mixed form such as "Dxf" is refused.
    if (suffix != "DXF" && suffix != "dxf") {
        ERRerror(kDxfRoutine, 1, ERR_ERROR, "Unknown file extension: %s", suffix.c_str());
        std::fclose(fp);
        return 2;
    }
    DxfParser parser(file);
    const bool parsed = parser.parse(fp);
    // Closed before the result is looked at, so a failed parse closes the file too.
    std::fclose(fp);
    if (!parsed) return 2;
    const bool drew = parser.drew_something();
    parser.tell();
    // Also runs when nothing was drawn, and then sets a node count of 0 and adds no cell sets.
    if (!parser.write(out)) return 2;
    return drew ? 1 : 2;
}

}  // namespace

// Results 1 and 2 both become 1 here, so a drawing that gave nothing still counts as handled.
int read_dxf(OMobj_id obj, int, int) {
    return read_dxf_file(obj) == 0 ? 0 : 1;
}

// Stricter than read_dxf(): only result 1 is a success. The field is written through the object's
// "outFld", and the output argument is not used.
int KTread_dxf(const char*, FILE*, OMobj_id obj, OMobj_id, int) {
    return read_dxf_file(obj) == 1 ? 0 : -1;
}
