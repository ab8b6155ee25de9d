// The removal of loaded data from the network: everything, or the readers the user chose by
// their display names, with their method modules; the bookkeeping keeps the readers that stay.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/app/network.h"
#include "src/app/network_internal.h"

int KTdelete_modules_update(OMobj_id obj, int /*event_mask*/, int seq) {
    OMstatus_check(2, "", nullptr);
    const kt::om::Params p(obj);
    // On the method's first run every value counts as changed since "sequence 0": only a value
    // that was ever written may ask for a removal, or the first removal of one reader would
    // clear the whole network.
    const auto changed = [&](const char* name) {
        return p.changed(name, seq > 0 ? seq : 1);
    };
    if (changed("delete_all")) {
        KTclear_network(obj);
        kt_network::Op op;
        p.set("done", 1);
        p.set("saved", 0);
        return 1;
    }
    if (!changed("delete")) return 0;
    const int n = static_cast<int>(p.array_size("list"));
    if (n == 0) return 0;
    const int m = static_cast<int>(p.array_size("del_names"));
    if (m == 0) return 0;

    // One slot per name to remove: the display name until a reader matches it, then that
    // reader's name and code. A slot that matched nothing removes nothing.
    struct Removal {
        std::optional<std::string> name;
        std::optional<std::string> code;
        bool matched = false;
    };
    std::vector<Removal> removals(static_cast<size_t>(m));
    for (size_t k = 0; k < removals.size(); ++k)
        removals[k].name = p.get_string("del_names", static_cast<int64_t>(k));
    std::vector<std::string> keep_names, keep_alias, keep_codes;
    {
        kt_network::Op op;
        for (int64_t j = 0; j < n; ++j) {
            const std::optional<std::string> list = p.get_string("list", j);
            const std::optional<std::string> alias = p.get_string("list_alias", j);
            if (!list || !alias) continue;
            bool removed = false;
            for (Removal& s : removals) {
                if (s.name && *s.name == *alias) {
                    s.name = list;
                    s.code = p.get_string("ktconfig", j);
                    s.matched = true;
                    removed = true;
                    break;
                }
            }
            if (!removed) {
                keep_names.push_back(*list);
                keep_alias.push_back(*alias);
                keep_codes.push_back(p.get_string("ktconfig", j).value_or(std::string()));
            }
        }
    }
    if (!keep_names.empty()) {
        {
            kt_network::Op op;
            for (const char* name : {"list", "list_alias", "ktconfig"})
                OMset_array_size(p.find(name), static_cast<int64_t>(keep_names.size()));
        }
        kt_network::Op op;
        p.set_strings("list", keep_names);
        p.set_strings("list_alias", keep_alias);
        p.set_strings("ktconfig", keep_codes);
    } else {
        KTclear_network(obj);
    }
    OMstatus_check(50, "", nullptr);

    std::vector<char*> names, codes;
    for (Removal& s : removals) {
        names.push_back(s.matched && s.name ? s.name->data() : nullptr);
        codes.push_back(s.matched && s.code ? s.code->data() : nullptr);
    }
    const int result = KTdelete_reader_modules(obj, names.data(), codes.data(), m);
    {
        kt_network::Op op;
        if (result >= 0) {
            p.set("done", 1);
            p.set("saved", 0);
        } else {
            p.set("err_no", result);
        }
    }
    OMstatus_check(100, "", nullptr);
    return 1;
}
