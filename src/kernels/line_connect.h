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

// The same chain search, renumbering the nodes instead of reordering the segments: the nodes of
// each chain get consecutive numbers (position[x] is the new number of input node x, nnodes
// entries filled) and the list becomes the chains' links in the new numbering, (n, n + 1) along
// a chain and (last, first) closing a loop. A segment left out of the chains by a node on more
// than two segments follows the links, so that every segment stays in the list → 1; 0 after a
// report when a segment names a node outside 0 .. nnodes - 1 or the working arrays could not be
// had (the list and the positions are then unchanged).
int UTILlines_to_poly(int64_t* list, int64_t n, int64_t nnodes, int64_t* position);
