// The location table that a mesh's interp_init method builds for point location: a uniform grid
// of blocks over the mesh's coordinate extent, each block chaining the cells whose bounding boxes
// overlap it. FLDinterp_end releases it.
#pragma once

#include <cstdint>

struct block_table {
    // Per block, the first entry of its chain in cells/next; 0 = empty block.
    int64_t* heads;
    // nblk to the power nspace.
    int64_t nblocks;
    int32_t nblk;
    int32_t nspace;
    // Corners of the gridded extent; entries at or beyond nspace are 0.
    float min[3];
    float max[3];
    // Per chain entry, the cell it lists and the next entry of the same block (0 ends a chain).
    int64_t* cells;
    int64_t* next;
    int64_t capacity;
    // Entries in use, entry 0 included (it is never used, so that 0 can end a chain).
    int64_t count;
    // Per chain entry, the bounding box of its cell's nodes: 6 floats, the lower corner (x, y, z)
    // then the upper one, 0 on the axes beyond nspace; room for capacity entries. Location
    // rejects a candidate on it without gathering the cell's nodes. Null in a table made without
    // boxes: every candidate then goes to interp_cell.
    float* boxes;
};

// heads, cells and next are DTYPE_LONG platform arrays, boxes a DTYPE_FLOAT one (ARRalloc_f /
// ARRrealloc_f, released with ARRfree_f); the record itself comes from malloc and goes back with
// free.
