/*
 * Keeps an ordered list of captured pictures, owns them, and ties each one's swap file name to its
 * place in the list. Pictures come in through addImage or appendImage, which name them and, while
 * swapping is on, try to write them out at once; deleting a picture or changing the folder renames
 * the ones affected. Field output is passed on to the picture itself, movie output to the
 * KTgenerate functions. swap_ records the state wanted for the list, not where each picture is: a
 * failed write leaves its picture in memory.
 */
#include "src/movie/image_cap.h"

#include "platform/os/dialog_service.h"

#include <cstdio>

#include "src/movie/image_form.h"

namespace {
// Numbers the modules' swap files apart; used on the object manager's thread only.
int image_cap_instances = 0;
}  // namespace

ImageCap::ImageCap() : instance_(image_cap_instances++) {}

ImageCap::~ImageCap() { clearImages(); }

int ImageCap::putImageIntoField(OMobj_id field, int index, int flip) {
    ImageForm* im = getImage(index);
    return im ? im->PutFrame(field, flip) : 0;
}

ImageForm* ImageCap::getImage(int index) const {
    return index >= 0 && index < getImageCount() ? images_[static_cast<size_t>(index)] : nullptr;
}

std::string ImageCap::makeFileName(long long index) const {
    char tail[64];
    // With instance number 3 and index 12 this gives img03_00012, between the folder and the
    // suffix.
    std::snprintf(tail, sizeof tail, "img%02d_%05lld", instance_, index);
    return folder_ + tail + suffix_;
}

void ImageCap::setSuffix(const char* text) { suffix_ = text && text[0] ? text : ".bmp"; }

void ImageCap::addImage(const unsigned char* pixels, int width, int height) {
    auto* im = new ImageForm;
    // The cast is harmless because a copying SetImage only reads the source. If the copy fails,
    // the picture is invalid and appendImage deletes it.
    im->SetImage(const_cast<unsigned char*>(pixels), width, height, 1);
    appendImage(im);
}

void ImageCap::appendImage(ImageForm* im) {
    if (!im) return;
    if (!im->IsValid()) {
        delete im;
        return;
    }
    // The count before push_back is the index the picture is about to get. The name must come
    // before PutOnDisk, which does nothing without one.
    im->SetFileName(makeFileName(getImageCount()).c_str());
    if (swap_) im->PutOnDisk();
    images_.push_back(im);
}

void ImageCap::renameFrom(int first) {
    for (int i = first; i < getImageCount(); ++i)
        images_[static_cast<size_t>(i)]->SetFileName(makeFileName(i).c_str());
}

void ImageCap::deleteImage(int index) {
    if (index < 0 || index >= getImageCount()) return;
    delete images_[static_cast<size_t>(index)];
    images_.erase(images_.begin() + index);
    // Deleting the picture has freed its name, and going upwards lets each later one take the name
    // just given up. With four pictures and index 1 deleted, old 2 becomes 1, then old 3 becomes
    // 2.
    renameFrom(index);
}

void ImageCap::clearImages() {
    while (!images_.empty()) {
        delete images_.back();
        images_.pop_back();
    }
}

double ImageCap::getTotalSize() const {
    double kb = 0;
    // Swapped-out pictures count too, as they keep their size: 640 x 480 gives 1200.
    for (const ImageForm* im : images_)
        if (im) kb += static_cast<double>(im->GetWidth()) * im->GetHeight() * 4 / 1024;
    return kb;
}

void ImageCap::putAllOnDisk() {
    if (swap_) return;
    swap_ = 1;
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) (*it)->PutOnDisk();
}

void ImageCap::putAllInMemory() {
    if (!swap_) return;
    swap_ = 0;
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) (*it)->PutInMemory();
}

void ImageCap::setImageDir(const char* folder) {
    std::string f = folder ? folder : "";
    if (f.empty() || (f.back() != '/' && f.back() != '\\')) f += '/';
    if (f == folder_) return;
    folder_ = f;
    renameFrom(0);
}

int ImageCap::GenerateMPEG(const std::string& name, int overwrite, const KTmpegSettings& s) {
    return KTgenerate_mpeg(images_, name, overwrite, s);
}

bool ImageCap::chooseCompressor(const std::string& current, std::string* code) const {
    const ImageForm* first = getImage(0);
    if (!first || first->GetWidth() <= 0 || first->GetHeight() <= 0) return false;
    const std::vector<KTaviCompressor> all = KTavi_compressors();
    kt::os::ChoiceRequest request;
    request.caption = "Choose Compression";
    request.text = "Compressor of the AVI movie:";
    for (const KTaviCompressor& c : all) {
        // Codes shorter than four characters are padded with spaces, as the writer reads them.
        std::string padded = current;
        if (!padded.empty() && padded.size() < 4) padded.resize(4, ' ');
        // The item count before the push is this compressor's index, so items and all stay
        // parallel and the answer can index all.
        if (c.fourcc == padded) request.current = static_cast<int>(request.items.size());
        request.items.push_back(c.fourcc + "  " + c.name);
    }
    const int chosen = kt::os::askChoice(request);
    if (chosen < 0) return false;
    if (code) *code = all[size_t(chosen)].fourcc;
    return true;
}

int ImageCap::GenerateAVI(const std::string& name, int overwrite, int fps, int compressed,
                          const char* fourcc) {
    return KTgenerate_avi(images_, name, overwrite, fps, compressed, fourcc);
}
