// The attribute-editor pattern shared by the editors of views, objects, render modes, cameras,
// lights, light information, textures, transforms and properties: a table of the editor's
// values with the target's setter and getter of each, run against the notify template that
// lists which of the editor's values are to be applied.
#pragma once

#include <cstddef>

#include "platform/om/om.h"

namespace gd_editor {

using SetInt = int (*)(OMobj_id, int);
using GetInt = int (*)(OMobj_id, int*);
using SetReal = int (*)(OMobj_id, float);
using GetReal = int (*)(OMobj_id, float*);
using SetVec = int (*)(OMobj_id, const float*);
using GetVec = int (*)(OMobj_id, float*);

// One value of the editor (or two or three applied together) and the target's operations.
struct Attr {
    enum Kind { Int, Real, Pair, Triple, Command };
    Kind kind;
    const char* names[3];
    SetInt set_int = nullptr;
    GetInt get_int = nullptr;
    SetReal set_real = nullptr;
    GetReal get_real = nullptr;
    SetVec set_vec = nullptr;
    GetVec get_vec = nullptr;

    int count() const { return kind == Triple ? 3 : kind == Pair ? 2 : 1; }

    static Attr integer(const char* name, SetInt set, GetInt get) {
        Attr a{Int, {name, nullptr, nullptr}};
        a.set_int = set;
        a.get_int = get;
        return a;
    }
    static Attr real(const char* name, SetReal set, GetReal get) {
        Attr a{Real, {name, nullptr, nullptr}};
        a.set_real = set;
        a.get_real = get;
        return a;
    }
    // Applied once with both values when either changed.
    static Attr pair(const char* a0, const char* a1, SetVec set, GetVec get) {
        Attr a{Pair, {a0, a1, nullptr}};
        a.set_vec = set;
        a.get_vec = get;
        return a;
    }
    // Applied once with all three values when any changed.
    static Attr triple(const char* a0, const char* a1, const char* a2, SetVec set, GetVec get) {
        Attr a{Triple, {a0, a1, a2}};
        a.set_vec = set;
        a.get_vec = get;
        return a;
    }
    // Acts whenever it changed, whatever its value; nothing to read back.
    static Attr command(const char* name, SetInt act) {
        Attr a{Command, {name, nullptr, nullptr}};
        a.set_int = act;
        return a;
    }
};

// A value the editor's reset writes into it.
struct Default {
    const char* name;
    double value;
    bool real;
};

struct Editor {
    const char* target;  // the reference to the target
    const char* templ;   // the notify template's name
    const Attr* attrs;
    size_t nattrs;
    // Writes the editor's defaults and resets the target (when "reset" changed); none: the
    // editor has no reset.
    void (*reset)(OMobj_id editor, OMobj_id target) = nullptr;
    // What the write path does before the table (values applied together, in their place).
    void (*before_writes)(OMobj_id editor, OMobj_id target, int seq) = nullptr;
    // What the write path does after the table (commands, values applied together).
    void (*after_writes)(OMobj_id editor, OMobj_id target, int seq) = nullptr;
    // What the read-back shows after the table.
    void (*after_read_back)(OMobj_id editor, OMobj_id target) = nullptr;
};

// The pattern: target and template, then the write path or the read-back → 0 when the target
// or the template cannot be found, else 1.
int run(OMobj_id editor, int mask, int seq, const Editor& e);

OMobj_id notify_template(const char* name);
// Whether a value the template lists changed after seq.
bool listed_changed(OMobj_id editor, OMobj_id templ, int seq);
// The value, and whether it changed at or after seq.
bool changed_int(OMobj_id editor, const char* name, int seq, int* value);
bool changed_real(OMobj_id editor, const char* name, int seq, float* value);
// Writes the value into the editor when it differs from what the editor holds.
void show_int(OMobj_id editor, const char* name, int value);
void show_real(OMobj_id editor, const char* name, float value);
void write_defaults(OMobj_id editor, const Default* defaults, size_t n);
// The table's values from the target into the editor.
void read_back(OMobj_id editor, OMobj_id target, const Attr* attrs, size_t n);
void apply_writes(OMobj_id editor, OMobj_id target, int seq, const Attr* attrs, size_t n);

}  // namespace gd_editor
