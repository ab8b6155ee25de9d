// Holders of animated properties: one per property that the object manager flags as
// animatable, naming the property, holding a reference to it, naming the interpolator that
// animates it and keeping the value it had when it was found (the value of its first key).
// The animation control keeps them in an owning list.
#pragma once

#include <cstdint>

#include "platform/om/om.h"
#include "src/util/ut_list.h"

inline constexpr int kAnimNameSize = 128;

class AnimObjBase {
  public:
    AnimObjBase() = default;
    AnimObjBase(const AnimObjBase&) = delete;
    AnimObjBase& operator=(const AnimObjBase&) = delete;
    // Releases the property reference.
    virtual ~AnimObjBase();

    // Drops the reference on the old property (when there is one) and takes one on id.
    void setObjId(OMobj_id id);
    // Drops the reference on the property; the id is kept.
    void releaseObjId();
    // Forgets the property without touching the object manager: for a holder whose property
    // is already gone, whose id must not be released again.
    void forgetObjId() { objId = OMnull_obj; }

    int dataType = 0;  // 3 int, 4 float, 6 64-bit int, 8 string
    int marked = 0;    // 1 when the latest discovery walk met the property
    char objName[kAnimNameSize] = {};     // path from the instance root; the holder's key
    char interpName[kAnimNameSize] = {};  // interpolator's name in the control's group
    OMobj_id objId = OMnull_obj;
};

// A holder keeping its captured value by value.
template <typename T>
class AnimObj : public AnimObjBase {
  public:
    explicit AnimObj(T v) : value(v) {}
    T value;
};

// A holder owning its captured array (allocated with new[]).
template <typename T>
class AnimArrPtrObj : public AnimObj<T*> {
  public:
    explicit AnimArrPtrObj(T* v) : AnimObj<T*>(v) {}
    ~AnimArrPtrObj() override { delete[] this->value; }
};

// An owning or borrowing list of holders over UtList.
template <typename T>
class UtPtrList {
  public:
    explicit UtPtrList(int owns) : ownsItems(owns) {}
    UtPtrList(const UtPtrList&) = delete;
    UtPtrList& operator=(const UtPtrList&) = delete;
    virtual ~UtPtrList() { clear(ownsItems); }

    void append(T* item) { UtListAppend(list.head, list.tail, item); }
    // Unlinks the first node holding item; never destroys it.
    void remove(T* item) { UtListRemove(list.head, list.tail, item); }
    // Frees every node, destroying the non-null items when deleteItems is set. Returns 0.
    int clear(int deleteItems) {
        while (list.head) {
            T* item = static_cast<T*>(list.head->data);
            UtListPopFront(list.head, list.tail);
            if (deleteItems && item) delete item;
        }
        return 0;
    }

    UtList list;
    int ownsItems;
};

using AnimObjList = UtPtrList<AnimObjBase>;

// Walks of the holder list go from the head and stop at the first null item.
// 1 when a holder's objName equals path (the first such holder is marked), else 0.
int findAndMarkAnimObj(const char* path, AnimObjList* list);
// Drops (and destroys) the holders whose property no longer exists, destroying their
// interpolators in the group. Returns 1.
int removeDeletedAnimObjs(AnimObjList* list, OMobj_id group);
void unmarkAnimObjs(AnimObjList* list);
// Drops (and destroys) every unmarked holder.
void removeUnmarkedAnimObjs(AnimObjList* list);

// The ancestor of id (or id itself) directly below the instance root; 0 when the first parent
// query fails (*top unchanged).
int getTopParent(OMobj_id id, OMobj_id* top);
// Adds the number of ancestors of id below the instance root to *depth. Returns 1.
int getParentDepth(OMobj_id id, int* depth);
