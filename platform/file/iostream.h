// Output streams of text: a file written piece by piece, with one line that can be held back
// until the next output (a bracket that opens and closes with nothing between leaves no trace).
// What is output reaches the file in blocks of 64 KiB, and whole on a flush, the close or the
// program's exit.
//
// A file that was there is kept until the new one holds something whole: the output goes to a
// new file beside it, which the first flush (or the close, or the exit) puts in its place; from
// then on the stream adds to it. A write that fails ends the output: before that first flush
// the old file stays as it was, after it the file is cut back to what the last flush left, so
// that it never ends in a piece of an output or holds one with a gap.
#pragma once

#include <cstddef>
#include <cstdio>

struct IOstream;

// Opens the file for writing → the stream, null with errno set when it cannot be opened (also a
// name that is no regular file: a pipe, a device or a folder).
IOstream* IOstream_file_open(const char* path);
// Writes the texts in order, up to a null; a held-back line goes first → 1, 0 when a write
// failed (the stream keeps the failure: see IOstream_failed).
int IOstream_output(IOstream* s, ...);
// Writes one text of n bytes as IOstream_output does → 1, 0 when a write failed.
int IOstream_write(IOstream* s, const char* text, size_t n);
// Room for n more bytes of output, a held-back line written first, for a text put together in
// place: the caller fills them and hands the count it wrote to IOstream_commit. Null for a null
// stream.
char* IOstream_reserve(IOstream* s, size_t n);
// Outputs the n bytes filled in after IOstream_reserve → 1, 0 when a write failed.
int IOstream_commit(IOstream* s, size_t n);
// 1 when output is waiting for a flush to reach the file.
int IOstream_pending(const IOstream* s);
// Holds text back until the next output; a line already held back is written first → 1.
int IOstream_trigger_output(IOstream* s, const char* text);
// Drops the held-back line → 1 when there was one, else 0.
int IOstream_trigger_cancel(IOstream* s);
// The file under the stream, for printers that write to a FILE*; the held-back line is written
// first. Null for a null stream.
FILE* IOstream_file(IOstream* s);
// Writes everything output so far into the file, which then stands in its place → 1, 0 when
// the file could not be written.
int IOstream_flush(IOstream* s);
// Flushes, closes and frees the stream → 1, 0 when a write or the close failed.
int IOstream_close(IOstream* s);
// 1 once a write to the stream has failed.
int IOstream_failed(const IOstream* s);
// The system's error of the failure (0 while none).
int IOstream_error(const IOstream* s);
// 1 once the new file has taken the place of the one that was there (a failure after that
// leaves the new file as the last flush left it; before, the old one as it was).
int IOstream_placed(const IOstream* s);
