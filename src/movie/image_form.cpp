#include "src/movie/image_form.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/file/image.h"

ImageForm::~ImageForm() {
    std::free(pixels_);
    if (on_disk_ && file_name_[0]) std::remove(file_name_);
}

void ImageForm::SetImage(unsigned char* pixels, int width, int height, int copy) {
    if (copy) {
        std::free(pixels_);
        pixels_ = nullptr;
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
        if (pixels_ != pixels) std::free(pixels_);
        pixels_ = pixels;
    }
    width_ = width;
    height_ = height;
}

void ImageForm::PutOnDisk() {
    if (!file_name_[0] || on_disk_ || !pixels_) return;
    const int dims[2] = {width_, height_};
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
    int dims[2] = {0, 0};
    unsigned char* read = nullptr;
    if (UTILread_image(dims, &read, file_name_, 0) != 1) {
        ERRverror("ImageForm::PutInMemory", ERR_ERROR, "Failed to read disk file.");
        on_disk_ = 0;
        return;
    }
    if (dims[0] != width_ || dims[1] != height_) {
        ERRverror("ImageForm::PutInMemory", ERR_ERROR, "Bad header information in disk file.");
        on_disk_ = 0;
        std::free(read);
        std::free(pixels_);
        pixels_ = nullptr;
        return;
    }
    std::free(pixels_);
    pixels_ = read;
    on_disk_ = 0;
    std::remove(file_name_);
}

void ImageForm::SetFileName(const char* name) {
    if (!name || !name[0]) return;
    if (std::strlen(name) >= sizeof file_name_) {
        ERRverror("ImageForm::SetFileName", ERR_ERROR, "Image file name too long: %s", name);
        return;
    }
    if (!file_name_[0] || !on_disk_) {
        std::snprintf(file_name_, sizeof file_name_, "%s", name);
        return;
    }
    PutInMemory();
    std::snprintf(file_name_, sizeof file_name_, "%s", name);
    if (pixels_) PutOnDisk();
}
