// The operations of the scalar parameter types, of "geom" and of "struct" (user-data values).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "src/geom/geom_edit.h"
#include "src/geom/ziv_udata.h"
#include "src/legacy/cli.h"
#include "src/legacy/ziv_internal.h"
#include "src/legacy/ziv_module.h"
#include "src/legacy/ziv_params.h"

namespace {

// Keeps just the int part of a slot, so upper bits of a wider slot are dropped.
int as_int(ZIVslot v) {
    return static_cast<int>(v);
}

// A real's slot carries the address of a float, never the number, so 0 means there is no value.
float* float_cell(ZIVslot v) {
    return reinterpret_cast<float*>(v);
}

const char* text_of(ZIVslot v) {
    return reinterpret_cast<const char*>(v);
}

// The identifying text of the string-argument refusal.
const char kStringArgs[] = "legacy string argument";

// Returns the position the value went to, not the new count: with *argc at 3 the value lands in
// argv[3], 3 is returned and *argc becomes 4. The caller must have left room in argv.
int append(ZIVslot* argv, int* argc, ZIVslot value, void*, int) {
    argv[*argc] = value;
    return (*argc)++;
}

// Reports the refusal and returns -1 without looking at its arguments, which is why UDATadd_args
// can call it with nulls. The argument count stays as it was.
int string_args(ZIVslot*, int*, ZIVslot, void*, int) {
    ZIVerror_message("Fortran string args function (%s) called in non-Fortran library",
                     kStringArgs);
    return -1;
}

// Values of the int-like types live in the slot itself, so there is nothing to release.
void free_nothing(void*) {}

void byte_set(ZIVparameter* p, ZIVslot v) {
    int i = as_int(v);
    if (i < as_int(p->minimum)) i = as_int(p->minimum);
    if (i > as_int(p->maximum)) i = as_int(p->maximum);
    p->value = i & 0xFF;
}

// Clamps to the bounds, skipping one that equals kZIVintUnbound. With bounds 0 and 10, 15 is
// stored as 10; with the upper one unbound it stays 15. The upper bound is applied last, so it
// wins if the two are crossed.
void integer_set(ZIVparameter* p, ZIVslot v) {
    int i = as_int(v);
    const int lo = as_int(p->minimum), hi = as_int(p->maximum);
    if (lo != kZIVintUnbound && i < lo) i = lo;
    if (hi != kZIVintUnbound && i > hi) i = hi;
    p->value = i;
}

// Changes the bounds alone. A value already held is not clamped again until the next integer_set.
void integer_range(ZIVparameter* p, ZIVslot lo, ZIVslot hi) {
    p->minimum = as_int(lo);
    p->maximum = as_int(hi);
}

// The float cell is created on first use and then reused, so its address stays the same across
// later sets. The number is copied out of v, which lets real_parse pass the address of a local.
void real_set(ZIVparameter* p, ZIVslot v) {
    if (!p->value) p->value = reinterpret_cast<ZIVslot>(std::calloc(1, sizeof(float)));
    // With no source the held number stays as it was, or is 0 in a cell just created.
    if (!v) return;
    float f = *float_cell(v);
    const float* lo = float_cell(p->minimum);
    const float* hi = float_cell(p->maximum);
    // A bound is skipped when its cell was never created or holds the unbound marker.
    if (lo && !ZIVreal_unbound(lo) && f < *lo) f = *lo;
    if (hi && !ZIVreal_unbound(hi) && f > *hi) f = *hi;
    *float_cell(p->value) = f;
}

// Gives the record its own copies of the bounds. A null argument keeps the number already in that
// cell, which is 0 when the cell is new.
void real_range(ZIVparameter* p, ZIVslot lo, ZIVslot hi) {
    if (!p->minimum) p->minimum = reinterpret_cast<ZIVslot>(std::calloc(1, sizeof(float)));
    if (!p->maximum) p->maximum = reinterpret_cast<ZIVslot>(std::calloc(1, sizeof(float)));
    if (lo) *float_cell(p->minimum) = *float_cell(lo);
    if (hi) *float_cell(p->maximum) = *float_cell(hi);
}

// The cell is handed out before the read, so *result points at a float, initially 0, whatever
// ZIVfloat_read returns. The receiver has to free it.
int real_read(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    float* cell = static_cast<float*>(std::calloc(1, sizeof(float)));
    *result = reinterpret_cast<ZIVslot>(cell);
    return ZIVfloat_read(f, s, &cell, proto);
}

int real_write(ZIVwrite_func f, ZIVunixio* s, ZIVslot v, int proto) {
    return ZIVfloat_write(f, s, float_cell(v), proto);
}

// Replaces an owned string with a copy. The same-pointer test must come first: otherwise the text
// would be freed and then read by ZIVstrdup. For the same reason the new text must not point into
// the middle of the held one.
void replace_text(ZIVslot* cell, const char* text) {
    if (text_of(*cell) == text) return;
    std::free(reinterpret_cast<void*>(*cell));
    *cell = reinterpret_cast<ZIVslot>(ZIVstrdup(text));
}

void text_set(ZIVparameter* p, ZIVslot v) {
    replace_text(&p->value, text_of(v));
}

void text_range(ZIVparameter* p, ZIVslot lo, ZIVslot hi) {
    replace_text(&p->minimum, text_of(lo));
    replace_text(&p->maximum, text_of(hi));
}

int string_read(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    char* text = nullptr;
    const int r = ZIVstring_read(f, s, &text, proto);
    *result = reinterpret_cast<ZIVslot>(text);
    return r;
}

int string_write(ZIVwrite_func f, ZIVunixio* s, ZIVslot v, int proto) {
    return ZIVstring_write(f, s, text_of(v), proto);
}

void boolean_set(ZIVparameter* p, ZIVslot v) {
    p->value = as_int(v) ? 1 : 0;
}

// Clamps to 0, 1 or 2, so -1 becomes 0 and 5 becomes 2. The record's own bounds are not consulted.
void tristate_set(ZIVparameter* p, ZIVslot v) {
    const int i = as_int(v);
    p->value = i < 0 ? 0 : (i > 2 ? 2 : i);
}

// Counts triggers instead of keeping the number given: three nonzero sets starting from 0 leave 3,
// and a zero set brings it back to 0.
void oneshot_set(ZIVparameter* p, ZIVslot v) {
    p->value = as_int(v) ? p->value + 1 : 0;
    p->flags |= ZIV_PARAM_ONESHOT;
}

// The choice that begins the text (compared over the choice's length), or -1.
int choice_beginning(const std::vector<std::string>& choices, const char* text) {
    // The first match wins, so order matters: with the choices Red and Redder, the text "Redder"
    // gives index 0.
    for (size_t i = 0; i < choices.size(); ++i)
        if (std::strncmp(text, choices[i].c_str(), choices[i].size()) == 0)
            return static_cast<int>(i);
    return -1;
}

// Null or empty text clears the choice without a check. Other text is stored whole when a choice
// begins it, not trimmed to that choice; when none does, the old value stays.
void choice_set(ZIVparameter* p, ZIVslot v) {
    const char* text = text_of(v);
    if (!text || !*text) {
        replace_text(&p->value, text);
        return;
    }
    if (choice_beginning(ZIVchoices(p), text) >= 0) replace_text(&p->value, text);
}

// Stores the list in minimum and the separator in maximum, where ZIVchoices reads them back. A
// missing or empty separator becomes a blank.
void choice_range(ZIVparameter* p, ZIVslot choices, ZIVslot separator) {
    replace_text(&p->minimum, text_of(choices));
    const char* sep = text_of(separator);
    replace_text(&p->maximum, sep && *sep ? sep : " ");
}

// strtol and strtod leave end at the first character they did not use, so "12x" and "12 " both
// fail here.
bool wholly_parsed(const char* end) {
    return end && *end == '\0';
}

// Returns 0 when the text is refused or the store left the value unchanged, 1 when the value
// changed, and 2 when the number was already held. With 5 held, "5" gives 2 and "5x" gives 0. The
// value is read again after the store because the type's setter may have adjusted it.
int integer_parse(ZIVparameter* p, const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text ? text : "", &end, 10);
    if (!text || end == text || !wholly_parsed(end)) {
        CLIerror("ZIVinteger_parse: %s is not a integer\n", text ? text : "");
        return 0;
    }
    const int old = as_int(p->value);
    if (static_cast<int>(v) == old) return 2;
    ZIVport_free_data(p, static_cast<int>(v));
    return as_int(p->value) != old ? 1 : 0;
}

// Uses the same result codes as integer_parse. An empty slot counts as an old value of 0 but not
// as already holding it, so parsing "0" still goes on to store and creates the cell.
int real_parse(ZIVparameter* p, const char* text) {
    char* end = nullptr;
    const float v = static_cast<float>(std::strtod(text ? text : "", &end));
    if (!text || end == text || !wholly_parsed(end)) {
        CLIerror("ZIVreal_parse: %s is not a real number\n", text ? text : "");
        return 0;
    }
    const float old = p->value ? *float_cell(p->value) : 0.0f;
    if (p->value && v == old) return 2;
    float cell = v;
    // The slot must hold an address, and this local is gone after the return. That works because
    // real_set copies the number instead of keeping the pointer.
    ZIVport_free_data(p, reinterpret_cast<ZIVslot>(&cell));
    return *float_cell(p->value) != old ? 1 : 0;
}

// Accepts the exact lower-case words, with or without the dots, or a whole number. The number goes
// to the setter as given and boolean_set reduces it, so "7" over a held 0 stores 1 and returns 1.
int boolean_parse(ZIVparameter* p, const char* text) {
    const std::string t = text ? text : "";
    int v = 0;
    if (t == "true" || t == ".true.") {
        v = 1;
    } else if (t == "false" || t == ".false.") {
        v = 0;
    } else {
        char* end = nullptr;
        const long n = std::strtol(t.c_str(), &end, 10);
        if (end == t.c_str() || !wholly_parsed(end)) {
            CLIerror("ZIVboolean_parse: %s is not a boolean\n", t.c_str());
            return 0;
        }
        v = static_cast<int>(n);
    }
    const int old = as_int(p->value);
    if (v == old) return 2;
    ZIVport_free_data(p, v);
    return as_int(p->value) != old ? 1 : 0;
}

// Null text and "$NULL" both ask for no value. Returns 2 when the wanted state is already held, 1
// when the store achieved it, and 0 when the setter refused, as choice_set does for unknown text.
int text_parse(ZIVparameter* p, const char* text) {
    const char* wanted = (text && std::strcmp(text, "$NULL") == 0) ? nullptr : text;
    const char* held = text_of(p->value);
    if ((!wanted && !held) || (wanted && held && std::strcmp(wanted, held) == 0)) return 2;
    // The store frees the held string, so both the value passed and the later comparison use this
    // copy instead of the caller's pointer.
    const std::string copy = wanted ? wanted : "";
    ZIVport_free_data(p, wanted ? reinterpret_cast<ZIVslot>(copy.c_str()) : 0);
    held = text_of(p->value);
    if (!wanted) return held ? 0 : 1;
    return held && copy == held ? 1 : 0;
}

// Lets a choice be given by its zero-based number. A choice that begins the text takes priority:
// with the choices 10, 20 and 30, "10" selects 10 itself, while "1" matches none and so becomes
// index 1, which is 20. A number past the end is passed on unchanged for the setter to judge.
int choice_parse(ZIVparameter* p, const char* text) {
    std::string chosen = text ? text : "";
    const bool numeric = !chosen.empty() && std::isdigit(static_cast<unsigned char>(chosen[0])) &&
                         chosen.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
        const std::vector<std::string> choices = ZIVchoices(p);
        if (choice_beginning(choices, chosen.c_str()) < 0) {
            const long n = std::strtol(chosen.c_str(), nullptr, 10);
            if (n >= 0 && n < static_cast<long>(choices.size()))
                chosen = choices[static_cast<size_t>(n)];
        }
    }
    return text_parse(p, text ? chosen.c_str() : nullptr);
}

void integer_print(CLIbuffer* out, ZIVparameter* p) {
    CLIprintf(out, "%d", as_int(p->value));
}

// A real whose cell was never created prints as 0.
void real_print(CLIbuffer* out, ZIVparameter* p) {
    CLIprintf_real(out, "%.10g", p->value ? *float_cell(p->value) : 0.0);
}

void boolean_print(CLIbuffer* out, ZIVparameter* p) {
    CLIprintf(out, "%s", as_int(p->value) ? "true" : "false");
}

void text_print(CLIbuffer* out, ZIVparameter* p) {
    CLIprint_string(out, text_of(p->value));
}

// ---- "geom" ----

void* null_desc(int, char**) {
    return nullptr;
}

void* null_alloc(void*, const void*, ZIVdata_type*) {
    return nullptr;
}

void geom_free(void* value) {
    GEOMdestroy_edit_list(static_cast<GEOMedit_list*>(value));
}

// null_desc gives "geom" no descriptor to compare, so two such ports always fit together.
int match_always(const void*, const void*) {
    return 1;
}

// ---- "struct" ----

void* struct_desc(int nwords, char** words) {
    // The second word is the user-data type name, so "struct point" yields a copy of "point".
    // Without it there is no descriptor, and struct_alloc and struct_match then give null and no
    // match.
    return nwords > 1 ? ZIVstrdup(words[1]) : nullptr;
}

void* struct_alloc(void* desc, const void*, ZIVdata_type*) {
    return desc ? UDATalloc_value_by_name(static_cast<const char*>(desc)) : nullptr;
}

void struct_free(void* value) {
    UDATfree_value(value);
}

// Unlike append, this returns 1 or 0 for success, not a position, since one value can take several
// arguments.
int struct_args(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag) {
    ZIVslot cell = value;
    return UDATadd_args(argv, argc, &cell, static_cast<const char*>(desc), flag);
}

void struct_set(ZIVparameter* p, ZIVslot v) {
    if (!v) {
        p->value = 0;
        return;
    }
    void* cell = reinterpret_cast<void*>(p->value);
    // The copy gets the address of the pointer and may change it, so the slot is written back from
    // cell afterwards.
    UDATcopy_value(&cell, reinterpret_cast<const void*>(v));
    p->value = reinterpret_cast<ZIVslot>(cell);
}

// A missing name on either side is a mismatch, the opposite of how field_match treats null.
// Otherwise the names must be identical.
int struct_match(const void* a, const void* b) {
    return a && b && std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

int struct_read(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int) {
    void* value = nullptr;
    UDATread(f, s, &value, proto);
    *result = reinterpret_cast<ZIVslot>(value);
    // Success is judged by whether a value arrived, not by the result of UDATread.
    return value ? 1 : 0;
}

int struct_write(ZIVwrite_func f, ZIVunixio* s, ZIVslot v, int proto) {
    return UDATwrite(f, s, reinterpret_cast<const void*>(v), proto);
}

}  // namespace

// Null counts as unbound too. The tolerance is needed because the marker has been rounded to
// float.
int ZIVreal_unbound(const float* bound) {
    if (!bound) return 1;
    const double b = *bound;
    return b >= 11.099 && b <= 11.101 ? 1 : 0;
}

// Splits the list at the first character of the separator, or at blanks when there is none.
// "Red!Green!Blue" with "!" gives three choices. Adjacent separators produce an empty choice, so
// positions still count the separators.
std::vector<std::string> ZIVchoices(const ZIVparameter* p) {
    std::vector<std::string> out;
    const char* all = p ? text_of(p->minimum) : nullptr;
    if (!all || !*all) return out;
    const char* sep = text_of(p->maximum);
    const char cut = sep && *sep ? *sep : ' ';
    std::string piece;
    for (const char* c = all; *c; ++c) {
        if (*c == cut) {
            out.push_back(piece);
            piece.clear();
        } else {
            piece += *c;
        }
    }
    out.push_back(piece);
    return out;
}

// Fills fixed positions of the type table, so t needs at least 15 entries. Operations not assigned
// here keep what the table already held. Entries 9, 10, 11 and 13 are filled by
// ZIVinstall_record_types.
void ZIVinstall_parameter_types(ZIVdata_type* t) {
    auto int_ops = [](ZIVdata_type& d) {
        d.free = &free_nothing;
        d.add_args = &append;
        d.read = &ZIVint_read_slot;
        d.write = &ZIVint_write_slot;
    };
    auto string_ops = [](ZIVdata_type& d) {
        d.add_args = &string_args;
        d.read = &string_read;
        d.write = &string_write;
    };
    // byte
    int_ops(t[0]);
    t[0].set_value = &byte_set;
    // integer
    int_ops(t[1]);
    t[1].set_value = &integer_set;
    t[1].set_range = &integer_range;
    t[1].parse_value = &integer_parse;
    t[1].print_value = &integer_print;
    // real
    t[2].set_value = &real_set;
    t[2].set_range = &real_range;
    t[2].read = &real_read;
    t[2].write = &real_write;
    t[2].parse_value = &real_parse;
    t[2].print_value = &real_print;
    // string
    string_ops(t[3]);
    t[3].set_value = &text_set;
    t[3].set_range = &text_range;
    t[3].parse_value = &text_parse;
    t[3].print_value = &text_print;
    // boolean
    int_ops(t[4]);
    t[4].set_value = &boolean_set;
    t[4].parse_value = &boolean_parse;
    t[4].print_value = &boolean_print;
    // tristate
    int_ops(t[5]);
    t[5].set_value = &tristate_set;
    // The parser passes on the raw number and tristate_set clamps it: "5" over a held 0 stores 2
    // and reports a change.
    t[5].parse_value = &integer_parse;
    t[5].print_value = &integer_print;
    // choice
    string_ops(t[6]);
    t[6].set_value = &choice_set;
    t[6].set_range = &choice_range;
    t[6].parse_value = &choice_parse;
    t[6].print_value = &text_print;
    // string_block
    string_ops(t[7]);
    t[7].set_value = &text_set;
    t[7].parse_value = &text_parse;
    // oneshot
    int_ops(t[8]);
    t[8].set_value = &oneshot_set;
    // The parsed number acts as a trigger, not a value: "4" over a held 0 leaves a count of 1.
    t[8].parse_value = &integer_parse;
    t[8].print_value = &integer_print;
    // geom
    t[12].parse_desc = &null_desc;
    t[12].alloc = &null_alloc;
    t[12].free = &geom_free;
    t[12].add_args = &append;
    t[12].match = &match_always;
    t[12].read = &GEOMread_port;
    t[12].write = &GEOMwrite_port;
    // struct
    t[14].parse_desc = &struct_desc;
    t[14].alloc = &struct_alloc;
    t[14].free = &struct_free;
    t[14].add_args = &struct_args;
    t[14].set_value = &struct_set;
    t[14].match = &struct_match;
    t[14].read = &struct_read;
    t[14].write = &struct_write;
}

UDATdefinition* UDATfind_type(const char* name) {
    return UDATfind_definition(name);
}

void* UDATalloc_value_by_name(const char* name) {
    return UDATalloc_value(UDATfind_type(name));
}

// Walks the member list with a running address into the value. Returns 0 just when a new value was
// needed and could not be made, otherwise 1. The caller must leave room in argv for one entry per
// member passed.
int UDATadd_args(ZIVslot* argv, int* argc, ZIVslot* cell, const char* type_name, int fill) {
    bool allocated = false;
    if (!*cell) {
        void* v = UDATalloc_value_by_name(type_name);
        if (!v) return 0;
        *cell = reinterpret_cast<ZIVslot>(v);
        allocated = true;
    }
    // The layout comes from the value's own definition; type_name matters just for creating a
    // missing value.
    const UDATdefinition* def = UDATvalue_definition(reinterpret_cast<const void*>(*cell));
    char* at = reinterpret_cast<char*>(*cell);
    for (const UDATentry* e = def ? def->first : nullptr; e; e = e->next) {
        if (e->narray_sizes == 0) {
            argv[(*argc)++] = reinterpret_cast<ZIVslot>(at);
        } else if (e->kind == 3) {
            // A value that came from the caller keeps its text; filling applies to one created by
            // this call.
            if (allocated && fill) {
                int bytes = 1;
                for (int i = 0; i < e->narray_sizes; ++i) bytes *= e->array_sizes[i];
                if (bytes > 0) {
                    // The array's size is the product of its dimensions: 4 by 8 gives 32 bytes, of
                    // which 31 become blanks and the last the terminator.
                    std::memset(at, ' ', static_cast<size_t>(bytes - 1));
                    at[bytes - 1] = '\0';
                }
            }
            // Reports the refusal without adding an argument, so the next member takes the
            // position this one would have had.
            string_args(nullptr, nullptr, 0, nullptr, 0);
        } else {
            argv[(*argc)++] = reinterpret_cast<ZIVslot>(at);
        }
        // The step is taken for refused char arrays as well; without it the addresses of the
        // members that follow would be wrong.
        at += e->native_size;
    }
    return 1;
}

void UDATset_native_align() {
    // The builder lays members out with int 4, float 4, double 8 and char 1 always; setting
    // them again changes nothing.
}
