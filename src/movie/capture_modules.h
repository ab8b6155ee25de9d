// The modules of the movie library: the image capture module (pictures of a view taken per
// render or on request, kept in memory or swapped out, played back and made into MPEG and AVI
// movies or numbered image files) and the AVI writer module (one picture of its input field
// appended to an AVI per run while recording).
#pragma once

#include <string>

#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "src/anim/anim_wrapper.h"

class ImageCap;

// The wrapper class of the image capture module: its sub-objects bound as members and its
// pictures (an ImageCap, key "ImageCap") owned by the wrapper the object manager builds through
// "ANIM_ImageCap__inst"; the methods run through the "__stub" functions.
class ANIM_ImageCap : public virtual OMXgroup {
  public:
    ANIM_ImageCap(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~ANIM_ImageCap() override;
    virtual int ChooseCodec(int event_mask, int seq);
    virtual int LUpdate(int event_mask, int seq);
    void* ret_class_ptr(const char* name, void* ptr) override;
    void* ret_wrapper_ptr(const char* name);
    void* class_cast(const char* name) override { return ret_wrapper_ptr(name); }
    void init_class_ptr() override;
    void free_class_ptr() override;

    OMXint LMode, LCaptureMode, LClear, LRecord, LDelete, LMovieMode, LMovieVariableRate,
        LMovieBitRate, LMovieQuality, LMovieBuffer, AVIfps, AVImode;
    OMXstr AVIfourcc;
    OMXint AVItrigger, LGenMovie, LCurrentImage, LTotalImages, LFlipFrameBuffer;
    OMXreal LTotalSize;
    OMXstr LAnimOutFile;
    OMXint LAnimOutOverwrite;
    OMXstr LAnimTempDir;
    ANIM_REPLAY_TIMER_MEMBERS;
    ImageCap* impl = nullptr;
};

OMXgroup* ANIM_ImageCap__inst(OMobj_id id);
void ANIM_ImageCap__free(OMXgroup* group);
int ANIM_ImageCap__ChooseCodec__stub(OMXgroup* group, int event_mask, int seq);
int ANIM_ImageCap__LUpdate__stub(OMXgroup* group, int event_mask, int seq);

int KTwriteAVI_init(OMobj_id obj, int mask, int seq);
int KTwriteAVI_upd(OMobj_id obj, int mask, int seq);
int KTwriteAVI_dest(OMobj_id obj, int mask, int seq);

// Writes picture i (from 0) as `pattern` with the number i + 1 before its suffix, in at least
// `digits` digits (4 outside 1..10; more when the count needs them, for every name alike); a
// pattern without a suffix writes PNG. 1 when every picture was written.
int KTsave_image_sequence(const ImageCap& cap, const std::string& pattern, int digits);

// Enters the entry points and methods above under their own names; 1 on success.
int KTmovie_register();
