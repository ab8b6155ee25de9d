// Binary object files: an object and everything below it as bytes, read back under a parent.
//
// Each object keeps its name, its type, its attributes and its value (an integer, a real or a
// text; a pointer is not kept, and a connected value is kept as the value it had). A type with
// a saved structure (OMset_save_struct_size) also keeps that many bytes of its own: its binary
// save slot (99) fills them and its binary restore slot (100) reads them once the whole tree
// stands again; texts they keep go to the file's heap (HPalloc). Arrays are refused on saving.
//
// Layout, little-endian throughout: the header "KTBOBJ\0\1", the object count (u32), 0 (u32),
// the bytes of the object records (u64) and of the heap (u64); the records in tree order, each
// its parent's index (i32, -1 for the first), value kind (i32: 0 none, 1 integer, 2 real,
// 3 text), name, type (heap offsets, i64), attributes (u32), saved-structure size (u32), value
// (i64: the integer, the real's bits or a text's heap offset) and that many structure bytes;
// then the heap. Every count and offset is checked against the bytes there before use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/om/om.h"

// The heap of a binary object file being written or read.
struct OMbheap {
    std::vector<unsigned char> bytes;
};
// Where the save or restore stands; passed to the slots as their context.
struct OMbcontext {
    std::string source;  // the file's name, for messages
    OMbheap* heap = nullptr;
};

// The failure value of HPalloc.
inline constexpr int64_t HPerror = -1;
// n more bytes at the end of the heap → their offset (HPerror for a negative n or beyond 2 GB).
int64_t HPalloc(OMbheap* heap, int64_t n);
// The n bytes at an offset, or null after a report naming the source location and the file
// when they lie outside the heap.
unsigned char* HPaddr(OMbheap* heap, int64_t offset, int64_t n, const OMbcontext* ctx,
                      const char* file, int line);
// The text at an offset, ending inside the heap, or null after the same report.
const char* HPstring(OMbheap* heap, int64_t offset, const OMbcontext* ctx, const char* file,
                     int line);

// (type, size, alignment) → 1: objects of the type keep size bytes of their own in binary
// object files. The alignment is accepted and not needed: the bytes are copied, never mapped.
int OMset_save_struct_size(OMtype_id type, int size, int align);
int OMget_save_struct_size(OMtype_id type);

// The bytes of obj and everything below it → 1, or a failed status after one report naming the
// source (what cannot be kept: an array, or a slot that refused).
int OMbsave_obj_bytes(OMobj_id obj, const std::string& source, std::vector<unsigned char>* out);
// Builds the tree the bytes hold under parent → 1 with *result its top object; a damaged or
// lying file is one report naming the source and a failed status, and leaves nothing behind.
int OMbrestore_obj_bytes(OMobj_id parent, const std::string& source, const unsigned char* data,
                         size_t size, OMobj_id* result);

// The group part of a saved structure (its first 8 bytes: the number of sub-objects saved),
// which the slots of group types call first.
enum : int { OM_GROUP_SAVE_SIZE = 8 };
int OMgroup_bsave_obj(OMobj_id obj, OMbcontext* ctx, OMbheap* heap, unsigned char* saved,
                      int flag);
int OMgroup_brestore_obj(OMbcontext* ctx, OMobj_id parent, unsigned char* saved, OMobj_id obj,
                         int flag);
