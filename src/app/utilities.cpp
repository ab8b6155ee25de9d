// Text, path and rectangle utilities, the cursor-name table, the environment defaults and the
// named locks.
#include "src/app/utilities.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/base/err.h"
#include "platform/gl_window/key_state.h"
#include "src/app/keltrova_app.h"
#include "src/params/env_params_store.h"
#include "src/util/ut_string.h"

namespace {

// Only ASCII a to z change and no locale is asked, so bytes of UTF-8 text compare as they are.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// A path split the way names written on Windows split: drive, folder (with its trailing
// separator), file name and extension (from the file name's last point).
struct PathParts {
    // All four parts are views into the caller's text: they last only as long as that text, and
    // KTpath_folder, KTpath_basename and KTpath_extension copy what they return.
    std::string_view drive;
    std::string_view folder;
    std::string_view name;
    std::string_view extension;
};

// Cuts pieces off the front, then the end, and what remains is the name. "C:\a\b.tar.gz" gives
// drive "C:", folder "\a\", extension ".gz" and name "b.tar".
PathParts split_path(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    size_t sep = path.find_last_of("/\\");
    if (sep != std::string_view::npos) {
        parts.folder = path.substr(0, sep + 1);
        path.remove_prefix(sep + 1);
    }
    // Searched only after the folder is cut off, so the point in "a.b/c" makes no extension. A
    // name that starts with its only point, such as ".profile", is all extension and leaves the
    // name empty.
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        parts.extension = path.substr(dot);
        path = path.substr(0, dot);
    }
    parts.name = path;
    return parts;
}

// Fills st only when the result is true. Any failure of stat, not just a missing entry, counts as
// "not there" for KTfolder_exists and KTfile_exists.
bool stat_path(const std::string& path, struct stat* st) {
    return !path.empty() && ::stat(path.c_str(), st) == 0;
}

// Whole number in the int range: NaN gives 0, everything beyond the range its nearer end.
int clamp_to_int(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for values an
    // int can't hold.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

// The cursor names, made during static initialisation like the program's other process-wide
// texts, and released at its end.
const UtString kCursorNames[KTcursor_name_count] = {
    "X_cursor",
    "arrow",
    "based_arrow_down",
    "based_arrow_up",
    "boat",
    "bogosity",
    "bottom_left_corner",
    "bottom_right_corner",
    "bottom_side",
    "bottom_tee",
    "box_spiral",
    "center_ptr",
    "circle",
    "clock",
    "coffee_mug",
    "cross",
    "cross_reverse",
    "crosshair",
    "diamond_cross",
    "dot",
    "dotbox",
    "double_arrow",
    "draft_large",
    "draft_small",
    "draped_box",
    "exchange",
    "fleur",
    "gobbler",
    "gumby",
    "hand1",
    "hand2",
    "heart",
    "icon",
    "iron_cross",
    "left_ptr",
    "left_side",
    "left_tee",
    "leftbutton",
    "ll_angle",
    "lr_angle",
    "man",
    "middlebutton",
    "mouse",
    "pencil",
    "pirate",
    "plus",
    "question_arrow",
    "right_ptr",
    "right_side",
    "right_tee",
    "rightbutton",
    "rtl_logo",
    "sailboat",
    "sb_down_arrow",
    "sb_h_double_arrow",
    "sb_left_arrow",
    "sb_right_arrow",
    "sb_up_arrow",
    "sb_v_double_arrow",
    "shuttle",
    "sizing",
    "spider",
    "spraycan",
    "star",
    "target",
    "tcross",
    "top_left_arrow",
    "top_left_corner",
    "top_right_corner",
    "top_side",
    "top_tee",
    "trek",
    "ul_angle",
    "umbrella",
    "ur_angle",
    "watch",
    "xterm",
};

// Holds the process's guard for one piece of bookkeeping. A guard that cannot be had within
// the wait has been reported; the bookkeeping it protects is this object's own, so it goes on.
class Guarded {
  public:
    Guarded() : held_(KTblocker_lock().lock()) {}
    ~Guarded() {
        // After a failed wait this thread owns neither mutex, and unlocking a mutex one does not
        // own is undefined.
        if (held_) KTblocker_lock().unlock();
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

  private:
    bool held_;
};

}  // namespace

// ---- texts and paths ----

bool KTfolder_exists(const std::string& path) {
    struct stat st {};
    return stat_path(path, &st) && S_ISDIR(st.st_mode);
}

bool KTfile_exists(const std::string& path) {
    struct stat st {};
    return stat_path(path, &st) && !S_ISDIR(st.st_mode);
}

// No digit is required, so "+" and "." pass as well as "". Exponents do not: "1e5" stops at the
// "e".
bool KTis_number(std::string_view text) {
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if ((c == '+' || c == '-') && i == 0) continue;
        return false;
    }
    return true;
}

std::string KTpath_folder(std::string_view path) {
    PathParts p = split_path(path);
    return std::string(p.drive) + std::string(p.folder);
}

std::string KTpath_basename(std::string_view path) {
    return std::string(split_path(path).name);
}

std::string KTpath_extension(std::string_view path) {
    std::string_view ext = split_path(path).extension;
    // The size includes the point: ".cc" has three characters and becomes "cc", while ".v" has two
    // and stays whole.
    if (ext.size() > 2) ext.remove_prefix(1);
    return std::string(ext);
}

std::string KTstrip_trailing_backslash(std::string_view path) {
    if (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    return std::string(path);
}

std::string KTadd_trailing_backslash(std::string_view path) {
    std::string out(path);
    if (out.empty() || !is_separator(out.back())) out += '/';
    return out;
}

std::string KTquote(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

bool KTequal_nocase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

bool KTcontains_nocase(std::string_view text, std::string_view part) {
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [](char x, char y) { return upper(x) == upper(y); });
    // An empty part is found at the beginning of text, which for an empty text is also its end, so
    // that case needs its own test.
    return it != text.end() || part.empty();
}

std::vector<std::string> KTsplit_tokens(std::string_view text) {
    constexpr size_t kMaxTokens = 260;
    const std::string copy(text);  // the tokenizer reads up to a terminating zero
    std::vector<std::string> out;
    const char* pos = copy.c_str();
    while (out.size() < kMaxTokens) {
        std::string token;
        // The scan position moves through copy's buffer, so copy must stay alive and unchanged
        // until the loop ends.
        pos = KTnext_argument(pos, token);
        if (token.empty()) break;
        out.push_back(std::move(token));
    }
    return out;
}

int KTsplit_token_array(std::string_view text, std::unique_ptr<char[]>* array, int capacity) {
    if (!array || capacity <= 0) return 0;
    // Old entries are freed before text is split, so text must not point into one of them. Entries
    // past the returned count stay null.
    for (int i = 0; i < capacity; ++i) array[i].reset();
    std::vector<std::string> tokens = KTsplit_tokens(text);
    const int n = std::min(capacity, static_cast<int>(tokens.size()));
    for (int i = 0; i < n; ++i) {
        array[i] = std::make_unique<char[]>(tokens[i].size() + 1);
        std::memcpy(array[i].get(), tokens[i].c_str(), tokens[i].size() + 1);
    }
    return n;
}

// ---- rectangles ----

bool KTequal_rect(const KTrect& a, const KTrect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool KTrect_inside(const KTrect& outer, const KTrect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && !KTequal_rect(outer, inner);
}

// Rounding outwards means a rectangle never shrinks below its exact product: with factor 1.5, left
// 3 gives 4.5 and becomes 4, right 5 gives 7.5 and becomes 8.
KTrect KTscale_rect(const KTrect& rect, double factor) {
    return {clamp_to_int(std::floor(rect.left * factor)),
            clamp_to_int(std::floor(rect.top * factor)),
            clamp_to_int(std::ceil(rect.right * factor)),
            clamp_to_int(std::ceil(rect.bottom * factor))};
}

KTrect KTunscale_rect(const KTrect& rect, double factor) {
    return KTscale_rect(rect, 1.0 / factor);
}

double KTfloor(double value) {
    // 2^63: the doubles below it in magnitude are the ones a 64-bit integer holds.
    constexpr double kLimit = 9223372036854775808.0;
    // Written as a negated range test so that NaN, which fails every comparison, also comes back
    // unchanged.
    if (!(value > -kLimit && value < kLimit)) return value;
    return std::floor(value);
}

// ---- the keyboard ----

bool KTkey_down(int virtual_key) {
    return kt::gl::key_down_now(virtual_key);
}

namespace {

bool is_key_input(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride || type == QEvent::Shortcut ||
           type == QEvent::InputMethod;
}

// Takes the key input meant for one window while the events that wait are handled.
class KeyInputEater final : public QObject {
  public:
    explicit KeyInputEater(QWidget* window) : window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The pointer clears itself if a handler deletes the window while events are processed;
        // from then on nothing is filtered.
        if (!window_ || !is_key_input(event->type())) return false;
        // Returning true stops the event before its receiver sees it. The window itself is tested
        // separately because isAncestorOf does not count a widget as its own ancestor.
        if (auto* w = qobject_cast<QWidget*>(watched))
            return w == window_ || window_->isAncestorOf(w);
        // Key input from the window system reaches the QWindow before any widget, so it has to be
        // caught at that level too.
        if (auto* win = qobject_cast<QWindow*>(watched)) return win == window_->windowHandle();
        return false;
    }

  private:
    QPointer<QWidget> window_;
};

}  // namespace

// Works in two stages: key events already posted to the window and its descendants are removed,
// then the remaining events are run under a filter. That second stage runs other handlers and
// timers, so callers must be ready for state to change, even for the window to be deleted.
int KTflush_key_messages(QWidget* window) {
    if (!window || !QCoreApplication::instance()) return 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::ShortcutOverride})
            QCoreApplication::removePostedEvents(w, t);
    }
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::ShortcutOverride})
        QCoreApplication::removePostedEvents(window, t);
    // Input still with the window system is only reached by handling what waits: the events
    // the server has sent are fetched first, and the window's key input among them dropped.
    KeyInputEater eater(window);
    // Must be in place before the sync below, which itself delivers events. Installed on the
    // application, it sees each event ahead of the receiver.
    qApp->installEventFilter(&eater);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    qApp->removeEventFilter(&eater);
    return 0;
}

// ---- cursor names ----

const char* KTcursor_name(int glyph) {
    // Negative glyphs need their own test, as -1 / 2 is 0 and would name the first entry. Odd
    // glyphs share the entry of the even one before them: 4 and 5 both give "based_arrow_down".
    // The last glyph accepted is 153.
    if (glyph < 0 || glyph / 2 >= KTcursor_name_count) return nullptr;
    return kCursorNames[glyph / 2].buffer();
}

int KTcursor_glyph(std::string_view name) {
    for (int i = 0; i < KTcursor_name_count; ++i) {
        const UtString& n = kCursorNames[i];
        // The match is exact, including case: "arrow" is entry 1 and gives glyph 2, "Arrow" gives
        // -1.
        if (name == std::string_view(n.buffer() ? n.buffer() : "", n.length())) return 2 * i;
    }
    return -1;
}

// ---- environment parameters ----

const char* KTenv_default(std::string_view name) {
    // One table of the settings' defaults: the settings store's.
    return kt_env::text_default(name);
}

// ---- named locks ----

KTBlockerLock::KTBlockerLock() : named_("NorvaneBlockerMUTEX") {}

// Takes the thread mutex first, then the named lock, so at most one thread of the process waits
// for the other processes. The thread mutex is not recursive: a thread that holds the guard must
// not ask for it again.
bool KTBlockerLock::lock(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers both waits. If the threads take 200000 of 600000 ms, the named lock gets
    // the remaining 400000.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!threads_.try_lock_until(deadline)) {
        ERRverror("KTBlockerLock", ERR_WARNING, "no turn at \"NorvaneBlockerMUTEX\" within %d ms",
                  timeoutMs);
        return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The first wait can end right at the deadline; the lower bound of 0 keeps the remainder from
    // going negative.
    kt::os::LockStatus st = named_.lock(static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (st != kt::os::LockStatus::Ok) {
        // Without this, a failure between processes would leave the other threads of this process
        // locked out.
        threads_.unlock();
        if (st == kt::os::LockStatus::Timeout)
            ERRverror("KTBlockerLock", ERR_WARNING,
                      "no turn at \"NorvaneBlockerMUTEX\" within %d ms", timeoutMs);
        return false;
    }
    return true;
}

// Call only after lock() returned true. The named lock goes first, so the next thread to get the
// thread mutex does not find it still held by this one.
void KTBlockerLock::unlock() {
    named_.unlock();
    threads_.unlock();
}

KTBlockerLock& KTblocker_lock() {
    // Built on the first call; the language makes threads that arrive meanwhile wait until it is
    // complete.
    static KTBlockerLock guard;
    return guard;
}

// The mutex name is built from the parameter because name_ is still empty while the members are
// initialised. Construction can end without the lock, so check locked() before relying on it.
KTNamedLock::KTNamedLock(std::string_view name, int timeoutMs)
    : timeout_ms_(timeoutMs), mutex_(std::string(name) + "NorvaneMutex") {
    {
        // The inner block releases the guard before lock() runs, which takes the same
        // non-recursive guard itself.
        Guarded g;
        name_ = name;
    }
    lock();
}

KTNamedLock::~KTNamedLock() {
    Guarded g;
    if (locked_) mutex_.unlock();
    locked_ = false;
}

bool KTNamedLock::lock() {
    { Guarded g; }
    // The wait is outside the guard: a process waiting here must not keep the others from
    // their bookkeeping, the holder's unlock included.
    kt::os::LockStatus st = mutex_.lock(timeout_ms_);
    // Only a timeout is reported here; any other failure shows just as the false result.
    if (st == kt::os::LockStatus::Timeout)
        ERRverror("KTNamedLock", ERR_WARNING, "the lock \"%s\" was not had within %d ms",
                  name_.c_str(), timeout_ms_);
    Guarded g;
    // Set under the guard, as unlock() and the destructor read and clear it there.
    locked_ = st == kt::os::LockStatus::Ok;
    return locked_;
}

void KTNamedLock::unlock() {
    Guarded g;
    // The test makes a second unlock() harmless, and likewise the destructor after an explicit
    // unlock().
    if (locked_) mutex_.unlock();
    locked_ = false;
}
