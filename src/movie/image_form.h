// One captured picture of a view: its size and its pixels, held in memory or swapped out to an
// image file so that a long capture does not have to fit in memory.
//
// Pixels are four bytes each, alpha (unused), red, green, blue, rows from the top, on the
// process heap (malloc/free) because the renderers hand over buffers allocated that way.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/om/om.h"

// Pixels read for a while from a swapped-out picture's file (freed with free()).
struct ImagePixelsFree {
    void operator()(unsigned char* p) const { std::free(p); }
};
using ImagePixels = std::unique_ptr<unsigned char, ImagePixelsFree>;

class ImageForm {
  public:
    ImageForm() = default;
    ImageForm(const ImageForm&) = delete;
    ImageForm& operator=(const ImageForm&) = delete;
    // Frees the pixels; a swapped-out image takes its file with it.
    virtual ~ImageForm();

    // With copy, the width x height x 4 bytes of `pixels` are copied; without, the buffer is
    // adopted (it must come from malloc).
    void SetImage(unsigned char* pixels, int width, int height, int copy);
    // Swaps the image out to its file; a failed write keeps it in memory and says so.
    void PutOnDisk();
    // Brings a swapped-out image back and removes its file. A file that cannot be read, or
    // holds a picture of another size, leaves the image empty after a report.
    void PutInMemory();
    // The pixels for reading wherever the picture is held: its own block, or a block read from
    // its file into `held`, the picture staying swapped out (no rewrite of the file). Null when
    // it has none, after one report under routine when the file could not be read back.
    const unsigned char* ReadPixels(ImagePixels& held, const char* routine);
    // Writes the picture into an image field: a 2-D uniform field of width x height nodes with
    // one component of four bytes per node (byte colours), rows as held or, with flip, the
    // last row first. A swapped-out picture is read for it and stays swapped out. 1 when
    // written; 0 after one report naming what the field refused (what was set stays).
    int PutFrame(OMobj_id field, int flip);
    // Assigns a file name; a swapped-out image moves to the new file.
    void SetFileName(const char* name);

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    unsigned char* GetData() const { return pixels_; }
    unsigned char* GetPixel(int x, int y) const {
        return pixels_ + (static_cast<int64_t>(x) + static_cast<int64_t>(y) * width_) * 4;
    }
    int64_t GetSize() const { return static_cast<int64_t>(width_) * height_ * 4; }
    bool IsValid() const { return width_ != 0 && height_ != 0 && pixels_ != nullptr; }
    bool IsOnDisk() const { return on_disk_ != 0; }
    const char* GetFileName() const { return file_name_; }

  private:
    // The swapped-out picture read back as a new block, or null after one report under
    // routine; a file of another size is taken as lost with the picture.
    unsigned char* ReadFromDisk(const char* routine);
    int width_ = 0;
    int height_ = 0;
    unsigned char* pixels_ = nullptr;
    int on_disk_ = 0;
    char file_name_[260] = {};
};
