// Interned names. Tokens are indexes into one table; the well-known property names are interned
// first, in a fixed order, so that their tokens are constants.
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/om/om.h"

namespace {

// Position is the token: "animate" at 1 must match OM_prop_animate, "dims" at 8 OM_name_dims.
// Inserting or reordering entries here means renumbering those constants.
constexpr const char* kWellKnown[] = {
    "",  // OMnull_name
    "animate", "instanced", "journal_string", "rdonly", "user_name", "NEdisplayMode", "NEvisible", "dims",
};

struct NameTable {
    std::deque<std::string> texts;  // stable addresses
    // The keys are views into texts, which works because a deque's emplace_back never moves
    // existing elements.
    std::unordered_map<std::string_view, int> index;
    NameTable() {
        for (const char* w : kWellKnown)
            add(w);
    }
    int add(std::string_view text) {
        texts.emplace_back(text);
        int token = static_cast<int>(texts.size()) - 1;
        // The key views the stored copy, as the caller's buffer may not outlive the call.
        index.emplace(texts.back(), token);
        return token;
    }
};

NameTable& table() {
    // Built on first use, so the well-known names take their tokens before any other name can be
    // added.
    static NameTable t;
    return t;
}

}  // namespace

const OMobj_name OM_prop_animate = 1;
const OMobj_name OM_prop_instanced = 2;
const OMobj_name OM_prop_journal_string = 3;
const OMobj_name OM_prop_rdonly = 4;
const OMobj_name OM_prop_user_name = 5;
const OMobj_name NE_name_NEdisplayMode = 6;
const OMobj_name NE_name_NEvisible = 7;
const OMobj_name OM_name_dims = 8;

OMobj_name OMstr_to_name(const char* text) {
    if (!text || !*text)
        return OMnull_name;
    NameTable& t = table();
    auto it = t.index.find(std::string_view(text));
    if (it != t.index.end())
        return it->second;
    return t.add(text);
}

// Zero, negative and unknown tokens give "". Other results stay valid, since entries are never
// removed.
const char* OMname_to_str(OMobj_name name) {
    NameTable& t = table();
    if (name <= 0 || static_cast<size_t>(name) >= t.texts.size())
        return "";
    return t.texts[static_cast<size_t>(name)].c_str();
}
