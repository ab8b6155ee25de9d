#include "src/anim/anim_holders.h"

#include <cstring>

AnimObjBase::~AnimObjBase() { releaseObjId(); }

void AnimObjBase::setObjId(OMobj_id id) {
    if (!OMis_null_obj(objId)) OMdestroy_obj(objId, 0);
    objId = id;
    if (!OMis_null_obj(objId)) OMadd_to_refcnt(objId, 1);
}

void AnimObjBase::releaseObjId() {
    if (!OMis_null_obj(objId)) OMdestroy_obj(objId, 0);
}

namespace {

// Walks the holders from the head, stopping at the first null item; fn may unlink the holder
// it is given, since the next node is taken first.
template <typename Fn>
void walk_holders(AnimObjList* list, Fn fn) {
    if (!list) return;
    for (UtListNode* node = list->list.head; node;) {
        UtListNode* next = node->next;
        auto* holder = static_cast<AnimObjBase*>(node->data);
        if (!holder) return;
        fn(holder);
        node = next;
    }
}

// An unlinked holder would otherwise be lost: nothing refers to it after it leaves the list.
void drop_holder(AnimObjList* list, AnimObjBase* holder, bool property_gone) {
    list->remove(holder);
    if (property_gone) holder->forgetObjId();
    if (list->ownsItems) delete holder;
}

}  // namespace

int findAndMarkAnimObj(const char* path, AnimObjList* list) {
    if (!path || !list) return 0;
    for (UtListNode* node = list->list.head; node; node = node->next) {
        auto* holder = static_cast<AnimObjBase*>(node->data);
        if (!holder) return 0;
        if (std::strncmp(holder->objName, path, kAnimNameSize) == 0) {
            holder->marked = 1;
            return 1;
        }
    }
    return 0;
}

int removeDeletedAnimObjs(AnimObjList* list, OMobj_id group) {
    walk_holders(list, [&](AnimObjBase* holder) {
        if (!OMis_null_obj(OMfind_str_subobj(OMinst_obj, holder->objName, 0))) return;
        if (!OMis_null_obj(group)) {
            const OMobj_id interp =
                OMlookup_subobj(group, OMstr_to_name(holder->interpName), 0);
            if (!OMis_null_obj(interp)) OMuser_destroy_obj(interp);
        }
        drop_holder(list, holder, true);
    });
    return 1;
}

void unmarkAnimObjs(AnimObjList* list) {
    walk_holders(list, [](AnimObjBase* holder) { holder->marked = 0; });
}

void removeUnmarkedAnimObjs(AnimObjList* list) {
    walk_holders(list, [&](AnimObjBase* holder) {
        if (!holder->marked) drop_holder(list, holder, false);
    });
}

int getTopParent(OMobj_id id, OMobj_id* top) {
    OMobj_id parent = OMnull_obj;
    if (OMget_obj_parent(id, &parent) != 1) return 0;
    *top = id;
    // The chain of parents is finite; a failed query ends it at the highest object reached.
    while (!(parent == OMinst_obj) && !OMis_null_obj(parent)) {
        const OMobj_id child = parent;
        if (OMget_obj_parent(child, &parent) != 1) break;
        *top = child;
    }
    return 1;
}

int getParentDepth(OMobj_id id, int* depth) {
    OMobj_id cur = id;
    for (;;) {
        OMobj_id parent = OMnull_obj;
        if (OMget_obj_parent(cur, &parent) != 1 || parent == OMinst_obj ||
            OMis_null_obj(parent))
            return 1;
        ++*depth;
        cur = parent;
    }
}
