/*
 * Keeps the registry of data types and cuts type descriptions into words for it. A description is
 * split into one process-wide word vector, its first word picks a built-in record, and that
 * record's parse_desc turns the words into the parsed form a holder keeps. Names that match no
 * built-in live in a linked list of user types, whose indexes follow the built-in ones. The word
 * vector, the user list and the list of char lengths are plain globals without locking, and each
 * new split overwrites the words of the last. Value reads and writes go through the operations in
 * the record, with a presence flag ahead of the value.
 */
#include "src/legacy/ziv_types.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "src/geom/ziv_field.h"
#include "src/legacy/ziv_internal.h"

namespace {

// A registered user type. Nodes are neither moved nor freed once linked, so pointers to the record
// inside stay valid for holders.
struct UserType {
    ZIVdata_type record{};
    UserType* next = nullptr;
};

UserType* g_user_types = nullptr;
int g_user_count = 0;
int g_debug = 0;
ZIVhook g_hook = nullptr;

// Lengths gathered for one compute call: reset by ZIVappend_char_lengths with a null argv, filled
// by ZIVstore_char_length, then appended to the arguments.
int g_char_lengths[ZIV_MAX_CHAR_ARGS];
int g_char_count = 0;

constexpr int kMaxWords = 20;
constexpr int kWordRoom = 199;
// One entry more than the word limit, so a full vector still ends with a null pointer.
char* g_margv[kMaxWords + 1];
// Holds all the words of one split back to back, terminators included: a single word of 198
// characters fills it exactly.
char g_argbuf[kWordRoom];
int g_margc = 0;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The next word of the text from *p into out (room bytes, or unlimited when room < 0) → the
// word's length (-1: no further word). *p moves past it. Bytes beyond the room are counted
// but not stored.
int next_word(const char** p, char* out, int room) {
    const char* s = *p;
    while (*s && is_blank(*s)) ++s;
    if (!*s) {
        *p = s;
        return -1;
    }
    int n = 0;
    bool any = false;
    // Counting goes on past the room, so a result larger than room tells the caller that the word
    // was cut. No terminator is written; that is left to the caller.
    auto put = [&](char c) {
        if (room < 0 || n < room) out[n] = c;
        ++n;
        any = true;
    };
    // Quotes do not end a word, they only protect blanks inside it: a"b c"d is the single word ab
    // cd.
    while (*s && !is_blank(*s)) {
        // Outside quotes a backslash takes the next character literally, so an escaped blank stays
        // in the word. Inside quotes it escapes only a double quote and is otherwise kept.
        if (*s == '\\') {
            ++s;
            if (!*s) break;
            put(*s++);
        } else if (*s == '"') {
            any = true;
            ++s;
            while (*s && *s != '"') {
                if (*s == '\\' && s[1] == '"') {
                    put('"');
                    s += 2;
                } else {
                    put(*s++);
                }
            }
            if (*s == '"') ++s;
        } else {
            put(*s++);
        }
    }
    *p = s;
    // An empty pair of quotes gives a word of length 0, distinct from the -1 that ends the text.
    return any ? n : 0;
}

const char* first_word(const char* description, std::string* word) {
    const char* p = description ? description : "";
    // A word cannot be longer than the text it comes from, so this size makes the unlimited room
    // below sound.
    std::string buf(std::strlen(p) + 1, '\0');
    const int n = next_word(&p, buf.data(), -1);
    word->assign(buf.data(), n > 0 ? n : 0);
    // The returned pointer belongs to *word and lasts only as long as that string is unchanged.
    return n < 0 ? nullptr : word->c_str();
}

int builtin_index(const char* word) {
    if (!word) return -1;
    ZIVdata_type* t = ZIVbuiltin_types();
    for (int i = 0; i < ZIV_BUILTIN_TYPES; ++i)
        if (std::strcmp(t[i].name, word) == 0) return i;
    return -1;
}

UserType* find_user(const char* name, int* position) {
    int i = 0;
    for (UserType* u = g_user_types; u; u = u->next, ++i) {
        if (std::strcmp(u->record.name, name) == 0) {
            if (position) *position = i;
            return u;
        }
    }
    return nullptr;
}

// Splits the description into the process-wide word vector → the word count.
int split_description(const char* description) {
    makeargv(description ? description : "");
    return g_margc;
}

}  // namespace

char* ZIVstrdup(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

ZIVdata_type* ZIVbuiltin_types() {
    static ZIVdata_type types[ZIV_BUILTIN_TYPES];
    static bool ready = false;
    // The flag is set before the installers run, so a call back into this function from one of
    // them gets the table instead of starting over. The table is static, hence zeroed: operations
    // that are not installed stay null, which is why callers test them.
    if (!ready) {
        ready = true;
        static const char* const kNames[ZIV_BUILTIN_TYPES] = {
            "byte",     "integer",  "real",         "string",           "boolean",
            "tristate", "choice",   "string_block", "oneshot",          "ucd",
            "field",    "colormap", "geom",         "delta_matrix_4x4", "struct"};
        static const char kInt[] = "int";
        for (int i = 0; i < ZIV_BUILTIN_TYPES; ++i) types[i].name = kNames[i];
        // The extra words: their meaning is not known; the records keep the values given.
        types[0].extra = 32;
        types[8].extra = static_cast<int64_t>(reinterpret_cast<intptr_t>(kInt));
        types[9].extra = 0xFFFFFFFFll;
        types[10].extra = 0xFFFFFFFFll;
        types[11].extra = (2ll << 32) | 0xFFFFFFFFll;
        ZIVinstall_parameter_types(types);
        ZIVinstall_record_types(types);
    }
    return types;
}

void* ZIVtype_parse_desc(const char* description) {
    const int n = split_description(description);
    const int i = builtin_index(n > 0 ? g_margv[0] : nullptr);
    if (i < 0) return nullptr;
    ZIVdata_type& t = ZIVbuiltin_types()[i];
    return t.parse_desc ? t.parse_desc(n, g_margv) : nullptr;
}

// Built-ins match on the first word alone, so "field" followed by more words still gives 10, while
// a user type must match the whole description.
int ZIVtype_index(const char* description) {
    std::string word;
    const int i = builtin_index(first_word(description, &word));
    if (i >= 0) return i;
    int position = 0;
    if (description && find_user(description, &position)) return ZIV_BUILTIN_TYPES + position;
    return -1;
}

void* ZIVudata_type_parse(const char* description, const void* size) {
    const int n = split_description(description);
    const int i = builtin_index(n > 0 ? g_margv[0] : nullptr);
    if (i < 0) return nullptr;
    ZIVdata_type& t = ZIVbuiltin_types()[i];
    if (!t.parse_desc || !t.alloc) return nullptr;
    // The parsed description goes straight to the type's alloc together with the record; this
    // function keeps no hold on it.
    return t.alloc(t.parse_desc(n, g_margv), size, &t);
}

// Returns null for a null or already registered name. New types go to the tail, so indexes handed
// out earlier keep their meaning.
ZIVdata_type* ZIVadd_user_type(const char* name) {
    if (!name || find_user(name, nullptr)) return nullptr;
    auto* u = new UserType;
    u->record.name = ZIVstrdup(name);
    UserType** tail = &g_user_types;
    while (*tail) tail = &(*tail)->next;
    *tail = u;
    ++g_user_count;
    return &u->record;
}

int ZIVuser_type_count() {
    return g_user_count;
}

int ZIVtype_index_of(const ZIVtype_holder* holder) {
    if (!holder || !holder->type) return -1;
    ZIVdata_type* t = ZIVbuiltin_types();
    // Identity is decided by the record's address, not its name, so the holder must point into the
    // built-in table or at a listed user record.
    if (holder->type >= t && holder->type < t + ZIV_BUILTIN_TYPES)
        return static_cast<int>(holder->type - t);
    int i = 0;
    for (UserType* u = g_user_types; u; u = u->next, ++i)
        if (&u->record == holder->type) return ZIV_BUILTIN_TYPES + i;
    return -1;
}

ZIVdata_type* ZIVtype_by_index(int index) {
    if (index < 0) return nullptr;
    if (index < ZIV_BUILTIN_TYPES) return &ZIVbuiltin_types()[index];
    UserType* u = g_user_types;
    // With 15 built-ins, index 17 takes two steps from the head and lands on the third user type;
    // running off the list gives null.
    for (int i = ZIV_BUILTIN_TYPES; u && i < index; ++i) u = u->next;
    return u ? &u->record : nullptr;
}

// Overwrites the holder without releasing what it held, so a used holder must first go through
// ZIVtype_holder_free. An unknown name is not an error: it is registered as a new user type.
int ZIVset_type_holder(const char* description, ZIVtype_holder* holder) {
    const char* text = description ? description : "";
    const int n = split_description(text);
    const int i = builtin_index(n > 0 ? g_margv[0] : nullptr);
    holder->description = ZIVstrdup(text);
    holder->parsed = nullptr;
    if (i >= 0) {
        ZIVdata_type& t = ZIVbuiltin_types()[i];
        holder->type = &t;
        if (t.parse_desc) holder->parsed = t.parse_desc(n, g_margv);
        return 1;
    }
    // The whole text is tried before its first word, since a user type may have been registered
    // under a name containing blanks.
    if (UserType* u = find_user(text, nullptr)) {
        holder->type = &u->record;
        return 1;
    }
    const std::string first = n > 0 ? g_margv[0] : "";
    UserType* u = find_user(first.c_str(), nullptr);
    holder->type = u ? &u->record : ZIVadd_user_type(first.c_str());
    return 1;
}

void ZIVtype_holder_free(ZIVtype_holder* holder) {
    if (!holder) return;
    std::free(holder->description);
    holder->description = nullptr;
    // Parsed descriptions are templates or texts of their type; field templates have their own
    // release.
    if (holder->parsed && holder->type) {
        ZIVdata_type* t = ZIVbuiltin_types();
        // Indexes 10 and 13 are "field" and "delta_matrix_4x4", whose parsed form is a field
        // template.
        if (holder->type == &t[10] || holder->type == &t[13])
            ZIVfield_free_template(static_cast<ZIVfield*>(holder->parsed));
        else
            std::free(holder->parsed);
    }
    holder->parsed = nullptr;
}

void ZIVdata_free(const char* type_name, void* value) {
    if (!value) return;
    const int i = builtin_index(type_name);
    // The name must be exactly a built-in's, with no further words; user types also end here, and
    // their value is released with plain free.
    if (i < 0) {
        ERRprint(2, "%s: ZIVdata_free: unknown type %s\n", ZIVmodule_name(),
                 type_name ? type_name : "(null)");
        std::free(value);
        return;
    }
    ZIVdata_type& t = ZIVbuiltin_types()[i];
    if (t.free)
        t.free(value);
    else
        std::free(value);
}

int ZIVint_read_slot(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    int v = 0;
    const int ok = ZIVint_read(f, s, &v, proto);
    *result = v;
    return ok;
}

int ZIVint_write_slot(ZIVwrite_func f, ZIVunixio* s, ZIVslot value, int proto) {
    return ZIVint_write(f, s, static_cast<int>(value), proto);
}

int ZIVtype_reads_int(const ZIVdata_type* type, int flag) {
    return (flag || (type && type->read == &ZIVint_read_slot)) ? 1 : 0;
}

// From version 2 on, a flag precedes the value, and a zero flag means that no value follows and
// the result is 0. Older versions carry the bare value and leave *present untouched.
int ZIVtype_read_value(const ZIVdata_type* type, ZIVread_func f, ZIVunixio* s, ZIVslot* result,
                       int* present, int size) {
    const int version = ZIVproto_version(s);
    if (!type || !type->read) return 0;
    if (version < 2) return type->read(f, s, result, version, size);
    int flag = 0;
    ZIVint_read(f, s, &flag, version);
    if (present) *present = flag;
    if (!flag) {
        *result = 0;
        return 1;
    }
    return type->read(f, s, result, version, size);
}

int ZIVtype_write_value(const ZIVdata_type* type, ZIVwrite_func f, ZIVunixio* s, ZIVslot value) {
    const int version = ZIVproto_version(s);
    if (!type || !type->write) return 0;
    if (version < 2) return type->write(f, s, value, version);
    // A zero slot is sent as the flag alone, so an int 0 and a null pointer look the same on the
    // stream and both read back as 0.
    ZIVint_write(f, s, value ? 1 : 0, version);
    return value ? type->write(f, s, value, version) : 1;
}

void ZIVexit(int) {
    std::exit(1);
}

int ZIVmodule_comm(...) {
    static const char kText[] = "ZIVmodule_comm not implemented yet!\n";
    ERRerror("Compat Libraries", 1, ERR_ERROR, "%s", kText);
    if (g_debug) ERRprint(1, "%s", kText);
    return 0;
}

int ZIVcommand(...) {
    static const char kText[] = "ZIVcommand not implemented yet!\n";
    ERRerror("Compat Libraries", 1, ERR_ERROR, "%s", kText);
    if (g_debug) ERRprint(1, "%s", kText);
    return 0;
}

int ZIVmodule_status(...) {
    if (g_debug) ERRprint(1, "ZIVmodule_status not implemented yet!\n");
    return 0;
}

int ZIVparameter_visible(...) {
    if (g_debug) ERRprint(1, "ZIVparameter_visible not implemented yet!\n");
    return 0;
}

void ZIVset_debug(int on) {
    g_debug = on;
}

// A fixed 22 whatever the stream, which puts the value reads and writes on the form with the flag.
int ZIVproto_version(const void*) {
    return 22;
}

void ZIVset_call_hook(ZIVhook hook) {
    g_hook = hook;
}

int ZIVcall_hook(void* a, void* b, void* c, void* d) {
    return g_hook ? g_hook(a, b, c, d) : 0;
}

void makeargv(const char* text) {
    const char* p = text ? text : "";
    int count = 0, used = 0;
    bool word_overflow = false, buffer_overflow = false;
    std::string scratch;
    for (;;) {
        const char* before = p;
        scratch.assign(std::strlen(p) + 1, '\0');
        const int n = next_word(&p, scratch.data(), -1);
        if (n < 0) break;
        // Surplus words are still counted, for the message only: 23 short words report margc=23
        // while 20 are kept.
        if (count >= kMaxWords) {
            word_overflow = true;
            ++count;
            continue;
        }
        // Once one word does not fit, all later ones are dropped too, even short ones, so the
        // vector stays an unbroken run from the start of the text.
        if (buffer_overflow || used + n + 1 > kWordRoom) {
            buffer_overflow = true;
            (void)before;
            continue;
        }
        std::memcpy(g_argbuf + used, scratch.data(), static_cast<size_t>(n));
        g_argbuf[used + n] = '\0';
        g_margv[count++] = g_argbuf + used;
        used += n + 1;
    }
    g_margc = count > kMaxWords ? kMaxWords : count;
    g_margv[g_margc] = nullptr;
    if (word_overflow) ERRprint(2, "makeargv: margv overflow!  margc=%d\n", count);
    if (buffer_overflow) ERRprint(2, "makeargv: argbuf overflow!  len=%d\n", used);
}

int ZIVmargc() {
    return g_margc;
}

char** ZIVmargv() {
    return g_margv;
}

// Words are packed one after another into the caller's buffer, each terminator taking no more room
// than the blank or text end behind the word. The vector needs one entry beyond the word count.
int makeargv_buf(const char* text, char** argv, char* buffer) {
    const char* p = text ? text : "";
    int count = 0;
    char* out = buffer;
    for (;;) {
        const int n = next_word(&p, out, -1);
        if (n < 0) break;
        out[n] = '\0';
        argv[count++] = out;
        out += n + 1;
    }
    argv[count] = nullptr;
    return count;
}

void ZIVstore_char_length(int length) {
    if (g_char_count >= ZIV_MAX_CHAR_ARGS) {
        ZIVmessage("", 3, nullptr, "ZIVstore_char_length", nullptr,
                   "Too many char arguments (> %d)", ZIV_MAX_CHAR_ARGS);
        return;
    }
    g_char_lengths[g_char_count++] = length;
}

// A null argv starts a new collection. Appending does not clear the lengths, so without that reset
// they would be added again on the next call.
void ZIVappend_char_lengths(ZIVslot* argv, int* argc) {
    if (!argv) {
        g_char_count = 0;
        return;
    }
    for (int i = 0; i < g_char_count; ++i)
        argv[(*argc)++] = static_cast<int64_t>(g_char_lengths[i]);
}

// Grows by the given step, or by 1 if it is not positive: a full list of 4 with growth 8 gets room
// for 12. The array must be null or come from malloc or calloc, as the old one is freed here. If
// allocation fails, 0 is returned and the list is unchanged.
int ZIVptr_list_add(void*** array, int* count, int* capacity, void* item, int growth) {
    if (*count >= *capacity) {
        const int room = *capacity + (growth > 0 ? growth : 1);
        void** grown = static_cast<void**>(std::calloc(static_cast<size_t>(room), sizeof(void*)));
        if (!grown) return 0;
        if (*array && *count > 0)
            std::memcpy(grown, *array, static_cast<size_t>(*count) * sizeof(void*));
        std::free(*array);
        *array = grown;
        *capacity = room;
    }
    (*array)[(*count)++] = item;
    return 1;
}

// Removes only the first match and keeps the order of the rest. The vacated last entry becomes
// null, and the capacity stays as it was.
int ZIVptr_list_remove(void** array, int* count, int, void* item) {
    for (int i = 0; i < *count; ++i) {
        if (array[i] != item) continue;
        for (int j = i + 1; j < *count; ++j) array[j - 1] = array[j];
        array[--*count] = nullptr;
        return 1;
    }
    return 0;
}
