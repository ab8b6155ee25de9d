// The expression modules: node data, coordinates and cell data computed from up to four input
// fields by an expression the user types. The modules compute nothing themselves: they turn the
// user's text into an expression of the object manager's own language, in which "#1" stands for
// the values of the first input, and bind an output array to it; the object manager evaluates
// it whenever the inputs change. No text ever reaches a shell or a compiler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/modules/mod_frame.h"
#include "src/modules/modules.h"
#include "src/modules/ref_list.h"

namespace {

using kt_modules::fail;

constexpr char kDataMath[] = "data_math";
constexpr char kCoordMath[] = "coord_math";
constexpr char kCellDataMath[] = "cell_data_math";

// The whole expression, terminator included, fits in this many characters.
constexpr size_t kExprRoom = 1024;

enum class ExprKind { node_data, coordinates, cell_data };

// The user's string as the object manager hands it out; freed with the scope.
class UserText {
  public:
    UserText() = default;
    ~UserText() { std::free(text_); }
    UserText(const UserText&) = delete;
    UserText& operator=(const UserText&) = delete;
    // true when the object has a string value.
    bool read(OMobj_id id) { return OMget_str_val(id, &text_, 0) == 1 && text_; }
    const char* get() const { return text_; }

  private:
    char* text_ = nullptr;
};

// One port reference found in the user's text.
struct PortUse {
    int port;  // 1..4
    int axis;  // coordinates: 0..2; otherwise -1
};

// 0, 1, 2 for the letters x, y, z in either case; -1 for anything else.
int axis_of(char c) {
    const char* axes = "xyzXYZ";
    const char* at = c ? std::strchr(axes, c) : nullptr;
    return at ? static_cast<int>(at - axes) % 3 : -1;
}

// "cache(" + the user's text with every port reference expanded + ")" → empty on success, else
// the message. Cell data references name cell set `set`.
std::string expand(const char* user, ExprKind kind, int64_t set, std::string* out,
                   std::vector<PortUse>* uses) {
    std::string& b = *out;
    b = "cache(";
    for (const char* p = user; *p; ++p) {
        if (*p != '#') {
            if (b.size() >= kExprRoom) return "Expression is too long";
            b += *p;
            continue;
        }
        const char d = p[1];
        if (d < '1' || d > '4') return "Bad port index must be [1-4]";
        const int port = d - '0';
        // A reference is written only when its whole format fits in what is left: 24, 40 and 29
        // are the lengths of the formats themselves, conversions included.
        char ref[96];
        switch (kind) {
            case ExprKind::node_data:
                if (b.size() + 24 > kExprRoom) return "Expression is too long";
                std::snprintf(ref, sizeof ref, "in%d.node_data[0].values", port);
                uses->push_back({port, -1});
                ++p;
                break;
            case ExprKind::cell_data:
                if (b.size() + 40 > kExprRoom) return "Expression is too long";
                std::snprintf(ref, sizeof ref, "in%d.cell_set[%lld].cell_data[0].values", port,
                              static_cast<long long>(set));
                uses->push_back({port, -1});
                ++p;
                break;
            case ExprKind::coordinates: {
                const int axis = axis_of(p[2]);
                if (axis < 0) return "Bad coordinate,  must be x, y or z";
                if (b.size() + 29 > kExprRoom) return "Expression is too long";
                std::snprintf(ref, sizeof ref, "in%d.coordinates.values[][%d]", port, axis);
                uses->push_back({port, axis});
                p += 2;
                break;
            }
        }
        b += ref;
    }
    if (b.size() + 2 > kExprRoom) return "Expression is too long";
    b += ')';
    return {};
}

// The input a port names, or the null id while the port is not connected: an expression over
// an input that is not there yet simply has no value.
OMobj_id connected_input(OMobj_id obj, int port) {
    const std::string name = "in" + std::to_string(port);
    const kt::om::Params p(obj);
    const OMobj_id self = p.find(name.c_str());
    const OMobj_id target = p.object(name.c_str());
    return target == self ? OMnull_obj : target;
}

// What a connected input lacks for the references made of it, as a message; empty when it has
// them all. The object manager would only find the gap when it evaluates the expression.
std::string missing_input(OMobj_id obj, const std::vector<PortUse>& uses, ExprKind kind,
                          int64_t set) {
    char text[160];
    for (const PortUse& u : uses) {
        const OMobj_id in = connected_input(obj, u.port);
        if (OMis_null_obj(in)) continue;
        switch (kind) {
            case ExprKind::node_data: {
                int n = 0;
                if (FLDget_node_data_ncomp(in, &n) == 1 && n >= 1) continue;
                std::snprintf(text, sizeof text, "input %d has no node data", u.port);
                return text;
            }
            case ExprKind::coordinates: {
                int nspace = 0;
                if (FLDget_nspace(in, &nspace) == 1 && u.axis < nspace) continue;
                std::snprintf(text, sizeof text, "input %d has no %c coordinate", u.port,
                              "xyz"[u.axis]);
                return text;
            }
            case ExprKind::cell_data: {
                int nsets = 0, n = 0;
                OMobj_id s = OMnull_obj;
                if (FLDget_ncell_sets(in, &nsets) == 1 && set < nsets &&
                    FLDget_cell_set(in, static_cast<int>(set), &s) == 1 &&
                    FLDget_cell_data_ncomp(s, &n) == 1 && n >= 1)
                    continue;
                std::snprintf(text, sizeof text, "input %d has no cell data in cell set %lld",
                              u.port, static_cast<long long>(set));
                return text;
            }
        }
    }
    return {};
}

// Leaves the output without a value, so that it never shows the result of an earlier
// expression after a failed one.
void unbind(OMobj_id values) {
    OMset_obj_val(values, OMnull_obj, 0);
}

// The output bound to the user's text → 1; 0 after reporting an expression error; the result of
// OMset_data_type or OMparse_obj_ref when either fails. A data type below 0 sets none.
int bind(OMobj_id obj, OMobj_id values, const char* user, ExprKind kind, int64_t set, int data_type,
         const char* routine) {
    std::string text;
    std::vector<PortUse> uses;
    std::string why = expand(user, kind, set, &text, &uses);
    if (why.empty()) why = missing_input(obj, uses, kind, set);
    if (!why.empty()) {
        unbind(values);
        return fail(routine, why.c_str());
    }
    if (data_type >= 0) {
        const int r = OMset_data_type(values, data_type);
        if (r != 1) {
            unbind(values);
            return r;
        }
    }
    int r = OMparse_obj_ref(values, text.c_str());
    // Connecting leaves an open-typed output without a type: it gets its type again.
    if (r == 1 && data_type >= 0) r = OMset_data_type(values, data_type);
    if (r != 1) unbind(values);
    return r;
}

// "values" of element 0 of the "cell_data" or "node_data" array in group, or the null id.
OMobj_id first_values(OMobj_id group, const char* array) {
    const OMobj_id list = OMfind_subobj(group, OMstr_to_name(array), 0);
    OMobj_id elem = OMnull_obj;
    if (OMis_null_obj(list) || OMget_array_val(list, 0, &elem, 0) != 1) return OMnull_obj;
    return OMfind_subobj(elem, OMstr_to_name("values"), 0);
}

}  // namespace

int DVdata_math_update(OMobj_id obj, int, int) {
    const OMobj_id operation = OMfind_subobj(obj, OMstr_to_name("operation"), 1);
    const OMobj_id data_type = OMfind_subobj(obj, OMstr_to_name("data_type"), 1);
    const OMobj_id out_nd = OMfind_subobj(obj, OMstr_to_name("out_nd"), 0);
    if (OMis_null_obj(operation) || OMis_null_obj(data_type) || OMis_null_obj(out_nd)) return 0;
    UserText user;
    int type = 0;
    if (!user.read(operation) || OMget_int_val(data_type, &type) != 1) return 0;
    const OMobj_id values = first_values(out_nd, "node_data");
    if (OMis_null_obj(values)) return 0;
    if (kt_modules::carry_mesh(obj, "in1") != 1) return 0;
    return bind(obj, values, user.get(), ExprKind::node_data, 0, type, kDataMath);
}

int DVcoord_math_update(OMobj_id obj, int, int) {
    int nspace = 0;
    if (OMget_int_val(OMfind_subobj(obj, OMstr_to_name("nspace"), 1), &nspace) != 1 || nspace < 1)
        return 0;
    static const char* const kOperation[] = {"operation_x", "operation_y", "operation_z"};
    static const char* const kOutput[] = {"x_coord", "y_coord", "z_coord"};
    for (int axis = 0; axis < 3 && axis < nspace; ++axis) {
        UserText user;
        if (!user.read(OMfind_subobj(obj, OMstr_to_name(kOperation[axis]), 1))) return 0;
        const OMobj_id out = OMfind_subobj(obj, OMstr_to_name(kOutput[axis]), 0);
        if (OMis_null_obj(out)) {
            // The text is still checked first: its errors are the user's to see.
            std::string text;
            std::vector<PortUse> uses;
            const std::string why = expand(user.get(), ExprKind::coordinates, 0, &text, &uses);
            return why.empty() ? 0 : fail(kCoordMath, why.c_str());
        }
        const int r = bind(obj, out, user.get(), ExprKind::coordinates, 0, -1, kCoordMath);
        if (r != 1) return r;
    }
    return 1;
}

int DVcell_data_math_update(OMobj_id obj, int, int) {
    const OMobj_id out_sets = OMfind_subobj(obj, OMstr_to_name("out_sets"), 1);
    const OMobj_id out_cd = OMfind_subobj(obj, OMstr_to_name("out_cd"), 0);
    const OMobj_id cell_set = OMfind_subobj(out_cd, OMstr_to_name("cell_set"), 0);
    int64_t n = 0;
    const int r = kt_modules::rebuild_set_refs(out_sets, cell_set, kCellDataMath, &n);
    if (r != 1) return r;

    const OMobj_id operation = OMfind_subobj(obj, OMstr_to_name("operation"), 1);
    const OMobj_id data_type = OMfind_subobj(obj, OMstr_to_name("data_type"), 1);
    const OMobj_id out_data = OMfind_subobj(obj, OMstr_to_name("out_data"), 0);
    if (OMis_null_obj(operation) || OMis_null_obj(data_type) || OMis_null_obj(out_data)) return 0;
    UserText user;
    int type = 0;
    if (!user.read(operation) || OMget_int_val(data_type, &type) != 1) return 0;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id elem = OMnull_obj;
        if (OMget_array_val(out_data, i, &elem, 0) != 1)
            return fail(kCellDataMath, "cannot get array sub-element of out_sets");
        const OMobj_id values = first_values(elem, "cell_data");
        if (OMis_null_obj(values)) return 0;
        const int b = bind(obj, values, user.get(), ExprKind::cell_data, i, type, kCellDataMath);
        if (b != 1) return b;
    }
    return 1;
}
