// Opening data files by name, the one way every reader and writer does it (the file streams of
// src/io and the image files of this folder): only a regular file, or a new name for output, so
// that a pipe, a device or a folder named as a data file is refused at once instead of blocking
// the program or being read as data.
//
// Nothing here reports: the caller names the file and the object, and says why with the text
// these calls give.
#pragma once

#include <cstdio>
#include <string>

namespace kt::file {

// The name with its platform variables expanded → false after FILEmap_variables reported a bad
// variable. No length limit short of the system's own. The calls below take names as the
// system sees them: a caller expands once, so that a name is never expanded twice.
bool expand_name(const char* name, std::string& out);

// A data file opened for reading ("rb"), only when it is a regular file: opening a pipe would
// wait for a writer for ever, and a folder or a device holds no data file. It is opened before
// it is looked at, so that what is looked at is what is read. Null with errno set: EISDIR for a
// folder, ENODEV for anything else that is not a regular file.
FILE* open_input(const std::string& path);

// A file opened for writing with an fopen mode ("wb", "w", "a", "r+", ...; a "t" is dropped),
// only when it is a regular file or a new name: opening a pipe for writing waits for a reader
// for ever, and a device or a folder takes no data file. What is there is looked at before the
// open and again once it is open (it may have been replaced in between, and the open never
// waits), and only then is it truncated. Null with errno set as for open_input; a file that
// this open created is removed again when the open fails after it. *created (when given) says
// whether the open made the file, so that a writer that fails later can remove what it made
// and never a file that was there.
FILE* open_output(const std::string& path, const char* mode, bool* created = nullptr);

// The whole content of a file named to be read in one piece (a text of commands, settings):
// only a regular file, and only up to max_bytes, so that a pipe never blocks the program and a
// device or a huge file never fills its memory. False with *why saying why (as why_unopened for
// a file that cannot be opened; "it is larger than ..." beyond the bound; the system's error of
// a read that failed), text empty.
bool read_whole(const std::string& path, unsigned long long max_bytes, std::string& text,
                std::string* why);

// The descriptor under a stream opened for reading, for reads at a place of their own
// (read_at); -1 for a stream that has none (one made in memory).
int stream_descriptor(FILE* f);

// Exactly `bytes` bytes from `offset` of the file open on descriptor fd into dst, without
// moving any stream's position: several threads may read parts of one file at once. False when
// the file ends first or a read fails (errno tells which; 0 at the end of the file).
bool read_at(int fd, long long offset, void* dst, long long bytes);

struct StreamCookie;

// An output that takes its file's place only once it is whole, so that a write that fails part
// way (a full disc, a quota, a writer that gives up) leaves the file that was there as it was.
// What is written goes to a temporary file beside the target (links followed), made with the
// target's permissions and owner; a sound commit flushes it to the disc and renames it over the
// target, anything else removes it. Where the target's folder takes no new file but the target
// may be written, the target is written in place as before. Adding ("a") writes in place and
// cuts the file back to its old length on failure; a change in place ("r+") works on a copy.
// A new name appears only when complete. The names allowed are those of open_output.
class SafeOutput {
  public:
    SafeOutput() = default;
    SafeOutput(SafeOutput&& other) noexcept;
    SafeOutput& operator=(SafeOutput&& other) noexcept;
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;
    ~SafeOutput() { abandon(); }

    // The path (as the system sees it) opened with an fopen mode → the stream, or null with
    // errno set as for open_output.
    FILE* open(const std::string& path, const char* mode);
    FILE* stream() const { return fp_; }
    // The descriptor the stream writes through (-1 when none is open), for a library that writes
    // the file by a name of its own (/proc/self/fd/<descriptor>): what it writes there is put in
    // place, or given up, with the stream.
    int descriptor() const;

    // Flushes, syncs and closes the stream, then puts the new content in place when write_ok
    // and every step succeeded → true. False with *err the system's error of the step that
    // failed (of the first failed write on the stream too), the target as it was. The stream
    // is gone either way.
    bool commit(bool write_ok, int* err);
    // Closes the stream and leaves the target as it was.
    void abandon();

  private:
    FILE* adopt(int fd, const char* mode);
    bool restore_in_place();
    void forget();

    // The stream writes through a descriptor of its own that remembers why a write failed,
    // also for writers that write to the stream themselves.
    FILE* fp_ = nullptr;
    StreamCookie* cookie_ = nullptr;
    std::string target_;
    std::string temp_;          // empty: the target itself is written
    bool created_ = false;      // in place: the open made the target
    long long keep_length_ = -1;  // in place, adding: the length to cut back to
};

// Why the file cannot be used by the open that failed with open_errno, for a message: "it is a
// folder, not a file", "it is not a regular file (a device, pipe or socket)", or the system's
// text of the error (a missing file when 0).
std::string why_unopened(const std::string& path, int open_errno);

// The reason a writer would be refused the path before anything is asked or written: the why
// text for a path that is there and is no regular file, empty for a regular file or a new name.
std::string output_refusal(const std::string& path);

}  // namespace kt::file
