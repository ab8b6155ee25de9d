// Reports kept back while work runs whose outcome decides what the user is to be told (a
// session that is put back as it was when its successor does not come whole).
#pragma once

#include <string>
#include <vector>

#include "platform/base/err.h"

// One report as it was made.
struct ErrRecord {
    std::string routine;
    int flags = 0;
    std::string text;     // the formatted message
    std::string context;  // the innermost pushed context, if any
};

// While a hold is open, the reports of every thread go into it instead of out, and count as
// errors only once they are let out. Holds nest; the innermost keeps. One that is neither taken
// nor let out lets out what it kept when it ends.
class ErrHold {
  public:
    ErrHold();
    ~ErrHold();
    ErrHold(const ErrHold&) = delete;
    ErrHold& operator=(const ErrHold&) = delete;

    // Ends the hold and hands over what it kept, in the order reported.
    std::vector<ErrRecord> take();
    // Ends the hold and reports what it kept, in order, as if it had just been reported.
    void release();
    // Reports what a hold handed over, in order, as if it had just been reported (into the
    // hold around this place, if any).
    static void report(std::vector<ErrRecord> records);

  private:
    std::vector<ErrRecord> kept_;
    bool open_ = true;
};

// Whether a report of these flags is an error (not a warning or a notice).
bool ERRis_error(int flags);
