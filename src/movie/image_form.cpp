/*
 * Holds one picture either as a heap block or as a file, and moves it between the two. on_disk_
 * decides which: PutOnDisk sets it once the file is written and frees the block, while PutInMemory
 * reads the block back, clears it and removes the file. Both ways of reading a file go through
 * ReadFromDisk, which also gives the picture up when the file is unusable. PutFrame borrows the
 * pixels through ReadPixels, without changing where the picture is held, and fills a field with
 * them.
 */
#include "src/movie/image_form.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"

ImageForm::~ImageForm() {
    std::free(pixels_);
    // A picture in memory can have a name as well; the file is removed only while on_disk_ says
    // that it holds this picture.
    if (on_disk_ && file_name_[0]) std::remove(file_name_);
}

void ImageForm::SetImage(unsigned char* pixels, int width, int height, int copy) {
    if (copy) {
        std::free(pixels_);
        pixels_ = nullptr;
        // Widening before the multiplication keeps the byte count of a large picture from
        // overflowing int.
        const int64_t bytes = static_cast<int64_t>(width) * height * 4;
        if (pixels && width > 0 && height > 0) {
            pixels_ = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
            if (!pixels_) {
                ERRverror("ImageForm::SetImage", ERR_ERROR, "No memory for a %d x %d image.", width,
                          height);
                width_ = height_ = 0;
                return;
            }
            std::memcpy(pixels_, pixels, static_cast<size_t>(bytes));
        }
    } else {
        // Handing the picture its own block again must not free it.
        if (pixels_ != pixels) std::free(pixels_);
        pixels_ = pixels;
    }
    width_ = width;
    height_ = height;
}

void ImageForm::PutOnDisk() {
    if (!file_name_[0] || on_disk_ || !pixels_) return;
    const int dims[2] = {width_, height_};
    // The block is freed only after the write has succeeded, so a failure loses nothing.
    if (UTILwrite_image(dims, pixels_, file_name_, 0) == 1) {
        on_disk_ = 1;
        std::free(pixels_);
        pixels_ = nullptr;
        return;
    }
    on_disk_ = 0;
    ERRverror("ImageCapture::PutOnDisk", ERR_ERROR,
              "Failed to write disk file - leaving image in memory.");
}

void ImageForm::PutInMemory() {
    if (!file_name_[0]) {
        on_disk_ = 0;
        return;
    }
    if (!on_disk_) return;
    unsigned char* read = ReadFromDisk("ImageForm::PutInMemory");
    if (!read) return;
    std::free(pixels_);
    pixels_ = read;
    on_disk_ = 0;
    std::remove(file_name_);
}

unsigned char* ImageForm::ReadFromDisk(const char* routine) {
    int dims[2] = {0, 0};
    unsigned char* read = nullptr;
    if (UTILread_image(dims, &read, file_name_, 0) != 1) {
        ERRverror(routine, ERR_ERROR, "Failed to read disk file.");
        // With the flag cleared and no block the picture is empty: IsValid turns false, and later
        // reads return null without trying the file again.
        on_disk_ = 0;
        return nullptr;
    }
    // Callers compute offsets and lengths from width_ and height_, so a block of another size must
    // never be handed out.
    if (dims[0] != width_ || dims[1] != height_) {
        ERRverror(routine, ERR_ERROR, "Bad header information in disk file.");
        on_disk_ = 0;
        std::free(read);
        std::free(pixels_);
        pixels_ = nullptr;
        return nullptr;
    }
    return read;
}

const unsigned char* ImageForm::ReadPixels(ImagePixels& held, const char* routine) {
    if (!on_disk_) return pixels_;
    // held owns the new block, so the returned pointer is good only as long as the caller keeps
    // held.
    held.reset(ReadFromDisk(routine));
    return held.get();
}

void ImageForm::SetFileName(const char* name) {
    if (!name || !name[0]) return;
    // The terminator needs a place too, so the longest name taken has 259 characters. A longer one
    // leaves the old name in force.
    if (std::strlen(name) >= sizeof file_name_) {
        ERRverror("ImageForm::SetFileName", ERR_ERROR, "Image file name too long: %s", name);
        return;
    }
    if (!file_name_[0] || !on_disk_) {
        std::snprintf(file_name_, sizeof file_name_, "%s", name);
        return;
    }
    // The order matters: the picture is read, and its old file removed, while file_name_ still
    // names that file. If the read fails there are no pixels, and only the name changes.
    PutInMemory();
    std::snprintf(file_name_, sizeof file_name_, "%s", name);
    if (pixels_) PutOnDisk();
}

namespace {

// Fills the field with width x height pixels; 0 after one report of the step that failed.
int put_image_into_field(OMobj_id field, const unsigned char* pixels, int width, int height,
                         int flip) {
    constexpr char kRoutine[] = "ImageForm::PutImageIntoField";
    auto fail = [&](const char* message) {
        ERRverror(kRoutine, ERR_ERROR, "%s", message);
        return 0;
    };
    if (!pixels || width <= 0 || height <= 0) return fail("Unable to read input framebuffer.");
    const int64_t w = width, h = height;
    if (FLDset_nnodes(field, w * h) != 1) return fail("Can't write image nnodes.");
    if (FLDset_nspace(field, 2) != 1) return fail("Can't write image nspace.");
    const int64_t dims[2] = {w, h};
    if (FLDset_ndim(field, 2) != 1 || FLDset_dims(field, dims) != 1)
        return fail("Can't write image dims.");
    // Two opposite corners, x and y each, place the nodes one unit apart: 640 x 480 runs from (0,
    // 0) to (639, 479).
    float points[4] = {0.0f, 0.0f, static_cast<float>(w - 1), static_cast<float>(h - 1)};
    if (FLDset_points(field, points, 4, OM_SET_ARRAY_COPY) != 1)
        return fail("Can't write image points.");
    if (FLDset_node_data_ncomp(field, 1) != 1) return fail("Can't write image node data ncomps.");
    if (FLDset_node_data_veclen(field, 0, 4) != 1)
        return fail("Can't write image node data veclen.");
    int type = DTYPE_BYTE;
    ArrBlock<unsigned char> data;
    int64_t count = 0;
    if (FLDget_node_data(field, 0, &type, data.out(), &count, OM_GET_ARRAY_WR) != 1 || !data)
        return fail("Can't get buffer for image node data.");
    if (FLDset_node_data_id(field, 0, FLD_ID_BYTE_COLORS) != 1)
        return fail("Can't write image node data id.");
    // This check guards the copies below, which write w * h * 4 bytes: 1228800 for 640 x 480.
    if (type != DTYPE_BYTE || count != w * h * 4) return fail("Image buffer allocated has wrong size.");
    const int64_t row = w * 4;
    if (!flip) {
        std::memcpy(data.get(), pixels, static_cast<size_t>(row * h));
    } else {
        // Source row r lands in row h - 1 - r; with three rows, 0 goes to 2, 1 stays and 2 goes to
        // 0.
        for (int64_t r = 0; r < h; ++r)
            std::memcpy(data.get() + (h - 1 - r) * row, pixels + r * row, static_cast<size_t>(row));
    }
    return 1;
}

}  // namespace

int ImageForm::PutFrame(OMobj_id field, int flip) {
    ImagePixels held;
    // Taken before the read, because a failed read clears on_disk_. Without it, that failure would
    // be reported a second time by put_image_into_field.
    const bool swapped = on_disk_ != 0;
    const unsigned char* pixels = ReadPixels(held, "ImageForm::PutFrame");
    if (!pixels && swapped) return 0;  // the failed read has been reported
    return put_image_into_field(field, pixels, width_, height_, flip);
}
