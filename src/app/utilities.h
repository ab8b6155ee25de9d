// Small building blocks that belong to no single feature: text and path utilities, rectangles,
// the cursor-name table, the defaults of the environment parameters, and named locks that work
// across processes.
//
// Paths: "/" and "\" both separate folders, and "X:" in front is a drive, so that names written
// on Windows split the same way; folders this program makes end in "/".
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/named_lock.h"

// ---- texts and paths ----

// An existing folder.
bool KTfolder_exists(const std::string& path);
// An existing file that is not a folder.
bool KTfile_exists(const std::string& path);
// Every character a digit, except one point anywhere and one "+" or "-" first; "" counts.
bool KTis_number(std::string_view text);
// Drive and folder, ending in the folder's separator ("C:\a\b\" of "C:\a\b\c.txt"); "" for a
// bare name.
std::string KTpath_folder(std::string_view path);
// The file name without folder and extension.
std::string KTpath_basename(std::string_view path);
// The extension: without its point when longer than two characters ("fld" of "a.fld"), with it
// otherwise (".v" of "a.v"); "" when there is none.
std::string KTpath_extension(std::string_view path);
// The path without one trailing separator.
std::string KTstrip_trailing_backslash(std::string_view path);
// The path with "/" appended unless it ends in a separator.
std::string KTadd_trailing_backslash(std::string_view path);
// The text in double quotes.
std::string KTquote(std::string_view text);
// Equal without regard to ASCII case.
bool KTequal_nocase(std::string_view a, std::string_view b);
// part occurs in text, both compared in upper case.
bool KTcontains_nocase(std::string_view text, std::string_view part);

// The tokens of text by the command line's rules (blanks, double-quoted tokens), at most 260;
// the split ends at an empty token.
std::vector<std::string> KTsplit_tokens(std::string_view text);
// The same split into at most capacity copies; the array's entries are cleared first.
// → the number of tokens.
int KTsplit_token_array(std::string_view text, std::unique_ptr<char[]>* array, int capacity);

// ---- rectangles ----

struct KTrect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

bool KTequal_rect(const KTrect& a, const KTrect& b);
// The inner rectangle lies within the outer one (edges may touch) and the two differ.
bool KTrect_inside(const KTrect& outer, const KTrect& inner);
// Each edge times the factor: left and top rounded down, right and bottom up, so the result
// covers the exact product. Edges beyond the int range stop at its ends.
KTrect KTscale_rect(const KTrect& rect, double factor);
// The same with the reciprocal of the factor.
KTrect KTunscale_rect(const KTrect& rect, double factor);
// Rounds down to a whole number; values outside the 64-bit integer range come back unchanged.
double KTfloor(double value);

// ---- the keyboard ----

class QWidget;

// Whether the key of a virtual-key code (0x1B Escape, 0x41-0x5A letters, 0x10 Shift, ...) is
// held down now, as the keyboard is rather than as the events handled so far tell.
bool KTkey_down(int virtual_key);
// Drops the key input (presses, releases, text input) that waits for the window or any widget
// in it; the window's other events are handled → 0.
int KTflush_key_messages(QWidget* window);

// ---- cursor names ----

// The glyph names of the X cursor font: entry i names glyph 2 × i.
inline constexpr int KTcursor_name_count = 77;
// The name of glyph g (entry g / 2), or null beyond the table.
const char* KTcursor_name(int glyph);
// The glyph of a name, or -1.
int KTcursor_glyph(std::string_view name);

// ---- environment parameters ----

// The default the environment-parameter loader takes when the registry holds no usable value
// ("ENV_DIRCONFIG_READDATA" → "$XP_PATH<0>/data/"), or null for a name without one.
const char* KTenv_default(std::string_view name);

// ---- named locks ----

// Every wait for a lock is bounded at ten minutes.
inline constexpr int KTlock_wait_ms = 600000;

// The guard "NorvaneBlockerMUTEX", shared by every thread and process of this user: all
// bookkeeping of KTNamedLock happens while it is held.
class KTBlockerLock {
  public:
    KTBlockerLock();
    // → true when held; false (reported) after the wait ran out.
    bool lock(int timeoutMs = KTlock_wait_ms);
    void unlock();

  private:
    std::timed_mutex threads_;  // the threads of this process
    kt::os::NamedLock named_;   // the processes
};

// The process's guard, made at start-up and held (not locked) until the process ends.
KTBlockerLock& KTblocker_lock();

// A lock of the given name across threads and processes: the lock "<name>NorvaneMutex".
class KTNamedLock {
  public:
    // Takes the lock: locked() tells whether it was had within the wait.
    explicit KTNamedLock(std::string_view name, int timeoutMs = KTlock_wait_ms);
    // Releases the lock when held.
    ~KTNamedLock();
    KTNamedLock(const KTNamedLock&) = delete;
    KTNamedLock& operator=(const KTNamedLock&) = delete;

    // Waits for the lock → true when held; false (reported) after the wait ran out.
    bool lock();
    void unlock();
    bool locked() const { return locked_; }
    const std::string& name() const { return name_; }

  private:
    bool locked_ = false;
    std::string name_;
    int timeout_ms_;
    kt::os::NamedLock mutex_;
};
