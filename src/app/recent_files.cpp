// The recent-file controls. The list lives on the control (its "local_ptr") from the instance
// method to the delete method, which writes it to the profile; "clear", every removal and, with
// "always_update" 1, every addition write it at once.
//
// A file is offered only by name: the control never creates, opens or truncates a file. A file
// that is about to be written may not exist yet, so the one just added stays in the list even
// when it is missing; it drops out at a later look if it still is.
#include "src/app/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file/file.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "platform/os/registry_store.h"
#include "src/app/registry.h"

namespace {

constexpr const char* kDefaultSection = "Recent File List";
constexpr const char* kDefaultEntry = "File%d";
constexpr int kDefaultSize = 5;
// A path with its variables expanded may take this much room.
constexpr size_t kPathSize = 4096;

kt::om::ObjectState<KTrecent_file_list> list_state(OMobj_id obj) {
    return {obj, "local_ptr"};
}

// A text sub-object that is set and not empty.
std::optional<std::string> set_text(const kt::om::Params& p, const char* name) {
    std::optional<std::string> text = p.get_string(name);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The endings of "remove_suffix" that can be read and are set.
std::vector<std::string> suffixes(const kt::om::Params& p) {
    std::vector<std::string> out;
    const int64_t n = p.array_size("remove_suffix");
    for (int64_t i = 0; i < n; ++i) {
        std::optional<std::string> s = p.get_string("remove_suffix", i);
        if (s && !s->empty()) out.push_back(std::move(*s));
    }
    return out;
}

// Removes every entry for which drop(entry) holds.
template <typename Fn>
void remove_if(KTrecent_file_list& list, Fn drop) {
    for (int i = 0; i < list.size();) {
        if (!list[i].empty() && drop(list[i]))
            list.remove(i);  // the later entries moved up: look at i again
        else
            ++i;
    }
}

// Drops the entries of files that no longer exist (but `keep`) and copies the list into "MRU".
void KTrefresh_MRU_list(OMobj_id obj, KTrecent_file_list& list, const std::string& keep = {}) {
    remove_if(list, [&](const std::string& name) {
        return name != keep && FILEexists(name.c_str(), 1, nullptr) == 0;
    });
    int n = 0;
    while (n < list.size() && !list[n].empty()) ++n;
    OMobj_id mru = OMfind_subobj(obj, OMstr_to_name("MRU"), 1);
    if (OMis_null_obj(mru)) return;
    OMpush_ctx(obj, 4, 0, 0);
    OMset_array_size(mru, n);
    for (int i = 0; i < n; ++i) OMset_str_array_val(mru, i, list[i].c_str());
    OMpop_ctx(obj);
}

// The path as the list keeps it: variables expanded, made absolute. Empty after a report when
// a variable is unknown.
std::string list_path(const std::string& name) {
    auto buf = std::make_unique<char[]>(kPathSize);
    if (!FILEmap_variables(name.c_str(), buf.get(), kPathSize)) return {};
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(buf.get(), ec);
    return ec ? std::string(buf.get()) : abs.lexically_normal().string();
}

}  // namespace

bool KTsuffix_ends(std::string_view path, std::string_view suffix) {
    return !suffix.empty() && path.ends_with(suffix);
}

KTrecent_file_list::KTrecent_file_list(std::string section, std::string entry_format, int size)
    : key_(std::string(KTreg_product_key) + "\\" + section),
      entry_format_(std::move(entry_format)),
      entries_(static_cast<size_t>(std::max(size, 1))) {}

void KTrecent_file_list::add_to(std::vector<std::string>& entries, const std::string& path) {
    auto it = std::find(entries.begin(), entries.end(), path);
    if (it == entries.end()) it = entries.end() - 1;
    std::rotate(entries.begin(), it, it + 1);
    entries.front() = path;
}

void KTrecent_file_list::remove_from(std::vector<std::string>& entries, size_t i) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    entries.emplace_back();
}

void KTrecent_file_list::add(const std::string& path) {
    if (path.empty()) return;
    add_to(entries_, path);
    changes_.push_back({Change::kAdd, path});
}

void KTrecent_file_list::remove(int i) {
    if (i < 0 || i >= size()) return;
    if (!entries_[static_cast<size_t>(i)].empty())
        changes_.push_back({Change::kRemove, entries_[static_cast<size_t>(i)]});
    remove_from(entries_, static_cast<size_t>(i));
}

void KTrecent_file_list::clear() {
    std::fill(entries_.begin(), entries_.end(), std::string());
    changes_.clear();
    changes_.push_back({Change::kClear, {}});
}

std::string KTrecent_file_list::entry_name(int i) const {
    const std::string number = std::to_string(i + 1);
    const size_t at = entry_format_.find("%d");
    if (at == std::string::npos) return entry_format_ + number;
    return entry_format_.substr(0, at) + number + entry_format_.substr(at + 2);
}

void KTrecent_file_list::read_list() {
    const kt::os::RegistryStore store = kt::os::RegistryStore::forUser();
    std::vector<std::string> found;
    for (int i = 0; i < size(); ++i) {
        std::string text;
        if (store.getString(key_, entry_name(i), &text) == kt::os::RegStatus::Ok && !text.empty())
            found.push_back(std::move(text));
    }
    std::fill(entries_.begin(), entries_.end(), std::string());
    std::copy(found.begin(), found.end(), entries_.begin());
    changes_.clear();
}

bool KTrecent_file_list::write_list() {
    kt::os::RegistryStore store = kt::os::RegistryStore::forUser();
    std::vector<std::string> merged;
    const kt::os::RegStatus s = store.update([&](const kt::os::RegistrySnapshot& held) {
        // The list as the profile holds it now, then this list's changes in their order.
        merged.assign(entries_.size(), std::string());
        size_t n = 0;
        for (int i = 0; i < size(); ++i) {
            std::string text;
            if (held.getString(key_, entry_name(i), &text) == kt::os::RegStatus::Ok &&
                !text.empty())
                merged[n++] = std::move(text);
        }
        for (const Change& c : changes_) {
            if (c.kind == Change::kClear) {
                std::fill(merged.begin(), merged.end(), std::string());
            } else if (c.kind == Change::kAdd) {
                add_to(merged, c.path);
            } else if (const auto it = std::find(merged.begin(), merged.end(), c.path);
                       it != merged.end()) {
                remove_from(merged, static_cast<size_t>(it - merged.begin()));
            }
        }
        // Empty slots are written empty, so that entries dropped go too; values the profile
        // holds already are left alone.
        std::vector<kt::os::RegistryWrite> writes;
        for (int i = 0; i < size(); ++i) {
            const std::string& entry = merged[static_cast<size_t>(i)];
            std::string text;
            const kt::os::RegStatus got = held.getString(key_, entry_name(i), &text);
            if (got == kt::os::RegStatus::Ok && text == entry) continue;
            kt::os::RegistryWrite w;
            w.keyPath = key_;
            w.valueName = entry_name(i);
            w.text = entry;
            writes.push_back(std::move(w));
        }
        return writes;
    });
    if (s != kt::os::RegStatus::Ok) return false;
    if (!merged.empty()) entries_ = std::move(merged);
    changes_.clear();
    return true;
}

int KTcontrolMRU_instance(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::string section = set_text(p, "file_section").value_or(kDefaultSection);
    const std::string entry = set_text(p, "file_entry").value_or(kDefaultEntry);
    int size = p.get("maxMRU", kDefaultSize);
    if (size <= 0) size = kDefaultSize;
    auto list = std::make_unique<KTrecent_file_list>(section, entry, size);
    list->read_list();
    auto state = list_state(obj);
    state.reset(std::move(list));
    if (KTrecent_file_list* held = state.get()) KTrefresh_MRU_list(obj, *held);
    return 1;
}

int KTcontrolMRU_update(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    KTrecent_file_list* list = list_state(obj).get();
    if (!list) return 0;
    // On a control's first run everything counts as changed: "clear" counts only once it has
    // been given a value, so that making a control never empties the user's list.
    if (p.changed("clear", seq) && (seq > 0 || p.get<int>("clear"))) {
        list->clear();
        list->write_list();
        KTrefresh_MRU_list(obj, *list);
        return 1;
    }
    std::optional<std::string> name;
    if (p.changed("write_filename", seq)) name = set_text(p, "write_filename");
    if (!name && p.changed("read_filename", seq)) name = set_text(p, "read_filename");
    if (!name) return 0;
    const std::string path = list_path(*name);
    if (path.empty()) return 0;
    const std::vector<std::string> endings = suffixes(p);
    const bool excluded = std::any_of(endings.begin(), endings.end(),
                                      [&](const std::string& s) { return KTsuffix_ends(path, s); });
    if (!excluded) list->add(path);
    KTrefresh_MRU_list(obj, *list, path);
    if (p.get("always_update", 0) == 1) list->write_list();
    return 1;
}

int KTcontrolMRU_delete_item(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    KTrecent_file_list* list = list_state(obj).get();
    if (!list) return 1;
    // Only the request of this event: an index or name left from an earlier one would remove
    // another entry.
    if (p.changed("remove_index", seq)) {
        if (std::optional<int> index = p.get<int>("remove_index")) list->remove(*index);
    }
    if (p.changed("remove_filename", seq)) {
        if (std::optional<std::string> name = set_text(p, "remove_filename"))
            remove_if(*list, [&](const std::string& entry) { return entry == *name; });
    }
    for (const std::string& s : suffixes(p))
        remove_if(*list, [&](const std::string& entry) { return KTsuffix_ends(entry, s); });
    KTrefresh_MRU_list(obj, *list);
    list->write_list();
    return 1;
}

int KTcontrolMRU_delete(OMobj_id obj, int, int) {
    auto state = list_state(obj);
    if (KTrecent_file_list* list = state.get()) list->write_list();
    state.reset();
    return 1;
}
