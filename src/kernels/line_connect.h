// Chaining of line segments: extraction kernels emit segments cell by cell, so the segments of
// one line come out scattered; this puts each connected chain's segments one after the other,
// each running on from where the previous one ended.
#pragma once

#include <cstdint>

// Rewrites the list of two-node segments (n entries, two per segment, every index below
// nnodes) in place → 1, or 0 after reporting that the working arrays could not be had (the
// list is then unchanged). A node on more than two segments keeps only the first and the last
// of them, so fewer links may come out; the entries after the last link keep their values.
int UTILline_connect(int64_t* list, int64_t n, int64_t nnodes);
