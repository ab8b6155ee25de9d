// The output of a writer: the file itself, or the temporary file of a converter command that
// takes it on its standard input. Every writer opens, fills and closes its output through this
// one type, so that each of them refuses a name that is no regular file without waiting on it,
// each of them learns at the close whether everything reached the file, and a file that was
// there is replaced only by a whole new one (kt::file::SafeOutput): a failed write leaves it
// as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/io/file_open.h"

namespace kt_io {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output that was never closed is given up here: the file that was there stays as it
    // was (a new name is not made), a converter's command is not run, and the temporary file
    // is removed.
    ~OutputFile();

    // The named file (platform variables expanded; see open_output for what is refused). Check
    // the result with its bool; why() then says what went wrong.
    static OutputFile open(const char* name, const char* mode = "wb");
    // A temporary file whose content close() hands to the converter command's standard input.
    static OutputFile open_through(const char* command, const char* mode = "wb");

    explicit operator bool() const { return fp_ != nullptr; }
    // For writers that write to a stream themselves; close() still learns of their failures.
    FILE* stream() const { return fp_; }
    // Why the open or the close failed, for a message that names the file.
    const std::string& why() const { return why_; }

    // Writes that remember a failure: once one fails, the rest are skipped, and close() fails.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void text(const char* t);
    void write(const void* data, int64_t bytes);

    // Flushes and closes, then puts the file in place (or runs the converter) → true when
    // everything reached its place; on false the file that was there is as it was.
    bool close();

  private:
    void failed();
    void release();

    FILE* fp_ = nullptr;
    kt::file::SafeOutput file_;  // the stream of a named file
    bool through_ = false;
    Converter converter_;
    bool ok_ = true;
    int write_errno_ = 0;
    std::string why_;
};

}  // namespace kt_io
