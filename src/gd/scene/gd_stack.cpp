// The state stack: an undo log of render-state changes, in levels.
#include "src/gd/scene/gd_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kPushName = "stack_push";
constexpr int kFirstEntries = 100;
constexpr int64_t kFirstBytes = 1024;

// Set when a stack is made, from "GD_STACK_DEBUG"; shared by all views.
bool g_trace = false;

// Entry names are kept once for the process: the setters record the same few names over and
// over, and an entry then costs no allocation of its own.
const char* intern_slow(const char* name) {
    static auto* names = new std::set<std::string, std::less<>>;
    const std::string_view key = name ? name : "";
    auto it = names->find(key);
    if (it == names->end()) it = names->emplace(key).first;
    return it->c_str();
}

// A redraw records a few changes per object, nearly always under the same literal names: the
// kept copy is remembered by the caller's pointer (checked against the text, since a caller's
// buffer may hold another name next time), which spares most changes a search of the names.
const char* intern(const char* name) {
    struct Seen {
        const char* from;
        const char* kept;
    };
    static Seen seen[64];
    if (!name) return intern_slow(name);
    Seen& s = seen[(reinterpret_cast<uintptr_t>(name) >> 3) % 64];
    if (s.from != name || std::strcmp(name, s.kept) != 0) s = {name, intern_slow(name)};
    return s.kept;
}

// The name that marks a level.
const char* marker_name() {
    static const char* const name = intern_slow(kPushName);
    return name;
}

// The marker's restore function; never called.
void marker_restore(GDrender_view*, intptr_t, const void*) {}

int64_t padded(int size) {
    return (static_cast<int64_t>(size) + 7) & ~static_cast<int64_t>(7);
}

bool room_for_entry(GDstack* s) {
    if (s->count < s->capacity) return true;
    // The list doubles, so that a long traversal does not copy it over and over.
    const int cap = s->capacity ? s->capacity * 2 : kFirstEntries;
    if (s->capacity && g_trace) std::fprintf(stderr, "Growing stack to %d bytes\n", cap);
    void* p = s->entries ? kt::realloc_bytes(s->entries, sizeof(GDstack_entry) * cap,
                                           "can't grow state stack")
                         : kt::alloc_bytes(sizeof(GDstack_entry) * cap, "can't alloc state stack");
    if (!p) return false;
    s->entries = static_cast<GDstack_entry*>(p);
    s->capacity = cap;
    return true;
}

bool room_for_bytes(GDstack* s, int64_t need) {
    if (s->used + need <= s->buf_capacity) return true;
    // At least doubled, and always enough for the entry at hand, however large it is.
    int64_t cap = s->buf_capacity ? s->buf_capacity * 2 : kFirstBytes;
    while (cap < s->used + need) cap *= 2;
    void* p = s->saved ? kt::realloc_bytes(s->saved, static_cast<size_t>(cap),
                                         "can't realloc aux stack buffer")
                       : kt::alloc_bytes(static_cast<size_t>(cap), "can't allocate aux buffer");
    if (!p) return false;
    s->saved = static_cast<unsigned char*>(p);
    s->buf_capacity = cap;
    return true;
}

}  // namespace

int GDstack_create(GDrender_view* view) {
    if (!view) return 0;
    if (view->stack) return 1;
    auto* s = static_cast<GDstack*>(kt::alloc_bytes(sizeof(GDstack), "can't allocate stack"));
    if (!s) return 0;
    s->enabled = 1;
    view->stack = s;
    g_trace = std::getenv("GD_STACK_DEBUG") != nullptr;
    return 1;
}

int GDstack_delete(GDrender_view* view) {
    if (!view || !view->stack) return 0;
    std::free(view->stack->entries);
    std::free(view->stack->saved);
    std::free(view->stack);
    view->stack = nullptr;
    return 1;
}

int GDstack_set_enabled(GDrender_view* view, int on) {
    if (!view || !view->stack) return 0;
    view->stack->enabled = on ? 1 : 0;
    return 1;
}

int GDstack_add(GDrender_view* view, const char* name, GDstack_restore_func restore, intptr_t value,
                int size, const void* bytes) {
    GDstack* s = view ? view->stack : nullptr;
    if (!s || !s->enabled || s->popping) return 0;
    if (size < 0 || (size > 0 && !bytes)) size = 0;
    if (g_trace)
        std::fprintf(stderr, "%d - adding entry %d: %s, size %d, data = 0x%p\n", s->depth,
                     s->count, name ? name : "", size, reinterpret_cast<void*>(value));
    if (!room_for_entry(s)) return 0;
    const int64_t rounded = padded(size);
    if (size > 0 && !room_for_bytes(s, rounded)) return 0;
    GDstack_entry& e = s->entries[s->count];
    e.name = intern(name);
    e.restore = restore;
    e.flags = (value ? GD_STACK_VALUE : 0) | (size ? GD_STACK_BYTES : 0);
    e.size = size;
    e.value = value;
    e.offset = 0;
    if (size > 0) {
        e.offset = s->used;
        std::memcpy(s->saved + s->used, bytes, static_cast<size_t>(size));
        s->used += rounded;
    }
    ++s->count;
    return 1;
}

int GDstack_push(GDrender_view* view) {
    GDstack* s = view ? view->stack : nullptr;
    if (!s) return 0;
    const int before = s->depth++;
    // The marker goes in even while recording is off, so that pushes and pops stay paired.
    if (g_trace)
        std::fprintf(stderr, "%d - adding entry %d: %s, size %d, data = 0x%p\n", s->depth,
                     s->count, kPushName, 0, reinterpret_cast<void*>(static_cast<intptr_t>(before)));
    if (room_for_entry(s)) {
        GDstack_entry& e = s->entries[s->count++];
        e = GDstack_entry{marker_name(), marker_restore, GD_STACK_VALUE, 0, 0, before};
    }
    if (g_trace) std::fprintf(stderr, "%d - push\n", s->depth);
    return 1;
}

int GDstack_pop(GDrender_view* view) {
    GDstack* s = view ? view->stack : nullptr;
    if (!s) return 0;
    if (s->depth <= 0) {
        std::fprintf(stderr, "Warning: attempt to pop off the end of the stack!\n");
        return 0;
    }
    const char* marker = marker_name();
    s->popping = 1;
    bool found = false;
    for (int i = s->count - 1; i >= 0; --i) {
        const GDstack_entry e = s->entries[i];
        if (e.name == marker) {
            s->count = i;
            found = true;
            break;
        }
        if (g_trace)
            std::fprintf(stderr, "%d - popping entry %d: %s size %d, data = %p\n", s->depth, i,
                         e.name, e.size, reinterpret_cast<void*>(e.value));
        if (e.restore)
            e.restore(view, e.value, (e.flags & GD_STACK_BYTES) ? s->saved + e.offset : nullptr);
        if (e.size > 0) s->used = e.offset;
        s->count = i;
    }
    if (!found) {
        std::fprintf(stderr, "Error: popping off the top of the stack!\n");
        s->count = 0;
        s->used = 0;
    }
    --s->depth;
    if (g_trace) std::fprintf(stderr, "%d - pop\n", s->depth);
    s->popping = 0;
    return 1;
}
