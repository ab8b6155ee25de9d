// Helpers of the header tests: a header text read through an in-memory stream.
#pragma once

#include <cstdio>
#include <string>

#include "src/fieldfile/ldrf_header.h"

namespace kt_test {

// A read-only stream over a copy of the text; closed with the object.
class MemStream {
  public:
    explicit MemStream(std::string text) : data_(std::move(text)) {
        fp_ = fmemopen(data_.data(), data_.size(), "r");
    }
    ~MemStream() {
        if (fp_) std::fclose(fp_);
    }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    FILE*& fp() { return fp_; }

  private:
    std::string data_;
    FILE* fp_ = nullptr;
};

// Reads "# ZIV" plus body into h with the given step capacity; returns the header read's result.
inline int readHeader(KTLDRFheader& h, const std::string& body, int maxtime = 4,
                      int first_step = 1) {
    MemStream s("# ZIV field\n" + body);
    h.maxtime = maxtime;
    return KTLDRFread_field_header(h, s.fp(), "test.fld", first_step);
}

}  // namespace kt_test
