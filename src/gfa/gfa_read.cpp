// The reader of frame archives: loads an archive's geometry and attribute records and gives each
// archived camera's frames to a camera of the view. Nothing the file says is taken on trust: a
// count is only a promise that reading keeps until the stream runs out, records are checked
// against the geometry they describe, and nesting is bounded, so that a damaged or hostile
// archive ends the load with one message naming the file instead of a crash or a hang.
#include <zlib.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"
#include "src/gfa/gfa_archive.h"
#include "src/gfa/gfa_record.h"
#include "src/gfa/gfa_store.h"

int64_t GFAtexture_bytes(int32_t components, const int32_t sizes[3]);

namespace gfa_reader {

bool g_disc_cache_loading = true;

// Object trees deeper than this are taken for damage (a capture's trees are a few levels deep).
constexpr int kMaxDepth = 200;

// Records of one kind by their archive ids, each holding one reference. Objects refer to ids in
// archive order, so the cursor usually finds the next one at once.
template <typename Rec, int (*Dec)(Rec*)>
class IdList {
  public:
    IdList() = default;
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
    ~IdList() {
        for (auto& e : entries_) Dec(e.second);
    }
    Rec* find(int32_t id) {
        if (id == -1 || entries_.empty()) return nullptr;
        if (cursor_ < entries_.size() && entries_[cursor_].first == id)
            return entries_[cursor_].second;
        if (cursor_ + 1 < entries_.size() && entries_[cursor_ + 1].first == id)
            return entries_[++cursor_].second;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == id) {
                cursor_ = i;
                return entries_[i].second;
            }
        return nullptr;
    }
    bool has(int32_t id) {
        for (auto& e : entries_)
            if (e.first == id) return true;
        return false;
    }
    // Takes over the caller's reference; a second record under an id already listed is dropped.
    void add(int32_t id, Rec* rec) {
        if (has(id)) {
            Dec(rec);
            return;
        }
        entries_.emplace_back(id, rec);
    }

  private:
    std::vector<std::pair<int32_t, Rec*>> entries_;
    size_t cursor_ = 0;
};

int cache_dec(GDcache* c) {
    GDcache_ref_dec(c);
    return 0;
}

const char* camera_type_name(int type) {
    return type == 0 ? "3D" : type == 1 ? "2D" : "unknown";
}

// The archived values of the first frame given to the live object's records, through their
// objects (so that everything that follows them sees the change) and into the records.
void apply_xform(GDxform* live, const GDxform* archived) {
    const OMobj_id id = live->obj;
    GDxform_set_xlate(id, archived->xlate);
    GDxform_set_center(id, archived->center);
    GDxform_set_matrix(id, &archived->mat[0][0]);
    GDset_int_val(id, "rspace", archived->rspace);
    GDset_float_array(id, "dcenter", 3, archived->dcenter);
    GDset_float_array(id, "ocenter", 3, archived->center);
    std::memcpy(live->mat, archived->mat, sizeof live->mat);
    std::memcpy(live->xlate, archived->xlate, sizeof live->xlate);
    std::memcpy(live->center, archived->center, sizeof live->center);
    std::memcpy(live->comp, archived->comp, sizeof live->comp);
    live->rspace = archived->rspace;
    std::memcpy(live->dcenter, archived->dcenter, sizeof live->dcenter);
}

void apply_props(GDprops* live, const GDprops* a) {
    const OMobj_id id = live->obj;
    GDprops_reset(id);
    const int m = a->mask;
    if (m & GD_PROPS_COLOR) GDprops_set_color(id, a->color);
    if (m & GD_PROPS_HIGHLIGHT) {
        GDprops_set_hi1_col(id, a->hi1_col);
        GDprops_set_hi2_col(id, a->hi2_col);
    }
    if (m & GD_PROPS_MATERIAL) GDprops_set_material(id, a->material);
    if (m & GD_PROPS_SPECULAR) GDprops_set_specular_color(id, a->specular_color);
    if (m & GD_PROPS_TRANSPARENCY) GDprops_set_transparency(id, a->transparency);
    if (m & GD_PROPS_DRAW_MODE) GDprops_set_draw_mode(id, a->draw_mode);
    if (m & GD_PROPS_LINE_WIDTH) GDprops_set_line_width(id, a->line_width);
    if (m & GD_PROPS_LINE_STYLE) GDprops_set_line_style(id, a->line_style);
    if (m & GD_PROPS_LINE_AA) GDprops_set_line_aa(id, a->line_aa);
    if (m & GD_PROPS_DIR_PT_SIZE) GDprops_set_dir_pt_size(id, a->dir_pt_size);
    if (m & GD_PROPS_SUBDIV) GDprops_set_subdiv(id, a->subdiv);
    if (m & GD_PROPS_CULL) GDprops_set_cull(id, a->cull);
    if (m & GD_PROPS_JITTER) GDprops_set_jitter(id, a->jitter);
    if (m & GD_PROPS_VOX_INTERP) GDprops_set_vox_interp(id, a->vox_interp);
    if (m & GD_PROPS_RAY_ALGO) GDprops_set_ray_algo(id, a->ray_algo);
    if (m & GD_PROPS_RAY_NORM) GDprops_set_ray_norm(id, a->ray_norm);
    if (m & GD_PROPS_FAT_RAY) GDprops_set_fat_ray(id, a->fat_ray);
    if (m & GD_PROPS_SFP_ABSORB) GDprops_set_sfp_absorb(id, a->sfp_absorb);
    if (m & GD_PROPS_SFP_EMIT) GDprops_set_sfp_emit(id, a->sfp_emit);
    if (m & GD_PROPS_FONT) GDprops_set_font(id, a->font);
    GDprops_set_inherit(id, a->inherit);
    if (m != 0) GDprops_update(id);
    live->opaque = a->opaque;
    live->seen = a->seen;
}

void apply_modes(GDmodes* live, const GDmodes* a) {
    const OMobj_id id = live->obj;
    if (a->mask & GD_MODES_MODE) GDset_int_array(id, "mode", 5, a->mode);
    if (a->mask & GD_MODES_NORMALS) GDmodes_set_normals(id, a->normals);
    if (a->mask & GD_MODES_OUTLINE) GDmodes_set_outline(id, a->outline);
    if (a->mask != 0) GDmodes_update(id);
}

// A live record and the archived one whose values it takes; both held by a reference.
struct Applied {
    GDxform* live_xform = nullptr;
    const GDxform* xform = nullptr;
    GDprops* live_props = nullptr;
    const GDprops* props = nullptr;
    GDmodes* live_modes = nullptr;
    const GDmodes* modes = nullptr;
};

void give_values(Applied& a) {
    if (a.live_xform) {
        apply_xform(a.live_xform, a.xform);
        GDxform_ref_dec(a.live_xform);
        GDxform_ref_dec(const_cast<GDxform*>(a.xform));
    }
    if (a.live_props) {
        apply_props(a.live_props, a.props);
        GDprops_ref_dec(a.live_props);
        GDprops_ref_dec(const_cast<GDprops*>(a.props));
    }
    if (a.live_modes) {
        apply_modes(a.live_modes, a.modes);
        GDmodes_ref_dec(a.live_modes);
        GDmodes_ref_dec(const_cast<GDmodes*>(a.modes));
    }
}

// Values waiting for the notifications of the load to settle (main thread only): given inside
// the method that loads, they would wake that method again through the view it watches.
std::vector<Applied> g_waiting;

int give_waiting_values(OMobj_id) {
    std::vector<Applied> list = std::move(g_waiting);
    g_waiting.clear();
    for (Applied& a : list) give_values(a);
    return 1;
}

}  // namespace gfa_reader

using namespace gfa_reader;

class GFAFileRead {
  public:
    friend struct GFAblock_reader;
    // The store, when given, is the reader's until a camera list hands it to the view.
    explicit GFAFileRead(GDview* view, DiscFrameManager* store = nullptr)
        : view_(view), store_(store) {}
    GFAFileRead(const GFAFileRead&) = delete;
    GFAFileRead& operator=(const GFAFileRead&) = delete;
    ~GFAFileRead() {
        if (!camera_) GDflipbook_free(flipbook_);
        delete store_;
    }

    GFAFile file;
    void Load(int block_memory);

  private:
    GFAunixio* s() { return file.stream(); }
    bool failed() const { return file.stream()->failed != 0; }
    // One message for a fault of the archive, naming it.
    void report(const char* routine, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool read_ints(int32_t* v, int n);
    bool read_floats(float* v, int n);
    bool ReadGeometry(int32_t id, int block_memory);
    bool ReadXform(int32_t id, bool texture);
    bool ReadProps(int32_t id);
    bool ReadModes(int32_t id);
    bool ReadTexture(int32_t id);
    GDcache* read_geometry_body(int32_t id, int block_memory);
    GDtexture* read_texture_body(int32_t id);

  public:
    // A block at the stream's position when it is the wanted one (its code and serial), else
    // null; the result holds one reference.
    GDcache* ReadGeometryBlock(int32_t id, int block_memory) {
        int32_t head[2];
        if (!read_ints(head, 2) || head[0] != GFA_GEOMETRY || head[1] != id) return nullptr;
        return read_geometry_body(id, block_memory);
    }
    GDtexture* ReadTextureBlock(int32_t id) {
        int32_t head[2];
        if (!read_ints(head, 2) || head[0] != GFA_TEXTURE || head[1] != id) return nullptr;
        return read_texture_body(id);
    }
    void clear_failure() { file.stream()->failed = 0; }

  private:
    void ReadCameraList(int32_t count);
    void ReadCamera(int32_t type);
    bool ReadFrame(int32_t count);
    bool ReadObject(GDobject* o, bool top, int depth);
    void Finish();
    void check_end();
    // One step of the load's progress → true when the user asked to stop.
    bool Progress(int steps);

    GDview* view_;
    IdList<GDcache, cache_dec> geometry_;
    IdList<GDxform, GDxform_ref_dec> xforms_;
    IdList<GDprops, GDprops_ref_dec> props_;
    IdList<GDmodes, GDmodes_ref_dec> modes_;
    IdList<GDtexture, GDtexture_ref_dec> textures_;
    IdList<GDxform, GDxform_ref_dec> txtr_xforms_;
    int32_t frame_count_ = 0;
    int32_t frames_read_ = 0;
    std::vector<GDcamera*> used_;
    GDcamera* camera_ = nullptr;
    GDflipbook* flipbook_ = nullptr;
    GDobject* counterpart_ = nullptr;
    int32_t highest_geometry_ = 0;
    int32_t highest_texture_ = 0;
    bool kinds_told_ = false;
    bool told_ = false;  // the fault that ends the load was reported
    DiscFrameManager* store_ = nullptr;
    bool apply_ = false;  // a frame list began: its first object with a live one gives its values

  public:
    std::vector<Applied> applied;  // the values the live records take once the load is done

    int32_t progress_total_ = 0;
    int32_t progress_done_ = 0;
};

void GFAFileRead::report(const char* routine, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    told_ = true;
    ERRverror(routine, ERR_ERROR, "%s (GFA file \"%s\")", text, file.path() ? file.path() : "");
}

bool GFAFileRead::read_ints(int32_t* v, int n) {
    for (int i = 0; i < n; ++i) GFAint_read(s(), &v[i]);
    return !failed();
}

bool GFAFileRead::read_floats(float* v, int n) {
    for (int i = 0; i < n; ++i) {
        float* p = &v[i];
        GFAfloat_read(s(), &p);
    }
    return !failed();
}

bool GFAFileRead::ReadGeometry(int32_t id, int block_memory) {
    GDcache* block = read_geometry_body(id, block_memory);
    if (!block) return false;
    if (id > highest_geometry_) highest_geometry_ = id;
    if (store_) {
        // The store keeps it on disc: the frames hold its serial only.
        store_->registerGeometry(block);
        GDcache_ref_dec(block);
        if (!geometry_.has(id)) geometry_.add(id, nullptr);
        return true;
    }
    geometry_.add(id, block);
    return true;
}

// The rest of a geometry block → a new block holding one reference, or null when the stream
// failed.
GDcache* GFAFileRead::read_geometry_body(int32_t id, int block_memory) {
    int32_t entries = 0;
    if (!read_ints(&entries, 1)) return nullptr;
    GDcache* block = GDcache_create();
    if (!block) return nullptr;
    block->serial = id;
    const bool heap = !block_memory && (view_->renderer == 2 || view_->renderer == 3);
    // The count is a promise: the entries are read until it is kept or the stream fails.
    for (int32_t i = 0; i < entries; ++i) {
        int32_t head[3];
        if (!read_ints(head, 3)) break;
        std::string why;
        GFAobj* obj = GFAunserialize_obj(s(), 0, kGFAprotoCurrent, &why);
        if (!obj) {
            report("GFAFileRead(GFA2GeomConverter)", "failed to read GFAObj%s%s",
                   why.empty() ? "" : ": ", why.c_str());
            GDcache_ref_dec(block);
            return nullptr;
        }
        const char* fault = nullptr;
        GDgeom* set = GFAobj_to_geom(obj, block, heap, &fault);
        GFAdestroy_obj(obj);
        if (!set) {
            report("GFAFileRead(GFA2GeomConverter)", "%s", fault);
            continue;
        }
        // Records are drawn by the kinds of their entry: a kind that does not match the
        // records would make a renderer read arrays they do not have.
        if (head[1] != set->type || head[2] != set->type) {
            if (!kinds_told_)
                report("GFAFileRead", "Primitive kinds %d and %d do not match the geometry, "
                       "drawn as %d", head[1], head[2], set->type);
            kinds_told_ = true;
        }
        if (!GDcache_append_geom(view_, block, set, set->type, set->type)) GDgeom_release(set);
    }
    GDcache_ref_inc(block);
    if (failed()) {
        GDcache_ref_dec(block);
        return nullptr;
    }
    return block;
}

bool GFAFileRead::ReadXform(int32_t id, bool texture) {
    GDxform* x = GDxform_alloc(OMnull_obj);
    if (!x) return false;
    GDxform_ref_inc(x);
    bool ok = read_floats(&x->mat[0][0], 16) && read_floats(x->xlate, 3) &&
              read_floats(x->center, 3) && read_floats(&x->comp[0][0], 16) &&
              read_ints(&x->rspace, 1) && read_floats(x->dcenter, 3) &&
              read_ints(&x->rolling, 1) && read_floats(&x->roll_mat[0][0], 16) &&
              read_floats(x->roll_xlate, 3);
    if (!ok) {
        GDxform_ref_dec(x);
        return false;
    }
    (texture ? txtr_xforms_ : xforms_).add(id, x);
    return true;
}

bool GFAFileRead::ReadProps(int32_t id) {
    auto* p = static_cast<GDprops*>(std::calloc(1, sizeof(GDprops)));
    if (!p) {
        ERRout_of_memory("can't allocate properties");
        return false;
    }
    p->obj = OMnull_obj;
    p->ref_count = 1;
    int32_t words[4], more[7];
    bool ok = read_ints(&p->mask, 1) && read_ints(&p->opaque, 1) && read_floats(p->color, 3) &&
              read_floats(p->hi1_col, 3) && read_floats(p->hi2_col, 3) &&
              read_floats(p->material, 4) && read_floats(p->specular_color, 3) &&
              read_floats(&p->transparency, 1) && read_ints(words, 4) &&
              read_floats(&p->dir_pt_size, 1) && read_ints(more, 7) &&
              read_floats(&p->sfp_absorb, 1) && read_floats(&p->sfp_emit, 1) &&
              GFAbytes_read(s(), p->font, sizeof p->font) && read_ints(&p->inherit, 1) &&
              read_ints(&p->seen, 1);
    if (!ok) {
        GDprops_ref_dec(p);
        return false;
    }
    p->font[sizeof p->font - 1] = '\0';
    p->draw_mode = words[0];
    p->line_width = words[1];
    p->line_style = words[2];
    p->line_aa = words[3];
    p->subdiv = more[0];
    p->cull = more[1];
    p->jitter = more[2];
    p->vox_interp = more[3];
    p->ray_algo = more[4];
    p->ray_norm = more[5];
    p->fat_ray = more[6];
    props_.add(id, p);
    return true;
}

bool GFAFileRead::ReadModes(int32_t id) {
    auto* m = static_cast<GDmodes*>(std::calloc(1, sizeof(GDmodes)));
    if (!m) {
        ERRout_of_memory("can't allocate properties");
        return false;
    }
    m->obj = OMnull_obj;
    m->ref_count = 1;
    if (!(read_ints(&m->mask, 1) && read_ints(m->mode, 5) && read_ints(&m->normals, 1) &&
          read_ints(&m->colors, 1) && read_ints(&m->outline, 1) && read_ints(&m->reserved, 1))) {
        GDmodes_ref_dec(m);
        return false;
    }
    modes_.add(id, m);
    return true;
}

bool GFAFileRead::ReadTexture(int32_t id) {
    GDtexture* t = read_texture_body(id);
    if (!t) return false;
    if (id > highest_texture_) highest_texture_ = id;
    if (store_) {
        store_->registerTexture(t);
        GDtexture_ref_dec(t);
        if (!textures_.has(id)) textures_.add(id, nullptr);
        return true;
    }
    textures_.add(id, t);
    return true;
}

// The rest of a texture block → a new texture holding one reference, or null.
GDtexture* GFAFileRead::read_texture_body(int32_t id) {
    auto* t = static_cast<GDtexture*>(std::calloc(1, sizeof(GDtexture)));
    if (!t) {
        ERRout_of_memory("can't allocate texture");
        return nullptr;
    }
    t->obj = OMnull_obj;
    t->cmap_obj = OMnull_obj;
    t->ref_count = 1;
    t->serial = id;
    int32_t w[10];
    int32_t texels = 0;
    bool ok = read_ints(w, 10) && read_ints(&texels, 1);
    if (ok) {
        t->dim = w[0];
        t->format = w[1];
        for (int i = 0; i < 3; ++i) t->sizes[i] = w[2 + i];
        t->tile = w[5];
        t->alpha = w[6];
        t->filter = w[7];
        t->mipmap = w[8];
        t->type = w[9];
    }
    if (ok && texels == 1) {
        const int64_t n = GFAtexture_bytes(t->format, t->sizes);
        char* bytes = nullptr;
        // Read as the bytes arrive, so a size the file cannot hold costs no large allocation.
        ok = n > 0 && ZIVbytes_read_new(s(), &bytes, n, 0) == 1;
        if (ok) {
            t->data = static_cast<unsigned char*>(ARRalloc(nullptr, DTYPE_BYTE, n, nullptr));
            ok = t->data != nullptr;
            if (ok) std::memcpy(t->data, bytes, static_cast<size_t>(n));
        }
        std::free(bytes);
        if (n <= 0) report("GFAFileRead", "Invalid texture size in texture %d", id);
    }
    int32_t has_cmap = 0;
    if (ok) ok = read_ints(&has_cmap, 1);
    if (ok && has_cmap == 1) {
        unsigned char bytes[1024];
        ok = GFAbytes_read(s(), bytes, sizeof bytes) == 1;
        if (ok) {
            t->cmap = static_cast<uint32_t*>(ARRalloc(nullptr, DTYPE_INT, 256, nullptr));
            ok = t->cmap != nullptr;
            for (int i = 0; ok && i < 256; ++i)
                t->cmap[i] = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
                             uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
        }
    }
    if (!ok) {
        GDtexture_ref_dec(t);
        return nullptr;
    }
    return t;
}

void GFAFileRead::ReadCameraList(int32_t count) {
    used_.clear();
    if (count <= 0) return;
    GDview_free_flipbooks(view_);
    // A disc store kept the frames just freed; the one this load fills takes its place.
    GFAdelete_disc_cache(view_);
    if (store_) {
        view_->archive = store_;
        store_ = nullptr;
    }
    // Serials given after the load follow the archived ones; a damaged serial at the top of the
    // range leaves them there rather than wrapping round.
    const auto after = [](int32_t id) { return id < INT32_MAX ? id + 1 : INT32_MAX; };
    GDcopy_set_next_cache_id(after(highest_geometry_));
    GDcopy_set_next_obj_id(after(highest_texture_));
}

void GFAFileRead::ReadCamera(int32_t type) {
    if (!camera_) GDflipbook_free(flipbook_);
    flipbook_ = nullptr;
    camera_ = nullptr;
    auto is_used = [this](GDcamera* c) {
        for (GDcamera* u : used_)
            if (u == c) return true;
        return false;
    };
    GDcamera* found = nullptr;
    for (int i = 0; !found && i < view_->ncams; ++i) {
        GDcamera* c = view_->cameras[i];
        if (c && c->type == type && !is_used(c)) found = c;
    }
    for (int i = 0; !found && i < view_->ncams; ++i) {
        GDcamera* c = view_->cameras[i];
        if (c && !is_used(c)) {
            found = c;
            report("GFAFileRead",
                   "Attaching %s flipbook component to %s camera, no other camera available",
                   camera_type_name(type), camera_type_name(c->type));
        }
    }
    flipbook_ = static_cast<GDflipbook*>(std::calloc(1, sizeof(GDflipbook)));
    if (!flipbook_) {
        ERRout_of_memory("GFAFileRead::ReadCamera - cannot malloc flipbook");
        return;
    }
    if (!found) {
        report("GFAFileRead",
               "Could not attach %s flipbook component as there was no free camera in view",
               camera_type_name(type));
        return;
    }
    used_.push_back(found);
    camera_ = found;
    if (found->flipbook) {
        // Replaced whole rather than leaked.
        GDflipbook_free(found->flipbook);
    }
    found->flipbook = flipbook_;
}

bool GFAFileRead::ReadFrame(int32_t count) {
    if (count < 0) {
        report("GFAFileRead", "Invalid object count %d in a frame", count);
        return false;
    }
    auto* frame = static_cast<GDframe*>(std::calloc(1, sizeof(GDframe)));
    if (!frame) {
        ERRout_of_memory("GFAFileRead::ReadFrame - cannot malloc frame");
        return false;
    }
    ++frames_read_;
    bool ok = true;
    // The array grows with the objects read, not with the count the file gives.
    for (int32_t i = 0; ok && i < count; ++i) {
        auto* o = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        auto* grown = o ? static_cast<GDobject**>(std::realloc(
                              frame->objs, sizeof(GDobject*) * static_cast<size_t>(i + 1)))
                        : nullptr;
        if (!grown) {
            std::free(o);
            ERRout_of_memory("GFAFileRead::ReadFrame - cannot malloc GDobject");
            ok = false;
            break;
        }
        frame->objs = grown;
        frame->objs[i] = o;
        frame->nobjs = i + 1;
        counterpart_ = camera_ && i < camera_->nobjs ? camera_->objs[i] : nullptr;
        ok = ReadObject(o, true, 0);
    }
    counterpart_ = nullptr;
    if (flipbook_) {
        if (flipbook_->tail)
            flipbook_->tail->next = frame;
        else
            flipbook_->head = frame;
        flipbook_->tail = frame;
        flipbook_->current = frame;
        ++flipbook_->count;
    } else {
        for (int i = 0; i < frame->nobjs; ++i) GDobject_free_copy(frame->objs[i]);
        std::free(frame->objs);
        std::free(frame);
    }
    return ok;
}

bool GFAFileRead::ReadObject(GDobject* o, bool top, int depth) {
    o->dmap = OMnull_obj;
    o->input = OMnull_obj;
    o->id = OMnull_obj;
    int32_t code = 0;
    if (!read_ints(&code, 1)) return false;
    if (code != GFA_OBJECT) {
        // Nothing tells where the object ends: the rest of the archive cannot be read.
        report("GFAFileRead::ReadObject", "Expecting  block type GFA_OBJECT, got %d", code);
        return false;
    }
    int32_t ids[6];
    if (!read_ints(ids, 6)) return false;
    GDxform* xform = xforms_.find(ids[1]);
    GDprops* props = props_.find(ids[2]);
    GDmodes* modes = modes_.find(ids[3]);
    GDxform* txtr = txtr_xforms_.find(ids[5]);
    if (top && counterpart_) {
        o->id = counterpart_->id;
        o->dmap = counterpart_->dmap;
        GDdmap_ref(o->dmap);
        // The live objects take the values the archive starts with, once per frame list.
        auto give = [&](auto* live, auto* archived, auto inc, auto Applied::*live_at,
                        auto Applied::*archived_at) {
            if (!apply_ || !live || !archived) return;
            Applied a;
            a.*live_at = live;
            a.*archived_at = archived;
            inc(live);
            inc(archived);
            applied.push_back(a);
        };
        give(counterpart_->xform, xform, GDxform_ref_inc, &Applied::live_xform, &Applied::xform);
        give(counterpart_->props, props, GDprops_ref_inc, &Applied::live_props, &Applied::props);
        give(counterpart_->modes, modes, GDmodes_ref_inc, &Applied::live_modes, &Applied::modes);
        give(counterpart_->txtr_xform, txtr, GDxform_ref_inc, &Applied::live_xform,
             &Applied::xform);
        if (counterpart_->xform) xform = counterpart_->xform;
        if (counterpart_->props) props = counterpart_->props;
        if (counterpart_->modes) modes = counterpart_->modes;
        if (counterpart_->txtr_xform) txtr = counterpart_->txtr_xform;
        apply_ = false;
    }
    o->xform = xform;
    o->props = props;
    o->modes = modes;
    o->txtr_xform = txtr;
    GDxform_ref_inc(xform);
    GDprops_ref_inc(props);
    GDmodes_ref_inc(modes);
    GDxform_ref_inc(txtr);
    o->texture = textures_.find(ids[4]);
    GDtexture_ref_inc(o->texture);
    o->texture_serial = ids[4] == -1 ? 0 : ids[4];
    const int r = view_->renderer;
    GDcache* block = geometry_.find(ids[0]);
    if (r >= 0 && r < GD_CACHE_SLOTS) {
        o->cache[r] = block;
        GDcache_ref_inc(block);
    }
    o->cache_serial = ids[0] == -1 ? 0 : ids[0];
    o->cached = 1;
    o->cache_slot = r;

    int32_t nchildren = 0;
    int32_t w[7], tail[8];
    if (!read_ints(&nchildren, 1) || !GFAbytes_read(s(), o->name, sizeof o->name) ||
        !read_ints(&o->extents_valid, 1) || !read_floats(o->ext_min, 3) ||
        !read_floats(o->ext_max, 3) || !read_ints(w, 7) || !read_floats(&o->missing_val, 1) ||
        !read_floats(o->missing_rgb, 3) || !read_ints(tail, 8))
        return false;
    o->name[sizeof o->name - 1] = '\0';
    o->space = w[0];
    o->active = w[1];
    o->visible = w[2];
    o->render_kind = w[3];
    o->type = w[4];
    o->dith_tech = w[5];
    o->interp_type = w[6];
    o->tmap_method = tail[0];
    o->tri_subdiv_type = tail[1];
    o->tri_subdiv_aval = tail[2];
    o->tri_subdiv_fval = tail[3];
    o->xform_mode = tail[4];
    o->data_dim = tail[5];
    o->camera_dim = tail[6];
    if (nchildren < 0 || ((tail[7] == 1 || nchildren > 0) && depth >= kMaxDepth)) {
        report("GFAFileRead::ReadObject", nchildren < 0 ? "Invalid number of children %d"
                                                        : "Object tree nested too deeply (%d)",
               nchildren < 0 ? nchildren : depth);
        return false;
    }
    if (tail[7] == 1) {
        o->use_altobj = 1;
        o->altobj = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        if (!o->altobj) {
            ERRout_of_memory("GFAFileRead::ReadObject: cannot malloc GDobject");
            return false;
        }
        if (!ReadObject(o->altobj, false, depth + 1)) return false;
    }
    for (int32_t i = 0; i < nchildren; ++i) {
        auto* c = static_cast<GDobject*>(std::calloc(1, sizeof(GDobject)));
        auto* grown = c ? static_cast<GDobject**>(std::realloc(
                              o->children, sizeof(GDobject*) * static_cast<size_t>(i + 1)))
                        : nullptr;
        if (!grown) {
            std::free(c);
            ERRout_of_memory("GFAFileRead::ReadObject: cannot malloc GDobject");
            return false;
        }
        o->children = grown;
        o->children[i] = c;
        o->nchildren = i + 1;
        if (!ReadObject(c, false, depth + 1)) return false;
    }
    return true;
}

void GFAFileRead::Finish() {
    if (!camera_) GDflipbook_free(flipbook_);
    flipbook_ = nullptr;
    camera_ = nullptr;
    // The header's frame count, unless the frames read tell otherwise: replay must not step to
    // frames that are not there.
    int longest = 0;
    for (GDcamera* c : used_)
        if (c->flipbook && c->flipbook->count > longest) longest = c->flipbook->count;
    if (!used_.empty()) view_->nframes = frame_count_ == longest ? frame_count_ : longest;
    OMstatus_check(100, "<idle>", nullptr);
}

bool GFAFileRead::Progress(int steps) {
    if (progress_total_ == 0) return false;
    int stop = 0;
    const int64_t percent = int64_t(progress_done_) * 100 / progress_total_;
    OMstatus_check(static_cast<int>(percent < 0 ? 0 : percent > 100 ? 100 : percent), nullptr,
                   &stop);
    progress_done_ += steps;
    return stop != 0;
}

// A compressed archive is whole only with its checksum: an end block in a stream cut short
// may still be followed by nothing the checksum vouched for.
void GFAFileRead::check_end() {
    if (!s()->gz) return;
    char c;
    if (GFAbytes_read(s(), &c, 1)) return;
    int code = Z_OK;
    gzerror(static_cast<gzFile>(s()->gz), &code);
    if (code != Z_OK && code != Z_STREAM_END)
        ERRverror("GFAFileRead", ERR_ERROR, "Read failed in GFA file \"%s\", aborting",
                  file.path());
}

void GFAFileRead::Load(int block_memory) {
    s()->quiet = 1;
    int32_t header[5] = {};
    read_ints(header, 5);
    if ((header[0] != kGFAmagicGEO4 && header[0] != kGFAmagicGM64) || header[1] != 0 ||
        failed()) {
        ERRverror("GFAFileRead::ReadObject", ERR_ERROR, "Invalid GFA header in \"%s\"",
                  file.path());
        return;
    }
    frame_count_ = header[2];
    progress_total_ = header[4];
    int stop = 0;
    OMstatus_check(0, g_disc_cache_loading ? "GFA Load" : "GFA DiscCache", &stop);
    if (stop) {
        OMstatus_check(100, "<idle>", nullptr);  // the user's stop ends with the load
        return;
    }
    // Items still due in the current list: a count from the file, so wider than it.
    int64_t remaining = 0;
    int32_t list = 0;
    for (;;) {
        int32_t code = 0, value = 0;
        GFAint_read(s(), &code);
        GFAint_read(s(), &value);
        if (failed()) {
            ERRverror("GFAFileRead", ERR_ERROR, "Read failed in GFA file \"%s\", aborting",
                      file.path());
            break;
        }
        bool ok = true;
        switch (code) {
        case GFA_GEOMETRY_LIST:
        case GFA_XFORM_LIST:
        case GFA_PROPS_LIST:
        case GFA_MODES_LIST:
        case GFA_TXTRXFORM_LIST:
        case GFA_TEXTURE_LIST:
        case GFA_FRAME_LIST:
            if (remaining != 0)
                report("GFAFileRead", "Invalid number of items in list of type %d", list);
            remaining = value;
            list = code;
            if (code == GFA_FRAME_LIST) apply_ = true;
            break;
        case GFA_GEOMETRY: --remaining; ok = ReadGeometry(value, block_memory); break;
        case GFA_XFORM: --remaining; ok = ReadXform(value, false); break;
        case GFA_TXTRXFORM: --remaining; ok = ReadXform(value, true); break;
        case GFA_PROPS: --remaining; ok = ReadProps(value); break;
        case GFA_MODES: --remaining; ok = ReadModes(value); break;
        case GFA_TEXTURE: --remaining; ok = ReadTexture(value); break;
        case GFA_CAMERA_LIST: ReadCameraList(value); break;
        case GFA_CAMERA: ReadCamera(value); break;
        case GFA_FRAME: --remaining; ok = ReadFrame(value); break;
        case GFA_END:
            check_end();
            Finish();
            return;
        case 0:
        case GFA_CACHE:
            ERRverror("GFAFileRead", ERR_ERROR, "Bad block sequence in GFA file \"%s\", aborting",
                      file.path());
            Finish();
            return;
        default:
            ERRverror("GFAFileRead", ERR_ERROR, "Invalid block type in GFA file \"%s\", aborting",
                      file.path());
            Finish();
            return;
        }
        if (!ok) {
            // A block read short, or one whose end cannot be found: what follows is not in step.
            if (failed() && !told_)
                ERRverror("GFAFileRead", ERR_ERROR, "Read failed in GFA file \"%s\", aborting",
                          file.path());
            break;
        }
        switch (code) {
        case GFA_GEOMETRY:
        case GFA_XFORM:
        case GFA_TXTRXFORM:
        case GFA_PROPS:
        case GFA_MODES:
        case GFA_TEXTURE:
            // Stopped before the cameras: the view keeps what it showed.
            if (Progress(code == GFA_GEOMETRY ? 2 : 1)) {
                OMstatus_check(100, "<idle>", nullptr);
                return;
            }
            break;
        case GFA_CAMERA:
        case GFA_FRAME:
            // Stopped among the frames: the view keeps the frames read so far.
            if (Progress(1)) {
                Finish();
                return;
            }
            break;
        default: break;
        }
    }
    Finish();
}

int GFAload_animation(GDview* view, DiscFrameManager* store, const char* path, int block_memory) {
    if (!view || !path) {
        delete store;
        return 0;
    }
    GFAFileRead reader(view, store);  // destroys the store unless the view takes it
    if (!reader.file.open(path, kGFAopenRead, 1)) return 0;
    reader.Load(block_memory);
    reader.file.close();
    if (!reader.applied.empty()) {
        for (Applied& a : reader.applied) g_waiting.push_back(a);
        // After the notifications of the method that loads (a replay module watching the view)
        // have settled, as a change of its own; at once where nothing runs or the view has no
        // object.
        if (OMrun_when_settled_afresh(view->id, give_waiting_values) != 1)
            give_waiting_values(OMnull_obj);
    }
    return 1;
}

void GFAset_disc_cache_loading() {
    g_disc_cache_loading = true;
}

void GFAclear_disc_cache_loading() {
    g_disc_cache_loading = false;
}

// ---- single blocks, for the frame stores ----

struct GFAblock_reader {
    GFAFileRead reader;
    explicit GFAblock_reader(GDview* view) : reader(view) {}
};

GFAblock_reader* GFAblock_reader_open(GDview* view, int fd, const char* path) {
    auto* r = new GFAblock_reader(view);
    r->reader.file.set_descriptor(fd);
    if (!r->reader.file.open(path, kGFAopenRead, 0)) {
        delete r;
        return nullptr;
    }
    r->reader.file.stream()->quiet = 1;
    return r;
}

GDcache* GFAblock_reader_geometry(GFAblock_reader* r, int64_t offset, int32_t id,
                                  int block_memory) {
    if (!r) return nullptr;
    GFAunixio_flush(r->reader.file.stream());
    r->reader.clear_failure();
    if (::lseek(r->reader.file.descriptor(), offset, SEEK_SET) != offset) return nullptr;
    // The file grows behind the reader: its length is learnt from the bytes that arrive.
    r->reader.file.stream()->limit = -1;
    return r->reader.ReadGeometryBlock(id, block_memory);
}

GDtexture* GFAblock_reader_texture(GFAblock_reader* r, int64_t offset, int32_t id) {
    if (!r) return nullptr;
    GFAunixio_flush(r->reader.file.stream());
    r->reader.clear_failure();
    if (::lseek(r->reader.file.descriptor(), offset, SEEK_SET) != offset) return nullptr;
    r->reader.file.stream()->limit = -1;
    return r->reader.ReadTextureBlock(id);
}

void GFAblock_reader_close(GFAblock_reader* r) {
    if (r) r->reader.file.close();
    delete r;
}
