// The modules of the movie library: the image capture module (pictures of a view taken per
// render or on request, kept in memory or swapped out, played back and made into MPEG and AVI
// movies or numbered image files) and the AVI writer module (one picture of its input field
// appended to an AVI per run while recording).
#pragma once

#include <string>

#include "platform/om/om.h"

class ImageCap;

int ANIM_ImageCap_inst(OMobj_id obj, int mask, int seq);
int ANIM_ImageCap_free(OMobj_id obj, int mask, int seq);
int ANIM_ImageCap_LUpdate(OMobj_id obj, int mask, int seq);
int ANIM_ImageCap_ChooseCodec(OMobj_id obj, int mask, int seq);

int KTwriteAVI_init(OMobj_id obj, int mask, int seq);
int KTwriteAVI_upd(OMobj_id obj, int mask, int seq);
int KTwriteAVI_dest(OMobj_id obj, int mask, int seq);

// Writes picture i (from 0) as `pattern` with the number i + 1 before its suffix, in at least
// `digits` digits (4 outside 1..10; more when the count needs them, for every name alike); a
// pattern without a suffix writes PNG. 1 when every picture was written.
int KTsave_image_sequence(const ImageCap& cap, const std::string& pattern, int digits);

// Enters the methods above under their own names; 1 on success.
int KTmovie_register();
