#include "src/journal/journal.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "platform/file/iostream.h"
#include "platform/om/om_quote.h"
#include "platform/om/struct_version.h"
#include "platform/start/start.h"
#include "platform/v/v.h"
#include "platform/v/trust.h"

namespace {

// ---- the record's description ----

#define JRN_MEMBER(m, type) {#m, type, 0, 3, static_cast<int>(offsetof(OMjournal, m))}
const OMcstruct_member kJournalMembers[] = {
    JRN_MEMBER(start_recording, DTYPE_INT),   JRN_MEMBER(playback, DTYPE_INT),
    JRN_MEMBER(stop, DTYPE_INT),              JRN_MEMBER(playback_filename, 8),
    JRN_MEMBER(record_filename, 8),           JRN_MEMBER(record, DTYPE_INT),
};
#undef JRN_MEMBER

const OMcstruct_desc kJournalDesc = {static_cast<int>(sizeof(OMjournal)), 8,
                                     static_cast<int>(std::size(kJournalMembers)),
                                     kJournalMembers};

OMtype_id g_handler_type = 0;

// The property that marks a value whose change asks the user first (GMODjournal_asks_user).
constexpr const char* kAsksUserProp = "journal_asks_user";

// Open GMODjournal_choice scopes: a method carrying out the user's answer.
int g_choice_depth = 0;
// Open GMODjournal_window_report scopes: the window system telling of its windows.
int g_report_depth = 0;

constexpr unsigned kHandlerBit = 1u << 31;

bool has_name(const char* name) {
    return name && *name;
}

// ---- paths ----

// The paths of the objects changed since the tree's structure last changed: a session sets the
// same few values again and again, and their paths stay what they are until an object is made,
// removed, renamed or moved, which the object manager's structure version tells. Ids that stand
// for another object are looked up each time.
struct PathCache {
    uint64_t version = 0;
    std::unordered_map<int64_t, std::string> paths;
    // The paths last looked up, ahead of the table: a session changes a handful of values over
    // and over. They point into the table, and go with it.
    static constexpr size_t kRecent = 4;
    std::array<std::pair<int64_t, const std::string*>, kRecent> recent{};
    size_t next = 0;

    void clear() {
        paths.clear();
        recent.fill({-1, nullptr});
        next = 0;
    }
};

PathCache& path_cache() {
    static PathCache cache;
    return cache;
}

// The object's path from the application object, kept in the cache until the structure
// changes; null for objects outside the application: their changes are no part of the session.
// Paths of any length are written out: a statement left out of the journal would make its
// playback go another way than the session did.
bool outside_app(const std::string& p) {
    return p.empty() || (p.size() >= 2 && p[0] == '<' && p[1] == '-');
}

// The ways to a path other than the recent ones, out of line: a change's own work is mostly the
// same few paths again, and stays small in the instruction cache.
[[gnu::noinline]] const std::string* uncached_path(OMobj_id id) {
    static std::string uncached;
    uncached = OMobj_path_text(id, OMinst_obj);
    return outside_app(uncached) ? nullptr : &uncached;
}

[[gnu::noinline]] void restart(PathCache& cache, uint64_t version) {
    cache.clear();
    cache.version = version;
}

[[gnu::noinline]] const std::string* table_path(PathCache& cache, OMobj_id id) {
    auto [at, made] = cache.paths.try_emplace(id.elem);
    if (made) at->second = OMobj_path_text(id, OMinst_obj);
    const std::string* path = &at->second;
    cache.recent[cache.next] = {id.elem, path};
    cache.next = (cache.next + 1) % PathCache::kRecent;
    return path;
}

const std::string* app_path(OMobj_id id) {
    if (id.elem & 1 || id.proc != OMlocal_proc_id) return uncached_path(id);
    PathCache& cache = path_cache();
    const uint64_t version = OMstruct_version();
    // A session that touches ever more objects without changing the structure starts afresh
    // now and then rather than keep every path.
    if (cache.version != version || cache.paths.size() > (size_t{1} << 16)) restart(cache, version);
    const std::string* path = nullptr;
    for (const auto& [elem, p] : cache.recent)
        if (elem == id.elem) path = p;
    if (!path) path = table_path(cache, id);
    return outside_app(*path) ? nullptr : path;
}

bool app_path(OMobj_id id, std::string& out) {
    const std::string* p = app_path(id);
    if (!p) return false;
    out = *p;
    return true;
}

// The path of an object another one refers to: anything the application's context reaches.
bool ref_path(OMobj_id id, std::string& out) {
    out = OMobj_path_text(id, OMinst_obj);
    return !out.empty();
}

// ---- the handler's shared steps ----

// The journal whose handler element is being called, with the handler bit cleared; null
// outside a handler call, without a record or without an open stream. Changes made while a
// method runs are left out: they are what the recorded changes lead to, and playing the
// recorded changes back runs the same methods again. So are the window system's reports of its
// windows.
//
// The record of the handler element last called is kept (a session's every change asks for it):
// forgotten whenever a handler is installed or removed, so it never outlives its journal.
struct LastHandler {
    OMobj_id elem = OMnull_obj;
    OMjournal* record = nullptr;
};

LastHandler& last_handler() {
    static LastHandler last;
    return last;
}

void forget_last_handler() {
    last_handler() = LastHandler{};
}

// The record looked up from the handler element: the first call of an element, and calls that
// are no journal calls.
[[gnu::noinline]] OMjournal* owner_record(bool call) {
    const OMobj_id elem = OM_hndlr_obj;
    auto* j = static_cast<OMjournal*>(OMhandler_owner_record());
    if (call && j) last_handler() = {elem, j};
    return j;
}

OMjournal* handler_record(bool* journal_call = nullptr) {
    const bool call = (OMstate & kHandlerBit) != 0;
    if (journal_call) *journal_call = call;
    OMjournal* j = nullptr;
    const LastHandler& last = last_handler();
    if (call && last.record && OM_hndlr_obj == last.elem) {
        OMstate &= ~kHandlerBit;
        j = last.record;
    } else {
        j = owner_record(call);
    }
    if (!j || !j->stream || g_report_depth > 0) return nullptr;
    if (OMnotify_running() == 1 && g_choice_depth == 0) return nullptr;
    return j;
}

// Once per file, with the reason and what the file holds now: the journal that was there, or
// the session recorded up to the last whole write.
[[gnu::cold]] [[gnu::noinline]] void report_write_failure(OMjournal* j) {
    if (j->write_failed) return;
    j->write_failed = 1;
    const int e = IOstream_error(j->stream);
    ERRerror("OMjournal", 1, ERR_ERROR, "cannot write the journal file: %s: %s; %s",
             has_name(j->record_filename) ? j->record_filename : "", std::strerror(e ? e : EIO),
             IOstream_placed(j->stream) == 1
                 ? "it holds the session up to its last whole write, and records no more"
                 : "the file that was there is kept as it was, and nothing is recorded");
}

// The stream writes in large blocks. What it holds reaches the file a second after the change
// that began it at the latest (from the event loop), and at once when recording stops, a
// playback starts or the journal closes: a crash loses at most the last second of the session.
constexpr int kFlushMs = 1000;

void flush_due(void* record);

void disarm_flush(OMjournal* j) {
    if (!j->flush_armed) return;
    EVdel_select(EV_TIMER, 0, flush_due, nullptr, j, kFlushMs);
    j->flush_armed = 0;
}

void flush(OMjournal* j) {
    disarm_flush(j);
    if (j->stream && IOstream_flush(j->stream) != 1) report_write_failure(j);
}

void flush_due(void* record) {
    flush(static_cast<OMjournal*>(record));
}

// Once a second at most, out of line.
[[gnu::noinline]] void arm_flush_timer(OMjournal* j) {
    if (IOstream_pending(j->stream)) {
        j->flush_armed = 1;
        EVadd_select(EV_TIMER, 0, flush_due, nullptr, j, kFlushMs);
    }
}

// Every output goes through here: a write that fails is told once per file.
void arm_flush(OMjournal* j) {
    if (!j->flush_armed) arm_flush_timer(j);
}

void write(OMjournal* j, const std::string& text) {
    if (IOstream_write(j->stream, text.data(), text.size()) != 1) report_write_failure(j);
    arm_flush(j);
}

// Inside an operation that stands for its changes ("$save ..."), the operation's text is
// written once in their place → true when the change is to be left out.
[[gnu::noinline]] bool write_operation(OMjournal* j, const char* op) {
    if (j->op_text && std::strcmp(j->op_text, op) == 0) return true;
    std::free(j->op_text);
    j->op_text = strdup(op);
    write(j, op);
    return true;
}

bool covered_by_operation(OMjournal* j) {
    if (const char* op = OMcurrent_journal_op_text()) return write_operation(j, op);
    if (j->op_text) {
        std::free(j->op_text);
        j->op_text = nullptr;
    }
    return false;
}

std::string type_text(OMobj_id id) {
    char buf[1024];
    if (OMget_obj_type(id, buf, sizeof buf) == 1) return buf;
    std::vector<char> big(size_t{1} << 16);
    if (OMget_obj_type(id, big.data(), static_cast<int>(big.size())) == 1) return big.data();
    return {};
}

// A declaration of name in parent: directly when the parent is the application, else in a
// block of the parent's.
bool declaration(OMjournal* j, OMobj_id parent, const std::string& decl) {
    if (OMis_null_obj(parent)) return false;
    if (parent == OMinst_obj) {
        write(j, decl);
        return true;
    }
    std::string ppath;
    if (!app_path(parent, ppath)) return false;
    write(j, ppath + " {\n   " + decl + "};\n");
    return true;
}

// The declaration of a new object as the writer gives it (attributes, properties and
// dimensions with it: "int+nosave n;", "float f[n];"), or its type and name alone.
std::string declaration_text(OMobj_id obj, const std::string& type, const char* name) {
    std::string text;
    if (OMwrite_obj_to_string(obj, 0, text) == 1 && !text.empty()) {
        if (text.back() != '\n') text += '\n';
        return text;
    }
    return type + " " + name + ";\n";
}

// Integers are written by plain loops, one digit a step: what std::to_chars writes, in less code
// (a change's own code stays small in the instruction cache), shared by integers and reals.

// The number of decimal digits of v.
[[gnu::noinline]] int digit_count(uint64_t v) {
    int n = 1;
#pragma GCC unroll 1
    for (uint64_t p = 10; n < 20 && v >= p; p *= 10) ++n;
    return n;
}

// v's last digits written from end back to at, a 0 for each digit v has run out of → what is
// left of v.
[[gnu::noinline]] uint64_t put_back(char* at, char* end, uint64_t v) {
#pragma GCC unroll 1
    while (end > at) {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return v;
}

char* put_integer(char* out, int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    if (v < 0) {
        *out++ = '-';
        u = 0 - u;
    }
    char* const end = out + digit_count(u);
    put_back(out, end, u);
    return end;
}

// m / 10^k written as a decimal with k fraction digits (k >= 1), a single 0 before the point
// when it is below 1 → past the last one written. The fraction's leading zeros come out as m
// runs out of digits.
char* put_fixed(char* out, uint64_t m, int k) {
    const int count = digit_count(m);
    char* const point = out + (count > k ? count - k : 1);
    char* const end = point + 1 + k;
    m = put_back(point + 1, end, m);
    *point = '.';
    put_back(out, point, m);
    return end;
}

// A real between 1e-4 and 1e10 that some decimal of at most ten digits reads back as, written
// as the fewest such digits: what the shortest form below gives for it, without working out all
// seventeen digits first (values a session sets are mostly of this kind: 0.25, 12.5). The
// fewest fraction digits that read back are found by trying 1, 2, ... of them; the decimal
// m / 10^k reads back as v exactly when that quotient, correctly rounded, is v. Null when there
// is no such decimal, else past the last character written.
char* short_decimal_chars(double v, char* buf) {
    // Static: a table on the stack would be copied there on every call.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    constexpr uint64_t kTen10 = 10000000000u;
    const double a = std::fabs(v);
    if (!(a >= 1e-4 && a < 1e10)) return nullptr;
#pragma GCC unroll 1
    for (int k = 1; k < static_cast<int>(std::size(kPow10)); ++k) {
        const double scaled = a * kPow10[k];
        if (scaled >= static_cast<double>(kTen10)) return nullptr;  // more than ten digits
        // Rounded to the nearest, halves up: exact below 2^52, and scaled is below 10^10.
        const uint64_t m = static_cast<uint64_t>(scaled + 0.5);
        if (static_cast<double>(m) / kPow10[k] != a) continue;
        // m has no trailing zero (fewer fraction digits would have read back), and at most
        // ten digits.
        char* out = buf;
        if (v < 0) *out++ = '-';
        return put_fixed(out, m, k);
    }
    return nullptr;
}

// A real in the short form when it reads back as the same number, else in full: what printf's
// "%.10g" writes when that reads back, else its "%.17g". The shortest digits that read back
// decide: ten or fewer are exactly what "%.10g" rounds to. Written into buf (64 characters at
// least) → the length.
size_t long_real_chars(double v, char* buf);

size_t real_chars(double v, char* buf) {
    // "-0" would read back as the integer 0: the sign of a negative zero needs a real's form.
    if (v == 0 && std::signbit(v)) {
        std::memcpy(buf, "-0.0", 4);
        return 4;
    }
    if (std::fabs(v) < 1e15 && v == static_cast<double>(static_cast<int64_t>(v)))
        return static_cast<size_t>(put_integer(buf, static_cast<int64_t>(v)) - buf);
    if (const char* end = short_decimal_chars(v, buf)) return static_cast<size_t>(end - buf);
    return long_real_chars(v, buf);
}

// The reals that take more than ten digits, or an exponent, or lie below the normal numbers: out
// of line, as a session's values are mostly of the short kind.
[[gnu::noinline]] size_t long_real_chars(double v, char* buf) {
    constexpr size_t kSize = 64;
    char* const last = buf + kSize;
    auto length = [buf](const char* end) { return static_cast<size_t>(end - buf); };
    // Below the normal numbers the digits thin out: "%.10g" there may need more digits than
    // the shortest ones that read back.
    if (std::fabs(v) < std::numeric_limits<double>::min()) {
        char* end = std::to_chars(buf, last, v, std::chars_format::general, 10).ptr;
        double back = 0;
        if (std::from_chars(buf, end, back).ec != std::errc{} || back != v)
            end = std::to_chars(buf, last, v, std::chars_format::general, 17).ptr;
        return length(end);
    }
    char sci[kSize];
    char* const sci_end = std::to_chars(sci, sci + kSize, v, std::chars_format::scientific).ptr;
    const char* e =
        static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(sci_end - sci)));
    auto copy_sci = [&] {
        std::memcpy(buf, sci, static_cast<size_t>(sci_end - sci));
        return static_cast<size_t>(sci_end - sci);
    };
    if (!e) return copy_sci();  // inf, nan
    const bool negative = sci[0] == '-';
    char digits[kSize];
    size_t ndigits = 0;
    for (const char* p = sci + (negative ? 1 : 0); p < e; ++p)
        if (*p != '.') digits[ndigits++] = *p;
    if (ndigits > 10)
        return length(std::to_chars(buf, last, v, std::chars_format::general, 17).ptr);
    int exp = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), sci_end, exp);
    if (exp < -4 || exp >= 10) return copy_sci();
    char* out = buf;
    if (negative) *out++ = '-';
    if (exp < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int k = 0; k < -exp - 1; ++k) *out++ = '0';
        std::memcpy(out, digits, ndigits);
        return length(out + ndigits);
    }
    const size_t whole = static_cast<size_t>(exp) + 1;
    if (ndigits <= whole) {
        std::memcpy(out, digits, ndigits);
        out += ndigits;
        for (size_t k = ndigits; k < whole; ++k) *out++ = '0';
        return length(out);
    }
    std::memcpy(out, digits, whole);
    out += whole;
    *out++ = '.';
    std::memcpy(out, digits + whole, ndigits - whole);
    return length(out + (ndigits - whole));
}

std::string real_text(double v) {
    char buf[64];
    return {buf, real_chars(v, buf)};
}

// The value object rendered relative to the changed object; false when there is no text.
bool value_text(OMobj_id value, OMobj_id obj, std::string& out) {
    out.clear();
    if (OMis_null_obj(value)) return true;
    char* text = nullptr;
    int length = 0;
    if (OMsave_obj(value, obj, 0, 1, &text, &length) < 1 || !text) {
        std::free(text);
        return false;
    }
    out.assign(text, static_cast<size_t>(length));
    std::free(text);
    return true;
}

// A property's value as V, from the object that holds it.
bool prop_text(OMobj_id obj, OMobj_name prop, std::string& out) {
    std::vector<OMprop_value> props;
    if (OMget_obj_props(obj, &props) != 1) return false;
    for (const OMprop_value& p : props) {
        if (p.name != prop) continue;
        switch (p.kind) {
        case 0: out = std::to_string(p.ints.empty() ? 0 : p.ints[0]); return true;
        case 1:
            out = "{";
            for (size_t i = 0; i < p.ints.size(); ++i)
                out += (i ? "," : "") + std::to_string(p.ints[i]);
            out += "}";
            return true;
        case 2: out = real_text(p.real); return true;
        default: out = OMquote_string(p.text.c_str()); return true;
        }
    }
    return false;
}

// ---- handler methods ----

int jrn_add_obj(OMobj_id obj) {
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    const std::string type = type_text(obj);
    if (type.empty()) return 0;
    const OMobj_id parent = OMret_obj_parent(obj);
    if (OMis_null_obj(parent)) return -1;
    const char* name = OMret_obj_name(obj);
    if (!name) return 0;
    return declaration(j, parent, declaration_text(obj, type, name)) ? 1 : 0;
}

int jrn_del_obj(OMobj_id obj) {
    OMjournal* j = handler_record();
    if (!j || covered_by_operation(j)) return 1;
    std::string path;
    if (app_path(obj, path)) write(j, "-" + path + ";\n");
    return 1;
}

int jrn_set_obj_name(OMobj_id, OMobj_id obj, OMobj_name name, int mode) {
    OMjournal* j = handler_record();
    if (!(mode & 1) || !j) return 0;
    if (covered_by_operation(j)) return 1;
    std::string path;
    if (!app_path(obj, path)) return 1;
    const char* text = OMname_to_str(name);
    write(j, "$set_obj_name " + path + " " + (text ? text : "") + "\n");
    return 1;
}

// A statement "path = value;" put together in the stream's own buffer: begun with the path in
// room for the longest value, which is then written in place, and ended.
struct ValueLine {
    char* start;
    char* value;  // where the value goes
};

ValueLine begin_value(OMjournal* j, const std::string& path, size_t most) {
    char* const start = IOstream_reserve(j->stream, path.size() + most + 5);
    char* p = start;
    std::memcpy(p, path.data(), path.size());
    p += path.size();
    std::memcpy(p, " = ", 3);
    return {start, p + 3};
}

void end_value(OMjournal* j, const ValueLine& line, char* end) {
    std::memcpy(end, ";\n", 2);
    if (IOstream_commit(j->stream, static_cast<size_t>(end + 2 - line.start)) != 1)
        report_write_failure(j);
    arm_flush(j);
}

// A change of a value marked by GMODjournal_asks_user: the answer stands in its place.
bool asks_user(OMobj_id obj) {
    // Names are never forgotten: the token is looked up once.
    static const OMobj_name prop = OMstr_to_name(kAsksUserProp);
    int v = 0;
    return OMget_obj_iprop(obj, prop, &v) == 1 && v != 0;
}

template <class Int>
void scalar_statement(OMobj_id obj, Int value) {
    const std::string* path = app_path(obj);
    if (!path || asks_user(obj)) {
        OMstate &= ~kHandlerBit;
        return;
    }
    OMjournal* j = handler_record();
    if (!j || covered_by_operation(j)) return;
    const ValueLine line = begin_value(j, *path, 24);
    end_value(j, line, put_integer(line.value, value));
}

int jrn_set_int_val(OMobj_id obj, int value, int, int* result) {
    if (result) *result = 1;
    scalar_statement(obj, value);
    return 1;
}

int jrn_set_long_val(OMobj_id obj, int64_t value, int, int* result) {
    if (result) *result = 1;
    scalar_statement(obj, value);
    return 1;
}

int jrn_set_real_val(OMobj_id obj, double value) {
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    const std::string* path = app_path(obj);
    if (!path) return 1;
    const ValueLine line = begin_value(j, *path, 64);
    end_value(j, line, line.value + real_chars(value, line.value));
    return 1;
}

int jrn_set_str_val(OMobj_id obj, const char* text) {
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    const std::string* path = app_path(obj);
    if (!path) return 1;
    const std::string_view value = text ? std::string_view(text) : std::string_view();
    const ValueLine line = begin_value(j, *path, 2 * value.size() + 2);
    end_value(j, line, OMexpr_put_quoted(line.value, value));
    return 1;
}

int jrn_set_array(OMobj_id obj, int type, const void* values, int64_t count) {
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    std::string path;
    if (!app_path(obj, path)) return 1;
    // Numbers print straight from the values; strings and anything else the printer cannot
    // take as they are print from the object.
    if (values || count == 0) {
        write(j, path + " = ");
        FILE* f = IOstream_file(j->stream);
        const int64_t dims[1] = {count};
        if (f && OMprint_array(f, 0, 0, 1, type, values, 1, dims, 0) == 1) {
            write(j, ";\n");
            return 1;
        }
        // The statement is begun: end it so that the file reads on.
        write(j, "{};\n");
        return 1;
    }
    std::string text;
    if (OMprint_obj_value(obj, 0, text) == 1 && !text.empty()) write(j, path + " = " + text + ";\n");
    return 1;
}

int jrn_set_elem_val(OMobj_id obj, OMobj_id value) {
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    std::string path, text;
    if (!app_path(obj, path)) return 1;
    // The object set to itself is a connection by an expression, written as it was given.
    if (value == obj) {
        const OMexpr_ptr expr = OMget_obj_expr(obj);
        if (!expr) return 1;
        write(j, path + " => " + OMexpr_to_text(*expr) + ";\n");
        return 1;
    }
    if (!value_text(value, obj, text)) return 1;
    write(j, path + " = " + text + ";\n");
    return 1;
}

int jrn_set_prop(OMobj_id obj, OMobj_name prop, OMobj_id value) {
    bool journal_call = false;
    OMjournal* j = handler_record(&journal_call);
    const char* name = OMname_to_str(prop);
    if (!j || !name || (OMlookup_prop(name) & 2)) return 1;
    if (covered_by_operation(j)) return 1;
    if (prop == OM_prop_journal_string) {
        std::string text;
        if (!OMis_null_obj(value)) {
            char buf[4096];
            if (const char* s = OMret_str_val(value, buf, sizeof buf)) text = s;
        } else {
            std::vector<char> buf(4097);
            if (OMget_obj_sprop(obj, prop, buf.data(), 4096) == 1) text = buf.data();
        }
        if (!text.empty()) write(j, text);
        return 1;
    }
    std::string path, text;
    if (!app_path(obj, path)) return 1;
    const bool have = OMis_null_obj(value) ? prop_text(obj, prop, text) : value_text(value, obj, text);
    if (!have) return 1;
    write(j, path + "<" + name + "=" + text + ">;\n");
    return 1;
}

// The command of a reference: a link to a value object, a reference to anything else.
bool ref_command(OMobj_id target, int flags, bool insert, const char** command) {
    OMobj_id end = target;
    if (OMget_obj_pval(target, &end, flags & 0x800) != 1) return false;
    const bool is_value = OMget_obj_atts(end, OM_atts_value) != 0;
    *command = is_value ? (insert ? "$insert_link " : "$link ")
                        : (insert ? "$insert_obj_ref " : "$add_obj_ref ");
    return true;
}

int jrn_set_obj_ref(OMobj_id obj, OMobj_id target, int flags) {
    if (flags & 1) {
        OMstate &= ~kHandlerBit;
        return 0;
    }
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    const char* command = nullptr;
    std::string path, tpath;
    if (!ref_command(target, flags, false, &command) || !app_path(obj, path) ||
        !ref_path(target, tpath))
        return 0;
    write(j, std::string(command) + path + " " + tpath + "\n");
    return 1;
}

int jrn_del_elem_ref(OMobj_id obj, OMobj_id target) {
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    std::string path, tpath;
    if (!app_path(obj, path) || !ref_path(target, tpath)) return 0;
    write(j, "$del_elem_ref " + path + " " + tpath + "\n");
    return 1;
}

int jrn_copy_obj(OMobj_id templ, OMobj_id obj, int flags) {
    if (flags & 9) {
        OMstate &= ~kHandlerBit;
        return 0;
    }
    OMjournal* j = handler_record();
    if (!j || covered_by_operation(j)) return 0;
    const OMobj_id parent = OMret_obj_parent(obj);
    if (OMis_null_obj(parent)) return -1;
    const std::string tpath = OMobj_path_text(templ, OMinst_obj);
    const char* name = OMret_obj_name(obj);
    if (!tpath.empty() && name) declaration(j, parent, tpath + " " + name + ";\n");
    return 0;
}

int jrn_push_ctx(OMobj_id, int mode, int, int, int, int* result) {
    if (result) *result = 0;
    OMjournal* j = handler_record();
    if (!j) return 1;
    IOstream_trigger_output(j->stream, (mode & 1) ? "$push -usr\n" : "$push\n");
    return 1;
}

int jrn_pop_ctx(OMobj_id, int, int* result) {
    if (result) *result = 0;
    OMjournal* j = handler_record();
    if (!j) return 1;
    if (IOstream_trigger_cancel(j->stream) == 1) return 1;
    write(j, "$pop\n");
    return 1;
}

int jrn_insert_obj_ref(OMobj_id obj, int64_t index, OMobj_id target, int flags) {
    if (index == -666) return jrn_set_obj_ref(obj, target, flags);
    if (flags & 1) {
        OMstate &= ~kHandlerBit;
        return 0;
    }
    OMjournal* j = handler_record();
    if (!j) return 0;
    if (covered_by_operation(j)) return 1;
    const char* command = nullptr;
    std::string path, tpath;
    if (!ref_command(target, flags, true, &command) || !app_path(obj, path) ||
        !ref_path(target, tpath))
        return 0;
    write(j, std::string(command) + path + " " + std::to_string(index) + " " + tpath + "\n");
    return 1;
}

// ---- the journal object ----

// The journals whose handlers are installed, for the end of the program; and who is told when
// one starts or stops recording.
std::vector<OMjournal*>& recording() {
    static std::vector<OMjournal*> list;
    return list;
}

void (*g_recording_watch)() = nullptr;

void tell_recording_watch() {
    if (g_recording_watch) g_recording_watch();
}

void uninstall(OMjournal* j) {
    forget_last_handler();
    if (!j->installed) return;
    OMdel_global_msg_hndlr(j->hndl_elem, 3, 0);
    j->installed = 0;
    std::erase(recording(), j);
    if (recording().empty()) OMset_journal_style(0);
    tell_recording_watch();
}

void close_stream(OMjournal* j) {
    disarm_flush(j);
    if (!j->stream) return;
    IOstream_flush(j->stream);
    if (IOstream_failed(j->stream)) report_write_failure(j);
    IOstream_close(j->stream);
    j->stream = nullptr;
    j->write_failed = 0;
}

// The pushes, changes and pops of the handler's kinds.
constexpr int kHandlerMode = 7;

// ---- playback ----

// A journal is played back as the session ran: statement by statement, each change reaching
// the methods it wakes before the next statement reads what they made. Inside a method run the
// changes would all wait for its end, so a playback asked for there (the journal's own update,
// a menu) starts from the event loop once the run is over.
std::vector<std::string>& waiting_files() {
    static std::vector<std::string> files;
    return files;
}

// A journal played back may give what the recorder writes: declarations, values, links and new
// names anywhere in the application. What would start a program, load a library, write a file
// or read V from another file waits for the user's consent (or "-trust FILE").
OMtrust_policy journal_policy() {
    OMtrust_policy p;
    p.kind = "journal";
    p.commands = {"push",          "pop",         "link", "add_obj_ref", "del_elem_ref",
                  "insert_link", "insert_obj_ref", "set_obj_name"};
    return p;
}

void read_now(const std::string& file) {
    OMset_journal_control(1);
    OMtrust_guard guard(journal_policy(), file);
    if (OMtrust_is_allowed(file))
        OMread_desc(OMinst_obj, file.c_str(), 0);
    else
        OMread_desc_guarded(OMinst_obj, file.c_str(), 0, &guard);
    OMtrust_settle(guard);
    OMset_journal_control(0);
}

void play_waiting(void*);

void play_waiting(void*) {
    EVdel_select(EV_TIMER, 0, play_waiting, nullptr, nullptr, 1);
    std::vector<std::string> files;
    files.swap(waiting_files());
    for (const std::string& f : files) read_now(f);
}

void play_back(const char* file) {
    if (OMnotify_running() != 1) {
        read_now(file);
        return;
    }
    if (waiting_files().empty()) EVadd_select(EV_TIMER, 0, play_waiting, nullptr, nullptr, 1);
    waiting_files().emplace_back(file);
}

}  // namespace

const OMcstruct_desc* OMjournal_Desc__stub() {
    return &kJournalDesc;
}

int OMjournal_update(void* record, uint64_t* change_set) {
    auto* j = static_cast<OMjournal*>(record);
    if (!j) return 0;
    uint64_t none = 0;
    uint64_t& mask = change_set ? *change_set : none;
    if (!j->have_obj) {
        j->obj = OMcstruct_lookup_ptr(j);
        if (OMis_null_obj(j->obj)) return 0;
        j->have_obj = 1;
        OMobj_id elem = OMnull_obj;
        if (g_handler_type &&
            OMcreate_obj(OMstr_to_name("hndl_elem"), g_handler_type, j->obj, OMnull_obj,
                         OMlocal_proc_id, &elem) == 1)
            j->hndl_elem = elem;
        else
            j->hndl_elem = OMnull_obj;
    }
    const bool playback_asked =
        (mask & kJournalPlaybackBit) && j->playback && has_name(j->playback_filename);
    if ((mask & kJournalStopBit) && j->stop && j->record) {
        j->record = 0;
        OMcstruct_update_om(j, kJournalRecordBit);
        mask = (mask & ~kJournalStartBit) | kJournalRecordBit;
    }
    if (playback_asked) {
        if (OMis_null_obj(OMinst_obj)) {
            ERRerror("OMjournal", 0, ERR_ERROR,
                     "cannot playback without defined 'Application' element");
            return 0;
        }
        j->record = 0;
        OMcstruct_update_om(j, kJournalRecordBit);
        mask = (mask & ~kJournalStartBit) | kJournalRecordBit;
    }
    if ((mask & kJournalStartBit) && j->start_recording && has_name(j->record_filename)) {
        if (OMis_null_obj(OMinst_obj)) {
            ERRerror("OMjournal", 0, ERR_ERROR,
                     "cannot record without defined 'Application' element");
            return 0;
        }
        j->record = 1;
        OMcstruct_update_om(j, kJournalRecordBit);
        mask |= kJournalRecordNameBit | kJournalRecordBit;
    }
    if ((mask & kJournalRecordBit) && !j->record && j->installed) {
        uninstall(j);
        flush(j);
    }
    // A new name, or a start that opens the file anew: the file written so far is complete.
    if (mask & kJournalRecordNameBit) close_stream(j);
    if (((mask & kJournalRecordBit) || !j->stream) && j->record) {
        if (!j->stream && has_name(j->record_filename)) {
            j->stream = IOstream_file_open(j->record_filename);
            if (!j->stream) {
                ERRerror("OMjournal", 1, ERR_ERROR, "cannot open file: %s for journaling\n",
                         j->record_filename);
                uninstall(j);
            }
        }
        if (j->stream && !j->installed && !OMis_null_obj(j->hndl_elem) &&
            OMadd_global_msg_hndlr(j->hndl_elem, kHandlerMode, 0) == 1) {
            forget_last_handler();
            j->installed = 1;
            recording().push_back(j);
            OMset_journal_style(1);
            tell_recording_watch();
        }
    }
    // A stop, or a start whose file could not be opened, shows in the watch too.
    if (mask & (kJournalRecordBit | kJournalStopBit)) tell_recording_watch();
    if (playback_asked) play_back(j->playback_filename);
    return 1;
}

int OMjournal_destroy(void* record) {
    auto* j = static_cast<OMjournal*>(record);
    if (!j) return 1;
    uninstall(j);
    // The journal's file is complete when its object goes.
    close_stream(j);
    std::free(j->op_text);
    j->op_text = nullptr;
    return 1;
}

void GMODjournal_end_recording() {
    // Stopped first, all of them, so that closing one file records nothing into another.
    std::vector<OMjournal*> journals = recording();
    for (OMjournal* j : journals) uninstall(j);
    for (OMjournal* j : journals) {
        close_stream(j);
        // Not to be opened anew (and emptied) by a later update.
        j->record = 0;
        OMcstruct_update_om(j, kJournalRecordBit);
    }
}

int GMODjournal_is_recording() {
    const OMobj_id obj = GMODjournal_object(0);
    if (OMis_null_obj(obj)) return 0;
    int record = 0;
    return OMget_name_int_val(obj, OMstr_to_name("record"), &record) == 1 && record ? 1 : 0;
}

void GMODjournal_watch_recording(void (*watch)()) {
    g_recording_watch = watch;
}

int GMODjournal_type_init() {
    // Made once per process; a runtime started afresh (tests) has lost it.
    if (g_handler_type && OMstr_to_type("jrn_hndlr") == g_handler_type) return 1;
    const OMtype_id t = OMcreate_type("jrn_hndlr", OM_type_obj, 0);
    if (!t) return 0;
    g_handler_type = t;
    OMset_method(OM_SLOT_CREATED, t, OMgeneric(jrn_add_obj));
    OMset_method(OM_SLOT_DELETE, t, OMgeneric(jrn_del_obj));
    OMset_method(OM_SLOT_RENAME, t, OMgeneric(jrn_set_obj_name));
    OMset_method(OM_SLOT_SET_INT, t, OMgeneric(jrn_set_int_val));
    OMset_method(OM_SLOT_SET_LONG, t, OMgeneric(jrn_set_long_val));
    OMset_method(OM_SLOT_SET_REAL, t, OMgeneric(jrn_set_real_val));
    OMset_method(OM_SLOT_SET_STR, t, OMgeneric(jrn_set_str_val));
    OMset_method(OM_SLOT_SET_ARRAY, t, OMgeneric(jrn_set_array));
    OMset_method(OM_SLOT_SET_OBJ_VAL, t, OMgeneric(jrn_set_elem_val));
    OMset_method(OM_SLOT_SET_PROP, t, OMgeneric(jrn_set_prop));
    OMset_method(OM_SLOT_SET_REF, t, OMgeneric(jrn_set_obj_ref));
    OMset_method(OM_SLOT_DEL_REF, t, OMgeneric(jrn_del_elem_ref));
    OMset_method(OM_SLOT_COPY, t, OMgeneric(jrn_copy_obj));
    OMset_method(OM_SLOT_PUSH_CTX, t, OMgeneric(jrn_push_ctx));
    OMset_method(OM_SLOT_POP_CTX, t, OMgeneric(jrn_pop_ctx));
    OMset_method(OM_SLOT_INSERT_REF, t, OMgeneric(jrn_insert_obj_ref));
    OMset_type_copy_props(t, 0);
    OMset_type_copy_atts(t, 0);
    return 1;
}

int GMODjournal_asks_user(OMobj_id value) {
    if (OMis_null_obj(value)) return 0;
    // Not journaled itself: marking the value is no change of the session.
    const OMobj_name prop = OMcreate_prop(kAsksUserProp, 2, 0, nullptr, 0, 0);
    return OMset_obj_iprop(value, prop, 1) == 1 ? 1 : 0;
}

GMODjournal_choice::GMODjournal_choice() {
    ++g_choice_depth;
}

GMODjournal_choice::~GMODjournal_choice() {
    --g_choice_depth;
}

GMODjournal_window_report::GMODjournal_window_report() {
    ++g_report_depth;
}

GMODjournal_window_report::~GMODjournal_window_report() {
    --g_report_depth;
}

OMobj_id GMODjournal_object(int create) {
    OMobj_id j = OMfind_subobj(OMroot_obj, OMstr_to_name("Journal"), 0);
    if (!OMis_null_obj(j) || !create) return j;
    j = OMcreate_obj_from_path("GMOD.journal", "Journal", OMroot_obj);
    if (!OMis_null_obj(j)) OMflush_notifies_mask(OMnull_obj, j, OM_EVENT_INST, 0);
    return j;
}

int GMODinit(int* argc, char** argv) {
    if (!argc || !argv) return 1;
    // Every pair is taken out, the first one or not, so that the arguments after a pair are
    // each looked at once.
    for (int i = 1; i < *argc;) {
        if (!argv[i] || std::strcmp(argv[i], "-journal") != 0) {
            ++i;
            continue;
        }
        int drop = 1;
        if (i + 1 < *argc && argv[i + 1]) {
            const OMobj_id j = GMODjournal_object(1);
            if (!OMis_null_obj(j)) {
                OMset_str_val(OMfind_subobj(j, OMstr_to_name("record_filename"), 0), argv[i + 1]);
                OMset_int_val(OMfind_subobj(j, OMstr_to_name("start_recording"), 0), 1);
                OMflush_notifies_mask(OMnull_obj, j, 0, 0);
            }
            drop = 2;
        } else {
            ERRerror("GMODinit", 1, ERR_ERROR, "missing file argument to -journal option to: %s",
                     argv[0] ? argv[0] : "");
        }
        for (int k = i; k + drop <= *argc; ++k) argv[k] = argv[k + drop];
        *argc -= drop;
    }
    return 1;
}

int GMODjournal_register(int*, char**) {
    const OMnamed_func funcs[] = {
        {OMgeneric(OMjournal_update), "OMjournal_update"},
        {OMgeneric(OMjournal_destroy), "OMjournal_destroy"},
        {OMgeneric(OMjournal_Desc__stub), "OMjournal_Desc__stub"},
        {OMgeneric(GMODparse_v), "GMODparse_v"},
    };
    const int ok = OMadd_named_funcs(funcs, static_cast<int>(std::size(funcs)));
    return GMODjournal_type_init() == 1 ? ok : 0;
}
