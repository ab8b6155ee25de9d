// Kernel entries forward to the method of the mesh's kind, and a kind without the method gets
// the entry's message instead of a call through an empty slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "src/kernels/method_entry.h"

namespace {

using namespace kt_kernels;

// Shared by all probes and only ever counted up, so a test sets it to zero before it relies on the
// count.
int g_calls = 0;
mesh_info* g_seen = nullptr;

// Distinct values for the argument at position k.
template <typename T>
T sample(size_t k) {
    // Position 3 gives the pointer 0x1030 or the number 103, so swapped or dropped arguments are
    // noticed. The pointers are only compared, never followed.
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x1000 + 0x10 * k));
    else
        return static_cast<T>(100 + k);
}

// Expands types and positions in step: the K-th type gets the sample for position K.
template <typename... P, size_t... K>
std::tuple<P...> samples(std::index_sequence<K...>) {
    return std::tuple<P...>(sample<P>(K)...);
}

// A method of the slot type Fn that keeps what it got and gives 42.
template <typename Fn>
struct SlotProbe;
// Chosen for slots whose first parameter is the record, being more specialized than the general
// form below; P is then what follows the record.
template <typename R, typename... P>
struct SlotProbe<R (*)(mesh_info*, P...)> {
    // One tuple per function type, so slots of the same signature share it and it holds the latest
    // call.
    static inline std::tuple<P...> seen;
    static R call(mesh_info* mi, P... p) {
        ++g_calls;
        g_seen = mi;
        seen = {p...};
        // Any nonzero value tells a call that arrived from the 0 of an empty slot; the probe
        // without a record gives 43, so the two are told apart as well.
        return static_cast<R>(42);
    }
};
// Plane resampling methods get no record.
template <typename R, typename... P>
struct SlotProbe<R (*)(P...)> {
    static inline std::tuple<P...> seen;
    static R call(P... p) {
        ++g_calls;
        seen = {p...};
        return static_cast<R>(43);
    }
};

// Calls the entry with distinct arguments → its result; the probe of its slot, when called,
// must have got exactly them.
template <typename R, typename... P>
int64_t call_entry(mesh_info* mi, const MethodEntry<R (*)(mesh_info*, P...)>& e) {
    // Kept in a variable because the same values are passed on and then compared with what the
    // probe stored.
    const auto args = samples<P...>(std::index_sequence_for<P...>{});
    const R r = std::apply([&](P... a) { return call_mesh_method(mi, e, a...); }, args);
    // An empty slot gives 0 and leaves the probe's tuple untouched, so there is nothing to compare
    // then.
    if (r != 0) {
        EXPECT_EQ((SlotProbe<R (*)(mesh_info*, P...)>::seen), args);
    }
    return static_cast<int64_t>(r);
}
template <typename R, typename... P>
int64_t call_entry(mesh_info* mi, const MethodEntry<R (*)(P...)>& e) {
    const auto args = samples<P...>(std::index_sequence_for<P...>{});
    // The record is still handed to the entry, which needs it to find the method; only the method
    // goes without it.
    const R r =
        std::apply([&](P... a) { return call_mesh_method_without_record(mi, e, a...); }, args);
    if (r != 0) {
        EXPECT_EQ((SlotProbe<R (*)(P...)>::seen), args);
    }
    return static_cast<int64_t>(r);
}

struct Captured {
    std::vector<std::string> reports;  // "routine: text" of ERRerror
    std::string err;                   // what went to standard error
};

// Ends the capture begun by ERRcapture_start and sorts its records: standard error text is joined
// into one string, standard output is dropped, and the rest become "routine: text" lines.
Captured capture_stop() {
    Captured c;
    for (const ErrRecord& r : ERRcapture_stop()) {
        if (r.routine == "<stderr>")
            c.err += r.text;
        else if (r.routine != "<stdout>")
            c.reports.push_back(r.routine + ": " + r.text);
    }
    return c;
}

TEST(MethodEntry, EmptySlotsReportWhereEachEntrySaysAndGiveZero) {
    struct Case {
        // The entries differ in type, so each is wrapped in a lambda without captures, which
        // converts to the one plain function pointer type used here.
        const char* routine;
        int64_t (*call)(mesh_info*);
        const char* report;  // null: written to standard error instead
        const char* err;
    };
    const Case cases[] = {
        {"eval_coord", [](mesh_info* mi) { return call_entry(mi, kEvalCoord); }, nullptr,
         "UTILeval_coord_func: no eval_coord function found\n"},
        {"coord_list", [](mesh_info* mi) { return call_entry(mi, kCoordList); }, nullptr,
         "UTILcoord_list_func: no coord_list function found\n"},
        {"data_list", [](mesh_info* mi) { return call_entry(mi, kDataList); }, nullptr,
         "UTILdata_list_func: no data_list function found\n"},
        {"cut", [](mesh_info* mi) { return call_entry(mi, kCut); },
         "UTILcut: no cut function found", nullptr},
        {"isosurf", [](mesh_info* mi) { return call_entry(mi, kIsosurf); },
         "UTILisosurf_func: No isosurf function found", nullptr},
        {"isoline", [](mesh_info* mi) { return call_entry(mi, kIsoline); },
         "UTILisoline: no isoline function found", nullptr},
        {"thresh_null", [](mesh_info* mi) { return call_entry(mi, kThreshNull); }, nullptr,
         "UTILthresh_null: no thresh_null function found\n"},
        {"glyph", [](mesh_info* mi) { return call_entry(mi, kGlyph); }, nullptr,
         "UTILglyph_func: no glyph function found\n"},
        {"cell_to_node", [](mesh_info* mi) { return call_entry(mi, kCellToNode); }, nullptr,
         "UTILcell_to_node: no function found\n"},
        {"deriv3d", [](mesh_info* mi) { return call_entry(mi, kDeriv3d); }, nullptr,
         "UTILderiv: no deriv3d function found\n"},
        {"deriv2d", [](mesh_info* mi) { return call_entry(mi, kDeriv2d); }, nullptr,
         "UTILderiv: no deriv2d function found\n"},
        {"grad", [](mesh_info* mi) { return call_entry(mi, kGrad); },
         "UTILgrad: no grad function found", nullptr},
        {"curl", [](mesh_info* mi) { return call_entry(mi, kCurl); },
         "UTILcurl: no curl function found", nullptr},
        {"div", [](mesh_info* mi) { return call_entry(mi, kDiv); },
         "UTILdiv: no div function found", nullptr},
        {"rslice", [](mesh_info* mi) { return call_entry(mi, kRslice); }, nullptr,
         "UTILrslice_func: no rslice function found\n"},
        {"contour", [](mesh_info* mi) { return call_entry(mi, kContour); },
         "UTILcontour: no contour function found", nullptr},
    };
    // Value initialization makes each slot null.
    mesh_methods none{};
    mesh_info mi{};
    mi.methods = &none;
    g_calls = 0;
    for (const Case& c : cases) {
        ERRcapture_start();
        EXPECT_EQ(c.call(&mi), 0) << c.routine;
        Captured got = capture_stop();
        // An entry uses one channel only: the expected one must hold exactly this message and the
        // other must stay empty.
        if (c.report) {
            EXPECT_EQ(got.reports, std::vector<std::string>{c.report});
            EXPECT_EQ(got.err, "");
        } else {
            EXPECT_TRUE(got.reports.empty()) << c.routine;
            EXPECT_EQ(got.err, c.err);
        }
    }
    EXPECT_EQ(g_calls, 0);
    // A record without a method table is treated the same way.
    mi.methods = nullptr;
    // The method table itself is null here, so the entry has to test it before reading a slot.
    ERRcapture_start();
    EXPECT_EQ(call_entry(&mi, kCut), 0);
    EXPECT_EQ(capture_stop().reports.size(), 1u);
}

TEST(MethodEntry, FilledSlotsGetTheArgumentsUnchanged) {
    mesh_methods methods{};
    // One slot of each form: cut's method takes the record, rslice's does not.
    methods.cut = &SlotProbe<mesh_slot::cut::type>::call;
    methods.rslice = &SlotProbe<mesh_slot::rslice::type>::call;
    mesh_info mi{};
    mi.methods = &methods;
    g_calls = 0;
    g_seen = nullptr;
    ERRcapture_start();
    EXPECT_EQ(call_entry(&mi, kCut), 42);
    // Checked before the rslice call, whose probe does not touch g_seen.
    EXPECT_EQ(g_seen, &mi);
    // The plane resampling entry hands its method only what follows the record.
    EXPECT_EQ(call_entry(&mi, kRslice), 43);
    EXPECT_EQ(g_calls, 2);
    Captured got = capture_stop();
    EXPECT_TRUE(got.reports.empty());
    EXPECT_EQ(got.err, "");
}

}  // namespace
