// The frame stores of captures: the replay timer's state, and the disc store that keeps every
// distinct geometry block and texture of a view's captured frames once in two cache files and
// only the frame on show in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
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

class DiscFrameManager {
  public:
    explicit DiscFrameManager(GDview* view);
    DiscFrameManager(const DiscFrameManager&) = delete;
    DiscFrameManager& operator=(const DiscFrameManager&) = delete;
    // Closes and deletes both cache files.
    virtual ~DiscFrameManager();

    // Creates the two cache files → 1, or 0 after a report. Without a prefix they are made in a
    // folder of their own inside the user's temporary folder; with one, beside it, by the name
    // rule of GFAdisc_cache_name. Either way they are new files, created exclusively and
    // readable by the owner alone.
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

  private:
    struct Entry {
        int32_t id;
        void* record;    // in memory, or null
        int64_t offset;  // of its block in its file
    };
    Entry* find(std::vector<Entry>& list, int32_t id);
    bool store(Entry& e, bool texture);
    void walk(int mode, int op);
    void visit(GDobject* o, int slot, int op);
    void close_files();
    int open_pair(const std::string& cache, const std::string& txtr);

    GDview* view_;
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
