// How the kernel entry functions reach the method of a mesh's kind: each entry looks its slot up
// in the record's mesh_methods and forwards its arguments unchanged; a kind without the method
// gets the entry's message and a result of 0, never a call through an empty slot.
#pragma once

#include <type_traits>

#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"

namespace kt_kernels {

// Slot is the member of mesh_methods that the entry reads; its type is the method's.
template <typename Fn>
struct MethodEntry {
    Fn mesh_methods::*slot;
    const char* routine;
    // Reported through ERRerror under the routine, or written to standard error as
    // "<routine>: <message>\n" (some entries write to standard error, others report).
    const char* message;
    bool to_stderr;
};

template <typename Fn>
int report_missing_method(const MethodEntry<Fn>& e) {
    if (e.to_stderr)
        ERRprint(2, "%s\n", e.message);
    else
        ERRerror(e.routine, 0, ERR_ERROR, e.message);
    return 0;
}

// (record, entry, the method's own arguments) → the method's result, or 0 after the report.
template <typename R, typename... P>
R call_mesh_method(mesh_info* mi, const MethodEntry<R (*)(mesh_info*, P...)>& e,
                   std::type_identity_t<P>... args) {
    const auto fn = (mi && mi->methods) ? mi->methods->*e.slot : nullptr;
    if (!fn) return static_cast<R>(report_missing_method(e));
    return fn(mi, args...);
}

// The same for a method that takes only the arguments after the record.
template <typename R, typename... P>
R call_mesh_method_without_record(mesh_info* mi, const MethodEntry<R (*)(P...)>& e,
                                  std::type_identity_t<P>... args) {
    const auto fn = (mi && mi->methods) ? mi->methods->*e.slot : nullptr;
    if (!fn) return static_cast<R>(report_missing_method(e));
    return fn(args...);
}

// The entries and their messages, one per entry function.
inline constexpr MethodEntry kEvalCoord{&mesh_methods::eval_coord, "UTILeval_coord_func",
                                        "UTILeval_coord_func: no eval_coord function found", true};
inline constexpr MethodEntry kCoordList{&mesh_methods::coord_list, "UTILcoord_list_func",
                                        "UTILcoord_list_func: no coord_list function found", true};
inline constexpr MethodEntry kDataList{&mesh_methods::data_list, "UTILdata_list_func",
                                       "UTILdata_list_func: no data_list function found", true};
inline constexpr MethodEntry kCut{&mesh_methods::cut, "UTILcut", "no cut function found", false};
inline constexpr MethodEntry kIsosurf{&mesh_methods::isosurf, "UTILisosurf_func",
                                      "No isosurf function found", false};
inline constexpr MethodEntry kIsoline{&mesh_methods::isoline, "UTILisoline",
                                      "no isoline function found", false};
inline constexpr MethodEntry kThreshNull{&mesh_methods::thresh_null, "UTILthresh_null",
                                         "UTILthresh_null: no thresh_null function found", true};
inline constexpr MethodEntry kGlyph{&mesh_methods::glyph, "UTILglyph_func",
                                    "UTILglyph_func: no glyph function found", true};
inline constexpr MethodEntry kCellToNode{&mesh_methods::cell_to_node, "UTILcell_to_node",
                                         "UTILcell_to_node: no function found", true};
inline constexpr MethodEntry kDeriv3d{&mesh_methods::deriv3d, "UTILderiv3d",
                                      "UTILderiv: no deriv3d function found", true};
inline constexpr MethodEntry kDeriv2d{&mesh_methods::deriv2d, "UTILderiv2d",
                                      "UTILderiv: no deriv2d function found", true};
inline constexpr MethodEntry kGrad{&mesh_methods::grad, "UTILgrad", "no grad function found",
                                   false};
inline constexpr MethodEntry kCurl{&mesh_methods::curl, "UTILcurl", "no curl function found",
                                   false};
inline constexpr MethodEntry kDiv{&mesh_methods::div, "UTILdiv", "no div function found", false};
inline constexpr MethodEntry kRslice{&mesh_methods::rslice, "UTILrslice_func",
                                     "UTILrslice_func: no rslice function found", true};
inline constexpr MethodEntry kContour{&mesh_methods::contour, "UTILcontour",
                                      "no contour function found", false};

}  // namespace kt_kernels
