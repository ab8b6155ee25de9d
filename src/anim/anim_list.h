// Animation lists (the images of an animation named in a list file or an applet page): read
// into numbered frames, converted into numbered JPEG files, or collected by name; and the
// saving of a played sequence of view images as numbered image files.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

// The version of the animation list at `path`: 1 a list file, 2 or 3 an applet page; -1 when it
// cannot be opened (a folder, a pipe or a device counts as unopenable), -2 when it has neither
// header nor marker line.
int anim_list_version(const char* path);

// The frames of an animation list in order: each frame's image and the suffix it is known by.
struct AnimListFrame {
    std::string path;
    std::string suffix;
};
struct AnimList {
    int version = -2;
    std::vector<AnimListFrame> frames;  // a list file's frames
    bool applet = false;                // frames of an applet page, named from these:
    std::string image_folder;           //   the page's folder of images,
    std::string suffix;                 //   their suffix,
    long long page_frames = 0;          //   and how many the page names, present or not

    long long count() const {
        return applet ? page_frames : static_cast<long long>(frames.size());
    }
    // Frame i, from 1.
    AnimListFrame frame(long long i) const;
};

// Reads the list at `path` (variables already expanded) → 0, or -1 (cannot be opened) or -2
// (wrong header, incomplete or malformed list) after one error line naming the file under
// `routine`. An applet page's frames are all named, whether the images are there or not.
int anim_list_read(const char* routine, const std::string& path, AnimList* list);

// Object methods, registered under these names.
int KTanimReaderUpdate(OMobj_id obj, int mask, int seq);
int KTKTFReaderUpdate(OMobj_id obj, int mask, int seq);
int KTAnimSaveImagesInst(OMobj_id obj, int mask, int seq);
int KTAnimSaveImagesDeInst(OMobj_id obj, int mask, int seq);
int KTKTAnimSaveImagesUpdate(OMobj_id obj, int mask, int seq);
int KTAnimSaveImagesSaveFile(OMobj_id obj, int mask, int seq);
int KTKTAnimSaveImagesStop(OMobj_id obj, int mask, int seq);

// Enters the methods above; 1 on success.
int KTanim_list_register();
