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
#include "platform/base/status.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace gfa_store {

// Selects what visitObject does to each object it is handed; walk stores the value in op_ before
// it starts a traversal, so one traversal routine serves all the passes.
enum Op {
    kCollect = 0,
    kAttach = 1,
    kRelease = 2,
    kReleaseUnshared = 3,
    kStoreNew = 4,
    kRemember = 5,
    kLoad = 6,
};

// O_EXCL makes the open fail when the name exists, even as a dangling symbolic link, so a
// descriptor returned here belongs to a file this call created. Mode 0600 limits access to the
// owner.
int new_file(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The last part of a path, the name the cache files are called after.
std::string last_part(const char* path) {
    if (!path) return {};
    // Trailing slashes go first, so "/data/run/" gives "run" rather than an empty string; "/"
    // alone is stripped to nothing and returns empty.
    std::string s(path);
    while (!s.empty() && s.back() == '/') s.pop_back();
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace gfa_store

using namespace gfa_store;

// Live objects keep their block in the slot of the view's renderer, objects of captured frames in
// their own cache_slot. The -1 for a null object lets attach pass a failed search result straight
// in; an index outside the array gives -1 too.
int GFAstore_slot(const GDobject* o, int32_t mode, const GDview* view) {
    if (!o || !view) return -1;
    const int r = mode == GDViewTraverser::kLiveObjects ? view->renderer : o->cache_slot;
    return r >= 0 && r < GD_CACHE_SLOTS ? r : -1;
}

// ---- the searcher ----

MemorySearcher::MemorySearcher(GDview* view) : GDViewTraverser(OMnull_obj) {
    setView(view);
}

// Kind 0 looks for geometry, any other for a texture. The traversal calls visitObject, which fills
// result_ and sets stop on a match. The walk mode is whatever was set last, so a caller that
// depends on a certain frame must go through find_in.
GDobject* MemorySearcher::find(int32_t kind, int32_t serial) {
    kind_ = kind;
    target_ = serial;
    result_ = nullptr;
    traverse();
    return result_;
}

GDobject* MemorySearcher::find_in(int32_t walk, int32_t kind, int32_t serial) {
    mode = walk;
    return find(kind, serial);
}

GDobject* MemorySearcher::findGeometry(int32_t serial) { return find(0, serial); }
GDobject* MemorySearcher::findTexture(int32_t serial) { return find(1, serial); }
GDobject* MemorySearcher::findGeometryLive(int32_t serial) { return find_in(kLiveObjects, 0, serial); }
GDobject* MemorySearcher::findGeometryPrevious(int32_t serial) { return find_in(kPreviousFrame, 0, serial); }
GDobject* MemorySearcher::findGeometryCurrent(int32_t serial) { return find_in(kCurrentFrame, 0, serial); }
GDobject* MemorySearcher::findTextureLive(int32_t serial) { return find_in(kLiveObjects, 1, serial); }
GDobject* MemorySearcher::findTexturePrevious(int32_t serial) { return find_in(kPreviousFrame, 1, serial); }
GDobject* MemorySearcher::findTextureCurrent(int32_t serial) { return find_in(kCurrentFrame, 1, serial); }

// An object matches by the serial it records or by that of the block or texture it holds. A hit
// therefore does not prove that the data is present: attach checks the pointer and its serial
// again before taking it.
void MemorySearcher::visitObject(GDobject* o) {
    bool match = false;
    if (kind_ == 0) {
        const int slot = GFAstore_slot(o, mode, getView());
        const GDcache* block = slot >= 0 ? o->cache[slot] : nullptr;
        match = o->cache_serial == target_ || (block && block->serial == target_);
    } else {
        match = o->texture_serial == target_ || (o->texture && o->texture->serial == target_);
    }
    if (match) {
        result_ = o;
        stop = 1;
    }
}

// With prefix "/tmp/gfa", name "cache" and process 1234 the first choice is "/tmp/gfa.cache1234",
// then the same with "a" to "x" appended. When all 25 are taken the result is empty, which
// open_pair refuses. The probe reserves nothing; the exclusive open in new_file decides.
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

// searcher_ is a second traverser with its own mode and result, so attach and visitObject can
// search other frames while this object is in the middle of its own walk.
DiscFrameManager::DiscFrameManager(GDview* view)
    : GDViewTraverser(OMnull_obj), view_(view), searcher_(view) {
    setView(view);
}

// Entries with owns set hold a reference of their own and give it back here. Other records are
// borrowed pointers, and dropping a reference for them would take one that belongs to a scene
// object.
DiscFrameManager::~DiscFrameManager() {
    close_files();
    for (Entry& e : geometry_)
        if (e.owns) GDcache_ref_dec(static_cast<GDcache*>(e.record));
    for (Entry& e : textures_)
        if (e.owns) GDtexture_ref_dec(static_cast<GDtexture*>(e.record));
    if (!cache_path_.empty()) ::unlink(cache_path_.c_str());
    if (!txtr_path_.empty()) ::unlink(txtr_path_.c_str());
    folder_.remove();
}

// The null pointers mark the files as closed: store, readGeometry, readTexture and writeCache test
// them before touching a file.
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
        // Only the first file is removed, because the second name may belong to a file that was
        // there before.
        return 0;
    }
    // The destructor unlinks whatever these paths name, so they are set only once both files are
    // known to have been created here.
    cache_path_ = cache;
    txtr_path_ = txtr;
    // The duplicate gives the reader a descriptor that stays open when the writer's is closed.
    // Both still share one file position, which is why store seeks to the end before each block.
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
    // The files go to a folder of the store's own, whatever the prefix: nobody else can have
    // made or foreseen a name in it, and a capture named after an archive leaves nothing beside
    // the archive.
    if (!folder_.valid()) folder_ = kt::os::TempFolder::create("gfa");
    if (folder_.valid()) {
        // Only the last part of the prefix is used: "/data/run.gfa" in process 1234 leads to
        // run.gfa.cache1234 and run.gfa.txtr1234 inside the folder.
        std::string base = last_part(prefix);
        if (base.empty() || base == "." || base == "..") base = "gfa";
        const std::string stem = folder_.path() + "/" + base;
        if (open_pair(GFAdisc_cache_name(stem.c_str(), "cache"),
                      GFAdisc_cache_name(stem.c_str(), "txtr")))
            return 1;
    }
    ERRverror("DiscFrameManager", ERR_ERROR,
              "failed to create disc cache. Check permissions or if file already exists");
    return 0;
}

// Serials 0 and -1 find nothing, so the release passes leave objects carrying them alone. The
// pointer returned is into the vector and becomes invalid when an entry is added to that list.
DiscFrameManager::Entry* DiscFrameManager::find(std::vector<Entry>& list, int32_t id) {
    if (id == 0 || id == -1) return nullptr;
    for (Entry& e : list)
        if (e.id == id) return &e;
    return nullptr;
}

// Appends the entry's record to its file and notes the offset for later reads. On success the
// entry lets go of the pointer, and a null record then means that the data has to come from the
// file.
bool DiscFrameManager::store(Entry& e, bool texture) {
    GFAFileWrite* out = texture ? txtr_out_ : cache_out_;
    if (!out || !e.record) return false;
    GFAunixio* s = GFAwrite_stream(out);
    // Reads move the shared position: every block goes at the end.
    if (GFAunixio_flush(s) < 0) return false;
    // The flush above puts all buffered output into the file first, so the end found here is where
    // this block will start; the seek both moves there and returns that offset.
    const off_t at = ::lseek(GFAwrite_descriptor(out), 0, SEEK_END);
    if (at < 0) return false;
    e.offset = at;
    if (texture) {
        GFAwrite_texture(out, e.id, static_cast<GDtexture*>(e.record));
    } else {
        auto* block = static_cast<GDcache*>(e.record);
        // The entry count goes out ahead of the entries, so the list is walked once to count and
        // once to write.
        int n = 0;
        for (GDcache_entry* c = block->head; c; c = c->next) ++n;
        GFAwrite_geometry(out, e.id, n);
        for (GDcache_entry* c = block->head; c; c = c->next) GFAwrite_cache(out, c);
    }
    if (GFAunixio_flush(s) < 0 || (s->failed & 2)) {
        // Without this reset the failure would still be set when the next block is tested, and
        // that block would count as lost too.
        s->failed = 0;
        // The block stays in memory, held by the entry, so that frames let go of it safely
        // and get it back from here.
        if (!e.owns) {
            if (texture) {
                GDtexture_ref_inc(static_cast<GDtexture*>(e.record));
            } else {
                GDcache_ref_inc(static_cast<GDcache*>(e.record));
            }
            // The flag keeps a repeated failure from adding a second reference, as the destructor
            // gives back just one.
            e.owns = true;
        }
        return false;
    }
    ++writes_;
    e.record = nullptr;
    return true;
}

// The caller receives a reference it must give up later, whether the block was kept in memory
// after a failed write or is read from the file. Null means an unknown serial, closed files or a
// failed read.
GDcache* DiscFrameManager::readGeometry(int32_t serial) {
    Entry* e = find(geometry_, serial);
    if (e && e->owns) {
        GDcache_ref_inc(static_cast<GDcache*>(e->record));
        return static_cast<GDcache*>(e->record);
    }
    if (!e || !cache_in_) return nullptr;
    GDcache* b = GFAblock_reader_geometry(cache_in_, e->offset, serial, blockMemory);
    if (b) ++reads_;
    return b;
}

GDtexture* DiscFrameManager::readTexture(int32_t serial) {
    Entry* e = find(textures_, serial);
    if (e && e->owns) {
        GDtexture_ref_inc(static_cast<GDtexture*>(e->record));
        return static_cast<GDtexture*>(e->record);
    }
    if (!e || !txtr_in_) return nullptr;
    GDtexture* t = GFAblock_reader_texture(txtr_in_, e->offset, serial);
    if (t) ++reads_;
    return t;
}

// Returns 1 when the block was newly written. A null block, serial 0, a serial already listed and
// a failed write all give 0, so 0 does not mean that the store lacks the block.
int DiscFrameManager::registerGeometry(GDcache* block) {
    if (!block || block->serial == 0 || find(geometry_, block->serial)) return 0;
    // Once set, attach and restoreAll stop looking for blocks in the live scene and rely on
    // captured frames and the files.
    loaded_ = true;
    geometry_.push_back({block->serial, block, 0});
    return store(geometry_.back(), false) ? 1 : 0;
}

int DiscFrameManager::registerTexture(GDtexture* texture) {
    if (!texture || texture->serial == 0 || find(textures_, texture->serial)) return 0;
    loaded_ = true;
    textures_.push_back({texture->serial, texture, 0});
    return store(textures_.back(), true) ? 1 : 0;
}

// Takes the block and texture an object of the current frame needs: moved from the object of
// the previous frame that holds it, else shared with the live object that holds it, else read
// from the files.
void DiscFrameManager::attach(GDobject* o, int slot) {
    const bool moving = op_ == kAttach && moving_;
    // An object that already holds its block is left as it is, so attaching a frame again adds no
    // references.
    if (o->cache_serial && !o->cache[slot]) {
        const int32_t serial = o->cache_serial;
        GDcache* got = nullptr;
        GDobject* prev = searcher_.findGeometryPrevious(serial);
        const int ps = GFAstore_slot(prev, kPreviousFrame, view_);
        // Say two current objects need serial 7 and one previous object holds it. When moving, the
        // first takes the pointer; the second still finds that object by its recorded serial, sees
        // an empty slot here, and goes on to the live scene or the file.
        if (prev && prev != o && ps >= 0 && prev->cache[ps] && prev->cache[ps]->serial == serial) {
            got = prev->cache[ps];
            if (moving) {
                prev->cache[ps] = nullptr;  // the reference moves with it: no read, no write
            } else {
                GDcache_ref_inc(got);
            }
        }
        if (!got && !loaded_) {
            GDobject* live = searcher_.findGeometryLive(serial);
            const int ls = GFAstore_slot(live, kLiveObjects, view_);
            if (live && live != o && ls >= 0 && live->cache[ls] && live->cache[ls]->serial == serial) {
                got = live->cache[ls];
                GDcache_ref_inc(got);
            }
        }
        if (!got) got = readGeometry(serial);  // holds one reference already
        // This may be null when no source has the block. The object keeps its serial, so a later
        // attach or load can try again.
        o->cache[slot] = got;
    }
    // Textures follow the same order of sources, but an object has a single texture pointer, so no
    // slot is needed.
    if (o->texture_serial && !o->texture) {
        const int32_t serial = o->texture_serial;
        GDtexture* got = nullptr;
        GDobject* prev = searcher_.findTexturePrevious(serial);
        if (prev && prev != o && prev->texture && prev->texture->serial == serial) {
            got = prev->texture;
            if (moving) {
                prev->texture = nullptr;
            } else {
                GDtexture_ref_inc(got);
            }
        }
        if (!got && !loaded_) {
            GDobject* live = searcher_.findTextureLive(serial);
            if (live && live != o && live->texture && live->texture->serial == serial) {
                got = live->texture;
                GDtexture_ref_inc(got);
            }
        }
        if (!got) got = readTexture(serial);
        o->texture = got;
    }
}

// A frame off show takes back its block and texture: the one an entry already holds (from the
// frame on show, a live object or an earlier read), else one read from the files.
void DiscFrameManager::load(GDobject* o, int slot) {
    if (o->cache_serial && !o->cache[slot]) {
        Entry* e = find(geometry_, o->cache_serial);
        if (e && e->record) {
            o->cache[slot] = static_cast<GDcache*>(e->record);
            GDcache_ref_inc(o->cache[slot]);
        } else if (e) {
            step("GFA DiscCache");
            o->cache[slot] = readGeometry(o->cache_serial);
            // The entry borrows the block just read, so a second object with the same serial
            // shares it: two objects, one read, two references. After a failed read the record
            // stays null and the next object tries again.
            e->record = o->cache[slot];
        }
    }
    if (o->texture_serial && !o->texture) {
        Entry* e = find(textures_, o->texture_serial);
        if (e && e->record) {
            o->texture = static_cast<GDtexture*>(e->record);
            GDtexture_ref_inc(o->texture);
        } else if (e) {
            step("GFA DiscCache");
            o->texture = readTexture(o->texture_serial);
            e->record = o->texture;
        }
    }
}

// The percentage is taken before the count goes up, so with 12 steps the first reports 0 and the
// fourth 25. The 64-bit product keeps large counts times 100 from overflowing, and a total of 0
// skips the division.
void DiscFrameManager::step(const char* label) {
    if (progress_total_ > 0)
        OMstatus_check(static_cast<int>(int64_t(progress_) * 100 / progress_total_), label, nullptr);
    ++progress_;
}

void DiscFrameManager::visitObject(GDobject* o) {
    const int slot = GFAstore_slot(o, mode, view_);
    if (slot < 0) return;
    // A reference to the pointer itself, so setting block to null in the release passes empties
    // the object's slot.
    GDcache*& block = o->cache[slot];
    switch (op_) {
    // Entries borrow the pointers and nothing is written yet; writeCache needs the full count
    // first to report progress. Blocks shared by several objects are listed once.
    case kCollect:
        if (block && block->serial && !find(geometry_, block->serial))
            geometry_.push_back({block->serial, block, 0});
        if (o->texture && o->texture->serial && !find(textures_, o->texture->serial))
            textures_.push_back({o->texture->serial, o->texture, 0});
        break;
    // Serials already listed are skipped, so a block that carries over from an earlier frame is
    // not written again.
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
            // The lookup went by the object's own serial because that stays behind after the
            // release, and attach and load use it to get the block back.
            GDcache_ref_dec(block);
            block = nullptr;
        }
        if (o->texture && find(textures_, o->texture_serial)) {
            GDtexture_ref_dec(o->texture);
            o->texture = nullptr;
        }
        break;
    // Blocks the current frame also needs stay where they are, so that the kAttach walk that
    // follows can take them from the previous frame without a read.
    case kReleaseUnshared:
        if (block && find(geometry_, o->cache_serial) &&
            !searcher_.findGeometryCurrent(o->cache_serial)) {
            GDcache_ref_dec(block);
            block = nullptr;
        }
        if (o->texture && find(textures_, o->texture_serial) &&
            !searcher_.findTextureCurrent(o->texture_serial)) {
            GDtexture_ref_dec(o->texture);
            o->texture = nullptr;
        }
        break;
    case kAttach: attach(o, slot); break;
    // Records are borrowed without a reference. Entries that already have one are skipped, which
    // protects owned records and counts each entry once for progress.
    case kRemember:
        if (block && block->serial)
            if (Entry* e = find(geometry_, block->serial); e && !e->record) {
                step("GFA DiscCache");
                e->record = block;
            }
        if (o->texture && o->texture->serial)
            if (Entry* e = find(textures_, o->texture->serial); e && !e->record) {
                step("GFA DiscCache");
                e->record = o->texture;
            }
        break;
    case kLoad: load(o, slot); break;
    default: break;
    }
}

void DiscFrameManager::walk(int32_t walk_mode, int op) {
    if (!view_) return;
    mode = walk_mode;
    op_ = op;
    if (op == kAttach) {
        // A camera shown its own frame again has the previous frame on show: blocks are shared
        // within it, never taken from another object of the frame on show.
        moving_ = true;
        // One such camera turns moving off for the whole walk. If objects A and B of that frame
        // both name serial 7 and B lacks the block, moving it would fill B and empty A.
        for (int c = 0; c < view_->ncams; ++c)
            if (GDflipbook* fb = view_->cameras[c] ? view_->cameras[c]->flipbook : nullptr)
                if (fb->previous == fb->current) moving_ = false;
    }
    traverse();
}

// Entries stored earlier have no record and are passed over, though they still count as progress
// steps. A result of 1 means the pass ran, not that each block reached its file.
int DiscFrameManager::writeCache() {
    if (!cache_out_ || !txtr_out_) return 0;
    OMstatus_check(0, "GFA DiscCache", nullptr);
    walk(kAllFrames, kCollect);
    progress_ = 0;
    progress_total_ = static_cast<int32_t>(geometry_.size() + textures_.size());
    for (Entry& e : geometry_) {
        step(nullptr);
        if (e.record) store(e, false);
    }
    for (Entry& e : textures_) {
        step(nullptr);
        if (e.record) store(e, true);
    }
    OMstatus_check(100, "<idle>", nullptr);
    return 1;
}

// Blocks without an entry stay in memory, so this frees something only after writeCache or the
// register calls have filled the lists.
void DiscFrameManager::releaseMemory() {
    walk(kAllButCurrent, kRelease);
}

// Releasing first lets go of blocks the new frame does not use before attach reads others in,
// which keeps the two sets from being in memory together.
void DiscFrameManager::swapFrame() {
    walk(kPreviousFrame, kReleaseUnshared);
    walk(kCurrentFrame, kAttach);
}

// Storing must come first: the release pass lets go only of serials that have an entry, and attach
// can read back only what was stored.
void DiscFrameManager::addCapturedFrame() {
    walk(kCurrentFrame, kStoreNew);
    walk(kPreviousFrame, kReleaseUnshared);
    walk(kCurrentFrame, kAttach);
}

void DiscFrameManager::restoreAll() {
    OMstatus_check(0, "GFA DiscCache", nullptr);
    progress_ = 0;
    progress_total_ = static_cast<int32_t>(geometry_.size() + textures_.size());
    // What is in memory already, on show or in the live scene, is shared; only the rest is read.
    walk(kCurrentFrame, kRemember);
    if (!loaded_) walk(kLiveObjects, kRemember);
    // Depends on the records filled in by the walks before it; the frame on show comes first
    // there, so the live scene fills only the gaps.
    walk(kAllButCurrent, kLoad);
    // The entries held borrowed pointers for the pass only.
    for (Entry& e : geometry_)
        if (!e.owns) e.record = nullptr;
    // A borrowed pointer left here could outlive its block once frames release it, and writeCache
    // would take it for a block still to be written.
    for (Entry& e : textures_)
        if (!e.owns) e.record = nullptr;
    OMstatus_check(100, "<idle>", nullptr);
}

// Destroying the manager removes the files, so captured frames that must stay usable need
// restoreAll beforehand. Clearing archive makes a second call do nothing.
void GFAdelete_disc_cache(GDview* view) {
    if (!view || !view->archive) return;
    delete static_cast<DiscFrameManager*>(view->archive);
    view->archive = nullptr;
}
