// The thread that started the runtime. Records that are used from that thread only (the object
// manager's, the graphics display's, the process-wide palette table) check their callers in debug
// builds; release builds compile the check out.
#pragma once

// Notes the calling thread as the runtime's main thread; the runtime's start-up calls it. Until
// someone calls it, the first thread that asks for the check counts as the main thread.
void kt_note_main_thread();

#ifdef NDEBUG
inline void kt_assert_main_thread(const char*) {}
#else
// Aborts with a message naming the caller when the calling thread is not the main thread.
void kt_assert_main_thread(const char* who);
#endif
