// What the parts of the geometry library share: the list growth rule on any list record, and
// the per-strip array bookkeeping of polytriangle objects.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "src/geom/geom_obj.h"

namespace geom_detail {

// Elements per list entry of each list record.
template <typename L>
constexpr int64_t kWidth = 1;
template <>
inline constexpr int64_t kWidth<GEOMvert_list> = 3;

// The element type of a list record.
template <typename L>
using Elem = std::remove_pointer_t<decltype(L::l)>;

// size * count bytes, fatal through GEOMfatal when it does not fit in 63 bits.
int64_t bytes_of(int64_t count, int64_t size, const char* message);

// The growth rule behind every appending operation (count elements of the list's kind, the
// reserve, the ownership flag). Without source, only the room is made.
template <typename L>
void append(L* list, const void* source, int64_t count, int64_t reserve, int own,
            const char* alloc_message, const char* realloc_message) {
    using T = Elem<L>;
    constexpr int64_t w = kWidth<L>;
    if (count < 0) {
        GEOMerror("negative count %lld of elements to add: nothing added",
                  static_cast<long long>(count));
        return;
    }
    const int64_t room = count > reserve ? count : reserve;
    if (list->size == 0 && !list->l && own && source && count > 0) {
        list->l = static_cast<T*>(const_cast<void*>(source));
        list->size = count;
        list->n += count;
        return;
    }
    if (list->size == 0 && !list->l) {
        list->l = static_cast<T*>(GEOM_MALLOC(bytes_of(room, w * int64_t(sizeof(T)), alloc_message),
                                              alloc_message));
        list->size = room;
    } else if (list->n + count > list->size) {
        list->size = list->n + room;
        list->l = static_cast<T*>(GEOM_REALLOC(
            list->l, bytes_of(list->size, w * int64_t(sizeof(T)), realloc_message),
            realloc_message));
    }
    if (!source) return;
    if (count > 0)
        std::memcpy(list->l + w * list->n, source, static_cast<size_t>(count * w * sizeof(T)));
    list->n += count;
    if (own) std::free(const_cast<void*>(source));
}

// Initialises an empty list from count elements: adopted with the ownership flag, else copied.
template <typename L>
void init(L* list, void* source, int64_t count, int own, const char* message) {
    using T = Elem<L>;
    constexpr int64_t w = kWidth<L>;
    list->size = list->n = 0;
    list->l = nullptr;
    if (!source) return;
    if (count <= 0) {
        if (count < 0)
            GEOMerror("negative count %lld of elements: list left empty",
                      static_cast<long long>(count));
        if (own) std::free(source);
        return;
    }
    if (own) {
        list->l = static_cast<T*>(source);
    } else {
        list->l = static_cast<T*>(GEOM_MALLOC(bytes_of(count, w * int64_t(sizeof(T)), message),
                                              message));
        std::memcpy(list->l, source, static_cast<size_t>(count * w * sizeof(T)));
    }
    list->size = list->n = count;
}

template <typename L>
void clear(L* list) {
    std::free(list->l);
    list->l = nullptr;
    list->size = list->n = 0;
}

// The reserve of an append: 100 for one element, else the count.
inline int64_t reserve_for(int64_t count) { return count == 1 ? 100 : count; }

// Makes room for one more entry in a per-strip (per-polyline) array of old_count entries, the
// new entry empty; an array that does not exist yet is created with old_count + 1 empty
// entries.
template <typename L>
void grow_array(L** array, int64_t old_count, const char* message) {
    if (!*array) {
        *array = static_cast<L*>(GEOM_CALLOC(old_count + 1, sizeof(L), message));
        return;
    }
    *array = static_cast<L*>(
        GEOM_REALLOC(*array, bytes_of(old_count + 1, sizeof(L), message), message));
    std::memset(static_cast<void*>(*array + old_count), 0, sizeof(L));
}
// The array of count entries, created with count empty entries when it does not exist.
template <typename L>
L* ensure_array(L** array, int64_t count, const char* message) {
    if (!*array) *array = static_cast<L*>(GEOM_CALLOC(count > 0 ? count : 1, sizeof(L), message));
    return *array;
}
// Releases every entry's storage and the array.
template <typename L>
void free_array(L** array, int64_t count) {
    if (!*array) return;
    for (int64_t i = 0; i < count; ++i) clear(&(*array)[i]);
    std::free(*array);
    *array = nullptr;
}

// Whether the kind is one of the five.
inline bool known_kind(int32_t type) { return type >= GEOM_MESH && type <= GEOM_LABEL; }

// Releases every list of the object's kind and zeroes the kind's record.
void clear_kind(GEOMobj* obj);
// Zeroes the kind's record without releasing anything (its lists were taken over).
void zero_kind(GEOMobj* obj);

}  // namespace geom_detail
