// File-access objects of networks: the file object, which opens a named file and keeps the
// stream, and the value objects whose values are computed from that file whenever somebody asks
// for them: byte positions (after a pattern, after lines, after words) and values or arrays read
// at a position (text, native binary or XDR).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/om/om.h"

// The file object's record; the members before the comment are described to the object manager
// in this order (their change-set bits 1, 2, 4, 8).
struct FileStruct {
    char* name;        // file to open
    FILE* fptr;        // the open stream, or null
    int status;        // 1 while a stream is open
    int cur_offset;    // 0 whenever the file is opened or closed
};
static_assert(sizeof(FileStruct) == 24);

const OMcstruct_desc* FileStruct_Desc__stub();
int FileUpdate(void* record, uint64_t* change_set);
int FileDel(void* record);

// Creates the value types Tfile_obj, Tfile_find_expr, Tfile_skip_lines and Tfile_skip_words
// with their functions (once; later calls do nothing) → 1, 0 when a type could not be made.
int GMODfile_types_init();

// The offset types.
int file_offset_type(OMobj_id obj, int* type);
int file_expr_get_long_val(OMobj_id obj, int64_t* pos);
int file_skip_lines_get_long_val(OMobj_id obj, int64_t* pos);
int file_skip_words_get_long_val(OMobj_id obj, int64_t* pos);

// The readers of Tfile_obj.
int file_get_data_type(OMobj_id obj, int* type);
int file_ascii_bin(OMobj_id obj);
int file_get_real_val(OMobj_id obj, double* value);
int file_ascii_get_real_val(OMobj_id obj, double* value);
int file_bin_get_real_val(OMobj_id obj, double* value);
int file_get_array(OMobj_id obj, int* type, void** array, int* ndim, int64_t* dims, int mode);
int file_ascii_get_array(OMobj_id obj, int* type, void** array, int* ndim, int64_t* dims,
                         int mode);
int file_get_array_dims(OMobj_id obj, int* ndim, int64_t* dims);
int get_dims_bin_array(OMobj_id obj, int* ndim, int64_t* dims);
int read_bin_array(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                   const int64_t* upper, void** array, int* file_type);
// A part [lower, upper) of a binary array (at most four dimensions), converted to dst_type.
int file_get_sub_array(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                       const int64_t* upper, void* dst, int dst_type);
// The typed parts: byte, short, int, long, double, float.
int file_get_sub_barray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst);
int file_get_sub_sarray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst);
int file_get_sub_iarray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst);
int file_get_sub_larray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst);
int file_get_sub_rarray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst);
int file_get_sub_farray(OMobj_id obj, int ndim, const int64_t* dims, const int64_t* lower,
                        const int64_t* upper, void* dst);
int file_obj_valid(OMobj_id obj, OMobj_id unused, int flags);
