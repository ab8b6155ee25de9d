// The frame stores of captures: the replay timer's state, and the disc store that keeps every
// distinct geometry block and texture of a view's captured frames once in two cache files and
// only the frame on show in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "src/gd/scene/gd_view_traverser.h"
#include "src/gfa/gfa_archive.h"

struct GDcache;
struct GDobject;
struct GDtexture;
struct GDview;

class DelayRep {
  public:
    virtual ~DelayRep() = default;
    void setDelay(int v) { delay = v; }
    int getDelay() const { return delay; }
    void setRunning(int v) { running = v; }
    int isRunning() const { return running; }
    void setTimerActive(int v) { timerActive = v; }
    int isTimerActive() const { return timerActive; }
    void setCycling(int v) { cycling = v; }
    int isCycling() const { return cycling; }

  private:
    int32_t delay = 0;
    int32_t running = 0;
    int32_t timerActive = 0;
    int32_t cycling = 0;
};

// Finds, among a view's frames or live objects, the first object (in walking order) that
// carries a geometry or texture serial: as the serial it records, or as that of the block or
// texture it holds (a live object's block in the slot of the view's renderer, a frame copy's in
// the slot it was built for).
class MemorySearcher : public GDViewTraverser {
  public:
    explicit MemorySearcher(GDview* view);

    // In the walking mode set (mode): every frame by default.
    GDobject* findGeometry(int32_t serial);
    GDobject* findTexture(int32_t serial);
    GDobject* findGeometryLive(int32_t serial);
    GDobject* findGeometryPrevious(int32_t serial);
    GDobject* findGeometryCurrent(int32_t serial);
    GDobject* findTextureLive(int32_t serial);
    GDobject* findTexturePrevious(int32_t serial);
    GDobject* findTextureCurrent(int32_t serial);

  protected:
    void visitObject(GDobject* object) override;

  private:
    GDobject* find(int32_t kind, int32_t serial);
    GDobject* find_in(int32_t walk, int32_t kind, int32_t serial);

    int32_t target_ = 0;
    GDobject* result_ = nullptr;
    int32_t kind_ = 0;  // 0 geometry, 1 texture
};

// The slot of an object's block in a walk of that mode: the view's renderer for live objects,
// else the slot the copy was built for; -1 when it is none.
int GFAstore_slot(const GDobject* object, int32_t mode, const GDview* view);

class DiscFrameManager : public GDViewTraverser {
  public:
    explicit DiscFrameManager(GDview* view);
    DiscFrameManager(const DiscFrameManager&) = delete;
    DiscFrameManager& operator=(const DiscFrameManager&) = delete;
    // Closes and deletes both cache files.
    virtual ~DiscFrameManager();

    // Creates the two cache files → 1, or 0 after a report. They are made in a folder of the
    // store's own inside the user's temporary folder, named by the rule of GFAdisc_cache_name
    // after the last part of the prefix (an archive's name: never beside the archive itself),
    // "gfa" without one; new files, created exclusively and readable by the owner alone.
    int createDiscCache(const char* prefix);
    // Stores every block and texture of every frame → 1, 0 without files.
    int writeCache();
    // Drops the blocks and textures of every frame but the current one.
    void releaseMemory();
    // After the current frame changed: what only the previous frame used goes, what the current
    // one needs comes back.
    void swapFrame();
    // After a capture: stores what the new (current) frame brings, then as swapFrame.
    void addCapturedFrame();
    // Brings every frame's blocks and textures back into memory.
    void restoreAll();
    // The stored block or texture of a serial (one reference), or null.
    GDcache* readGeometry(int32_t serial);
    GDtexture* readTexture(int32_t serial);
    // Stores what the archive reader has just read → 1, 0 when the serial is 0 or stored.
    int registerGeometry(GDcache* block);
    int registerTexture(GDtexture* texture);

    int32_t blockMemory = 1;
    const char* cachePath() const { return cache_path_.empty() ? nullptr : cache_path_.c_str(); }
    const char* txtrPath() const { return txtr_path_.empty() ? nullptr : txtr_path_.c_str(); }
    // Reads and writes of the files so far (tests).
    int64_t reads() const { return reads_; }
    int64_t writes() const { return writes_; }

  protected:
    void visitObject(GDobject* object) override;

  private:
    struct Entry {
        int32_t id;
        void* record;    // in memory, or null
        int64_t offset;  // of its block in its file
        bool owns = false;  // a reference of the entry's own: the block could not be written
    };
    Entry* find(std::vector<Entry>& list, int32_t id);
    bool store(Entry& e, bool texture);
    void walk(int32_t walk_mode, int op);
    void attach(GDobject* o, int slot);
    void load(GDobject* o, int slot);
    void step(const char* label);
    void close_files();
    int open_pair(const std::string& cache, const std::string& txtr);

    GDview* view_;
    MemorySearcher searcher_;
    int op_ = 0;
    bool moving_ = true;
    // Filled from an archive: its serials are the archive's, which the live scene's blocks may
    // bear for other geometry.
    bool loaded_ = false;
    int32_t progress_ = 0, progress_total_ = 0;
    std::vector<Entry> geometry_, textures_;
    GFAFileWrite* cache_out_ = nullptr;
    GFAFileWrite* txtr_out_ = nullptr;
    GFAblock_reader* cache_in_ = nullptr;
    GFAblock_reader* txtr_in_ = nullptr;
    std::string cache_path_, txtr_path_;
    kt::os::TempFolder folder_;
    int64_t reads_ = 0, writes_ = 0;
};

// The cache file name for the prefix and name part ("cache" or "txtr"): the prefix, ".", the
// name part and the process id, or with a letter a to x appended when that name is taken;
// empty when all are taken.
std::string GFAdisc_cache_name(const char* prefix, const char* name);
// Deletes the view's disc store, if any.
void GFAdelete_disc_cache(GDview* view);
