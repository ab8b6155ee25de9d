// One annotated coordinate axis as line geometry: the axis line along x, major tick marks with
// their labels and label positions, and minor tick marks between the major ones.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

// Points (values per point each) and segments (two point indices each) of the axis geometry.
// The room grows in steps of 1000 points.
struct KTaxis_line_list {
    int64_t npoints = 0;
    ArrBlock<float> points;
    int64_t nlines = 0;
    ArrBlock<int64_t> connect;
    int64_t capacity = 0;  // points the arrays hold room for
};

// An empty list with room for 1000 points → false when memory is short.
bool KTaxis_line_list_init(KTaxis_line_list* list, int values_per_point);
// Appends n segments from starts[i] to ends[i] (values_per_point floats each): the n starts,
// then the n ends, segment i joining point P + i to P + n + i (P the points before) → 1; 0
// when the arrays cannot grow.
int KTaxis_add_lines(KTaxis_line_list* list, int n, int values_per_point, const float* starts,
                     const float* ends);

// Most major ticks an axis makes; a step that would make more is refused, naming the axis.
inline constexpr int64_t kKTaxisMaxTicks = 10000;
// Most decimals of a numeric label, and most minor ticks between two major ones.
inline constexpr int kKTaxisMaxDecimals = 20;
inline constexpr int kKTaxisMaxMinorTicks = 100;

// The axis module → 1; 0 after a reported error.
int KTDVaxis_update(OMobj_id obj, int event_mask, int seq);
