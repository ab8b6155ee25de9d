// Kernel entries forward to the method of the mesh's kind, and a kind without the method gets
// the entry's message instead of a call through an empty slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err.h"
#include "src/kernels/method_entry.h"

namespace {

using namespace kt_kernels;

int g_calls = 0;
mesh_info* g_seen = nullptr;

int probe_method(mesh_info* mi, int a, double b) {
    ++g_calls;
    g_seen = mi;
    return a + static_cast<int>(b);
}

int probe_without_record(int a, double b) {
    ++g_calls;
    return a * static_cast<int>(b);
}

struct Captured {
    std::vector<std::string> reports;  // "routine: text" of ERRerror
    std::string err;                   // what went to standard error
};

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
        const MethodEntry* entry;
        const char* report;  // null: written to standard error instead
        const char* err;
    };
    const Case cases[] = {
        {&kEvalCoord, nullptr, "UTILeval_coord_func: no eval_coord function found\n"},
        {&kCoordList, nullptr, "UTILcoord_list_func: no coord_list function found\n"},
        {&kDataList, nullptr, "UTILdata_list_func: no data_list function found\n"},
        {&kCut, "UTILcut: no cut function found", nullptr},
        {&kIsosurf, "UTILisosurf_func: No isosurf function found", nullptr},
        {&kIsoline, "UTILisoline: no isoline function found", nullptr},
        {&kThreshNull, nullptr, "UTILthresh_null: no thresh_null function found\n"},
        {&kGlyph, nullptr, "UTILglyph_func: no glyph function found\n"},
        {&kCellToNode, nullptr, "UTILcell_to_node: no function found\n"},
        {&kDeriv3d, nullptr, "UTILderiv: no deriv3d function found\n"},
        {&kDeriv2d, nullptr, "UTILderiv: no deriv2d function found\n"},
        {&kGrad, "UTILgrad: no grad function found", nullptr},
        {&kCurl, "UTILcurl: no curl function found", nullptr},
        {&kDiv, "UTILdiv: no div function found", nullptr},
        {&kRslice, nullptr, "UTILrslice_func: no rslice function found\n"},
        {&kContour, "UTILcontour: no contour function found", nullptr},
    };
    mesh_methods none{};
    mesh_info mi{};
    mi.methods = &none;
    g_calls = 0;
    for (const Case& c : cases) {
        ERRcapture_start();
        EXPECT_EQ(call_mesh_method(&mi, *c.entry, 1, 2.0), 0) << c.entry->routine;
        Captured got = capture_stop();
        if (c.report) {
            EXPECT_EQ(got.reports, std::vector<std::string>{c.report});
            EXPECT_EQ(got.err, "");
        } else {
            EXPECT_TRUE(got.reports.empty()) << c.entry->routine;
            EXPECT_EQ(got.err, c.err);
        }
    }
    EXPECT_EQ(g_calls, 0);
    // A record without a method table is treated the same way.
    mi.methods = nullptr;
    ERRcapture_start();
    EXPECT_EQ(call_mesh_method(&mi, kCut, 1, 2.0), 0);
    EXPECT_EQ(capture_stop().reports.size(), 1u);
}

TEST(MethodEntry, FilledSlotsGetTheArgumentsUnchanged) {
    mesh_methods methods{};
    methods.cut = OMgeneric(&probe_method);
    methods.rslice = OMgeneric(&probe_without_record);
    mesh_info mi{};
    mi.methods = &methods;
    g_calls = 0;
    ERRcapture_start();
    EXPECT_EQ(call_mesh_method(&mi, kCut, 40, 2.0), 42);
    EXPECT_EQ(g_seen, &mi);
    // The plane resampling entry hands its method only what follows the record.
    EXPECT_EQ(call_mesh_method_without_record(&mi, kRslice, 6, 7.0), 42);
    EXPECT_EQ(g_calls, 2);
    Captured got = capture_stop();
    EXPECT_TRUE(got.reports.empty());
    EXPECT_EQ(got.err, "");
}

}  // namespace
