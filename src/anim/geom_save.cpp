/*
 * Saves a view's captured frames in two walks, through writer functions looked up by name. The
 * first walk lists the geometry, textures and attribute records the objects share. These lists are
 * written next, because the second walk then writes cameras, frames and objects that name their
 * items by list id. The entries hold references until the save ends, so a pointer met in the
 * second walk still means the item listed in the first. GD_save_animation keeps this order and
 * empties the lists on every way out after the first walk.
 */
#include "src/anim/geom_save.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_archive.h"
#include "src/gfa/gfa_store.h"

namespace capture_list_detail {
// Defined here because the header only forward-declares the item types. A list entry calls inc
// when it takes an item and dec when it lets it go, never with null.
void CacheRefs::inc(GDcache* p) { GDcache_ref_inc(p); }
void CacheRefs::dec(GDcache* p) { GDcache_ref_dec(p); }
void XformRefs::inc(GDxform* p) { GDxform_ref_inc(p); }
void XformRefs::dec(GDxform* p) { GDxform_ref_dec(p); }
void PropsRefs::inc(GDprops* p) { GDprops_ref_inc(p); }
void PropsRefs::dec(GDprops* p) { GDprops_ref_dec(p); }
void ModesRefs::inc(GDmodes* p) { GDmodes_ref_inc(p); }
void ModesRefs::dec(GDmodes* p) { GDmodes_ref_dec(p); }
void TextureRefs::inc(GDtexture* p) { GDtexture_ref_inc(p); }
void TextureRefs::dec(GDtexture* p) { GDtexture_ref_dec(p); }
}  // namespace capture_list_detail

namespace {

// The scene-writer functions as the writer defines them.
using InitFn = GFAFileWrite* (*)(const char*, int32_t, int32_t, int32_t, int32_t);
using CountFn = int (*)(GFAFileWrite*, int32_t);
using GeometryFn = int (*)(GFAFileWrite*, int32_t, int32_t);
using CacheFn = int (*)(GFAFileWrite*, const GDcache_entry*);
using XformFn = int (*)(GFAFileWrite*, int32_t, const GDxform*);
using PropsFn = int (*)(GFAFileWrite*, int32_t, const GDprops*);
using ModesFn = int (*)(GFAFileWrite*, int32_t, const GDmodes*);
using TextureFn = int (*)(GFAFileWrite*, int32_t, const GDtexture*);
using CameraFn = int (*)(GFAFileWrite*, const GDcamera*);
using FrameFn = int (*)(GFAFileWrite*, const GDframe*);
using ObjectFn = int (*)(GFAFileWrite*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, const GDobject*);
using EndFn = int (*)(GFAFileWrite*);
using AbortFn = void (*)(GFAFileWrite*);

// The cast is unchecked, so Fn has to match the named function's real signature. The result can be
// null; callers test it before use.
template <typename Fn>
Fn writer(const GDViewTraverser& t, const char* name) {
    return reinterpret_cast<Fn>(t.getWriterFunc(name));
}

// Gives writeAttrList the writer signature for a record type. Another record type fails to compile
// until it has a specialisation here.
template <typename Item>
struct AttrWriter;
template <>
struct AttrWriter<GDxform> {
    using Fn = XformFn;
};
template <>
struct AttrWriter<GDprops> {
    using Fn = PropsFn;
};
template <>
struct AttrWriter<GDmodes> {
    using Fn = ModesFn;
};

// Serial 0 means the object has no such item, written as -1, the value idOf gives for a missing
// attribute; 7 stays 7.
int32_t id_or_none(int32_t id) {
    return id == 0 ? -1 : id;
}

}  // namespace

// ---- ListGenerator ----

void ListGenerator::visitObject(GDobject* o) {
    if (o->cache_serial != 0) {
        const int slot = o->cache_slot;
        // A slot out of range gives a null block, but the serial is still listed. A later object
        // with the same serial and a block fills the entry in; otherwise writeGeometryList asks
        // the store for that serial.
        GDcache* block = slot >= 0 && slot < GD_CACHE_SLOTS ? o->cache[slot] : nullptr;
        geometry.findOrAddById(block, o->cache_serial);
    }
    if (o->texture_serial != 0) textures.findOrAddById(o->texture, o->texture_serial);
    // Attribute records are told apart by pointer. Two objects sharing one xform and a third with
    // another give ids 0, 0 and 1; null is not listed.
    xforms.add(o->xform);
    txtrxforms.add(o->txtr_xform);
    modes.add(o->modes);
    props.add(o->props);
}

void ListGenerator::clearLists() {
    geometry.clear();
    xforms.clear();
    props.clear();
    modes.clear();
    textures.clear();
    txtrxforms.clear();
}

void ListGenerator::resetCursors() {
    geometry.rewind();
    xforms.rewind();
    props.rewind();
    modes.rewind();
    textures.rewind();
    txtrxforms.rewind();
}

void ListGenerator::computeTotal() {
    // Geometry counts double, matching the two counter steps writeGeometryList takes per block.
    // With 3 blocks, 2 xforms, 1 props record and a view of 4 frames, the total is 6 + 2 + 1 + 4 =
    // 13.
    total = 2 * geometry.count() + xforms.count() + props.count() + modes.count() +
            textures.count() + txtrxforms.count();
    if (GDview* v = getView()) total += v->nframes;
    counter = 0;
}

int ListGenerator::progressStep() {
    // With nothing listed and no frames there is no percentage to show, and the division below
    // would be by zero.
    if (total == 0) return 0;
    int interrupted = 0;
    // Widened to 64 bits because counter * 100 leaves the 32-bit range from 21474837 on. Counter 5
    // of 13 gives 500 / 13 = 38.
    const int percent = static_cast<int>(static_cast<int64_t>(counter) * 100 / total);
    ++counter;
    OMstatus_check(percent, nullptr, &interrupted);
    return interrupted;
}

void ListGenerator::writeGeometryEntry(GFAFileWrite* handle, int32_t id, GDcache* block) {
    auto write_geometry = writer<GeometryFn>(*this, "GSwrite_geometry");
    if (!write_geometry) return;
    auto write_cache = writer<CacheFn>(*this, "GSwrite_cache");
    int32_t n = 0;
    for (GDcache_entry* e = block->head; e; e = e->next) ++n;
    write_geometry(handle, id, n);
    if (write_cache)
        for (GDcache_entry* e = block->head; e; e = e->next) write_cache(handle, e);
}

int ListGenerator::writeGeometryList(GFAFileWrite* handle, DiscFrameManager* store) {
    auto write_list = writer<CountFn>(*this, "GSwrite_geometry_list");
    if (!write_list) return 0;
    write_list(handle, geometry.count());
    for (geometry.rewind(); geometry.cursor(); geometry.advance()) {
        GeometryListEntry* e = geometry.cursor();
        if (e->item) {
            writeGeometryEntry(handle, e->id, e->item);
        } else if (store) {
            // Moved to the disc store: written from there, then let go again.
            if (GDcache* block = store->readGeometry(e->id)) {
                writeGeometryEntry(handle, e->id, block);
                GDcache_ref_dec(block);
            }
        }
        if (progressStep()) return 1;
        // The block's second step, as computeTotal counted it twice: 3 blocks leave the counter at
        // 6.
        ++counter;
    }
    return 0;
}

template <typename List, typename Item>
int ListGenerator::writeAttrList(GFAFileWrite* handle, List& list, const char* list_fn,
                                 const char* item_fn) {
    // A missing writer function returns 0 like a finished list, since 1 is kept for the user's
    // interrupt.
    auto write_list = writer<CountFn>(*this, list_fn);
    if (!write_list) return 0;
    write_list(handle, list.count());
    auto write_item = writer<typename AttrWriter<Item>::Fn>(*this, item_fn);
    if (!write_item) return 0;
    for (list.rewind(); list.cursor(); list.advance()) {
        write_item(handle, list.cursor()->id, list.cursor()->item);
        if (progressStep()) return 1;
    }
    return 0;
}

int ListGenerator::writeXformList(GFAFileWrite* handle) {
    return writeAttrList<XformList, GDxform>(handle, xforms, "GSwrite_xform_list",
                                             "GSwrite_xform");
}
int ListGenerator::writePropsList(GFAFileWrite* handle) {
    return writeAttrList<PropsList, GDprops>(handle, props, "GSwrite_props_list",
                                             "GSwrite_props");
}
int ListGenerator::writeModesList(GFAFileWrite* handle) {
    return writeAttrList<ModesList, GDmodes>(handle, modes, "GSwrite_modes_list",
                                             "GSwrite_modes");
}
int ListGenerator::writeTxtrxformList(GFAFileWrite* handle) {
    return writeAttrList<XformList, GDxform>(handle, txtrxforms, "GSwrite_txtrxform_list",
                                             "GSwrite_txtrxform");
}

int ListGenerator::writeTextureList(GFAFileWrite* handle, DiscFrameManager* store) {
    auto write_list = writer<CountFn>(*this, "GSwrite_texture_list");
    if (!write_list) return 0;
    write_list(handle, textures.count());
    auto write_item = writer<TextureFn>(*this, "GSwrite_texture");
    if (!write_item) return 0;
    for (textures.rewind(); textures.cursor(); textures.advance()) {
        TextureListEntry* e = textures.cursor();
        if (e->item) {
            write_item(handle, e->id, e->item);
        } else if (store) {
            // The store hands back one reference of its own.
            if (GDtexture* t = store->readTexture(e->id)) {
                write_item(handle, e->id, t);
                GDtexture_ref_dec(t);
            }
        }
        if (progressStep()) return 1;
    }
    return 0;
}

// ---- GeomSave ----

GeomSave::GeomSave(OMobj_id id) : GDViewTraverser(id), lists(id) {}

GeomSave::~GeomSave() {
    std::free(file_name);
}

void GeomSave::setFileName(const char* name) {
    std::free(file_name);
    file_name = name ? strdup(name) : nullptr;
}

void GeomSave::begin() {
    if (auto fn = writer<CountFn>(*this, "GSwrite_camera_list")) fn(handle, getView()->ncams);
}

void GeomSave::visitCamera(GDcamera* camera) {
    if (auto fn = writer<CameraFn>(*this, "GSwrite_camera")) fn(handle, camera);
    // A camera without a flipbook gets no frame list at all, rather than one with count 0.
    if (camera->flipbook)
        if (auto fn = writer<CountFn>(*this, "GSwrite_frame_list"))
            fn(handle, camera->flipbook->count);
}

void GeomSave::visitFrame(GDframe* frame) {
    if (auto fn = writer<FrameFn>(*this, "GSwrite_frame")) fn(handle, frame);
    // The frames are written already: stopping half way would only spoil the file.
    lists.progressStep();
    // Objects visited after this are numbered from 0 again: frames of 2 and 3 objects give 0, 1
    // and then 0, 1, 2.
    resetObjectIndex();
}

void GeomSave::visitObject(GDobject* o) {
    auto fn = writer<ObjectFn>(*this, "GSwrite_object");
    if (!fn) return;
    const int32_t index = nextObjectIndex();
    // The record the first walk listed third gives id 2; a null one gives -1 and leaves the cursor
    // where it was.
    const int32_t xform = XformListEntry::idOf(lists.xforms.findByItemWithCursor(o->xform));
    const int32_t txtrxform =
        XformListEntry::idOf(lists.txtrxforms.findByItemWithCursor(o->txtr_xform));
    const int32_t modes = ModesListEntry::idOf(lists.modes.findByItemWithCursor(o->modes));
    const int32_t props = PropsListEntry::idOf(lists.props.findByItemWithCursor(o->props));
    // Props go before modes here, the reverse of the lookups above. The ids are all int32_t, so a
    // swapped pair would still compile and name the wrong records.
    fn(handle, index, id_or_none(o->cache_serial), xform, props, modes,
       id_or_none(o->texture_serial), txtrxform, o);
}

// ---- the save ----

int GD_save_animation(GeomSave* save, GDview* view) {
    if (!save->file_name || !*save->file_name) {
        ERRverror("GD_save_animation", ERR_ERROR, "no filename set");
        return 0;
    }
    // Asked without opening the file: opening a FIFO or a device only to see whether it is
    // there would wait on it.
    struct stat st;
    // The user is asked only when overwrite is off and the file exists; a refusal ends the save
    // before anything is gathered.
    if (!save->overwrite && stat(save->file_name, &st) == 0 &&
        !ERRsync_yesno_dialog(1, "Write Animation File", "File '%s' exists, OK to overwrite?",
                              save->file_name))
        return 0;
    int interrupted = 0;
    if (OMstatus_check(0, "GFA Save", &interrupted)) return 0;

    ListGenerator& lists = save->lists;
    // The view is set first because computeTotal adds its frame count, and the total has to be
    // ready before init, which takes it.
    lists.setView(view);
    lists.mode = GDViewTraverser::kAllFrames;
    lists.traverse();
    lists.computeTotal();

    auto init = writer<InitFn>(*save, "GSinit_animation");
    auto abort = writer<AbortFn>(*save, "GSabort_animation");
    save->handle = init ? init(save->file_name, save->format, view->nframes,
                               save->header_argument, lists.total)
                        : nullptr;
    if (!save->handle) {
        // The first walk's references are dropped on this way out too. The abort function gets a
        // null handle here, so it must accept one.
        lists.clearLists();
        if (abort) abort(nullptr);
        return 0;
    }
    GFAFileWrite* h = save->handle;
    auto* store = static_cast<DiscFrameManager*>(view->archive);
    // The way out after an interrupt: it aborts the file, forgets the handle so that nothing
    // writes to it later, and sets the status back to idle.
    auto give_up = [&]() {
        lists.clearLists();
        if (abort) abort(h);
        save->handle = nullptr;
        OMstatus_check(100, "<idle>", nullptr);
        return 0;
    };
    if (lists.writeGeometryList(h, store) || lists.writeXformList(h) || lists.writePropsList(h))
        return give_up();
    if (lists.writeModesList(h) || lists.writeTextureList(h, store) ||
        lists.writeTxtrxformList(h))
        return give_up();

    // The write loops ran the cursors off the ends. Back at the heads, the second walk's first
    // lookups can match without a search.
    lists.resetCursors();
    save->setView(view);
    save->mode = GDViewTraverser::kAllFrames;
    save->traverse();
    int written = 1;
    if (auto end = writer<EndFn>(*save, "GSend_animation")) {
        written = end(h);
    } else if (abort) {
        // Without its end the file would be left unfinished.
        abort(h);
        written = 0;
    }
    save->handle = nullptr;
    // Kept until now because the second walk compares pointers with the listed items. Emptying the
    // lists also makes the next save's attribute ids start from 0.
    lists.clearLists();
    OMstatus_check(100, "<idle>", nullptr);
    return written ? 1 : 0;
}
