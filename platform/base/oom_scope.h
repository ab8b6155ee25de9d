// Out-of-memory failures told by what they stopped, not by the allocation that failed.
#pragma once

#include "platform/base/err.h"

// While one lives on this thread, an allocation that gives up (ERRout_of_memory's false) is
// counted here instead of reported: the code that holds it then tells once what could not be
// done for want of memory, naming what the user knows (the object that could not be drawn).
// They nest; the innermost counts.
class ERRout_of_memory_scope {
  public:
    ERRout_of_memory_scope();
    ~ERRout_of_memory_scope();
    ERRout_of_memory_scope(const ERRout_of_memory_scope&) = delete;
    ERRout_of_memory_scope& operator=(const ERRout_of_memory_scope&) = delete;
    long failures() const { return failures_; }

  private:
    friend bool ERRout_of_memory(const char* message);
    ERRout_of_memory_scope* outer_;
    long failures_ = 0;
};
