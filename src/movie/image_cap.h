// The pictures of an image capture module: captured in order, kept in memory or swapped out to
// numbered image files in a folder of their own, and turned into movies.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/anim/replay_timer.h"
#include "src/movie/movie_output.h"

class ImageForm;

class ImageCap {
  public:
    ImageCap();
    ImageCap(const ImageCap&) = delete;
    ImageCap& operator=(const ImageCap&) = delete;
    virtual ~ImageCap();

    int getImageCount() const { return static_cast<int>(images_.size()); }
    ImageForm* getImage(int index) const;
    // The swap file of picture `index`: folder, "img", the module's number, "_", the index with
    // at least five digits, the suffix. Numbers wider than their digits are written whole.
    std::string makeFileName(long long index) const;
    void setSuffix(const char* text);
    // Takes a copy of width x height pixels (alpha, red, green, blue, rows from the top).
    void addImage(const unsigned char* pixels, int width, int height);
    // Takes over a picture; an invalid one is deleted.
    void appendImage(ImageForm* image);
    // Deletes picture `index` (and its file); the later ones move up and are renamed after
    // their new places, so that no two pictures ever share a file.
    void deleteImage(int index);
    void clearImages();
    // Total size in kilobytes.
    double getTotalSize() const;
    void putAllOnDisk();
    void putAllInMemory();
    bool isSwapped() const { return swap_ != 0; }
    // The folder of the swap files (a separator is added); pictures already swapped out move.
    void setImageDir(const char* folder);
    const std::string& imageDir() const { return folder_; }

    // Writes picture `index` into the image field (upside down with flip) → 1; 0 for an index
    // outside the list or after the report of what failed.
    int putImageIntoField(OMobj_id field, int index, int flip);

    // Asks the user for the compressor of AVI movies among those FFmpeg offers here, the one of
    // `current` chosen when the dialog opens → true with its code in *code when one was chosen;
    // false, without a dialog, when there is no picture yet (the first one sizes the movie).
    bool chooseCompressor(const std::string& current, std::string* code) const;

    int GenerateMPEG(const std::string& name, int overwrite, const KTmpegSettings& settings);
    int GenerateAVI(const std::string& name, int overwrite, int fps, int compressed,
                    const char* fourcc);

    // The replay timer of the module the pictures belong to, and its ticks on the event loop
    // stepping the picture shown.
    DelayRep delay;
    ReplayTicker ticker{"LCurrentImage", "LTotalImages"};

  private:
    void renameFrom(int first);

    std::vector<ImageForm*> images_;
    int swap_ = 0;
    std::string folder_;
    std::string suffix_ = ".bmp";
    int instance_ = 0;
};
