// Objects: lookup, names, paths, classes, creation, copying, destruction and declarations.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om_core.h"
#include "platform/om/struct_version.h"

using namespace om_core;

namespace om_core {

namespace {

// One row of the word table: what a declaration word means for a new node. The dtype is kTypeUnset
// where the kind alone says enough, as for groups and links.
struct BaseWord {
    const char* word;
    Kind kind;
    int dtype;
    // Set for a value that may take a value of any type; in the table just "prim" has it.
    bool any;
};

// Several words may share a meaning: "boolean" gives the same row values as "int", "enum" the same
// as "string". The word itself is kept in the node's type_word by those who create nodes, so the
// difference is not lost here.
constexpr BaseWord kBaseWords[] = {
    {"group", Kind::Group, kTypeUnset, false},
    {"macro", Kind::Group, kTypeUnset, false},
    {"module", Kind::Group, kTypeUnset, false},
    {"library", Kind::Group, kTypeUnset, false},
    {"char", Kind::Value, DTYPE_CHAR, false},
    {"byte", Kind::Value, DTYPE_BYTE, false},
    {"short", Kind::Value, DTYPE_SHORT, false},
    {"int", Kind::Value, DTYPE_INT, false},
    {"boolean", Kind::Value, DTYPE_INT, false},
    {"enum", Kind::Value, kTypeString, false},
    {"float", Kind::Value, DTYPE_FLOAT, false},
    {"double", Kind::Value, DTYPE_DOUBLE, false},
    {"real", Kind::Value, DTYPE_DOUBLE, false},
    {"long", Kind::Value, DTYPE_LONG, false},
    {"ptr", Kind::Value, kTypePtr, false},
    {"string", Kind::Value, kTypeString, false},
    {"prim", Kind::Value, kTypeUnset, true},
    {"method", Kind::Value, kTypeFunc, false},
    {"omethod", Kind::Value, kTypeFunc, false},
    {"cmethod", Kind::Value, kTypeFunc, false},
    {"func", Kind::Value, kTypeFunc, false},
    {"link", Kind::Ref, kTypeUnset, false},
    {"ilink", Kind::Ref, kTypeUnset, false},
    {"olink", Kind::Ref, kTypeUnset, false},
};

}  // namespace

// Looks the word up in the table, then among the user-made types. The three outputs are written on
// a match and left alone otherwise, so callers that go on after a false result see the defaults
// they set before the call.
bool base_word(const std::string& word, Kind* kind, int* dtype, bool* any_type) {
    for (const BaseWord& b : kBaseWords)
        if (word == b.word) {
            *kind = b.kind;
            *dtype = b.dtype;
            *any_type = b.any;
            return true;
        }
    // Types made by OMcreate_type are words too, of their platform base's kind.
    if (int ut = type_by_name(word.c_str())) {
        // A user type is reduced to its platform word and the table is searched a second time. If
        // that word is not in the table, the result is false even though the type exists.
        std::string base = type_base_word(ut);
        for (const BaseWord& b : kBaseWords)
            if (base == b.word) {
                *kind = b.kind;
                *dtype = b.dtype;
                *any_type = b.any;
                return true;
            }
    }
    return false;
}

namespace {

// Cuts at each dot and keeps empty pieces: "a.b" gives two parts, "a..b" gives "a", "" and "b",
// and an empty text gives one empty part. find_type counts on this to refuse badly formed paths.
std::vector<std::string> split_dots(const char* path) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = path; *p; ++p) {
        if (*p == '.') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    parts.push_back(cur);
    return parts;
}

}  // namespace

// Resolves a dotted type path as seen from a scope. The first word is looked for outward from the
// scope, the remaining words downward from whatever the first word found. Null means an empty or
// badly formed path or an unknown type; nothing is reported here, so the callers word the message.
Node* find_type(Node* scope, const char* path) {
    if (!path || !*path)
        return nullptr;
    std::vector<std::string> parts = split_dots(path);
    for (const auto& p : parts)
        if (p.empty())
            return nullptr;
    OMobj_name first = OMstr_to_name(parts[0].c_str());
    // Walks the words after the first. A null start falls straight through as null, so the result
    // of a failed lookup can be passed in unchecked.
    auto rest = [&](Node* start) {
        for (size_t i = 1; start && i < parts.size(); ++i)
            start = find_child_or_load(start, OMstr_to_name(parts[i].c_str()));
        return start;
    };
    // Types are templates: search outward among templates only, then the template library, so
    // that an instance never shadows the type it was made from. A nearer template whose name
    // is only the path's first word (the application type "Keltrova" inside the library
    // "Keltrova") does not hide a path that resolves further out.
    for (Node* s = scope; s; s = s->parent) {
        // Instances on the way out are passed over, not stopped at: their parents may still be
        // templates.
        if (!s->is_template)
            continue;
        Node* c = find_child_or_load(s, first);
        if (c && c->is_template)
            if (Node* t = rest(c))
                return t;
    }
    if (Node* t = rest(find_child_or_load(templ_root(), first)))
        return t;
    // The library's own name works as an explicit first word, tried last so that a template called
    // "Templates" found by the searches above goes first. "Templates" alone gives the library root
    // itself.
    if (parts[0] == "Templates")
        return rest(templ_root());
    return nullptr;
}

// The type as a user would write it. For a reference with a class, the class it refers to is named
// rather than its template. Classes are given relative to the template library, since find_type
// resolves such paths.
std::string type_text(const Node* n) {
    const Node* cls = n->ref_class ? n->ref_class : n->tmpl;
    if (cls) {
        std::string p = path_relative(cls, templ_root());
        // A path that starts by going up means the class does not lie under the template library;
        // its full path is used then.
        if (!p.empty() && p.rfind("<-", 0) != 0)
            return p;
        return path_from_root(cls);
    }
    return n->type_word.empty() ? std::string("group") : n->type_word.str();
}

// True when n is cls itself, was made from it through any number of templates, or has it among the
// classes merged in along that chain. With x made from B, B made from A, and M merged into B, x is
// of class B, M and A.
bool is_of_class(const Node* n, const Node* cls) {
    if (!n || !cls)
        return false;
    // The guard ends the walk should the template chain ever run in a circle.
    for (int guard = 0; n && guard < 256; ++guard) {
        if (n == cls)
            return true;
        for (const Node* m : n->merged)
            if (is_of_class(m, cls))
                return true;
        n = n->tmpl;
    }
    return false;
}

Node* scope_of(Node* n) {
    return n ? n->parent : nullptr;
}

// Builds the path from the topmost parent down to n, with the topmost name included. Elements of
// an array of groups are written by position, not name, and without a dot: "top.a[2].x".
std::string path_from_root(const Node* n) {
    if (!n)
        return std::string();
    // Collected from n upward, then read backwards to write the path from the top.
    std::vector<const Node*> chain;
    for (const Node* c = n; c; c = c->parent)
        chain.push_back(c);
    std::string out;
    for (size_t i = chain.size(); i-- > 0;) {
        const Node* c = chain[i];
        const Node* p = c->parent;
        if (p && p->kind == Kind::GroupArray) {
            // The position is searched for because a node does not know its own index. It can
            // change when the array does, so such a path holds for the present state only.
            for (size_t k = 0; k < p->elems.size(); ++k)
                if (p->elems[k] == c) {
                    out += "[" + std::to_string(k) + "]";
                    break;
                }
            continue;
        }
        if (!out.empty())
            out += '.';
        out += OMname_to_str(c->name);
    }
    return out;
}

// Path from rel to n, with "<-" for each step up. For n = R.a.b and rel = R.a.c.d the nearest
// shared ancestor is a, two steps above d, so the result is "<-.<-.b". The same node twice gives
// an empty string, and OMfind_str_subobj reads these paths back.
std::string path_relative(const Node* n, const Node* rel) {
    if (!n || !rel)
        return std::string();
    // Ancestors of rel (rel itself first).
    std::vector<const Node*> up;
    for (const Node* c = rel; c; c = c->parent)
        up.push_back(c);
    // The nearest ancestor of n (n included) that is also an ancestor of rel.
    const Node* common = nullptr;
    // The index in the list of rel's ancestors is also the number of steps up, since rel itself
    // stands at index 0.
    size_t ups = 0;
    for (const Node* c = n; c && !common; c = c->parent) {
        for (size_t k = 0; k < up.size(); ++k)
            if (up[k] == c) {
                common = c;
                ups = k;
                break;
            }
    }
    // Nodes in separate trees have no relative path; the full one is the best that can be given.
    if (!common)
        return path_from_root(n);
    std::string below;
    if (n != common) {
        std::string full = path_from_root(n);
        std::string base = path_from_root(common);
        // The shared ancestor lies on n's own chain, so its path is a leading part of n's path and
        // can be cut off by length. What remains begins with a dot, or with "[" when n lies in an
        // element of that ancestor.
        below = full.substr(base.size());
        if (!below.empty() && below[0] == '.')
            below.erase(0, 1);
    }
    std::string out;
    for (size_t k = 0; k < ups; ++k) {
        if (!out.empty())
            out += '.';
        out += "<-";
    }
    if (!below.empty()) {
        // An index binds directly to what comes before it, as in "<-[2]", so no dot is put there.
        if (!out.empty() && below[0] != '[')
            out += '.';
        out += below;
    }
    return out;
}

Node* copy_tree(Node* src, Node* parent, OMobj_name name);

}  // namespace om_core

// ---- copying ----

namespace {

// Copies what a node holds: value, dimensions, connection, arguments, properties. Name, class,
// attributes and sub-objects are the caller's part. The caller passes a newly made node: a block
// already held by d would be replaced without being freed.
void copy_value(const Node* s, Node* d) {
    d->dtype = s->dtype;
    d->any_type = s->any_type;
    d->is_set = s->is_set;
    d->ival = s->ival;
    d->dval = s->dval;
    d->sval = s->sval;
    d->pval = s->pval;
    d->fval = s->fval;
    d->is_array = s->is_array;
    d->dim_exprs = s->dim_exprs;
    d->dims = s->dims;
    d->strs = s->strs;
    // Array data is duplicated so that each node owns its block. Sharing the pointer would let a
    // change or release of one node reach the other.
    if (s->block) {
        int64_t count = ARRget_count(s->block);
        int type = ARRget_type(s->block);
        void* b = ARRalloc(nullptr, type, count, nullptr);
        if (b) {
            std::memcpy(b, s->block, static_cast<size_t>(count) * DTYPEtype_size_of(type));
            d->block = b;
        } else {
            // Without memory the copy must not claim a value it does not hold, so it becomes unset
            // and loses its sizes.
            d->is_set = false;
            d->dims.clear();
        }
    }
    // References still name the source's targets at this point; copy_tree later turns those that
    // point into the copied tree.
    d->refs = s->refs;
    // The connection expression is shared between source and copy, not cloned, so nobody may
    // change an expression in place. OMget_obj_expr clones it before altering a flag.
    d->conn = s->conn;
    d->conn_is_ref = s->conn_is_ref;
    d->decl_args = s->decl_args;
    d->props = s->props;
    d->ref_mode = s->ref_mode;
    d->ref_class = s->ref_class;
}

// Attributes that describe the state of one particular object and must not pass to another made
// from it.
constexpr unsigned kNotCopiedAtts = OM_atts_locked | OM_atts_inst | OM_atts_wasvirtual;

// The sub-objects of n as they stand, without making those a template copy still shares.
const std::vector<Node*>& shared_kids(const Node* n) {
    while (n->lazy) n = n->lazy;
    // An image may itself share from another image, so the chain is followed to the node that
    // really holds the children.
    return n->kids;
}

// ---- template copies sharing their sub-objects ----
//
// A template copied into the template library (a type used by another type) keeps no sub-objects
// of its own: it points at an image of its source, a private tree nobody can name or change,
// and makes its sub-objects from it when something first looks at them (each made one shares
// its own in turn). The image is taken once per source and used again while the source still
// looks the same, so that a type used by a hundred others is held twice, not a hundred times.
// Sources with typed private parts, references or arrays of groups are copied whole as before:
// their copies need what only a real copy does.

struct Images {
    // The latest image of each source. An entry stays when its source is destroyed, so an address
    // may come to mean another node; the same_tree test in image_of is what keeps such an entry
    // from being used for it.
    std::unordered_map<const Node*, Node*> of_source;
    // Each image ever taken, with those since replaced in of_source, because copies made earlier
    // may still point into them.
    std::vector<Node*> all;
};
// Never destroyed: objects may still be alive while static destructors run.
Images& images() {
    static auto* i = new Images;
    return *i;
}

// A node whose copy needs what only a real copy does: a typed private part, references (which
// the copy retargets), elements.
bool needs_real_copy(const Node* n) {
    return n->utype || !n->refs.empty() || !n->elems.empty() || n->priv || n->omx || n->cstruct;
}

// The nodes of src's tree that are copied for real: those that need it, the targets of
// references inside the tree (the copy retargets references to their copies), and everything
// above them. Whatever else has sub-objects shares them.
std::unordered_set<const Node*> copied_for_real(const Node* top) {
    // Filled from the bottom up: a node that needs a real copy pulls in its parents as far as top,
    // as a real node cannot hang below a shared one.
    std::unordered_set<const Node*> real;
    auto mark_up = [&](const Node* n) {
        // A failed insert means the node was marked before, and then its parents were too, so the
        // climb can stop. This keeps the total work in line with the size of the tree. The top is
        // inserted before the test against it ends the loop.
        for (; n && real.insert(n).second && n != top; n = n->parent) {
        }
    };
    // True for top and for what lies below it; references that lead out of the tree need no
    // marking, as they keep their targets.
    auto inside = [&](const Node* n) {
        for (; n; n = n->parent)
            if (n == top) return true;
        return false;
    };
    std::vector<const Node*> todo{top};
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        if (needs_real_copy(n)) mark_up(n);
        for (const OMobj_id& r : n->refs)
            if (const Node* t = node_of(r); t && inside(t)) mark_up(t);
        // What a copy shares was shareable when it was made.
        if (!n->lazy) todo.insert(todo.end(), n->kids.begin(), n->kids.end());
        // Elements are walked as well, since a reference may point at something within an element.
        todo.insert(todo.end(), n->elems.begin(), n->elems.end());
    }
    return real;
}

// Compares position by position, so the same properties in another order count as different. That
// costs a new image at worst, never a wrong one.
bool same_props(const SparseList<OMprop_value>& a, const SparseList<OMprop_value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const OMprop_value& x = a[i];
        const OMprop_value& y = b[i];
        if (x.name != y.name || x.kind != y.kind || x.ints != y.ints || x.real != y.real ||
            x.text != y.text)
            return false;
    }
    return true;
}

// Two missing blocks are equal, one missing is not. Count and type are tested before the bytes, so
// the comparison does not read past the shorter block.
bool same_block(const void* a, const void* b) {
    if (!a || !b) return a == b;
    const int64_t n = ARRget_count(const_cast<void*>(a));
    const int type = ARRget_type(const_cast<void*>(a));
    return n == ARRget_count(const_cast<void*>(b)) && type == ARRget_type(const_cast<void*>(b)) &&
           std::memcmp(a, b, static_cast<size_t>(n) * DTYPEtype_size_of(type)) == 0;
}

// Does the image still show the source? Everything a copy takes from a node is compared.
bool same_tree(const Node* src, const Node* img) {
    // The walk keeps its own stack for the same reason copy_rec does. Children are paired by
    // position, so a changed order among them counts as a change.
    std::vector<std::pair<const Node*, const Node*>> todo{{src, img}};
    while (!todo.empty()) {
        auto [s, f] = todo.back();
        todo.pop_back();
        // A field added to what image_node or copy_value takes must be added here too, or stale
        // images would be reused. Expressions are compared by pointer, so a rebuilt equal one just
        // costs a new image. The double is compared by its bytes, which lets a NaN equal itself.
        // References and elements are not compared, since nodes that have them are copied for
        // real.
        if (s->name != f->name || s->kind != f->kind || !(s->type_word == f->type_word) ||
            s->tmpl != f->tmpl || s->merged != f->merged || s->atts != f->atts ||
            s->dtype != f->dtype || s->any_type != f->any_type || s->is_set != f->is_set ||
            s->ival != f->ival || std::memcmp(&s->dval, &f->dval, sizeof s->dval) != 0 ||
            s->sval != f->sval || s->pval != f->pval || s->fval != f->fval ||
            s->is_array != f->is_array || s->dim_exprs != f->dim_exprs || s->dims != f->dims ||
            s->strs != f->strs || !same_block(s->block, f->block) || s->conn != f->conn ||
            s->conn_is_ref != f->conn_is_ref || s->decl_args != f->decl_args ||
            !same_props(s->props, f->props) || s->ref_mode != f->ref_mode ||
            s->ref_class != f->ref_class || s->val_list != f->val_list || s->lazy != f->lazy ||
            s->kids.size() != f->kids.size())
            return false;
        for (size_t i = 0; i < s->kids.size(); ++i)
            todo.emplace_back(s->kids[i], f->kids[i]);
    }
    return true;
}

// Makes one image node. Plain new is used instead of new_node, so the node gets no slot and with
// it no id; image_of tells image nodes from real ones by that.
Node* image_node(const Node* s, Node* parent) {
    auto* f = new Node;
    f->parent = parent;
    f->name = s->name;
    f->kind = s->kind;
    f->is_template = true;
    f->type_word = s->type_word;
    f->tmpl = s->tmpl;
    f->merged = s->merged;
    f->atts = s->atts;
    copy_value(s, f);
    f->val_list = s->val_list;
    // If the source still shares its own children, the image points at the same shared node
    // instead of making them.
    f->lazy = s->lazy;
    if (parent) parent->kids.push_back(f);
    return f;
}

// Copies the whole tree of kids as it stands. Each node's children are all made in one go, in
// order, so siblings keep their order even though the stack takes the subtrees from last to first.
Node* take_image(const Node* src) {
    Node* top = image_node(src, nullptr);
    std::vector<std::pair<const Node*, Node*>> todo{{src, top}};
    while (!todo.empty()) {
        auto [s, f] = todo.back();
        todo.pop_back();
        for (const Node* c : s->kids) todo.emplace_back(c, image_node(c, f));
    }
    return top;
}

// The image a copy of src shares its sub-objects with: an image node stands for itself, a copy
// that still shares passes on what it shares, a real node has its image taken (or the one taken
// before, while it still shows the node).
Node* image_of(Node* src) {
    if (src->slot == 0) return src;
    if (src->lazy) return src->lazy;
    Images& im = images();
    // The test against the source is made at each use, because nothing tells the image when the
    // source changes.
    auto it = im.of_source.find(src);
    if (it != im.of_source.end() && same_tree(src, it->second)) return it->second;
    Node* img = take_image(src);
    im.all.push_back(img);
    // The entry now names the new image. The old one stays in the list of all, as copies made from
    // it may not have made their sub-objects yet.
    im.of_source[src] = img;
    return img;
}

void free_image(Node* top) {
    std::vector<Node*> todo{top};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        // The children are noted before their parent is deleted. What a node shares through lazy
        // is not followed: it belongs to another image and is freed with that one.
        todo.insert(todo.end(), n->kids.begin(), n->kids.end());
        delete n;
    }
}

// Sub-objects of a template copy are inherited; copies of an instance's own additions stay its
// own, so that the writer still declares them. Trees may be far deeper than the program's
// stack: the copy keeps its own, and makes the nodes in the order a recursion would (each
// node, then its children's subtrees in order, then its elements', an element joining its
// array once its subtree is made).
Node* copy_rec(Node* top_src, Node* top_parent, OMobj_name top_name,
               std::vector<std::pair<const Node*, Node*>>& map,
               const std::unordered_set<const Node*>* real) {
    struct Task {
        Node* src;
        Node* parent;     // null for an element
        OMobj_name name;
        bool inherited;
        Node* array;      // an element's array: the element joins it when its subtree is made
        Node* made;       // set: the task joins `made` to `array`
    };
    // Null until the first node is made, which is how the loop recognises the top of the copy.
    Node* result = nullptr;
    std::vector<Task> todo{{top_src, top_parent, top_name, true, nullptr, nullptr}};
    while (!todo.empty()) {
        const Task t = todo.back();
        todo.pop_back();
        // The subtree of this element is finished, so it can take its place in the array. Elements
        // are made without a parent and get one here.
        if (t.made) {
            t.made->parent = t.array;
            t.made->is_template = t.array->is_template;
            t.array->elems.push_back(t.made);
            continue;
        }
        Node* src = t.src;
        const bool top = result == nullptr;
        bool inherited = t.inherited;
        Node* d = new_node(t.parent, t.name, src->kind);
        map.emplace_back(src, d);
        d->type_word = src->type_word;
        if (top) {
            result = d;
            // A copy of a template has that template as its class; a copy of an instance gets the
            // instance's class, with the merged classes too. For a template T, both a copy of T
            // and a copy of an instance of T have T as their template.
            d->tmpl = src->is_template ? src : src->tmpl;
            if (!src->is_template)
                d->merged = src->merged;
            d->atts = src->atts & ~(OM_atts_locked | OM_atts_inst | OM_atts_wasvirtual);
        } else {
            // Below the top each node keeps the class its source had, and is not regarded as made
            // from the source node.
            d->tmpl = src->tmpl;
            d->merged = src->merged;
            d->atts = src->atts & ~(OM_atts_locked | OM_atts_inst | OM_atts_wasvirtual);
            // Inherited sub-objects are marked so that they can be told from ones added to the
            // object itself. A mark already on the source stays even where the tree as a whole is
            // not inherited.
            if (inherited || (src->atts & OM_atts_wasvirtual))
                d->atts |= OM_atts_wasvirtual;
        }
        // The starting value in the first task is a placeholder; whether the rest counts as
        // inherited is decided by the top source being a template.
        if (top)
            inherited = src->is_template;
        copy_value(src, d);
        d->val_list = src->val_list;
        // Comes after copy_value, since a type that does not hand on properties or attributes has
        // those just copied taken away again.
        if (src->utype) {
            apply_user_type(d, src->utype);
            if (!type_copies_props(src->utype))
                d->props.clear();
            if (!type_copies_atts(src->utype))
                d->atts = 0;
        }
        // Pushed before the subtree's own tasks: on a stack that makes it the last to run, when
        // everything below d exists.
        if (t.array)
            todo.push_back({nullptr, nullptr, OMnull_name, false, t.array, d});
        // Pushed from last to first so that they are taken from first to last. The children are
        // pushed after the elements and so are made before them.
        for (size_t i = src->elems.size(); i-- > 0;) {
            Node* e = src->elems[i];
            todo.push_back({e, nullptr, e->name, inherited, d, nullptr});
        }
        // A template copy that still shares its sub-objects is copied from what it shares, read
        // as it stands: those sub-objects are inherited ones.
        const std::vector<Node*>& kids = shared_kids(src);
        const bool kids_inherited = inherited || src->lazy != nullptr;
        // Copied into the template library, inherited sub-objects are shared where they can be.
        if (real && kids_inherited && !kids.empty() && !real->count(src)) {
            // No tasks are pushed for the children. materialize makes them from this image when
            // they are first needed.
            d->lazy = image_of(src);
            continue;
        }
        for (size_t i = kids.size(); i-- > 0;) {
            Node* c = kids[i];
            todo.push_back({c, d, c->name, kids_inherited, nullptr, nullptr});
        }
    }
    return result;
}

}  // namespace

namespace om_core {

// Gives n real sub-objects from the image it points at, one level deep. For an image A holding B
// holding C, the first look at a copy of A makes B, and B then points at the image's B; C is made
// when B is looked at.
void materialize(Node* n) {
    Node* img = n->lazy;
    // Cleared before children are added, so that n counts as having its own sub-objects from here
    // on.
    n->lazy = nullptr;
    for (Node* c : shared_kids(img)) {
        Node* d = new_node_unseen(n, c->name, c->kind);
        d->type_word = c->type_word;
        d->tmpl = c->tmpl;
        d->merged = c->merged;
        // Everything shared was inherited, so the mark is set without a test, just as copy_rec
        // would have set it.
        d->atts = (c->atts & ~kNotCopiedAtts) | OM_atts_wasvirtual;
        copy_value(c, d);
        d->val_list = c->val_list;
        // A child whose image shares in turn takes over that pointer, which keeps chains short. A
        // child with nothing below gets no image and is finished.
        if (c->lazy || !c->kids.empty())
            d->lazy = c->lazy ? c->lazy : c;
    }
}

// Frees the images outright. No node may still have sub-objects to make when this is called,
// because its lazy pointer would lead into freed memory.
void lazy_test_reset() {
    Images& im = images();
    for (Node* top : im.all) free_image(top);
    im.all.clear();
    im.of_source.clear();
}

// Copies src under parent with the given name and returns the new top node. No check is made for a
// name already taken or for a parent inside src; OMcopy_obj does both before calling. A null
// parent gives a free-standing copy.
Node* copy_tree(Node* src, Node* parent, OMobj_name name) {
    std::unordered_set<const Node*> real;
    // Sharing is used on the template side alone; a copy placed among instances gets real nodes
    // throughout.
    const bool share = parent && parent->is_template;
    if (share) real = copied_for_real(src);
    // Pairs of source and copy in the order made. They serve twice, first to retarget references,
    // then to run the types' copy functions, which therefore see a complete tree whose references
    // already point into the copy.
    std::vector<std::pair<const Node*, Node*>> map;
    Node* top = copy_rec(src, parent, name, map, share ? &real : nullptr);
    // References into the copied subtree follow the copy (looked up, not searched: a large
    // tree with many references copies in time proportional to its size).
    std::unordered_map<const Node*, Node*> copy_of;
    for (auto& [from, to] : map) {
        for (OMobj_id& r : to->refs) {
            // Built when the first reference turns up, so trees without references do not pay for
            // it.
            if (copy_of.empty())
                copy_of.insert(map.begin(), map.end());
            // A target outside the copied tree is not in the table, and the reference keeps
            // pointing at the original object.
            auto it = copy_of.find(node_of(r));
            if (it != copy_of.end())
                r = id_of(it->second);
        }
    }
    touch_value(top);
    // Types with a copy slot copy their own private parts.
    for (auto& [from, to] : map)
        if (from->utype)
            if (auto f = reinterpret_cast<int (*)(OMobj_id, OMobj_id, int)>(
                    type_slot(from->utype, OM_SLOT_COPY)))
                f(id_of(from), id_of(to), 0);
    return top;
}

}  // namespace om_core

// ---- public calls: lookup and names ----

namespace om_core {

// Finds a member by name, also through an object that stands for another. Normally the object's
// own members come first and the target's second; in reference mode the order is turned round.
// Parents are not searched; OMfind_obj does that.
Node* lookup_in(Node* parent, OMobj_name name) {
    if (!parent)
        return nullptr;
    // A group switched to reference mode stands for the object it refers to: its own members
    // (left from its template) are seen only where the target has no such member, so that a
    // path names what the connections to the group see.
    if (parent->ref_mode != 0) {
        dep_follow(parent);
        Node* t = look_through(parent);
        // When look_through gives the node itself or nothing, there is no target to prefer and the
        // ordinary search below applies.
        if (t && t != parent) {
            dep_lookup(t, name);
            if (Node* c = find_child(t, name))
                return c;
        }
    }
    // Called before the search, so that a name that turns out to be missing is noted as well.
    dep_lookup(parent, name);
    if (Node* c = find_child_or_load(parent, name))
        return c;
    dep_follow(parent);
    Node* t = look_through(parent);
    if (t && t != parent) {
        dep_lookup(t, name);
        return find_child(t, name);
    }
    return nullptr;
}

}  // namespace om_core

namespace {

// The size counts the closing zero: a text of 4 characters needs 5. A text that does not fit is
// not cut short; the buffer is left untouched and 0 returned.
int copy_out(const std::string& text, char* buf, int size) {
    if (!buf || size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return 0;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

OMobj_id OMfind_subobj(OMobj_id parent, OMobj_name name, int mode) {
    return id_of(lookup_in(node_of(parent), name));
}

OMobj_id OMlookup_subobj(OMobj_id parent, OMobj_name name, int mode) {
    return OMfind_subobj(parent, name, mode);
}

// Follows a path such as "<-.a.b[2]" from parent: "<-" goes up, "[k]" picks an element, anything
// else is a member name. Dots are merely skipped, so an empty path gives parent itself. Any step
// that fails gives the null id.
OMobj_id OMfind_str_subobj(OMobj_id parent, const char* path, int mode) {
    Node* cur = node_of(parent);
    if (!cur || !path)
        return OMnull_obj;
    const char* p = path;
    // The template library is tried for the opening name alone; once a step has been taken, later
    // names must be found where the path has led.
    bool first = true;
    while (*p) {
        if (*p == '.') {
            ++p;
            continue;
        }
        if (p[0] == '<' && p[1] == '-') {
            cur = cur->parent;
            p += 2;
            if (!cur)
                return OMnull_obj;
            first = false;
            continue;
        }
        if (*p == '[') {
            char* end = nullptr;
            // The number must be followed at once by the bracket: "[2]" is taken, while "[]",
            // "[x]" and "[-1]" are refused.
            long long idx = std::strtoll(p + 1, &end, 10);
            if (!end || *end != ']' || end == p + 1 || idx < 0)
                return OMnull_obj;
            OMobj_id e;
            if (OMget_array_val(id_of(cur), idx, &e, mode) != 1)
                return OMnull_obj;
            cur = node_of(e);
            if (!cur)
                return OMnull_obj;
            p = end + 1;
            first = false;
            continue;
        }
        const char* s = p;
        // An index needs no dot before it, so a name also ends at "[" and the next round deals
        // with the index.
        while (*p && *p != '.' && *p != '[')
            ++p;
        std::string part(s, p);
        OMobj_name nm = OMstr_to_name(part.c_str());
        Node* next = lookup_in(cur, nm);
        if (!next && first)
            next = find_child_or_load(templ_root(), nm);
        if (!next)
            return OMnull_obj;
        cur = next;
        first = false;
    }
    return id_of(cur);
}

// Searches start and then each parent outward; the nearest object that has the name wins. Each
// level is looked at with lookup_in, so members seen through references count too.
OMobj_id OMfind_obj(OMobj_id start, OMobj_name name, int mode) {
    for (Node* s = node_of(start); s; s = s->parent)
        if (Node* c = lookup_in(s, name))
            return id_of(c);
    return OMnull_obj;
}

int OMget_obj_name(OMobj_id id, OMobj_name* name) {
    Node* n = node_of(id);
    if (!n || !name)
        return OM_ERR_MISSING;
    *name = n->name;
    return 1;
}

const char* OMret_obj_name(OMobj_id id) {
    Node* n = node_of(id);
    return n ? OMname_to_str(n->name) : nullptr;
}

// Renames in steps: check for a clash, tell the handlers, then change the name. A node without a
// parent cannot be renamed. Giving an object the name it already has passes the clash test.
int OMset_obj_name(OMobj_id id, OMobj_name name) {
    OM_OP;
    Node* n = node_of(id);
    if (!n || name == OMnull_name || !n->parent)
        return OM_ERR_MISSING;
    Node* p = n->parent;
    // Elements of an array are told apart by position, so equal names do no harm there and no
    // detaching is needed.
    if (p->kind != Kind::GroupArray) {
        Node* other = find_child(p, name);
        if (other && other != n) {
            report("OMset_obj_name", std::string("an object named \"") + OMname_to_str(name) +
                                         "\" exists already in " + path_from_root(p));
            return OM_ERR_ARG;
        }
    }
    // The handlers see the object under the name it had: what they write names it so.
    handlers_rename(n, name);
    // A handler may have destroyed the object, so the id is looked up again before the node is
    // touched.
    if (!node_of(id))
        return OM_ERR_MISSING;
    if (p->kind != Kind::GroupArray) {
        // The name changes while the node is detached, so that the parent takes it in again under
        // the new name.
        detach_child(n);
        n->name = name;
        attach_child(p, n);
    } else {
        n->name = name;
    }
    touch_struct(n);
    return 1;
}

// Prefers the name the user gave as a property and falls back to the object's own name. Null means
// a missing object or a buffer that is too small.
char* OMret_obj_user_name(OMobj_id id, char* buf, int size) {
    Node* n = node_of(id);
    if (!n)
        return nullptr;
    char tmp[1024];
    if (OMget_obj_sprop(id, OM_prop_user_name, tmp, sizeof tmp) == 1)
        return copy_out(tmp, buf, size) ? buf : nullptr;
    return copy_out(OMname_to_str(n->name), buf, size) ? buf : nullptr;
}

int OMget_obj_parent(OMobj_id id, OMobj_id* parent) {
    Node* n = node_of(id);
    if (!n || !n->parent || !parent)
        return OM_ERR_MISSING;
    *parent = id_of(n->parent);
    return 1;
}

OMobj_id OMret_obj_parent(OMobj_id id) {
    Node* n = node_of(id);
    return n ? id_of(n->parent) : OMnull_obj;
}

// The int form of the count. A null n is accepted and the status still returned; n is written on
// success only.
int OMget_num_subobjs(OMobj_id id, int* n) {
    int64_t k = 0;
    int r = OMget_num_subobjs_n(id, &k);
    if (r == 1 && n)
        *n = static_cast<int>(k);
    return r;
}

int OMget_num_subobjs_n(OMobj_id id, int64_t* n) {
    Node* p = node_of(id);
    if (!p || !n)
        return OM_ERR_MISSING;
    // Library entries not loaded yet must count too. OMget_array_subobj makes the same call, so
    // the count and the valid indexes agree.
    load_whole_library(p);
    *n = static_cast<int64_t>(p->children().size());
    return 1;
}

int OMget_num_subobjs_mode(OMobj_id id, int* n, int mode) {
    return OMget_num_subobjs(id, n);
}

int OMget_array_subobj(OMobj_id parent, int64_t index, OMobj_id* sub, int mode) {
    Node* p = node_of(parent);
    if (!p || !sub)
        return OM_ERR_MISSING;
    load_whole_library(p);
    // Valid indexes run from 0 to one less than the count. The children are numbered as they stand
    // now, so an index should not be kept across changes.
    if (index < 0 || index >= static_cast<int64_t>(p->children().size()))
        return OM_ERR_RANGE;
    *sub = id_of(p->children()[static_cast<size_t>(index)]);
    return 1;
}

char* OMret_obj_path(OMobj_id id, char* buf, int size) {
    Node* n = node_of(id);
    if (!n)
        return nullptr;
    return copy_out(path_from_root(n), buf, size) ? buf : nullptr;
}

// A null or dead relative_to gives the full path; a dead id gives an empty text.
std::string OMobj_path_text(OMobj_id id, OMobj_id relative_to) {
    Node* n = node_of(id);
    if (!n)
        return {};
    Node* rel = node_of(relative_to);
    return rel ? path_relative(n, rel) : path_from_root(n);
}

uint64_t OMstruct_version() {
    return om_core::struct_version();
}

char* OMret_obj_path_to(OMobj_id id, OMobj_id relative_to, char* buf, int size, int mode) {
    if (!node_of(id))
        return nullptr;
    return copy_out(OMobj_path_text(id, relative_to), buf, size) ? buf : nullptr;
}

// The failure code is the same for a missing object and for a buffer that cannot hold the path.
int OMget_obj_path_to(OMobj_id id, OMobj_id relative_to, char* buf, int size) {
    return OMret_obj_path_to(id, relative_to, buf, size) ? 1 : OM_ERR_MISSING;
}

int OMget_user_class_name(OMobj_id id, char* buf, int size) {
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    return copy_out(type_text(n), buf, size) ? 1 : OM_ERR_RANGE;
}

// Lists the classes of an object, nearest first: each class, then what is merged into it, then its
// own template. For x made from B, with B made from A and M merged into B, the list is B, M, A.
// The object's own merged classes come last.
int OMget_user_classes(OMobj_id id, OMobj_id* classes, int* n, int max, int, int) {
    Node* o = node_of(id);
    if (!o || !n)
        return OM_ERR_MISSING;
    std::vector<Node*> out;
    // A lambda cannot name itself, so it is handed itself as the first argument. Classes already
    // listed end the branch, which drops duplicates and stops circles.
    auto add = [&](auto&& self, Node* c, int depth) -> void {
        if (!c || depth > 64)
            return;
        for (Node* x : out)
            if (x == c)
                return;
        out.push_back(c);
        for (Node* m : c->merged)
            self(self, m, depth + 1);
        self(self, c->tmpl, depth + 1);
    };
    add(add, o->tmpl, 0);
    for (Node* m : o->merged)
        add(add, m, 0);
    // Gives the number of entries delivered, at most max, not the number found. With a null
    // classes the entries are just counted, under the same limit.
    int k = 0;
    for (Node* c : out) {
        if (k >= max)
            break;
        if (classes)
            classes[k] = id_of(c);
        ++k;
    }
    *n = k;
    return 1;
}

int OMget_obj_type(OMobj_id id, char* buf, int size) {
    return OMget_user_class_name(id, buf, size);
}

int OMis_valid_obj(OMobj_id id) {
    return node_of(id) ? 1 : 0;
}

// An odd element number marks an indirect id: clearing the lowest bit gives the object meant, so 7
// becomes 6. Even and negative numbers come back unchanged.
OMobj_id OMmap_indirect_id(OMobj_id id) {
    if (id.elem >= 0 && (id.elem & 1))
        return OMobj_id{id.elem & ~int64_t(1), id.proc, 0};
    return id;
}

// Returns the name itself while it is free, otherwise the first free numbered form. If "obj" and
// "obj#1" exist, both names lead to "obj#2".
OMobj_name OMget_uniq_name(OMobj_id parent, OMobj_name name, int mode) {
    Node* p = node_of(parent);
    if (!p || name == OMnull_name)
        return name;
    if (!find_child(p, name))
        return name;
    std::string base = OMname_to_str(name);
    size_t hash = base.find('#');
    // An earlier number is cut off first, so that numbers do not pile up as in "obj#1#1".
    if (hash != std::string::npos)
        base.resize(hash);
    for (int k = 1;; ++k) {
        std::string cand = base + "#" + std::to_string(k);
        OMobj_name t = OMstr_to_name(cand.c_str());
        if (!find_child(p, t))
            return t;
    }
}

// Makes a text usable as a name: other characters become "_", and a leading digit gets one in
// front, so "2nd part" gives "_2nd_part". "#" is kept, which leaves names from OMget_uniq_name as
// they are.
char* OMret_valid_obj_name(const char* text, char* out, int size) {
    if (!text || !out || size <= 0)
        return nullptr;
    std::string r;
    if (*text >= '0' && *text <= '9')
        r += '_';
    for (const char* p = text; *p; ++p) {
        // Taken as unsigned so that bytes above 127 compare properly; each such byte becomes its
        // own "_".
        unsigned char c = static_cast<unsigned char>(*p);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '#';
        r += ok ? static_cast<char>(c) : '_';
    }
    return copy_out(r, out, size) ? out : nullptr;
}

// Turns a type word into its number. User types are asked first, because base_word would reduce
// them to their platform type and lose their own number. Zero means unknown.
OMtype_id OMstr_to_type(const char* text) {
    if (!text)
        return 0;
    if (int ut = type_by_name(text))
        return ut;
    Kind k;
    int dt;
    bool any;
    std::string w(text);
    if (base_word(w, &k, &dt, &any)) {
        if (k == Kind::Group)
            return OM_type_group;
        if (k == Kind::Ref)
            return OM_type_link;
        if (any)
            return OM_type_prim;
        // Words with a shared dtype end at the same number: "boolean" gives OM_type_int and "enum"
        // OM_type_string.
        switch (dt) {
        case DTYPE_CHAR: return OM_type_char;
        case DTYPE_BYTE: return OM_type_byte;
        case DTYPE_SHORT: return OM_type_short;
        case DTYPE_INT: return OM_type_int;
        case DTYPE_FLOAT: return OM_type_float;
        case DTYPE_DOUBLE: return OM_type_double;
        case DTYPE_LONG: return OM_type_raw_long;
        case kTypePtr: return OM_type_ptr;
        case kTypeString: return OM_type_string;
        case kTypeFunc: return OM_type_val_func;
        default: return OM_type_obj;
        }
    }
    // Any other path that names a template is a group type.
    return find_type(templ_root(), text) ? OM_type_group : 0;
}

// Base words have no template, so they give the null id even though they are valid types. Without
// a valid scope the search starts at the template library.
OMobj_id OMfind_type_templ(OMobj_id scope, const char* type) {
    Node* p = node_of(scope);
    if (!type)
        return OMnull_obj;
    Kind k;
    int dt;
    bool any;
    if (base_word(type, &k, &dt, &any))
        return OMnull_obj;
    Node* t = find_type(p ? p : templ_root(), type);
    return t ? id_of(t) : OMnull_obj;
}

int OMobj_is_type_of(OMobj_id id, OMtype_id type) {
    Node* n = node_of(id);
    if (!n)
        return 0;
    switch (type) {
    case OM_type_obj: return 1;
    case OM_type_group: return (n->kind == Kind::Group || n->kind == Kind::GroupArray) ? 1 : 0;
    case OM_type_link: return n->kind == Kind::Ref ? 1 : 0;
    case OM_type_prim: return n->kind == Kind::Value ? 1 : 0;
    case OM_type_char: return n->dtype == DTYPE_CHAR;
    case OM_type_byte: return n->dtype == DTYPE_BYTE;
    case OM_type_short: return n->dtype == DTYPE_SHORT;
    // A reference declared as "int &x" carries the int dtype as well, so the kind is tested to
    // leave it out.
    case OM_type_int: return n->kind == Kind::Value && n->dtype == DTYPE_INT;
    case OM_type_float: return n->dtype == DTYPE_FLOAT;
    case OM_type_double: return n->dtype == DTYPE_DOUBLE;
    case OM_type_raw_long: return n->dtype == DTYPE_LONG;
    case OM_type_ptr: return n->dtype == kTypePtr;
    case OM_type_string: return n->dtype == kTypeString;
    case OM_type_val_func: return n->dtype == kTypeFunc;
    case OM_type_val_list: return n->val_list ? 1 : 0;
    default: return 0;
    }
}

// ---- matching ----

namespace {

// Equal sizes plus a partner by name for each child of a mean the same set of members; their order
// does not matter. Trees deeper than 256 levels count as different.
bool same_structure(Node* a, Node* b, bool values, int depth) {
    if (depth > 256)
        return false;
    if (a->kind != b->kind || a->children().size() != b->children().size())
        return false;
    // A value open to any type matches a value of whatever type, on either side.
    if (a->kind == Kind::Value && a->dtype != b->dtype && !a->any_type && !b->any_type)
        return false;
    for (size_t i = 0; i < a->children().size(); ++i) {
        Node* ca = a->children()[i];
        Node* cb = find_child(b, ca->name);
        if (!cb || !same_structure(ca, cb, values, depth + 1))
            return false;
    }
    if (values && a->kind == Kind::Value) {
        Val va, vb;
        int ra = eval_node(a, &va);
        int rb = eval_node(b, &vb);
        // Two values that cannot be evaluated are taken as equal; one that can and one that cannot
        // are different.
        if ((ra == 1) != (rb == 1))
            return false;
        // Compared as text, so the two may be held in different types, which the any_type case
        // above allows.
        if (ra == 1 && val_to_text(va) != val_to_text(vb))
            return false;
    }
    return true;
}

}  // namespace

// The mode bits add conditions: 0x20 asks that b is of a's class, 0x1 that the structures agree,
// 0x2 that the values agree too. With none of them set, two existing objects match.
int OMmatch_obj(OMobj_id a, OMobj_id b, int mode) {
    Node* na = node_of(a);
    Node* nb = node_of(b);
    if (!na || !nb)
        return 0;
    // A type with its own match function decides alone; the tests below are not run for it.
    if (na->utype) {
        if (auto f = reinterpret_cast<int (*)(OMobj_id, OMobj_id, int)>(
                type_slot(na->utype, OM_SLOT_MATCH)))
            return f(a, b, mode);
    }
    if (mode & 0x20) {
        // The class asked for is a itself, or, where a is an instance, the template it was made
        // from.
        if (!(na == nb || is_of_class(nb, na) ||
              (!na->is_template && na->tmpl && is_of_class(nb, na->tmpl))))
            return 0;
    }
    if (mode & 0x3) {
        ErrSquash quiet;
        if (!same_structure(na, nb, (mode & 2) != 0, 0))
            return 0;
    }
    return 1;
}

namespace {

// A class made only by combining others ("A+B Name;" with nothing of its own) stands for what
// they have in common: an object of every one of its parts is accepted as one of it, so that a
// link to a general field takes every kind of mesh that carries node data.
bool pure_combination(const Node* cls) {
    // Without merged classes there is nothing combined, and the ordinary class test has already
    // given the answer.
    if (cls->merged.empty() || !cls->tmpl)
        return false;
    // A member counts as taken over when the template or one of the merged classes has one by that
    // name. A single member found in none of them makes this a class in its own right.
    for (const Node* c : cls->children()) {
        bool found = find_child(cls->tmpl, c->name) != nullptr;
        for (const Node* m : cls->merged)
            found = found || find_child(m, c->name) != nullptr;
        if (!found)
            return false;
    }
    return true;
}

// For a class C combined from A and B with nothing of its own, an object that is of A and of B is
// accepted even if it was never made from C. The parts are tested the same way, so combinations of
// combinations work; the depth limit ends circles.
bool accepts_class(const Node* o, const Node* cls, int depth) {
    if (is_of_class(o, cls))
        return true;
    if (depth > 32 || !pure_combination(cls))
        return false;
    if (!accepts_class(o, cls->tmpl, depth + 1))
        return false;
    for (const Node* m : cls->merged)
        if (!accepts_class(o, m, depth + 1))
            return false;
    return true;
}

}  // namespace

// Whether obj may be put into link. A link without a class takes anything. What counts is the
// object that obj finally refers to, or obj itself when following it leads nowhere.
int OMref_to_match_obj(OMobj_id link, OMobj_id obj, int flags) {
    Node* l = node_of(link);
    Node* o = node_of(obj);
    if (!l || !o)
        return 0;
    // A node that is not a link can be asked too; its own template then serves as the class
    // wanted.
    Node* cls = l->ref_class ? l->ref_class : (l->kind != Kind::Ref ? l->tmpl : nullptr);
    if (!cls)
        return 1;
    Node* target = follow_refs(o);
    return accepts_class(target ? target : o, cls, 0) ? 1 : 0;
}

// ---- creation and destruction ----

namespace {

// Makes a node from the first thing given: a template to copy, a type text, or a type number. Null
// means that the type text named nothing known. Name clashes are the caller's business.
Node* create_of_type(Node* parent, OMobj_name name, const char* type_text_in, OMtype_id type,
                     Node* templ) {
    if (templ)
        return copy_tree(templ, parent, name);
    Kind k = Kind::Group;
    int dt = kTypeUnset;
    bool any = false;
    std::string word = "group";
    if (type_text_in) {
        word = type_text_in;
        // A word that is no base type is taken as a type path, resolved from where the object is
        // to be placed, so nearer types are found first.
        if (!base_word(word, &k, &dt, &any)) {
            Node* t = find_type(parent, type_text_in);
            if (!t)
                return nullptr;
            return copy_tree(t, parent, name);
        }
    } else {
        switch (type) {
        case OM_type_int: word = "int"; break;
        case OM_type_float: word = "float"; break;
        case OM_type_double: word = "double"; break;
        case OM_type_raw_long: word = "long"; break;
        case OM_type_char: word = "char"; break;
        case OM_type_byte: word = "byte"; break;
        case OM_type_short: word = "short"; break;
        case OM_type_ptr: word = "ptr"; break;
        case OM_type_string: word = "string"; break;
        case OM_type_prim: word = "prim"; break;
        case OM_type_val_func: word = "func"; break;
        case OM_type_link: word = "link"; break;
        // Numbers of user types give their registered name; whatever else is left, the value list
        // included, becomes "group".
        default: word = type >= OM_type_first_user && type_name(type) ? type_name(type) : "group";
            break;
        }
        base_word(word, &k, &dt, &any);
    }
    // A value list is an array whose elements are put in one by one by OMadd_subobj. It starts
    // with one dimension of size 0.
    if (type == OM_type_val_list) {
        Node* n = new_node(parent, name, Kind::GroupArray);
        n->type_word = "group";
        n->val_list = true;
        n->is_array = true;
        n->dims.assign(1, 0);
        touch_value(n);
        return n;
    }
    Node* n = new_node(parent, name, k);
    n->type_word = word;
    n->dtype = dt;
    n->any_type = any;
    apply_user_type(n, type_by_name(word.c_str()));
    touch_value(n);
    return n;
}

bool usable_parent(Node* p) {
    return p != nullptr;
}

}  // namespace

// Creates under parent, or free-standing when parent is the null id. An id that is not null but
// names nothing is an error, so that a lost parent does not quietly give a loose object.
int OMcreate_obj(OMobj_name name, OMtype_id type, OMobj_id parent, OMobj_id templ, int proc,
                 OMobj_id* id) {
    OM_OP;
    Node* p = node_of(parent);
    if (!p && !OMis_null_obj(parent))
        return OM_ERR_MISSING;
    if (name == OMnull_name)
        name = p ? OMget_uniq_name(parent, OMstr_to_name("obj"), 0) : OMstr_to_name("obj");
    if (p && find_child(p, name)) {
        report("OMcreate_obj", std::string("an object named \"") + OMname_to_str(name) +
                                   "\" exists already in " + path_from_root(p));
        return OM_ERR_ARG;
    }
    Node* n = create_of_type(p, name, nullptr, type, node_of(templ));
    if (!n)
        return OM_ERR_TYPE;
    // Handed out before the handlers run, while the node is known to exist.
    if (id)
        *id = id_of(n);
    handlers_obj(OM_SLOT_CREATED, n);
    return 1;
}

OMobj_id OMcreate_obj_from_path(const char* type_path, const char* name, OMobj_id parent) {
    OM_OP;
    Node* p = node_of(parent);
    if (!usable_parent(p) || !type_path)
        return OMnull_obj;
    OMobj_name nm;
    if (name && *name) {
        nm = OMstr_to_name(name);
        if (find_child(p, nm)) {
            report("OMcreate_obj_from_path", std::string("an object named \"") + name +
                                                 "\" exists already in " + path_from_root(p));
            return OMnull_obj;
        }
    } else {
        std::string base = type_path;
        // The default name is the last word of the type path: "Lib.Mesh" gives "Mesh", or "Mesh#1"
        // if that is taken.
        size_t dot = base.rfind('.');
        if (dot != std::string::npos)
            base = base.substr(dot + 1);
        nm = OMget_uniq_name(parent, OMstr_to_name(base.c_str()), 0);
    }
    Node* n = create_of_type(p, nm, type_path, 0, nullptr);
    if (!n) {
        report("OMcreate_obj_from_path", std::string("unknown type \"") + type_path + "\"");
        return OMnull_obj;
    }
    // Kept before the handlers are called, since one of them may destroy the object and n could
    // not be used afterwards.
    OMobj_id nid = id_of(n);
    handlers_obj(OM_SLOT_CREATED, n);
    return nid;
}

OMobj_id OMcopy_obj(OMobj_id templ, OMobj_name name, OMobj_id parent, int proc, int mode) {
    OM_OP;
    Node* t = node_of(templ);
    Node* p = node_of(parent);
    if (!t || !usable_parent(p))
        return OMnull_obj;
    // Without a name the copy takes the source's, numbered if that is taken in the new parent.
    if (name == OMnull_name)
        name = OMget_uniq_name(parent, t->name, 0);
    if (find_child(p, name)) {
        report("OMcopy_obj", std::string("an object named \"") + OMname_to_str(name) +
                                 "\" exists already in " + path_from_root(p));
        return OMnull_obj;
    }
    // With the parent inside the source, the copy would be added to the very tree being copied.
    for (Node* a = p; a; a = a->parent)
        if (a == t) {
            report("OMcopy_obj", "cannot copy an object into itself: " + path_from_root(t));
            return OMnull_obj;
        }
    Node* n = copy_tree(t, p, name);
    OMobj_id nid = id_of(n);
    handlers_copy(t, n, mode);
    return nid;
}

OMobj_id OMcopy_obj(OMobj_id templ, const char* name, OMobj_id parent, int proc, int mode) {
    OM_OP;
    return OMcopy_obj(templ, name ? OMstr_to_name(name) : OMnull_name, parent, proc, mode);
}

// Adds what src has and obj lacks, then records src's class among obj's. Members present in both
// are left alone unless flag 16 is set; then their contents are merged and src's values win.
int OMmerge_obj(OMobj_id src, OMobj_id obj, int flags) {
    OM_OP;
    Node* s = node_of(src);
    Node* o = node_of(obj);
    if (!s || !o)
        return OM_ERR_MISSING;
    if (s == o)
        return 1;
    // Refused when obj lies inside src, because the members copied would include obj itself.
    for (Node* a = o; a; a = a->parent)
        if (a == s)
            return OM_ERR_ARG;
    for (Node* c : s->children()) {
        Node* mine = find_child(o, c->name);
        if (!mine) {
            Node* copy = copy_tree(c, o, c->name);
            // copy_tree makes a template source the class of its copy. Here the copy is to have
            // the same class as the member it came from.
            copy->tmpl = c->tmpl;
            copy->atts |= OM_atts_wasvirtual;
        } else if (flags & 16) {
            OMmerge_obj(id_of(c), id_of(mine), flags);
            if (c->kind == Kind::Value && mine->kind == Kind::Value) {
                Val v;
                // A connection is taken over as such, so that the value goes on following it.
                // Without one the present value is stored, and a member of src that has no value
                // leaves obj's as it was.
                if (c->conn) {
                    mine->conn = c->conn;
                    mine->conn_is_ref = c->conn_is_ref;
                    touch_value(mine);
                } else if (eval_node(c, &v) == 1) {
                    store_val(mine, v);
                    touch_value(mine);
                }
            }
        }
    }
    // An array of groups takes the source's size and its elements' values, element by element.
    if ((flags & 16) && s->kind == Kind::GroupArray && o->kind == Kind::GroupArray) {
        // From here on ids are held instead of pointers, as resizing the array and merging
        // elements may destroy or replace nodes; o is looked up afresh at the end.
        const OMobj_id oid = id_of(o);
        std::vector<OMobj_id> from;
        for (Node* e : s->elems)
            from.push_back(id_of(e));
        if (OMset_array_size(oid, static_cast<int64_t>(from.size())) == 1) {
            for (size_t i = 0; i < from.size(); ++i) {
                OMobj_id to = OMnull_obj;
                if (OMget_array_val(oid, static_cast<int64_t>(i), &to, 0) == 1)
                    OMmerge_obj(from[i], to, flags);
            }
        }
        o = node_of(oid);
        if (!o)
            return OM_ERR_MISSING;
    }
    // A template is recorded as a class itself, an instance by its template. Nothing is added if
    // obj is of that class already, so merging twice does not list it twice.
    if (s->is_template || s->tmpl) {
        Node* cls = s->is_template ? s : s->tmpl;
        if (!is_of_class(o, cls))
            o->merged.push_back(cls);
    }
    touch_struct(o);
    return 1;
}

// Moves an existing object, with all that lies below it, to a new parent. The three roots stay
// where they are, and an object cannot be moved into itself. Being there already counts as
// success.
int OMadd_subobj(OMobj_id obj, OMobj_id sub) {
    OM_OP;
    Node* o = node_of(obj);
    Node* s = node_of(sub);
    if (!o || !s || s == root() || s == templ_root() || s == inst_root())
        return OM_ERR_MISSING;
    for (Node* a = o; a; a = a->parent)
        if (a == s)
            return OM_ERR_ARG;
    if (s->parent == o)
        return 1;
    // Taking an element out this way would leave a gap in the array's count, so it is refused.
    if (s->parent && s->parent->kind == Kind::GroupArray)
        return OM_ERR_TYPE;
    // A value list takes the object as its next element. Names are not checked, and the one
    // dimension is kept equal to the number of elements.
    if (o->val_list) {
        if (s->parent)
            detach_child(s);
        s->parent = o;
        s->is_template = o->is_template;
        o->elems.push_back(s);
        o->dims.assign(1, static_cast<int64_t>(o->elems.size()));
        index_subtree_moved(s);
        touch_value(o);
        bump_struct_version();
        return 1;
    }
    // Tested before anything is detached, so a refused move leaves the object where it was.
    if (find_child(o, s->name)) {
        report("OMadd_subobj", std::string("an object named \"") + OMname_to_str(s->name) +
                                   "\" exists already in " + path_from_root(o));
        return OM_ERR_ARG;
    }
    if (s->parent)
        detach_child(s);
    attach_child(o, s);
    s->is_template = o->is_template;
    index_subtree_moved(s);
    // An object made on its own is instanced once it is placed on the instance side.
    note_created(s);
    return 1;
}

namespace {

// Whether n or any object below it is locked (however deep the tree: the walk keeps its own
// stack).
bool has_locked(Node* n) {
    std::vector<Node*> todo{n};
    while (!todo.empty()) {
        Node* s = todo.back();
        todo.pop_back();
        if (s->atts & OM_atts_locked)
            return true;
        todo.insert(todo.end(), s->children().begin(), s->children().end());
    }
    return false;
}

}  // namespace

// Destroys an object and everything below it. One locked object anywhere below refuses the whole
// call, so nothing is half destroyed.
int OMuser_destroy_obj(OMobj_id id) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n == root() || n == templ_root() || n == inst_root()) {
        report("OMuser_destroy_obj", "the roots cannot be destroyed");
        return OM_ERR_ARG;
    }
    if (has_locked(n)) {
        report("OMuser_destroy_obj", "object is locked: " + path_from_root(n));
        return OM_ERR_ARG;
    }
    // An element of an array of groups goes the way its array deletes elements, which keeps
    // a count the array is sized by in step.
    if (Node* arr = n->parent; arr && arr->kind == Kind::GroupArray && arr->refs.empty() &&
                               std::find(arr->elems.begin(), arr->elems.end(), n) !=
                                   arr->elems.end())
        return OMdel_array_val(id_of(arr), id) == 1 ? 1 : OM_ERR_MISSING;
    destroy_node(n);
    return 1;
}

// Each hold taken with OMadd_to_refcnt uses up one call: with a count of 2, the first two calls
// merely lower it and the third destroys. Both outcomes return 1.
int OMdestroy_obj(OMobj_id id, int mode) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->user_refs > 0) {
        --n->user_refs;
        return 1;
    }
    return OMuser_destroy_obj(id);
}

int OMdel_subobj(OMobj_id parent, OMobj_id sub) {
    OM_OP;
    Node* p = node_of(parent);
    Node* s = node_of(sub);
    if (!p || !s || s->parent != p)
        return OM_ERR_MISSING;
    return OMuser_destroy_obj(sub);
}

// Changes the number of holds and stops at zero. Dropping to zero destroys nothing by itself; the
// next OMdestroy_obj does.
int OMadd_to_refcnt(OMobj_id id, int delta) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    n->user_refs += delta;
    if (n->user_refs < 0)
        n->user_refs = 0;
    return 1;
}

// Empties an object but keeps the object itself, its name and its kind.
int OMreset_obj(OMobj_id id, int mode) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    switch (n->kind) {
    case Kind::Group:
        // Destroys from the end and asks for the children anew each time, because the list shrinks
        // with every node destroyed.
        while (!n->children().empty())
            destroy_node(n->children().back());
        break;
    case Kind::GroupArray:
        while (!n->elems.empty())
            destroy_node(n->elems.back());
        n->refs.clear();
        n->dims.assign(1, 0);
        break;
    case Kind::Ref:
        n->refs.clear();
        clear_connection(n);
        break;
    case Kind::Value:
        clear_value(n);
        // The number of dimensions survives while each size goes to zero: {3, 4} becomes {0, 0}.
        // An array without sizes gets one.
        if (n->is_array)
            n->dims.assign(n->dims.empty() ? 1 : n->dims.size(), 0);
        break;
    }
    touch_value(n);
    return 1;
}

// Turns "[3][4]" into a value list holding the longs 3 and 4; text outside the brackets is
// skipped. The list has no parent, so it is the caller's to place or destroy.
OMobj_id OMparse_dims_to_obj(OMobj_id obj, const char* dims_text) {
    OM_OP;
    if (!node_of(obj) || !dims_text)
        return OMnull_obj;
    OMobj_id list;
    if (OMcreate_obj(OM_name_dims, OM_type_val_list, OMnull_obj, OMnull_obj, OMlocal_proc_id,
                     &list) != 1)
        return OMnull_obj;
    for (const char* s = dims_text; *s; ++s) {
        if (*s != '[')
            continue;
        // On an unclosed bracket the list made so far is destroyed, as the caller gets no id to do
        // it with.
        const char* close = std::strchr(s, ']');
        if (!close) {
            OMuser_destroy_obj(list);
            return OMnull_obj;
        }
        OMobj_id entry;
        // Made loose and then moved into the list. Each entry gets the same default name, which a
        // value list allows.
        OMcreate_obj(OMnull_name, OM_type_raw_long, OMnull_obj, OMnull_obj, OMlocal_proc_id,
                     &entry);
        char* end = nullptr;
        long long v = std::strtoll(s + 1, &end, 10);
        // The number must fill the brackets. "[n]" or "[]" still adds an entry, left without a
        // value, so the count of dimensions stays right.
        if (end && end != s + 1 && end == close)
            OMset_long_val(entry, v);
        OMadd_subobj(list, entry);
        s = close;
    }
    return list;
}

// ---- attributes ----

namespace {

// The position is the attribute's number, so the order must follow the numbering of the
// attributes. Null stands for those that have no word and cannot be written in a declaration.
constexpr const char* kAttWords[OM_att_count] = {
    "nosave", "nres", "read", "write", "req", "notify", "notify_val", "buffered",
    nullptr,  // locked
    nullptr,  // inst
    nullptr,  // virtual
    nullptr,  // wasvirtual
    nullptr,  // derived
    nullptr,  // active
    nullptr,  // value
    nullptr,  // unmod
    nullptr,  // copy_on_rd
    "notify_inst", "notify_deinst", "export", "port", "opt", "hidden",
};

}  // namespace

// Gives the attribute's number, or -1 for an unknown word. The null places are skipped before
// comparing, as strcmp needs a text.
int OMatt_from_word(const char* word) {
    if (!word)
        return -1;
    for (int i = 0; i < OM_att_count; ++i)
        if (kAttWords[i] && std::strcmp(kAttWords[i], word) == 0)
            return i;
    return -1;
}

const char* OMatt_word(int att) {
    return (att >= 0 && att < OM_att_count) ? kAttWords[att] : nullptr;
}

int OMget_obj_att(OMobj_id id, int att, int* value) {
    Node* n = node_of(id);
    if (!n || !value || att < 0 || att >= 32)
        return OM_ERR_MISSING;
    *value = (n->atts >> att) & 1u;
    return 1;
}

// att is a bit number, not a mask, and must be below 32 because a larger shift of an unsigned int
// has no defined result.
int OMset_obj_att(OMobj_id id, int att, int value) {
    OM_OP;
    if (att < 0 || att >= 32)
        return OM_ERR_ARG;
    Node* n = node_of(id);
    if (n && n->utype && type_slot(n->utype, OM_SLOT_SET_ATT)) {
        // The type's own function may destroy the object, so it is looked up again before its
        // sequence number is set.
        int r = set_att_routed(n, att, value);
        if ((n = node_of(id)))
            n->seq_struct = next_seq();
        return r;
    }
    return value ? OMset_obj_atts(id, 1u << att) : OMclr_obj_atts(id, 1u << att);
}

// True if at least one of the mask's bits is set. A missing object gives 0 too, so the two cannot
// be told apart here.
int OMget_obj_atts(OMobj_id id, unsigned mask) {
    Node* n = node_of(id);
    return n ? ((n->atts & mask) ? 1 : 0) : 0;
}

int OMset_obj_atts(OMobj_id id, unsigned mask) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    // Setting bits that are all set already changes nothing, and neither the sequence number nor
    // the index is touched.
    if ((n->atts & mask) != mask) {
        n->atts |= mask;
        n->seq_struct = next_seq();
        index_atts_changed(n);
    }
    return 1;
}

int OMclr_obj_atts(OMobj_id id, unsigned mask) {
    OM_OP;
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    if (n->atts & mask) {
        n->atts &= ~mask;
        n->seq_struct = next_seq();
        index_atts_changed(n);
    }
    return 1;
}

// ---- declarations ----

int OMdeclare_obj(OMobj_id parent, const char* type, OMobj_name name, const OMdecl& decl,
                  OMobj_id* out) {
    OM_OP;
    Node* p = node_of(parent);
    if (!usable_parent(p) || !type || name == OMnull_name)
        return OM_ERR_MISSING;
    // A declaration made in an array or a link goes to the group that it stands for; if there is
    // none, that is a type error.
    if (p->kind == Kind::GroupArray || p->kind == Kind::Ref) {
        p = look_through(p);
        if (!p || p->kind != Kind::Group)
            return OM_ERR_TYPE;
    }
    std::string word(type);
    Kind k = Kind::Group;
    int dt = kTypeUnset;
    bool any = false;
    Node* t = nullptr;
    if (!base_word(word, &k, &dt, &any)) {
        t = find_type(p, type);
        if (!t) {
            report("OMdeclare_obj", "unknown type \"" + word + "\" for \"" +
                                        OMname_to_str(name) + "\"");
            return OM_ERR_TYPE;
        }
    }
    // All merged types are looked up before the object is made, so an unknown one leaves the
    // parent unchanged.
    std::vector<Node*> extra;
    for (const std::string& m : decl.merge_types) {
        Node* mt = find_type(p, m.c_str());
        if (!mt) {
            report("OMdeclare_obj", "unknown type \"" + m + "\" for \"" + OMname_to_str(name) + "\"");
            return OM_ERR_TYPE;
        }
        extra.push_back(mt);
    }
    bool reference = decl.reference || k == Kind::Ref;
    // A reference goes before dimensions: "T &x[3]" is a link that is an array, "T x[3]" an array
    // of groups. A base value with dimensions, as "int x[3]", stays a value and is marked as an
    // array further down.
    Kind want = reference ? Kind::Ref : (decl.has_dims && k == Kind::Group ? Kind::GroupArray : k);

    Node* n = find_child(p, name);
    bool fresh = n == nullptr;
    unsigned atts_before = n ? n->atts : 0;
    if (n) {
        // Declaring again is allowed if the kind agrees and the type fits. For a template, n must
        // come from it, refer to it or be of its class. For base values an equal dtype is enough,
        // so "boolean x" is accepted after "int x".
        bool same = n->kind == want &&
                    (t ? (n->tmpl == t || n->ref_class == t || is_of_class(n, t))
                       : (n->type_word == word || (n->tmpl == nullptr && want != Kind::Value) ||
                          (want == Kind::Value && n->dtype == dt && !n->tmpl)));
        if (!same) {
            report("OMdeclare_obj", std::string("\"") + OMname_to_str(name) +
                                        "\" is declared already with type " + type_text(n) +
                                        ", not " + word);
            return OM_ERR_TYPE;
        }
    } else if (want == Kind::Ref) {
        n = new_node(p, name, Kind::Ref);
        n->type_word = t ? std::string("group") : word;
        // The class is kept in ref_class and not in tmpl: the link itself is not made from that
        // type, it only points at objects of it.
        n->ref_class = t;
        if (k == Kind::Value) {
            // "int &x": a reference to an int value.
            n->dtype = dt;
        }
        touch_value(n);
    } else if (want == Kind::GroupArray) {
        n = new_node(p, name, Kind::GroupArray);
        n->type_word = t ? std::string() : word;
        // The array records the type of its elements but has none yet; its size stays 0 until the
        // dimensions are worked out.
        n->tmpl = t;
        n->is_array = true;
        n->dims.assign(1, 0);
        touch_value(n);
    } else if (t) {
        n = copy_tree(t, p, name);
    } else {
        n = new_node(p, name, k);
        n->type_word = word;
        n->dtype = dt;
        n->any_type = any;
        apply_user_type(n, type_by_name(word.c_str()));
        touch_value(n);
    }
    // Attributes are added to those present; declaring again without one does not take it away.
    n->atts |= decl.atts;
    // Merged with no flags, so members that the main type already gave are kept and only missing
    // ones are added.
    for (Node* m : extra)
        if (!is_of_class(n, m))
            OMmerge_obj(id_of(m), id_of(n), 0);
    if (decl.has_dims) {
        n->is_array = true;
        // Declaring again with dimensions replaces the size expressions, but known sizes stay
        // until they are worked out anew. A new node gets one zero for each dimension.
        n->dim_exprs = decl.dims;
        if (n->dims.empty())
            n->dims.assign(decl.dims.empty() ? 1 : decl.dims.size(), 0);
        // Sizes that cannot be held are told now, before anything is allocated.
        if (n->kind == Kind::Value)
            conform_storage(n);
        else if (n->kind == Kind::GroupArray)
            check_elems(n);
    }
    if (decl.has_args) {
        n->decl_args = decl.args;
        index_node_touched(n);
    }
    // The bits were set directly above and not through OMset_obj_atts, so an object that existed
    // before has its index entry brought up to date here.
    if (!fresh && n->atts != atts_before)
        index_atts_changed(n);
    if (out)
        *out = id_of(n);
    // Run last, so that the handlers see the object with its attributes, merged members and
    // dimensions in place. Declaring an existing object again does not call them.
    if (fresh)
        handlers_obj(OM_SLOT_CREATED, n);
    return 1;
}

// Gives what the object is connected to as an expression: its connection if it has one, else its
// references written as paths. Null means it has neither.
OMexpr_ptr OMget_obj_expr(OMobj_id id) {
    Node* n = node_of(id);
    if (!n)
        return nullptr;
    if (n->conn) {
        // The expression may be shared with other objects, so the reference mark is set on a copy.
        if (n->conn_is_ref && !n->conn->reference) {
            auto copy = std::make_shared<OMexpr>(*n->conn);
            copy->reference = true;
            return copy;
        }
        return n->conn;
    }
    if (n->refs.empty())
        return nullptr;
    // Explicit references are rendered as paths from the object's scope.
    Node* scope = scope_of(n);
    std::vector<OMexpr_ptr> items;
    for (const OMobj_id& r : n->refs) {
        // References to objects that no longer exist are left out, so the list may be shorter than
        // refs.
        Node* t = node_of(r);
        if (!t)
            continue;
        // The text is then cut into steps. "<-.a[2]" gives one step up, the name a and the index
        // 2.
        std::string rel = path_relative(t, scope);
        std::vector<OMpath_step> steps;
        size_t pos = 0;
        while (pos <= rel.size()) {
            size_t dot = rel.find('.', pos);
            std::string part = rel.substr(pos, dot == std::string::npos ? std::string::npos
                                                                        : dot - pos);
            // Element indexes: "a[2]".
            size_t br = part.find('[');
            std::string nm = part.substr(0, br);
            if (nm == "<-") {
                steps.push_back({OMpath_step::Up, OMnull_name, nullptr});
            } else if (!nm.empty()) {
                steps.push_back({OMpath_step::Name, OMstr_to_name(nm.c_str()), nullptr});
            }
            // One part may carry several indexes, as in "a[2][1]"; each becomes a step of its own.
            while (br != std::string::npos) {
                size_t close = part.find(']', br);
                long long idx = std::atoll(part.substr(br + 1, close - br - 1).c_str());
                steps.push_back({OMpath_step::Index, OMnull_name, OMexpr_number(idx)});
                br = part.find('[', close);
            }
            if (dot == std::string::npos)
                break;
            pos = dot + 1;
        }
        items.push_back(OMexpr_path(steps, false));
    }
    if (items.empty())
        return nullptr;
    // A single target stands as a plain path. An array keeps the list form even with one entry, so
    // that it reads back as an array.
    if (items.size() == 1 && !n->is_array)
        return items[0];
    return OMexpr_list(items);
}

std::vector<OMexpr_ptr> OMget_dims_expr(OMobj_id id) {
    Node* n = node_of(id);
    return n ? n->dim_exprs : std::vector<OMexpr_ptr>();
}

std::vector<OMexpr_ptr> OMget_decl_args(OMobj_id id) {
    Node* n = node_of(id);
    return n ? n->decl_args : std::vector<OMexpr_ptr>();
}

// Gives the classes merged into the object itself, not those of its templates; OMget_user_classes
// follows the whole chain.
int OMget_merged_classes(OMobj_id id, std::vector<OMobj_id>* classes) {
    Node* n = node_of(id);
    if (!n || !classes)
        return OM_ERR_MISSING;
    classes->clear();
    for (Node* m : n->merged)
        classes->push_back(id_of(m));
    return 1;
}

OMobj_id OMget_obj_template(OMobj_id id) {
    Node* n = node_of(id);
    return n ? id_of(n->tmpl) : OMnull_obj;
}

int OMis_ref_obj(OMobj_id id) {
    Node* n = node_of(id);
    return (n && n->kind == Kind::Ref) ? 1 : 0;
}

// A value that comes through a connection or a reference is not the object's own, even if is_set
// holds.
int OMhas_own_value(OMobj_id id) {
    OM_OP;
    Node* n = node_of(id);
    if (!n || n->conn || !n->refs.empty())
        return 0;
    return n->is_set ? 1 : 0;
}

int OMget_obj_kind(OMobj_id id) {
    Node* n = node_of(id);
    if (!n)
        return 0;
    switch (n->kind) {
    case Kind::Group: return OM_KIND_GROUP;
    case Kind::Value: return OM_KIND_VALUE;
    case Kind::GroupArray: return OM_KIND_GROUP_ARRAY;
    case Kind::Ref: return OM_KIND_REF;
    }
    return 0;
}
