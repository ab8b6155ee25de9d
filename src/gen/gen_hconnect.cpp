/*
 * Connects a module to an acceptor found in the object hierarchy around it, and switches groups of
 * objects on or off by a value. GMODhconnect_inst reads the module's offer, tests a starting
 * ancestor and lets GMODhconn_find_acceptor search outward from there. Each candidate's accept
 * text is compared with the offer by the list and token matchers, which call each other for nested
 * arguments. The link is then made or removed, and the module's "accepted" value records the
 * outcome for the next call. GMODinstancer works independently of this.
 */
#include "src/gen/gen_hconnect.h"

#include <cstring>
#include <optional>

#include "platform/base/err.h"
#include "platform/om/params.h"

namespace {

constexpr int kTokenMax = 63;

OMobj_id hc_sub(OMobj_id obj, const char* name) {
    return OMfind_subobj(obj, OMstr_to_name(name), 0);
}

std::string name_of(OMobj_id obj) {
    const char* n = OMret_obj_name(obj);
    return n ? n : "";
}

// The name of a token: up to its first '('.
std::string token_name(const std::string& t) {
    return t.substr(0, t.find('('));
}

// The arguments keep their outer parentheses, which GMODhconn_parse_list strips again; so each
// round of nested matching goes one level deeper and the recursion ends.
std::string token_args(const std::string& t) {
    const size_t open = t.find('(');
    return open == std::string::npos ? std::string() : t.substr(open);
}

}  // namespace

// Splits at blanks outside inner parentheses: "(a b(c d) e)" gives "a", "b(c d)" and "e". Text
// without an opening parenthesis is treated as if it stood inside one. Reaching max tokens returns
// 1 at once, without checking the rest; mismatched parentheses leave the list empty.
int GMODhconn_parse_list(const char* text, std::vector<std::string>* tokens, int max) {
    tokens->clear();
    const char* p = text ? text : "";
    while (*p == ' ' || *p == '\t') ++p;
    const bool implicit = *p != '(';
    int depth = implicit ? 1 : 0;
    std::string cur;
    char prev = 0;
    // Tokens longer than the names allow are cut at that length.
    const auto append = [&](char c) {
        if (static_cast<int>(cur.size()) < kTokenMax) cur += c;
    };
    const auto count = [&] {
        tokens->push_back(cur);
        cur.clear();
        return static_cast<int>(tokens->size()) >= max;
    };
    for (; *p; prev = *p, ++p) {
        const char c = *p;
        const bool after_blank = prev == ' ' || prev == '\t';
        // A blank before an inner parenthesis does not end the token, so "a (x)" becomes the
        // single token "a(x)".
        if (c == '(') {
            if (depth > 0) append(c);
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) {
                ERRverror("GMODhconn", ERR_ERROR, "mismatching parens in: %s", text);
                tokens->clear();
                return -1;
            }
            if (depth == 0) {
                if (count()) return 1;
            } else {
                append(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (depth > 1 && !after_blank) append(' ');
        } else if (!cur.empty() && after_blank && depth == 1) {
            if (count()) return 1;
            append(c);
        } else if (depth > 0) {
            append(c);
        }
    }
    if (implicit) --depth;
    if (depth != 0) {
        ERRverror("GMODhconn", ERR_ERROR, "mismatching paren's in: %s", text ? text : "");
        tokens->clear();
        return -1;
    }
    if (implicit && !cur.empty()) tokens->push_back(cur);
    return 1;
}

// Returns 0 for no match, 1 for a match and 2 for a veto, when the names agree but just one has a
// leading '!'. A name starting with '*' on either side matches any nonempty name. Arguments are
// compared only if both tokens have them.
int GMODhconn_match_token(const std::string& pattern, const std::string& offer) {
    std::string pn = token_name(pattern), on = token_name(offer);
    if (pn.empty() || on.empty() || (pn[0] != '*' && on[0] != '*')) {
        const bool pnot = !pn.empty() && pn[0] == '!', onot = !on.empty() && on[0] == '!';
        if (pnot) pn.erase(0, 1);
        if (onot) on.erase(0, 1);
        if (pn != on) return 0;
        if (pnot != onot) return 2;
    }
    const std::string pa = token_args(pattern), oa = token_args(offer);
    if (!pa.empty() && !oa.empty()) return GMODhconn_match_lists(pa.c_str(), oa.c_str());
    return 1;
}

int GMODhconn_match_lists(const char* patterns, const char* offers) {
    std::vector<std::string> pt, ot;
    GMODhconn_parse_list(patterns, &pt);
    GMODhconn_parse_list(offers, &ot);
    if (pt.empty()) return 0;
    bool any = false;
    // One veto outweighs all matches, whatever the order: patterns "* !field" accept the offer
    // "mesh" but refuse "field", although '*' matches it.
    for (const std::string& p : pt)
        for (const std::string& o : ot) {
            const int m = GMODhconn_match_token(p, o);
            if (m == 2) return 0;
            if (m == 1) any = true;
        }
    return any ? 1 : 0;
}

HconnVerdict GMODhconn_try_acceptor(OMobj_id candidate, OMobj_id module, const char* offer) {
    if (candidate == module) return HconnVerdict::kNo;
    const std::optional<std::string> accept = kt::om::Params(candidate).get_string("accept");
    if (!accept) return HconnVerdict::kNo;
    const std::string a = accept->substr(0, 255);
    // The match is tried before the stop mark, so an offer of "*" is accepted even by an object
    // whose accept text is "<stop>".
    if (GMODhconn_match_lists(a.c_str(), offer)) return HconnVerdict::kAccept;
    if (a == "<stop>") return HconnVerdict::kStop;
    return HconnVerdict::kNo;
}

// Searches the children of start and, with climb, each ancestor and its children in turn. start
// itself is not tested, so the caller does that first. *stopped must be false on entry; when set,
// the null result ends the outer searches as well.
OMobj_id GMODhconn_find_acceptor(OMobj_id module, OMobj_id start, const char* offer, bool climb,
                                 bool* stopped) {
    static const OMobj_name kProp = OMstr_to_name("hconnect");
    for (OMobj_id s = start; !OMis_null_obj(s);) {
        int n = 0;
        if (OMget_num_subobjs(s, &n) != 1) n = 0;
        for (int i = 0; i < n; ++i) {
            OMobj_id c = OMnull_obj;
            int flags = 0;
            if (OMget_array_subobj(s, i, &c, 0) != 1 || OMget_obj_iprop(c, kProp, &flags) != 1)
                continue;
            // Bit 1 marks a candidate and bit 2 a container to search. A refused candidate is not
            // searched inside, even if both bits are set.
            if (flags & 1) {
                const HconnVerdict v = GMODhconn_try_acceptor(c, module, offer);
                if (v == HconnVerdict::kAccept) return c;
                if (v == HconnVerdict::kStop) {
                    *stopped = true;
                    return OMnull_obj;
                }
            } else if (flags & 2) {
                const OMobj_id found = GMODhconn_find_acceptor(module, c, offer, false, stopped);
                if (!OMis_null_obj(found) || *stopped) return found;
            }
        }
        if (!climb) break;
        const OMobj_id parent = OMret_obj_parent(s);
        if (OMis_null_obj(parent)) break;
        if (OMget_obj_atts(parent, OM_atts_active)) {
            const HconnVerdict v = GMODhconn_try_acceptor(parent, module, offer);
            if (v == HconnVerdict::kAccept) return parent;
            if (v == HconnVerdict::kStop) {
                *stopped = true;
                return OMnull_obj;
            }
        }
        s = parent;
    }
    return OMnull_obj;
}

int GMODhconnect_inst(OMobj_id obj, int mask, int) {
    const kt::om::Params p(obj);
    const bool instancing = (mask & 8) != 0;
    const int accepted = p.get("accepted", 0);
    // Repeated calls must not link twice: an accepted module has nothing left to make.
    if (accepted && instancing) return 1;
    if (!accepted && (mask & 0x4000)) return 1;
    const std::optional<std::string> offer = p.get_string("offer");
    const std::optional<std::string> offer_name = p.get_string("offer_name");
    if (!offer || !offer_name) {
        if (instancing) p.set("accepted", 0);
        return 1;
    }
    const std::string offer_text = offer->substr(0, 127);
    const OMobj_id offer_obj = OMfind_str_subobj(obj, offer_name->substr(0, 127).c_str(), 0);
    if (OMis_null_obj(offer_obj)) {
        ERRverror("OMhconnect_inst", ERR_ERROR, "can't find offer object: %s in: %s\n",
                  offer_name->c_str(), name_of(obj).c_str());
        return 1;
    }
    const int direction = p.get("direction", 0);
    if (direction == 0) {
        // For direction 0 the offer object holds the reference, so one that already refers to
        // something is left alone when instancing.
        int nrefs = 0;
        const bool refers = OMget_num_refs(offer_obj, &nrefs) == 1 && nrefs > 0;
        if (refers && instancing) return 1;
        if (!refers && (mask & 0x4000)) return 1;
    }
    OMobj_id start = OMret_obj_parent(obj);
    for (int k = p.get("skip_levels", 0); k > 0 && !OMis_null_obj(start); --k)
        start = OMret_obj_parent(start);
    bool stopped = false;
    OMobj_id acceptor = OMnull_obj;
    if (!OMis_null_obj(start)) {
        // The verdict here decides whether to search at all: a stop at the starting object leaves
        // the acceptor null and leads to the default below.
        const HconnVerdict v = GMODhconn_try_acceptor(start, obj, offer_text.c_str());
        if (v == HconnVerdict::kAccept) acceptor = start;
        else if (v == HconnVerdict::kNo)
            acceptor = GMODhconn_find_acceptor(obj, start, offer_text.c_str(), true, &stopped);
    }
    if (OMis_null_obj(acceptor)) {
        if (instancing) {
            p.set("accepted", 0);
            OMgeneric_func fn = nullptr;
            const OMobj_id df = hc_sub(obj, "default_func");
            // The function is called through a cast, so the one stored in "default_func" must take
            // a single object and return int.
            if (!OMis_null_obj(df) && OMget_func_val(df, &fn) == 1 && fn)
                reinterpret_cast<int (*)(OMobj_id)>(fn)(obj);
        }
        return 1;
    }
    const std::optional<std::string> accept_name = kt::om::Params(acceptor).get_string("accept_name");
    if (!accept_name) {
        if (instancing) p.set("accepted", 0);
        return 1;
    }
    const OMobj_id accept_obj = OMfind_str_subobj(acceptor, accept_name->substr(0, 127).c_str(), 0);
    if (OMis_null_obj(accept_obj)) {
        ERRverror("OMhconn_inst", ERR_ERROR, "can't find accept object: %s in: %s\n",
                  accept_name->c_str(), name_of(acceptor).c_str());
        return 0;
    }
    int r = 1;
    if (direction == 0) {
        r = instancing ? OMadd_obj_ref(offer_obj, accept_obj, 0) : OMdel_obj_ref(offer_obj, accept_obj, 0);
    } else {
        static const OMobj_name kOrder = OMstr_to_name("_order_value");
        const std::optional<int> order = p.get<int>("order");
        if (order) OMset_obj_iprop(offer_obj, kOrder, *order);
        int n = 0;
        if (OMget_num_refs(accept_obj, &n) != 1) n = 0;
        int64_t pos = n;
        // Keeps the list sorted by order: a new 20 among 10, 20 and 30 goes to position 2, after
        // its equal. An offer object found in the list is taken out first, and when instancing it
        // goes back to the same position.
        for (int i = 0; i < n; ++i) {
            OMobj_id listed = OMnull_obj;
            if (OMget_array_ref(accept_obj, i, &listed) != 1) continue;
            if (listed == offer_obj) {
                r = OMdel_obj_ref(accept_obj, offer_obj, 0);
                pos = i;
                break;
            }
            int other = 0;
            if (order && OMget_obj_iprop(listed, kOrder, &other) == 1 && other > *order) {
                pos = i;
                break;
            }
        }
        if (instancing) r = OMinsert_link_objs(accept_obj, pos, offer_obj);
    }
    p.set("accepted", instancing && r == 1 ? 1 : 0);
    return r == 1 ? 1 : 0;
}

int GMODinstancer(OMobj_id obj, int, int) {
    const OMobj_id group_ref = hc_sub(obj, "Group");
    OMobj_id group = OMnull_obj;
    if (OMis_null_obj(group_ref) || OMget_obj_val(group_ref, &group) != 1 || OMis_null_obj(group))
        return 0;
    const OMobj_id value_obj = hc_sub(obj, "Value");
    if (OMis_null_obj(value_obj)) return 0;
    int value = 1;
    // An unreadable value or one above 1 counts as 1.
    if (OMget_int_val(value_obj, &value) != 1 || value > 1) value = 1;
    const int active = kt::om::Params(obj).get("active", 1);
    // Active 0 leaves the group untouched. Active 2 ignores a value of 0, so this function can
    // instance the group but not undo it.
    if (active == 0) return 1;
    if (active == 2 && value == 0) return 1;
    if (value == 0) {
        OMset_state_mode(2);
        OMset_obj_iprop(group, OM_prop_instanced, 0);
        OMset_state_mode(4);
    } else {
        OMset_obj_iprop(group, OM_prop_instanced, value);
    }
    return 1;
}
