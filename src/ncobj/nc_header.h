// The header of a netCDF classic file (versions 1, 2 and 5) checked before the netCDF library is
// given the file: the library takes the header's counts, names and offsets as they stand, and a
// damaged header can make it allocate without bound or fail inside its own tables. Every count is
// held against the bytes left in the file before anything is read for it.
//
// Main thread or any thread: the check keeps no state of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Reads the header of the open file (of file_size bytes) from its start → true when the netCDF
// library can be given the file; false with the reason in *why ("the header names 3 dimensions
// and ends after 2", ...). The stream's position is left anywhere.
bool NCcheck_classic_header(FILE* fp, uint64_t file_size, std::string* why);
