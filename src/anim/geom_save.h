// Saving a view's captured frames as an animation file: the capture lists that gather, once
// each, the geometry blocks and attribute records the frames share; the walk that fills them;
// the walk that writes cameras, frames and objects; and the save that drives both through the
// scene-writer functions found by name on the save module's object.
#pragma once

#include <cstdint>

#include "src/gd/scene/gd_view_traverser.h"

struct DiscFrameManager;
struct GDcache;
struct GDmodes;
struct GDprops;
struct GDtexture;
struct GDxform;
struct GFAFileWrite;

namespace capture_list_detail {
struct CacheRefs {
    static void inc(GDcache* p);
    static void dec(GDcache* p);
};
struct XformRefs {
    static void inc(GDxform* p);
    static void dec(GDxform* p);
};
struct PropsRefs {
    static void inc(GDprops* p);
    static void dec(GDprops* p);
};
struct ModesRefs {
    static void inc(GDmodes* p);
    static void dec(GDmodes* p);
};
struct TextureRefs {
    static void inc(GDtexture* p);
    static void dec(GDtexture* p);
};
}  // namespace capture_list_detail

// One entry: an id and, when owns is set, one reference on its item.
template <typename T, typename Refs>
struct CaptureListEntry {
    CaptureListEntry(int32_t id_, T* item_, int32_t owns_) : id(id_), owns(owns_), item(item_) {
        if (owns && item) Refs::inc(item);
    }
    CaptureListEntry(const CaptureListEntry&) = delete;
    CaptureListEntry& operator=(const CaptureListEntry&) = delete;
    virtual ~CaptureListEntry() {
        if (owns && item) Refs::dec(item);
    }
    void setItem(T* p) {
        if (owns && item) Refs::dec(item);
        item = p;
        if (owns && item) Refs::inc(item);
    }
    CaptureListEntry* setNext(CaptureListEntry* n) {
        CaptureListEntry* old = next;
        next = n;
        return old;
    }
    static int32_t idOf(const CaptureListEntry* e) { return e ? e->id : -1; }
    static T* itemOf(const CaptureListEntry* e) { return e ? e->item : nullptr; }

    int32_t id;
    int32_t owns;
    CaptureListEntry* next = nullptr;
    T* item;
};

// A singly linked list of entries with a cursor, the position of the last lookup or write.
template <typename T, typename Refs>
class CaptureList {
  public:
    using Entry = CaptureListEntry<T, Refs>;
    CaptureList() = default;
    CaptureList(const CaptureList&) = delete;
    CaptureList& operator=(const CaptureList&) = delete;
    ~CaptureList() { clear(); }

    int32_t count() const { return count_; }
    Entry* head() const { return head_; }
    Entry* tail() const { return tail_; }
    Entry* cursor() const { return cursor_; }
    void rewind() { cursor_ = head_; }
    void advance() {
        if (cursor_) cursor_ = cursor_->next;
    }

    // From the given entry on (the head when null), the first with the id.
    Entry* findById(int32_t id, Entry* from = nullptr) const {
        for (Entry* e = from ? from : head_; e; e = e->next)
            if (e->id == id) return e;
        return nullptr;
    }
    Entry* findByItem(const T* item) const {
        if (!item) return nullptr;
        for (Entry* e = head_; e; e = e->next)
            if (e->item == item) return e;
        return nullptr;
    }
    // Objects are met in the order they were listed, so the cursor or its next entry is
    // usually the one; the cursor is left on the entry found.
    Entry* findByItemWithCursor(const T* item) {
        if (!item || !head_) return nullptr;
        if (cursor_ && cursor_->item == item) return cursor_;
        if (cursor_) {
            cursor_ = cursor_->next;
            if (cursor_ && cursor_->item == item) return cursor_;
        }
        cursor_ = findByItem(item);
        return cursor_;
    }
    // The entry with the id, given the item when it had none; a new entry when none has the id.
    Entry* findOrAddById(T* item, int32_t id) {
        if (Entry* e = findById(id)) {
            if (!e->item && item) e->setItem(item);
            return e;
        }
        return append(new Entry(id, item, 1));
    }
    Entry* findOrAdd(T* item, int32_t id) {
        if (!item) return nullptr;
        if (Entry* e = findByItem(item)) return e;
        return append(new Entry(id, item, 1));
    }
    // Ids 0, 1, 2 … in order of first use.
    Entry* add(T* item) {
        if (!item) return nullptr;
        if (Entry* e = findByItem(item)) return e;
        return append(new Entry(tail_ ? tail_->id + 1 : 0, item, 1));
    }
    void clear() {
        for (Entry* e = head_; e;) {
            Entry* n = e->next;
            delete e;
            e = n;
        }
        head_ = tail_ = cursor_ = nullptr;
        count_ = 0;
    }

  private:
    Entry* append(Entry* e) {
        if (tail_) {
            tail_->next = e;
        } else {
            head_ = e;
        }
        tail_ = e;
        ++count_;
        return e;
    }
    int32_t count_ = 0;
    Entry* head_ = nullptr;
    Entry* tail_ = nullptr;
    Entry* cursor_ = nullptr;
};

using GeometryList = CaptureList<GDcache, capture_list_detail::CacheRefs>;
using XformList = CaptureList<GDxform, capture_list_detail::XformRefs>;
using PropsList = CaptureList<GDprops, capture_list_detail::PropsRefs>;
using ModesList = CaptureList<GDmodes, capture_list_detail::ModesRefs>;
using TextureList = CaptureList<GDtexture, capture_list_detail::TextureRefs>;
using GeometryListEntry = GeometryList::Entry;
using XformListEntry = XformList::Entry;
using PropsListEntry = PropsList::Entry;
using ModesListEntry = ModesList::Entry;
using TextureListEntry = TextureList::Entry;

// The first pass of a save: every frame object's shared items, each listed once.
class ListGenerator : public GDViewTraverser {
  public:
    explicit ListGenerator(OMobj_id id) : GDViewTraverser(id) {}
    ~ListGenerator() override { clearLists(); }

    void clearLists();
    void resetCursors();
    void computeTotal();
    // One step of the progress shown → the user's interrupt flag.
    int progressStep();
    // Each → 1 when the user interrupted, else 0.
    int writeGeometryList(GFAFileWrite* handle, DiscFrameManager* store);
    int writeXformList(GFAFileWrite* handle);
    int writePropsList(GFAFileWrite* handle);
    int writeModesList(GFAFileWrite* handle);
    int writeTextureList(GFAFileWrite* handle, DiscFrameManager* store);
    int writeTxtrxformList(GFAFileWrite* handle);
    void writeGeometryEntry(GFAFileWrite* handle, int32_t id, GDcache* block);

    GeometryList geometry;
    XformList xforms;
    PropsList props;
    ModesList modes;
    TextureList textures;
    XformList txtrxforms;
    int32_t total = 0;
    int32_t counter = 0;

  protected:
    void visitObject(GDobject* object) override;

  private:
    template <typename List, typename Item>
    int writeAttrList(GFAFileWrite* handle, List& list, const char* list_fn, const char* item_fn);
};

// The second pass: cameras, frames and objects, each object naming its items by list id.
class GeomSave : public GDViewTraverser {
  public:
    explicit GeomSave(OMobj_id id);
    ~GeomSave() override;

    void resetObjectIndex() { object_index = 0; }
    int32_t nextObjectIndex() { return object_index++; }
    void setFileName(const char* name);
    const char* fileName() const { return file_name; }

    ListGenerator lists;
    int32_t object_index = 0;
    char* file_name = nullptr;
    int32_t format = 0;
    int32_t header_argument = 0;
    int32_t overwrite = 0;
    GFAFileWrite* handle = nullptr;

  protected:
    void begin() override;
    void visitCamera(GDcamera* camera) override;
    void visitFrame(GDframe* frame) override;
    void visitObject(GDobject* object) override;
};

// Writes every captured frame of the view → 1 when the animation was written completely.
int GD_save_animation(GeomSave* save, GDview* view);
