// The two-way links between views, cameras, objects and palettes are plain arrays of record
// pointers with a count beside them, grown as entries are attached and freed when the count
// drops to 0. These helpers keep every list the same way, and name objects in reports.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/om/om.h"

namespace gd_links {

// Appends item. The first entry is allocated, later ones grow the array by half when it is
// full, so that a group of many children is made in time proportional to them; a failed
// allocation asks the out-of-memory handler and retries while it says so → false when it gave
// up (the list is unchanged then).
template <typename T>
bool append(T**& list, int& count, T* item, const char* alloc_msg, const char* realloc_msg) {
    const size_t n = static_cast<size_t>(count < 0 ? 0 : count);
    const char* what = n == 0 ? alloc_msg : realloc_msg;
    void* p = (list == nullptr || n == 0) ? kt::alloc_bytes(sizeof(T*), what)
                                          : kt::room_for_elements(list, n + 1, sizeof(T*), what);
    if (!p) return false;
    if (n == 0) std::free(list);
    list = static_cast<T**>(p);
    list[n] = item;
    count = static_cast<int>(n + 1);
    return true;
}

template <typename T>
bool contains(T* const* list, int count, const T* item) {
    for (int i = 0; i < count; ++i)
        if (list[i] == item) return true;
    return false;
}

// Appends item unless the list holds it already → false only when memory ran out.
template <typename T>
bool append_once(T**& list, int& count, T* item, const char* alloc_msg, const char* realloc_msg) {
    if (contains(list, count, item)) return true;
    return append(list, count, item, alloc_msg, realloc_msg);
}

template <typename T>
void clear(T**& list, int& count) {
    std::free(list);
    list = nullptr;
    count = 0;
}

// Removes the first entry equal to item, keeping the order of the others → whether one was
// there. The array goes when the list becomes empty.
template <typename T>
bool remove_first(T**& list, int& count, const T* item) {
    for (int i = 0; i < count; ++i) {
        if (list[i] != item) continue;
        for (int j = i + 1; j < count; ++j) list[j - 1] = list[j];
        if (--count == 0) clear(list, count);
        return true;
    }
    return false;
}

// Removes every entry equal to item → how many there were.
template <typename T>
int remove_all(T**& list, int& count, const T* item) {
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (list[i] != item) list[kept++] = list[i];
    const int removed = count - kept;
    count = kept;
    if (count == 0) clear(list, count);
    return removed;
}

// The object's path below the instances ("scene.top.obj"), for reports.
inline std::string label(OMobj_id id) {
    char buf[512];
    if (!OMis_null_obj(id)) {
        if (OMret_obj_path_to(id, OMinst_obj, buf, sizeof buf)) return buf;
        if (OMret_obj_path(id, buf, sizeof buf)) return buf;
    }
    return "(no object)";
}

// The named sub-object (looked up for reading), or the null id.
inline OMobj_id sub(OMobj_id obj, const char* name) {
    if (OMis_null_obj(obj)) return OMnull_obj;
    return OMfind_subobj(obj, OMstr_to_name(name), 1);
}

}  // namespace gd_links
