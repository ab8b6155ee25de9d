// The byte stream of geometry-frame archives and of the frame stores' cache files: the buffered,
// typed stream of the geometry library's binary records (src/geom/geom_io.h), here also through
// a gzip member, and the named file that opens one.
//
// Values travel in the machine's own layout below protocol version 8 and in XDR form (RFC
// 4506: big-endian, padded to four bytes) from 8 on. A stream starts at version 24; an opened
// file's stream at 10, the version of the current record layout.
#pragma once

#include <cstdint>

#include "src/geom/geom_io.h"

using GFAunixio = ZIVunixio;

constexpr int kGFAprotoCreated = 24;
constexpr int kGFAprotoCurrent = 10;
constexpr int kGFAprotoOld = 7;

// A plain stream on the descriptor (the caller keeps and closes it); null when memory runs out.
GFAunixio* GFAunixio_create(int fd);
// A stream through a gzip member on a duplicate of the descriptor, with zlib's mode ("rb",
// "wb6"); null when zlib refuses. The caller still owns and closes the descriptor it passed.
GFAunixio* GFAgzio_create(int fd, const char* mode);
// Writes what is pending and drops the read-ahead (the descriptor is not moved back) → the bytes
// that were pending, or the negative result of a failed write (reported on standard error).
int64_t GFAunixio_flush(GFAunixio* s);
// Writes what is pending, stands a plain descriptor right after the last byte delivered, ends a
// gzip member and frees the stream → 0, or -1 when output was lost.
int GFAunixio_destroy(GFAunixio* s);

// Typed values (see geom_io.h for the rules every read follows: counts from the stream are never
// trusted, a read that comes short marks the stream and gives 0). Reads into a null pointer
// allocate with malloc; a string read always allocates.
int GFAbytes_read(GFAunixio* s, void* dst, int64_t n);
int GFAbytes_write(GFAunixio* s, const void* src, int64_t n);
int GFAint_read(GFAunixio* s, int32_t* value);
int GFAint_write(GFAunixio* s, int32_t value);
int GFAint_array_read(GFAunixio* s, int32_t** values, int64_t count);
int GFAint_array_write(GFAunixio* s, const int32_t* values, int64_t count);
int GFAint64_read(GFAunixio* s, int64_t* value);
int GFAint64_write(GFAunixio* s, int64_t value);
int GFAint64_array_read(GFAunixio* s, int64_t** values, int64_t count);
int GFAint64_array_write(GFAunixio* s, const int64_t* values, int64_t count);
int GFAfloat_read(GFAunixio* s, float** value);
int GFAfloat_write(GFAunixio* s, const float* value);
int GFAfloat_array_read(GFAunixio* s, float** values, int64_t count);
int GFAfloat_array_write(GFAunixio* s, const float* values, int64_t count);
int GFAstring_read(GFAunixio* s, char** value);
int GFAstring_write(GFAunixio* s, const char* value);

// Open modes of GFAFile::open.
constexpr int kGFAopenRead = 0;
constexpr int kGFAopenWrite = 1;  // create or truncate, read and write, owner-only permissions
// A new file that must not be there yet (the frame stores' cache files).
constexpr int kGFAopenCreateNew = 2;

// A named file with its descriptor and stream.
class GFAFile {
  public:
    GFAFile();
    GFAFile(const GFAFile&) = delete;
    GFAFile& operator=(const GFAFile&) = delete;
    ~GFAFile();

    // Opens the path (unless a descriptor is already set, which is then used as it is) and puts a
    // plain or compressed stream on it at protocol version 10 → 1, or 0 after a report naming
    // the file. Only a regular file (or a new name for writing) is opened: a pipe, device or
    // folder is refused before it can block the program. A compressed stream for writing takes
    // its level from XP_GFA_COMPRESSION_LEVEL (1 to 9, else 6).
    int open(const char* path, int mode, int compressed);
    // Ends the stream and closes the descriptor → 1 (0 when output was lost, and lost_errno()
    // says why); the path is kept.
    int close();
    // The system's error number of the output lost by the last close(), 0 when it gave none.
    int lost_errno() const { return lost_errno_; }
    // close(), then deletes the file named by the path.
    int remove();

    // The zlib mode open() uses for a compressed stream: "rb" for reading, "wb" and the level.
    static void compression_mode(int mode, char out[4]);

    const char* path() const { return path_; }
    GFAunixio* stream() const { return stream_; }
    int descriptor() const { return fd_; }
    // Set before open() to put a stream on a descriptor the caller opened (a second stream on
    // the same file, or a file made by a safe output); the file takes it over.
    void set_descriptor(int fd) { fd_ = fd; }
    bool debug() const { return debug_; }

  private:
    char* path_ = nullptr;
    int fd_ = -1;
    GFAunixio* stream_ = nullptr;
    int lost_errno_ = 0;
    bool debug_ = false;
};
