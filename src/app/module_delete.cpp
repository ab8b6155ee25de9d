// The removal of loaded data from the network: everything, or the readers the user chose by
// their display names, with their method modules; the bookkeeping keeps the readers that stay.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/om/om.h"
#include "src/app/network.h"
#include "src/app/network_internal.h"

int KTdelete_modules_update(OMobj_id obj, int /*event_mask*/, int seq) {
    OMstatus_check(2, "", nullptr);
    // On the method's first run every value counts as changed since "sequence 0": only a value
    // that was ever written may ask for a removal, or the first removal of one reader would
    // clear the whole network.
    const auto changed = [&](const char* name) {
        return OMchanged(OMfind_subobj(obj, OMstr_to_name(name), 0), seq > 0 ? seq : 1) == 1;
    };
    if (changed("delete_all")) {
        KTclear_network(obj);
        kt_network::Op op;
        kt_network::set_int(obj, "done", 1);
        kt_network::set_int(obj, "saved", 0);
        return 1;
    }
    if (!changed("delete")) return 0;
    const int n = kt_network::array_size(obj, "list");
    if (n == 0) return 0;
    const int m = kt_network::array_size(obj, "del_names");
    if (m == 0) return 0;
    const auto del_names = kt_network::read_str_array(obj, "del_names", m);

    // One slot per name to remove: the display name until a reader matches it, then that
    // reader's name and code. A slot that matched nothing removes nothing.
    struct Removal {
        std::optional<std::string> name;
        std::optional<std::string> code;
        bool matched = false;
    };
    std::vector<Removal> removals(static_cast<size_t>(m));
    for (size_t k = 0; k < removals.size(); ++k) removals[k].name = del_names[k];
    std::vector<std::string> keep_names, keep_alias, keep_codes;
    {
        kt_network::Op op;
        const auto list = kt_network::read_str_array(obj, "list", n);
        const auto alias = kt_network::read_str_array(obj, "list_alias", n);
        const auto codes = kt_network::read_str_array(obj, "ktconfig", n);
        for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
            if (!list[j] || !alias[j]) continue;
            bool removed = false;
            for (Removal& s : removals) {
                if (s.name && *s.name == *alias[j]) {
                    s.name = list[j];
                    s.code = codes[j];
                    s.matched = true;
                    removed = true;
                    break;
                }
            }
            if (!removed) {
                keep_names.push_back(*list[j]);
                keep_alias.push_back(*alias[j]);
                keep_codes.push_back(codes[j] ? *codes[j] : std::string());
            }
        }
    }
    if (!keep_names.empty()) {
        {
            kt_network::Op op;
            for (const char* name : {"list", "list_alias", "ktconfig"})
                OMset_array_size(OMfind_subobj(obj, OMstr_to_name(name), 0),
                                 static_cast<int64_t>(keep_names.size()));
        }
        kt_network::Op op;
        kt_network::write_str_array(obj, "list", keep_names);
        kt_network::write_str_array(obj, "list_alias", keep_alias);
        kt_network::write_str_array(obj, "ktconfig", keep_codes);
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
            kt_network::set_int(obj, "done", 1);
            kt_network::set_int(obj, "saved", 0);
        } else {
            kt_network::set_int(obj, "err_no", result);
        }
    }
    OMstatus_check(100, "", nullptr);
    return 1;
}
