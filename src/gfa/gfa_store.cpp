// The disc frame store. Its files hold blocks as the archive writes them; each distinct block
// and texture is written once, and an object copy finds what it needs in the previous frame, in
// the live scene or on disc, in that order.
#include "src/gfa/gfa_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/err.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace gfa_store {

enum Mode { kAll = 0, kCurrent = 1, kAllButCurrent = 2, kLive = 3, kPrevious = 4 };
enum Op { kCollect = 0, kAttach = 1, kRelease = 2, kReleaseUnshared = 3, kStoreNew = 4 };

int slot_of(const GDobject* o, int mode, const GDview* view) {
    const int r = mode == kLive ? view->renderer : o->cache_slot;
    return r >= 0 && r < GD_CACHE_SLOTS ? r : -1;
}

// The first object of a frame (trees included) that holds the serial.
GDobject* find_in(GDobject* o, int32_t serial, bool texture) {
    if (!o) return nullptr;
    if (texture ? o->texture_serial == serial : o->cache_serial == serial) return o;
    if (o->use_altobj)
        if (GDobject* f = find_in(o->altobj, serial, texture)) return f;
    for (int i = 0; i < o->nchildren; ++i)
        if (GDobject* f = find_in(o->children[i], serial, texture)) return f;
    return nullptr;
}

GDobject* find_in_frame(GDframe* f, int32_t serial, bool texture) {
    for (int i = 0; f && i < f->nobjs; ++i)
        if (GDobject* o = find_in(f->objs[i], serial, texture)) return o;
    return nullptr;
}

int new_file(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace gfa_store

using namespace gfa_store;

std::string GFAdisc_cache_name(const char* prefix, const char* name) {
    const std::string base = std::string(prefix ? prefix : "/tmp/gfa") + "." + name +
                             std::to_string(static_cast<long>(::getpid()));
    struct stat st;
    if (::lstat(base.c_str(), &st) != 0) return base;
    for (char c = 'a'; c <= 'x'; ++c) {
        const std::string candidate = base + c;
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
    return {};
}

DiscFrameManager::DiscFrameManager(GDview* view) : view_(view) {}

DiscFrameManager::~DiscFrameManager() {
    close_files();
    if (!cache_path_.empty()) ::unlink(cache_path_.c_str());
    if (!txtr_path_.empty()) ::unlink(txtr_path_.c_str());
    folder_.remove();
}

void DiscFrameManager::close_files() {
    GFAwrite_close(cache_out_);
    GFAwrite_close(txtr_out_);
    GFAblock_reader_close(cache_in_);
    GFAblock_reader_close(txtr_in_);
    cache_out_ = txtr_out_ = nullptr;
    cache_in_ = txtr_in_ = nullptr;
}

// Both files made anew (never an existing one taken over) → 1, else 0 with nothing left behind.
int DiscFrameManager::open_pair(const std::string& cache, const std::string& txtr) {
    if (cache.empty() || txtr.empty()) return 0;
    const int cfd = new_file(cache);
    if (cfd < 0) return 0;
    const int tfd = new_file(txtr);
    if (tfd < 0) {
        ::close(cfd);
        ::unlink(cache.c_str());
        return 0;
    }
    cache_path_ = cache;
    txtr_path_ = txtr;
    const int cdup = ::fcntl(cfd, F_DUPFD_CLOEXEC, 0);
    const int tdup = ::fcntl(tfd, F_DUPFD_CLOEXEC, 0);
    cache_out_ = GFAwrite_open_descriptor(cfd, cache.c_str(), 64);
    txtr_out_ = GFAwrite_open_descriptor(tfd, txtr.c_str(), 64);
    cache_in_ = cdup >= 0 ? GFAblock_reader_open(view_, cdup, cache.c_str()) : nullptr;
    txtr_in_ = tdup >= 0 ? GFAblock_reader_open(view_, tdup, txtr.c_str()) : nullptr;
    if (!cache_out_ || !txtr_out_ || !cache_in_ || !txtr_in_) {
        close_files();
        return 0;
    }
    return 1;
}

int DiscFrameManager::createDiscCache(const char* prefix) {
    if (prefix && open_pair(GFAdisc_cache_name(prefix, "cache"), GFAdisc_cache_name(prefix, "txtr")))
        return 1;
    if (prefix) {
        ERRverror("DiscFrameManager", ERR_WARNING,
                  "cannot create the disc cache beside \"%s\": using the temporary folder instead",
                  prefix);
        if (!cache_path_.empty()) ::unlink(cache_path_.c_str());
        cache_path_.clear();
        txtr_path_.clear();
    }
    // A folder of the store's own in the user's temporary folder: nobody else can have made or
    // foreseen a name in it.
    folder_ = kt::os::TempFolder::create("gfa");
    if (folder_.valid()) {
        const std::string pid = std::to_string(static_cast<long>(::getpid()));
        if (open_pair(folder_.path() + "/gfa.cache" + pid, folder_.path() + "/gfa.txtr" + pid))
            return 1;
    }
    ERRverror("DiscFrameManager", ERR_ERROR,
              "failed to create disc cache. Check permissions or if file already exists");
    return 0;
}

DiscFrameManager::Entry* DiscFrameManager::find(std::vector<Entry>& list, int32_t id) {
    if (id == 0 || id == -1) return nullptr;
    for (Entry& e : list)
        if (e.id == id) return &e;
    return nullptr;
}

bool DiscFrameManager::store(Entry& e, bool texture) {
    GFAFileWrite* out = texture ? txtr_out_ : cache_out_;
    if (!out || !e.record) return false;
    GFAunixio* s = GFAwrite_stream(out);
    // Reads move the shared position: every block goes at the end.
    if (GFAunixio_flush(s) < 0) return false;
    const off_t at = ::lseek(GFAwrite_descriptor(out), 0, SEEK_END);
    if (at < 0) return false;
    e.offset = at;
    if (texture) {
        GFAwrite_texture(out, e.id, static_cast<GDtexture*>(e.record));
    } else {
        auto* block = static_cast<GDcache*>(e.record);
        int n = 0;
        for (GDcache_entry* c = block->head; c; c = c->next) ++n;
        GFAwrite_geometry(out, e.id, n);
        for (GDcache_entry* c = block->head; c; c = c->next) GFAwrite_cache(out, c);
    }
    if (GFAunixio_flush(s) < 0 || (s->failed & 2)) {
        s->failed = 0;
        return false;  // the block stays in memory
    }
    ++writes_;
    e.record = nullptr;
    return true;
}

GDcache* DiscFrameManager::readGeometry(int32_t serial) {
    Entry* e = find(geometry_, serial);
    if (!e || !cache_in_) return nullptr;
    GDcache* b = GFAblock_reader_geometry(cache_in_, e->offset, serial, blockMemory);
    if (b) ++reads_;
    return b;
}

GDtexture* DiscFrameManager::readTexture(int32_t serial) {
    Entry* e = find(textures_, serial);
    if (!e || !txtr_in_) return nullptr;
    GDtexture* t = GFAblock_reader_texture(txtr_in_, e->offset, serial);
    if (t) ++reads_;
    return t;
}

int DiscFrameManager::registerGeometry(GDcache* block) {
    if (!block || block->serial == 0 || find(geometry_, block->serial)) return 0;
    geometry_.push_back({block->serial, block, 0});
    return store(geometry_.back(), false) ? 1 : 0;
}

int DiscFrameManager::registerTexture(GDtexture* texture) {
    if (!texture || texture->serial == 0 || find(textures_, texture->serial)) return 0;
    textures_.push_back({texture->serial, texture, 0});
    return store(textures_.back(), true) ? 1 : 0;
}

void DiscFrameManager::visit(GDobject* o, int slot, int op) {
    if (slot < 0) return;
    GDcache*& block = o->cache[slot];
    switch (op) {
    case kCollect:
        if (block && block->serial && !find(geometry_, block->serial))
            geometry_.push_back({block->serial, block, 0});
        if (o->texture && o->texture->serial && !find(textures_, o->texture->serial))
            textures_.push_back({o->texture->serial, o->texture, 0});
        break;
    case kStoreNew:
        if (block && block->serial && !find(geometry_, block->serial)) {
            geometry_.push_back({block->serial, block, 0});
            store(geometry_.back(), false);
        }
        if (o->texture && o->texture->serial && !find(textures_, o->texture->serial)) {
            textures_.push_back({o->texture->serial, o->texture, 0});
            store(textures_.back(), true);
        }
        break;
    case kRelease:
        // Only what the store can bring back is let go.
        if (block && find(geometry_, o->cache_serial)) {
            GDcache_ref_dec(block);
            block = nullptr;
        }
        if (o->texture && find(textures_, o->texture_serial)) {
            GDtexture_ref_dec(o->texture);
            o->texture = nullptr;
        }
        break;
    case kReleaseUnshared: {
        GDframe* current = nullptr;
        for (int c = 0; c < view_->ncams; ++c)
            if (GDflipbook* fb = view_->cameras[c]->flipbook)
                if (!current || find_in_frame(fb->current, o->cache_serial, false))
                    current = fb->current;
        if (block && find(geometry_, o->cache_serial) &&
            !find_in_frame(current, o->cache_serial, false)) {
            GDcache_ref_dec(block);
            block = nullptr;
        }
        if (o->texture && find(textures_, o->texture_serial) &&
            !find_in_frame(current, o->texture_serial, true)) {
            GDtexture_ref_dec(o->texture);
            o->texture = nullptr;
        }
        break;
    }
    case kAttach: {
        if (o->cache_serial && !block) {
            GDcache* got = nullptr;
            for (int c = 0; !got && c < view_->ncams; ++c) {
                GDflipbook* fb = view_->cameras[c]->flipbook;
                GDobject* prev = fb ? find_in_frame(fb->previous, o->cache_serial, false) : nullptr;
                if (prev && prev != o && prev->cache[slot]) {
                    // Moved with its reference: no read, no write.
                    got = prev->cache[slot];
                    prev->cache[slot] = nullptr;
                    block = got;
                }
            }
            if (!got) {
                block = readGeometry(o->cache_serial);  // holds one reference already
            }
        }
        if (o->texture_serial && !o->texture) {
            GDtexture* got = nullptr;
            for (int c = 0; !got && c < view_->ncams; ++c) {
                GDflipbook* fb = view_->cameras[c]->flipbook;
                GDobject* prev = fb ? find_in_frame(fb->previous, o->texture_serial, true) : nullptr;
                if (prev && prev != o && prev->texture) {
                    got = prev->texture;
                    prev->texture = nullptr;
                    o->texture = got;
                }
            }
            if (!got) o->texture = readTexture(o->texture_serial);
        }
        break;
    }
    default: break;
    }
}

void DiscFrameManager::walk(int mode, int op) {
    if (!view_) return;
    std::vector<GDobject*> stack;
    auto tree = [&](GDobject* top) {
        stack.assign(1, top);
        while (!stack.empty()) {
            GDobject* o = stack.back();
            stack.pop_back();
            if (!o) continue;
            visit(o, slot_of(o, mode, view_), op);
            for (int i = o->nchildren - 1; i >= 0; --i) stack.push_back(o->children[i]);
            if (o->use_altobj) stack.push_back(o->altobj);
        }
    };
    for (int c = 0; c < view_->ncams; ++c) {
        GDcamera* cam = view_->cameras[c];
        GDflipbook* fb = cam ? cam->flipbook : nullptr;
        if (!fb) continue;
        if (mode == kLive) {
            for (int i = 0; i < cam->nobjs; ++i) tree(cam->objs[i]);
            continue;
        }
        for (GDframe* f = fb->head; f; f = f->next) {
            const bool take = mode == kAll || (mode == kCurrent && f == fb->current) ||
                              (mode == kAllButCurrent && f != fb->current) ||
                              (mode == kPrevious && f == fb->previous);
            if (take)
                for (int i = 0; i < f->nobjs; ++i) tree(f->objs[i]);
        }
    }
}

int DiscFrameManager::writeCache() {
    if (!cache_out_ || !txtr_out_) return 0;
    walk(kAll, kCollect);
    for (Entry& e : geometry_)
        if (e.record) store(e, false);
    for (Entry& e : textures_)
        if (e.record) store(e, true);
    return 1;
}

void DiscFrameManager::releaseMemory() {
    walk(kAllButCurrent, kRelease);
}

void DiscFrameManager::swapFrame() {
    walk(kPrevious, kReleaseUnshared);
    walk(kCurrent, kAttach);
}

void DiscFrameManager::addCapturedFrame() {
    walk(kCurrent, kStoreNew);
    walk(kPrevious, kReleaseUnshared);
    walk(kCurrent, kAttach);
}

void DiscFrameManager::restoreAll() {
    // Every frame's objects take what they need: from a frame in memory, else from disc.
    for (int c = 0; c < view_->ncams; ++c) {
        GDflipbook* fb = view_->cameras[c]->flipbook;
        if (!fb) continue;
        GDframe* keep_previous = fb->previous;
        for (GDframe* f = fb->head; f; f = f->next) {
            if (f == fb->current) continue;
            for (int i = 0; i < f->nobjs; ++i) {
                std::vector<GDobject*> stack{f->objs[i]};
                while (!stack.empty()) {
                    GDobject* o = stack.back();
                    stack.pop_back();
                    if (!o) continue;
                    const int slot = slot_of(o, kAll, view_);
                    if (slot >= 0 && o->cache_serial && !o->cache[slot]) {
                        GDobject* held = find_in_frame(fb->current, o->cache_serial, false);
                        if (held && held->cache[slot]) {
                            o->cache[slot] = held->cache[slot];
                            GDcache_ref_inc(o->cache[slot]);
                        } else {
                            o->cache[slot] = readGeometry(o->cache_serial);
                        }
                    }
                    if (o->texture_serial && !o->texture) {
                        GDobject* held = find_in_frame(fb->current, o->texture_serial, true);
                        if (held && held->texture) {
                            o->texture = held->texture;
                            GDtexture_ref_inc(o->texture);
                        } else {
                            o->texture = readTexture(o->texture_serial);
                        }
                    }
                    for (int k = 0; k < o->nchildren; ++k) stack.push_back(o->children[k]);
                    if (o->use_altobj) stack.push_back(o->altobj);
                }
            }
        }
        fb->previous = keep_previous;
    }
}

void GFAdelete_disc_cache(GDview* view) {
    if (!view || !view->archive) return;
    delete static_cast<DiscFrameManager*>(view->archive);
    view->archive = nullptr;
}
