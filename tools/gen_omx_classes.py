#!/usr/bin/env python3
"""Writes the wrapper classes of object types from a declarative table.

Usage: gen_omx_classes.py TABLE HEADER SOURCE

The table format is described at the top of src/params/object_types.tbl. The header declares
one class per emitted entry (derived virtually from OMXgroup, or from OMXgroup_array for arrays)
with the entry points of each type; the source defines the constructors, class_cast,
new_element, the element accessors, the entry points and the registration function. Entries
left out (methods not built yet, field classes missing, or a left-out entry used) are listed
with the reason in the header's top comment.

Files are rewritten only when their text changes, so that a table edit that changes nothing
rebuilds nothing.
"""

import os
import re
import sys
from collections import namedtuple

MEMBER_KINDS = {
    # kind: (C++ class, type name given when binding; None: no type name)
    "int": ("OMXint", "int"),
    "double": ("OMXreal", "double"),
    "string": ("OMXstr", "string"),
    "long": ("OMXlong", "long"),
    "enum": ("OMXenum", "string"),
    "prim": ("OMXprim", "prim"),
    "obj": ("OMXobj", None),
}

FLAGS = {"built", "needs_fields"}

# kind: a key of MEMBER_KINDS, "group" or "array"; cls: the member's C++ class; type_name:
# what it is bound with (None: nothing); line: where the table declares it.
Member = namedtuple("Member", "kind name cls type_name line")

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq
""".split())

# Names the generated classes declare themselves, and the constructor's parameters.
RESERVED = {"class_cast", "new_element", "omx_id", "omx_name", "omx_mode", "omx_parent",
            "omx_type_path", "omx_element", "omx_index", "omx_group"}

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
PATH = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*\Z")


class TableError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class Entry:
    def __init__(self, kind, key, flags, line):
        self.kind = kind            # "type", "nested" or "array"
        self.path = key if kind != "array" else None
        self.cls = key.replace(".", "_") if kind != "array" else key
        self.flags = flags
        self.line = line
        self.bases = []             # (class, type name)
        self.members = []           # Member
        self.methods = []
        self.element = None         # (class, type path) of an array
        self.accessors = []
        self.skip = None            # reason for leaving the entry out

    def deps(self):
        """Classes this entry names: members' and bases' classes, an array's element."""
        out = [b[0] for b in self.bases]
        out += [m.cls for m in self.members if m.kind in ("group", "array")]
        if self.element:
            out.append(self.element[0])
        return out

    def complete_deps(self):
        """Classes that must be complete before this class is declared."""
        return [b[0] for b in self.bases] + [m.cls for m in self.members
                                             if m.kind in ("group", "array")]


def check_ident(word, what, line):
    if not IDENT.match(word) or word in CPP_KEYWORDS:
        raise TableError(line, f"{what} {word!r} is not a usable C++ name")


def check_path(word, line):
    # Type names end up in string literals: dotted names only.
    if not PATH.match(word):
        raise TableError(line, f"bad type name {word!r}")


def parse(text):
    entries = []
    externs = {}                    # class → header
    register = "KTregister_object_types"
    cur = None
    for number, raw in enumerate(text.splitlines(), 1):
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        head, args = words[0], words[1:]

        def want(n, form):
            if len(args) != n:
                raise TableError(number, f"expected \"{form}\"")

        if cur is None:
            if head == "register":
                want(1, "register NAME")
                check_ident(args[0], "function", number)
                register = args[0]
            elif head == "extern":
                want(2, "extern CLASS HEADER")
                check_ident(args[0], "class", number)
                externs[args[0]] = args[1]
            elif head in ("type", "nested", "array"):
                if not args:
                    raise TableError(number, f"{head} without a name")
                key, flags = args[0], args[1:]
                for f in flags:
                    if f not in FLAGS:
                        raise TableError(number, f"unknown flag {f!r}")
                if head == "array":
                    check_ident(key, "class", number)
                else:
                    check_path(key, number)
                cur = Entry(head, key, set(flags), number)
            else:
                raise TableError(number, f"unexpected {head!r} outside an entry")
            continue

        if head == "end":
            want(0, "end")
            entries.append(cur)
            cur = None
        elif cur.kind == "array":
            if head == "element":
                want(2, "element CLASS TYPE_PATH")
                check_ident(args[0], "class", number)
                if cur.element:
                    raise TableError(number, f"a second element class")
                check_path(args[1], number)
                cur.element = (args[0], args[1])
            elif head == "accessor":
                want(1, "accessor NAME")
                check_ident(args[0], "accessor", number)
                cur.accessors.append(args[0])
            else:
                raise TableError(number, f"unexpected {head!r} in an array entry")
        elif head == "class":
            want(1, "class NAME")
            check_ident(args[0], "class", number)
            cur.cls = args[0]
        elif head == "base":
            want(2, "base CLASS TYPE_NAME")
            check_ident(args[0], "class", number)
            check_path(args[1], number)
            cur.bases.append((args[0], args[1]))
        elif head in MEMBER_KINDS:
            want(1, f"{head} NAME")
            cur.members.append(Member(head, args[0], *MEMBER_KINDS[head], number))
        elif head == "group":
            want(3, "group NAME CLASS TYPE")
            check_ident(args[1], "class", number)
            check_path(args[2], number)
            cur.members.append(Member("group", args[0], args[1], args[2], number))
        elif head == "array":
            want(2, "array NAME CLASS")
            check_ident(args[1], "class", number)
            cur.members.append(Member("array", args[0], args[1], None, number))
        elif head == "method":
            want(1, "method NAME")
            cur.methods.append(args[0])
        else:
            raise TableError(number, f"unexpected {head!r} in an entry")
        if head in MEMBER_KINDS or head in ("group", "array", "method"):
            name = args[0]
            check_ident(name, "name", number)
            if name in RESERVED:
                raise TableError(number, f"{name!r} is reserved")
    if cur is not None:
        raise TableError(cur.line, f"entry without \"end\"")
    return entries, externs, register


def validate(entries, externs):
    by_class = {}
    for e in entries:
        if e.cls in by_class or e.cls in externs:
            raise TableError(e.line, f"class {e.cls} declared twice")
        by_class[e.cls] = e
    for e in entries:
        names = [m.name for m in e.members] + e.methods + e.accessors
        for n in names:
            if names.count(n) > 1:
                raise TableError(e.line, f"{n!r} declared twice in {e.cls}")
            if n in by_class or n in externs or n == e.cls:
                raise TableError(e.line, f"{n!r} in {e.cls} is also a class name")
        if e.kind == "array" and not e.element:
            raise TableError(e.line, f"array {e.cls} without an element class")
        if e.kind != "array" and e.cls in [b[0] for b in e.bases]:
            raise TableError(e.line, f"{e.cls} derives from itself")
        for m in e.members:
            target = by_class.get(m.cls)
            if m.kind == "group" and target:
                if target.kind == "array":
                    raise TableError(m.line, f"group {m.name} of an array class")
                if target.path != m.type_name:
                    raise TableError(m.line, f"group {m.name} is bound with {m.type_name!r}, "
                                     f"but {m.cls} is the class of {target.path!r}")
            if m.kind == "array" and target and target.kind != "array":
                raise TableError(m.line, f"array {m.name} of {m.cls}, which is no array")
        if e.element:
            target = by_class.get(e.element[0])
            if target and (target.kind == "array" or target.path != e.element[1]):
                raise TableError(e.line, f"element {e.element[0]} does not match "
                                 f"{e.element[1]!r}")
        for d in e.deps():
            if d not in by_class and d not in externs and "needs_fields" not in e.flags:
                raise TableError(e.line, f"{e.cls} uses the unknown class {d}")
    return by_class


def decide(entries, by_class):
    """Marks the entries left out, with the reason."""
    for e in entries:
        if "needs_fields" in e.flags:
            e.skip = "needs the field wrapper classes"
        elif e.methods and "built" not in e.flags:
            e.skip = "methods not built yet"
    changed = True
    while changed:
        changed = False
        for e in entries:
            if e.skip:
                continue
            for d in e.deps():
                if d in by_class and by_class[d].skip:
                    e.skip = f"uses {d}, which is left out"
                    changed = True
                    break


def order(emitted, by_class):
    """Declaration order: table order, each class after the classes it holds complete."""
    done, out, visiting = set(), [], set()

    def visit(e):
        if e.cls in done:
            return
        if e.cls in visiting:
            raise TableError(e.line, f"{e.cls} contains itself")
        visiting.add(e.cls)
        for d in e.complete_deps():
            if d in by_class:
                visit(by_class[d])
        visiting.discard(e.cls)
        done.add(e.cls)
        out.append(e)

    for e in emitted:
        visit(e)
    return out


def call(lead, args, tail, width=100):
    """lead + "(" + args + ")" + tail, the arguments wrapped under the "(" past width."""
    lines, cur = [], lead + "("
    indent = " " * len(cur)
    for i, a in enumerate(args):
        piece = a + (", " if i + 1 < len(args) else ")" + tail)
        if len(cur) + len(piece.rstrip()) > width and cur.strip() and not cur.endswith("("):
            lines.append(cur.rstrip())
            cur = indent
        cur += piece
    lines.append(cur)
    return lines


def c_str(text):
    return "nullptr" if text is None else '"' + text + '"'


CTOR_PARAMS = ("OMobj_id omx_id, const char* omx_name, int omx_mode, OMXobj* omx_parent")


def declare_group(e):
    bases = ["public virtual OMXgroup"] + [f"public {b[0]}" for b in e.bases]
    out = [f"class {e.cls} : {', '.join(bases)} {{", "public:",
           f"    {e.cls}(", f"        {CTOR_PARAMS},", "        const char* omx_type_path);",
           f"    ~{e.cls}() override;",
           "    void* class_cast(const char* name) override;"]
    for m in e.methods:
        out.append(f"    virtual int {m}(int event_mask, int seq);")
    if e.members:
        out.append("")
    for m in e.members:
        out.append(f"    {m.cls} {m.name};")
    out.append("};")
    return out


def declare_array(e):
    ecls = e.element[0]
    out = [f"class {e.cls} : public OMXgroup_array {{", "public:",
           f"    {e.cls}(", f"        {CTOR_PARAMS});", f"    ~{e.cls}() override;"]
    for a in e.accessors:
        out.append(f"    {ecls}* {a}(int64_t omx_index);")
    out += ["", "protected:", "    OMXgroup* new_element(OMobj_id omx_element) override;", "};"]
    return out


def define_group(e):
    # Initialisers in construction order: the shared group interface, the field bases, then
    # the members, each bound below the group interface's object.
    inits = [["OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path)"]]
    inits += [[f"{b[0]}(omx_id, omx_name, omx_mode, omx_parent, {c_str(b[1])})"]
              for b in e.bases]
    for m in e.members:
        args = ["OMXgroup::obj_id(1)", c_str(m.name), "OMX_MEMBER", "static_cast<OMXgroup*>(this)"]
        if m.kind != "array":
            args.append(c_str(m.type_name))
        inits.append(call("      " + m.name, args, "", width=99))
    out = [f"{e.cls}::{e.cls}(", f"    {CTOR_PARAMS},", "    const char* omx_type_path)"]
    for i, lines in enumerate(inits):
        first = lines[0].strip()
        lines = [("    : " if i == 0 else "      ") + first] + lines[1:]
        lines[-1] += "," if i + 1 < len(inits) else " {}"
        out += lines
    out += ["", f"{e.cls}::~{e.cls}() = default;", "",
            f"void* {e.cls}::class_cast(const char* name) {{",
            "    if (!name)", "        return nullptr;",
            f"    if (std::strcmp(name, {c_str(e.cls)}) == 0)",
            "        return static_cast<void*>(this);"]
    for b in e.bases:
        out += [f"    if (void* part = {b[0]}::class_cast(name))", "        return part;"]
    out += ["    return nullptr;", "}"]
    return out


def define_array(e, by_class):
    ecls, epath = e.element
    out = [f"{e.cls}::{e.cls}(", f"    {CTOR_PARAMS})",
           "    : OMXgroup_array(omx_id, omx_name, omx_mode, omx_parent) {}", "",
           f"{e.cls}::~{e.cls}() = default;", "",
           f"OMXgroup* {e.cls}::new_element(OMobj_id omx_element) {{",
           f"    {ecls}* element = new (std::nothrow)",
           f"        {ecls}(omx_element, nullptr, OMX_ELEMENT, nullptr, {c_str(epath)});",
           "    return element;", "}"]
    for a in e.accessors:
        out += ["", f"{ecls}* {e.cls}::{a}(int64_t omx_index) {{",
                "    OMXgroup* group = (*this)[omx_index];",
                f"    return group ? static_cast<{ecls}*>(group->class_cast({c_str(ecls)})) "
                ": nullptr;", "}"]
    return out


def entry_points(e):
    """(C++ declaration, definition, registered name, function) of a type's entry points."""
    out = []
    inst = f"{e.cls}__inst"
    out.append((f"OMXgroup* {inst}(OMobj_id id);", [
        f"OMXgroup* {inst}(OMobj_id id) {{",
        f"    {e.cls}* object = new (std::nothrow)",
        *call(f"        {e.cls}", ["id", "nullptr", "OMX_TOP", "nullptr", c_str(e.path)], ";"),
        "    if (!object)", "        return nullptr;",
        "    OMXgroup* group = object;", "    group->init_class_ptr();", "    return group;", "}"],
        inst))
    free = f"{e.cls}__free"
    out.append((f"void {free}(OMXgroup* group);", [
        f"void {free}(OMXgroup* group) {{", "    if (!group)", "        return;",
        "    group->free_class_ptr();", "    delete group;", "}"], free))
    for m in e.methods:
        stub = f"{e.cls}__{m}__stub"
        out.append((f"int {stub}(OMXgroup* group, int event_mask, int seq);", [
            f"int {stub}(OMXgroup* group, int event_mask, int seq) {{",
            f"    auto* object = group ? static_cast<{e.cls}*>(group->class_cast("
            f"{c_str(e.cls)})) : nullptr;",
            "    if (!object)", "        return 0;",
            f"    return object->{m}(event_mask, seq);", "}"], stub))
    return out


def generate(table_name, entries, externs, register, by_class, header_name):
    emitted = order([e for e in entries if not e.skip], by_class)
    skipped = [e for e in entries if e.skip]
    includes = sorted({externs[d] for e in emitted for d in e.deps() if d in externs})

    h = [f"// Generated by tools/gen_omx_classes.py from {table_name}. Do not edit.", "//"]
    if skipped:
        h.append("// Left out of this file:")
        for e in skipped:
            what = f"{e.path} ({e.cls})" if e.path else e.cls
            h.append(f"//   {what}: {e.skip}")
    else:
        h.append("// Every entry of the table is here.")
    h += ["#pragma once", "", "#include <cstdint>", "", '#include "platform/om/omx.h"']
    h += [f'#include "{inc}"' for inc in includes]
    h.append("")
    for e in emitted:
        h.append(f"class {e.cls};")
    for e in emitted:
        h.append("")
        h += declare_array(e) if e.kind == "array" else declare_group(e)
    points = []
    for e in emitted:
        if e.kind == "type":
            points += entry_points(e)
    if points:
        h.append("")
        h += [p[0] for p in points]
    h += ["", "// Registers every entry point above by name; 1 when all were registered.",
          f"int {register}();", ""]

    s = [f"// Generated by tools/gen_omx_classes.py from {table_name}. Do not edit.",
         f'#include "{header_name}"', "", "#include <cstring>", "#include <new>", "",
         '#include "platform/base/func_registry.h"']
    for e in emitted:
        s.append("")
        s += define_array(e, by_class) if e.kind == "array" else define_group(e)
    for p in points:
        s.append("")
        s += p[1]
    s += ["", f"int {register}() {{"]
    if points:
        s.append("    static const OMnamed_func entries[] = {")
        s += [f"        {{OMgeneric(&{p[2]}), {c_str(p[2])}}}," for p in points]
        s += ["    };", "    int ok = 1;", "    for (const OMnamed_func& entry : entries) {",
              "        if (OMadd_named_func(entry.func, entry.name) != 1)", "            ok = 0;",
              "    }", "    return ok;"]
    else:
        s.append("    return 1;")
    s += ["}", ""]
    return "\n".join(h), "\n".join(s)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: gen_omx_classes.py TABLE HEADER SOURCE\n")
        return 2
    table, header, source = argv[1:]
    try:
        with open(table, encoding="utf-8") as f:
            text = f.read()
        entries, externs, register = parse(text)
        by_class = validate(entries, externs)
        decide(entries, by_class)
        h, s = generate(os.path.basename(table), entries, externs, register, by_class,
                        os.path.basename(header))
    except TableError as err:
        sys.stderr.write(f"{table}:{err.line}: {err}\n")
        return 1
    except OSError as err:
        sys.stderr.write(f"gen_omx_classes.py: {err}\n")
        return 1
    write_if_changed(header, h)
    write_if_changed(source, s)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
