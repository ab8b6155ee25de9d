// Recent-file controls (Keltrova.KTcontrolMRU): the files the user read or wrote lately, kept
// in the user's profile (section "Recent File List", values "File1", "File2", ...) and mirrored
// into the string array "MRU" for the menus. Files that no longer exist drop out; files with
// one of the "remove_suffix" endings are never added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/om/om.h"

// The methods, registered by these names.
int KTcontrolMRU_instance(OMobj_id obj, int mask, int seq);
int KTcontrolMRU_update(OMobj_id obj, int mask, int seq);
int KTcontrolMRU_delete_item(OMobj_id obj, int mask, int seq);
int KTcontrolMRU_delete(OMobj_id obj, int mask, int seq);

// The list a control keeps: "size" slots, the non-empty entries first, the newest first.
class KTrecent_file_list {
  public:
    // section: the profile section below the product key; entry_format: the value names, its
    // first "%d" standing for the slot's number counted from 1 (no "%d": the number is
    // appended; any other '%' is plain text).
    KTrecent_file_list(std::string section, std::string entry_format, int size);

    int size() const { return static_cast<int>(entries_.size()); }
    const std::string& operator[](int i) const { return entries_[static_cast<size_t>(i)]; }
    // The path goes first; an entry of the same path moves there, else the last one drops out.
    void add(const std::string& path);
    // Removes slot i (the later entries move up); nothing for a slot outside the list.
    void remove(int i);
    void clear();

    // Missing values are empty slots.
    void read_list();
    // Writes this list's own changes since it was read or last written (additions, removals, a
    // clear) into the list the profile holds then, in one locked replacement, and takes the
    // result: another instance's entries written meanwhile stay. → false when the profile
    // could not be written (reported by the store).
    bool write_list();
    // The name of slot i's value in the profile.
    std::string entry_name(int i) const;

  private:
    // A change of the list, kept until it is written.
    struct Change {
        enum Kind { kAdd, kRemove, kClear } kind;
        std::string path;
    };
    static void add_to(std::vector<std::string>& entries, const std::string& path);
    static void remove_from(std::vector<std::string>& entries, size_t i);

    std::string key_;
    std::string entry_format_;
    std::vector<std::string> entries_;
    std::vector<Change> changes_;
};

// Whether the suffix ends the path (an empty suffix ends none).
bool KTsuffix_ends(std::string_view path, std::string_view suffix);
