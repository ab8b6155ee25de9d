/*
 * Provides two modules of the object system that turn pictures into movies. The capture module
 * keeps a list of pictures in an ImageCap, and each update serves at most one request, chosen by
 * which parameter changed: record, delete, clear, write a movie or an image sequence, or play
 * back. The AVI writer keeps no list and appends its input picture to an open movie on each run
 * while recording is on. Both keep their state between runs in an object owned by the module
 * instance, so creation and release must pair up. KTmovie_register makes the entry points known by
 * name.
 */
#include "src/movie/capture_modules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/file/file.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/om/omx_entry.h"
#include "platform/om/params.h"
#include "src/gd/scene/gd_view.h"
#include "src/io/sequence_name.h"
#include "src/movie/image_cap.h"
#include "src/movie/image_form.h"
#include "src/movie/movie_output.h"

namespace {

constexpr char kCapRoutine[] = "ImageCapture";

// A folder value with platform variables expanded; empty when unset.
std::string expanded(const kt::om::Params& p, const char* name) {
    // An unset parameter and an empty one come out alike. If the expansion returns null, the text
    // is used as it was written.
    const std::string v = p.get_string(name).value_or("");
    if (v.empty()) return v;
    char buf[4096] = "";
    const char* out = FILEmap_variables(v.c_str(), buf);
    return out ? std::string(out) : v;
}

void update_counts(const kt::om::Params& p, const ImageCap& cap) {
    p.set("LTotalSize", cap.getTotalSize());
    p.set_watched("LTotalImages", cap.getImageCount());
}

// Returns 0, the failing status, so a caller can report, reset a parameter and leave in one
// statement. With a null `reset` the parameters are left alone.
int refuse(const kt::om::Params& p, const char* reset, int value, const char* message) {
    ERRverror(kCapRoutine, 2, "%s", message);
    if (reset) p.set(reset, value);
    return 0;
}

// The picture the view shows now, read back from its renderer.
void capture_view(ImageCap& cap, OMobj_id view_id) {
    GDview* view = OMis_null_obj(view_id) ? nullptr : GDlocal<GDview>(view_id);
    if (!view) return;
    GDimage img{nullptr, 0, 0};
    // Renderers answer with 1 or with the number of pixels read.
    if (GDview_get_image(view, &img) <= 0 || !img.pixels || img.width <= 0 || img.height <= 0) {
        // A renderer may have supplied a buffer even though the size or the answer is unusable, so
        // it is released here. Freeing a null pointer does nothing.
        std::free(img.pixels);
        return;
    }
    auto* im = new ImageForm;
    im->SetImage(img.pixels, img.width, img.height, 0);
    cap.appendImage(im);
}

// Accepts only a two-dimensional field in two-dimensional space with four bytes per node. False
// means there is no picture to take, and no message is given.
bool field_image(OMobj_id field, ArrBlock<int64_t>& dims, ArrBlock<unsigned char>& bytes) {
    int nspace = 0, ndim = 0, veclen = 0, ncomp = 0;
    if (FLDget_nspace(field, &nspace) != 1 || nspace != 2) return false;
    if (FLDget_dims(field, dims.out(), &ndim) != 1 || ndim != 2 || !dims) return false;
    if (FLDget_node_data_ncomp(field, &ncomp) != 1 || ncomp < 1) return false;
    if (FLDget_node_data_veclen(field, 0, &veclen) != 1 || veclen != 4) return false;
    int64_t size = 0;
    unsigned char* data = nullptr;
    if (FLDget_typed_node_data(field, 0, DTYPE_BYTE, &data, &size, OM_GET_ARRAY_RD) != 1 || !data)
        return false;
    bytes = ArrBlock<unsigned char>(data, size);
    // A 640 by 480 picture needs 1228800 bytes. The test comes last, so `bytes` may already be
    // filled when the answer is false.
    return size >= 4 * dims[0] * dims[1];
}

}  // namespace

namespace {

// The order of the tests below is the priority of the requests: each branch that handles a change
// returns, and later ones are not looked at in that run. The status is 1 for a run with nothing to
// do and 0 for a refused request.
int image_update(OMobj_id obj, ImageCap* cap, int seq) {
    const kt::om::Params p(obj);
    const int movie_mode = p.get<int>("LMovieMode", 0);
    std::string name, folder;
    // Mode 0 stands for AVI in the parameters, so it is translated before the name and folder are
    // worked out.
    KTmovie_name_and_folder(expanded(p, "LAnimOutFile"), movie_mode == 0 ? KT_MOVIE_AVI : movie_mode,
                            name, folder);
    std::string temp = expanded(p, "LAnimTempDir");
    if (temp.empty()) {
        // Without a folder of its own the swap files go to a folder of this process in the
        // user's temporary folder: never the root of the file system, and never the files of
        // another program's capture.
        const char* tmp = std::getenv("TMPDIR");
        temp = std::string(tmp && *tmp ? tmp : "/tmp") + "/keltrova-capture-" + std::to_string(::getpid());
        // Made only when pictures are to be swapped out to it.
        if (p.get<int>("LCaptureMode", 1) == 0) ::mkdir(temp.c_str(), 0700);
    }
    const OMobj_id view = p.object("LGDView");
    // The view counts as connected only when the reference leads to some element other than the
    // parameter itself.
    const bool has_view = !OMis_null_obj(view) && view.elem != p.find("LGDView").elem;
    const int mode = p.get<int>("LMode", 0);
    // Switching the mode ends the run here, so the switch alone neither records nor shows a
    // picture.
    if (p.changed("LMode", seq)) return 1;

    // The folder is set before the pictures are moved, because putAllOnDisk needs to know where to
    // put them. This happens on each run that gets this far, so pictures added since the last one
    // follow the chosen storage too.
    cap->setImageDir(temp.c_str());
    switch (p.get<int>("LCaptureMode", 1)) {
        case 0:
            cap->putAllOnDisk();
            break;
        case 1:
            cap->putAllInMemory();
            break;
        default:
            return refuse(p, "LCaptureMode", 1, "Bad capture mode.");
    }

    if (p.changed("LRecord", seq)) {
        if (p.get<int>("LRecord", 0) != 0) {
            if (mode == 1) {
                if (has_view) capture_view(*cap, view);
            } else if (mode != 2) {
                // `refuse` resets one parameter only, so the record request is cleared separately.
                // Mode 2 is let through without taking a picture, as its pictures arrive from the
                // input field further down.
                p.set("LRecord", 0);
                return refuse(p, "LMode", 0, "Mode is not set to capture.");
            }
        }
        // The request parameters work like push buttons: they are set back to 0 once served, ready
        // for the next press.
        p.set("LRecord", 0);
        update_counts(p, *cap);
        return 1;
    }
    if (p.changed("LDelete", seq)) {
        const int total = cap->getImageCount();
        const int cur = p.get<int>("LCurrentImage", 0);
        if (total == 0) return refuse(p, "LDelete", 0, "No image to delete.");
        // Pictures are numbered from 0, so with five of them 4 is the last valid number and 5 is
        // refused.
        if (cur >= total) return refuse(p, "LDelete", 0, "Image number greater than total number of images.");
        if (p.get<int>("LDelete", 0) != 0) cap->deleteImage(cur);
        p.set("LDelete", 0);
        update_counts(p, *cap);
        return 1;
    }
    if (p.changed("LClear", seq)) {
        if (p.get<int>("LClear", 0) != 0) cap->clearImages();
        p.set("LClear", 0);
        update_counts(p, *cap);
        return 1;
    }
    if (p.changed("LGenMovie", seq)) {
        if (p.get<int>("LGenMovie", 0) != 0) {
            if (cap->getImageCount() == 0) return refuse(p, "LGenMovie", 0, "No images available to make movie.");
            if (name.empty()) return refuse(p, "LGenMovie", 0, "No filename specfied for movie.");
            const int overwrite = p.get<int>("LAnimOutOverwrite", 0);
            int ok = 0;
            if (movie_mode == 0) {
                const std::string code = p.get_string("AVIfourcc").value_or("");
                // The compressor code is read from the parameter for each movie, so a choice made
                // through ChooseCodec takes effect with the next one.
                ok = cap->GenerateAVI(name, overwrite, p.get<int>("AVIfps", 0), p.get<int>("AVImode", 0),
                                      code.c_str());
            } else if (movie_mode == 1 || movie_mode == 2) {
                KTmpegSettings s;
                s.mode = movie_mode;
                s.variable_rate = p.get<int>("LMovieVariableRate", 1);
                s.bit_rate = p.get<int>("LMovieBitRate", 0);
                s.quality = p.get<int>("LMovieQuality", 4);
                s.buffer = p.get<int>("LMovieBuffer", 0);
                s.fps = p.get<double>("LMovieFps", 25.0);
                ok = cap->GenerateMPEG(name, overwrite, s);
            } else {
                // Two parameters need resetting here: the request is cleared directly, and
                // `refuse` puts the movie mode back to 1.
                p.set("LGenMovie", 0);
                return refuse(p, "LMovieMode", 1, "Invalid movie mode.");
            }
            p.set("LGenMovie", 0);
            return ok;  // a movie that was not written says so (the generation has reported why)
        }
        p.set("LGenMovie", 0);
        return 1;
    }
    if (p.changed("LGenSequence", seq)) {
        int ok = 1;
        if (p.get<int>("LGenSequence", 0) != 0) {
            const std::string pattern = expanded(p, "LSequenceFile");
            if (cap->getImageCount() == 0) return refuse(p, "LGenSequence", 0, "No images available to save.");
            if (pattern.empty()) return refuse(p, "LGenSequence", 0, "No filename specified for the images.");
            // Unlike the other requests this one passes on the result of the writing, so a failed
            // image makes the update fail.
            ok = KTsave_image_sequence(*cap, pattern, p.get<int>("LSequenceDigits", 4));
        }
        p.set("LGenSequence", 0);
        return ok;
    }
    // Playback control comes before the current picture. When the timer call reports that it dealt
    // with a change, the run ends without showing a picture.
    if (UpdatePlaybackTimer(obj, cap->delay, p.get<int>("LCurrentImage", 0), cap->getImageCount(),
                            p.changed("LPBDelay", seq), p.changed("LRunForward", seq),
                            p.changed("LRunBack", seq), p.changed("LTimerFrameVal", seq)))
        return 1;
    if (p.changed("LCurrentImage", seq)) {
        const int cur = p.get<int>("LCurrentImage", 0);
        ImageForm* im = cap->getImage(cur);
        if (mode == 3) {
            GDview* v = has_view ? GDlocal<GDview>(view) : nullptr;
            if (v && im) {
                // `held` is declared in the scope of the display call, so it still exists when the
                // view is given the pixels.
                ImagePixels held;
                const unsigned char* pixels = im->ReadPixels(held, "ImageForm::PutInMemory");
                // GDimage has no const pixel pointer, hence the cast.
                GDimage img{const_cast<unsigned char*>(pixels), im->GetWidth(), im->GetHeight()};
                if (img.pixels) GDview_put_image(v, &img);
            }
            return 1;
        }
        if (mode == 4) {
            const OMobj_id fb = p.find("LFrameBuffer");
            if (OMis_null_obj(fb)) return refuse(p, nullptr, 0, "Can't access output field.");
            // An index outside the pictures leaves the field as it is.
            if (!im) return 1;
            // The status of the copy into the field becomes the status of the update.
            return cap->putImageIntoField(fb, cur, p.get<int>("LFlipFrameBuffer", 0));
        }
        return refuse(p, nullptr, 0, "Mode needs to be set to playback");
    }
    if (mode == 2) {
        const OMobj_id in = p.object("LInputFrameBuffer");
        // An input that resolves to the parameter itself has nothing connected to it, so there is
        // no picture to wait for.
        if (OMis_null_obj(in) || in.elem == p.find("LInputFrameBuffer").elem) return 1;
        // Without this test any other parameter change in this mode would add the same picture
        // again.
        if (OMchanged(in, seq) == 1) {
            ArrBlock<int64_t> dims;
            ArrBlock<unsigned char> bytes;
            if (!field_image(in, dims, bytes)) return 1;
            cap->addImage(bytes.get(), static_cast<int>(dims[0]), static_cast<int>(dims[1]));
            update_counts(p, *cap);
            return 1;
        }
    }
    if (mode == 1 && has_view && p.changed("LViewTrigger", seq)) {
        // Every render adds a picture; a plain repaint of the window does not.
        if (p.get<int>("LViewTrigger", 0) != 2) capture_view(*cap, view);
        update_counts(p, *cap);
        return 1;
    }
    return 1;
}

}  // namespace

// ---- the wrapper class ----

namespace {
constexpr char kImageCapKey[] = "ImageCap";
}  // namespace

ANIM_ImageCap::ANIM_ImageCap(OMX_CTOR_PARAMS, const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      OMX_BIND(LMode, "int"),
      OMX_BIND(LCaptureMode, "int"),
      OMX_BIND(LClear, "int"),
      OMX_BIND(LRecord, "int"),
      OMX_BIND(LDelete, "int"),
      OMX_BIND(LMovieMode, "int"),
      OMX_BIND(LMovieVariableRate, "int"),
      OMX_BIND(LMovieBitRate, "int"),
      OMX_BIND(LMovieQuality, "int"),
      OMX_BIND(LMovieBuffer, "int"),
      OMX_BIND(AVIfps, "int"),
      OMX_BIND(AVImode, "int"),
      OMX_BIND(AVIfourcc, "string"),
      OMX_BIND(AVItrigger, "int"),
      OMX_BIND(LGenMovie, "int"),
      OMX_BIND(LCurrentImage, "int"),
      OMX_BIND(LTotalImages, "int"),
      OMX_BIND(LFlipFrameBuffer, "int"),
      OMX_BIND(LTotalSize, "double"),
      OMX_BIND(LAnimOutFile, "string"),
      OMX_BIND(LAnimOutOverwrite, "int"),
      OMX_BIND(LAnimTempDir, "string"),
      ANIM_REPLAY_TIMER_INIT {
    flags |= ANIM_WRAPPER_DEFERS;
}
ANIM_ImageCap::~ANIM_ImageCap() = default;

void* ANIM_ImageCap::ret_class_ptr(const char* name, void* ptr) {
    return ANIMret_class_ptr(*this, impl, kImageCapKey, name, ptr);
}
void* ANIM_ImageCap::ret_wrapper_ptr(const char* name) {
    return ANIMsame_name(name, "ANIM_ImageCap") ? static_cast<void*>(this) : nullptr;
}

void ANIM_ImageCap::init_class_ptr() {
    // Only a wrapper created with the owning flag makes an ImageCap. ANIM_ImageCap__inst passes
    // that flag.
    if (!(flags & ANIM_WRAPPER_OWNS)) return;
    impl = new ImageCap;
    // The ticker is given the object of this module before the delay is set.
    impl->ticker.module = OMXgroup::obj_id(1);
    // The replay delay the module starts with counts from the start: without it a run would
    // not start until the delay had been changed once.
    int delay = 0;
    if (LPBDelay.get_int_val(&delay) == 1) impl->delay.setDelay(delay);
}

void ANIM_ImageCap::free_class_ptr() {
    // The folder name is copied first, because it cannot be asked for once the ImageCap is
    // deleted.
    const std::string folder = impl ? impl->imageDir() : std::string();
    delete impl;  // the pictures take their swap files with them
    impl = nullptr;
    // The folder made for this process goes as well once it is empty.
    if (folder.find("/keltrova-capture-") != std::string::npos) ::rmdir(folder.c_str());
}

int ANIM_ImageCap::LUpdate(int, int seq) {
    auto* cap = static_cast<ImageCap*>(ret_class_ptr(kImageCapKey, nullptr));
    if (!cap) return 0;
    const int status = image_update(OMXgroup::obj_id(1), cap, seq);
    // Synchronised after the update, which may have changed the delay, and also when the update
    // has refused a request.
    cap->ticker.sync(cap->delay);
    return status;
}

int ANIM_ImageCap::ChooseCodec(int event_mask, int) {
    auto* cap = static_cast<ImageCap*>(ret_class_ptr(kImageCapKey, nullptr));
    if (!cap) return 0;
    // A release: the choice lives in "AVIfourcc" alone, which each movie looks up afresh.
    if (event_mask & 0x4000) return 1;
    const kt::om::Params p(OMXgroup::obj_id(1));
    // With AVImode at 0 there is nothing to choose, and the call succeeds without asking.
    if (p.get<int>("AVImode", 0) == 0) return 1;
    std::string code;
    // The current code is passed in as the starting choice. If no choice is made, the parameter
    // keeps its value.
    if (cap->chooseCompressor(p.get_string("AVIfourcc").value_or(""), &code))
        p.set("AVIfourcc", code);
    return 1;
}

OMXgroup* ANIM_ImageCap__inst(OMobj_id id) {
    return OMXmake<ANIM_ImageCap>(id, "ANIM.ImageCap", ANIM_WRAPPER_OWNS);
}
void ANIM_ImageCap__free(OMXgroup* group) {
    OMXrelease(group);
}
int ANIM_ImageCap__ChooseCodec__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<ANIM_ImageCap, &ANIM_ImageCap::ChooseCodec>(group, "ANIM_ImageCap", event_mask, seq);
}
int ANIM_ImageCap__LUpdate__stub(OMXgroup* group, int event_mask, int seq) {
    return OMXrun<ANIM_ImageCap, &ANIM_ImageCap::LUpdate>(group, "ANIM_ImageCap", event_mask, seq);
}

// Writes one file per picture and returns 1, or 0 when there are no pictures or a file could not
// be written.
int KTsave_image_sequence(const ImageCap& cap, const std::string& pattern, int digits) {
    const int count = cap.getImageCount();
    if (count <= 0) return 0;
    // Numbers wider than the digits asked for widen every name of the sequence alike, so that
    // the files still sort in frame order and no name is cut.
    digits = KTsequence_digits(count, digits);
    const size_t dot = pattern.find_last_of('.');
    const size_t sep = pattern.find_last_of("/\\");
    // A dot counts as the start of a suffix only after the last separator. "shots/run.jpg" splits
    // into "shots/run" and ".jpg", while "run.v2/shot" has its dot in the folder name and gets
    // ".png".
    const bool has_suffix = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    const std::string head = has_suffix ? pattern.substr(0, dot) : pattern;
    const std::string suffix = has_suffix ? pattern.substr(dot) : ".png";
    // The pictures' folder is made when it is not there yet (as the movie's is).
    if (sep != std::string::npos && sep > 0) ::mkdir(pattern.substr(0, sep).c_str(), 0777);
    int ok = 1;
    for (int i = 0; i < count; ++i) {
        ImageForm* im = cap.getImage(i);
        // The file number comes from the position in the list, so a skipped picture leaves a gap
        // and the later ones keep their numbers.
        if (!im) continue;
        const std::string file = head + KTsequence_number(i + 1, digits) + suffix;
        ImagePixels held;
        const unsigned char* pixels = im->ReadPixels(held, "ImageForm::PutInMemory");
        if (pixels && im->GetWidth() > 0 && im->GetHeight() > 0) {
            const int dims[2] = {im->GetWidth(), im->GetHeight()};
            if (UTILwrite_image(dims, pixels, file.c_str(), 0) != 1) ok = 0;
        }
        if (!ok) break;  // reported by the image writer; the rest would fail alike
    }
    return ok;
}

// ---- The AVI writer module: one picture appended per run while recording ----

namespace {

// Lives from init to dest, so that the movie stays open from one update to the next.
struct AviModule {
    KTaviAppender avi{"KTwriteAVI"};
};

}  // namespace

int KTwriteAVI_init(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // A second init keeps the existing object, and with it a movie that may be open.
    if (p.get_ptr<AviModule>("local_ptr")) return 1;
    return p.set_ptr("local_ptr", new AviModule) ? 1 : 0;
}

int KTwriteAVI_dest(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    auto* m = p.get_ptr<AviModule>("local_ptr");
    // An open movie is finished before its appender goes away. The pointer is cleared afterwards,
    // so a later call finds nothing to use or to delete twice.
    if (m && m->avi.is_open()) m->avi.finish();
    delete m;
    p.set_ptr("local_ptr", nullptr);
    return 0;
}

int KTwriteAVI_upd(OMobj_id obj, int, int) {
    constexpr char kRoutine[] = "KTwriteAVI";
    const kt::om::Params p(obj);
    auto* m = p.get_ptr<AviModule>("local_ptr");
    if (!m) return 0;
    if (p.get<int>("record", 0) == 0) {
        // Recording switched off finishes the movie; a movie that cannot be finished says so.
        if (!m->avi.is_open()) return 1;
        return m->avi.finish();
    }
    const std::string file = p.get_string("filename").value_or("");
    // Without a file name there is nothing to record to, which is not treated as an error.
    if (file.empty()) return 1;
    const OMobj_id in = p.object("in");
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (OMis_null_obj(in) || FLDget_dims(in, dims.out(), &ndim) != 1 || ndim < 2 || !dims) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": error get dims", file.c_str());
        return 0;
    }
    int veclen = 0;
    int64_t size = 0;
    unsigned char* data = nullptr;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1 || veclen != 4 ||
        FLDget_typed_node_data(in, 0, DTYPE_BYTE, &data, &size, OM_GET_ARRAY_RD) != 1 || !data) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": cannot get node data (four bytes per node)", file.c_str());
        return 0;
    }
    ArrBlock<unsigned char> bytes(data, size);
    const int w = static_cast<int>(dims[0]), h = static_cast<int>(dims[1]);
    // The product is formed in 64 bits: 32768 by 32768 pixels take 4294967296 bytes, more than an
    // int can hold.
    if (w <= 0 || h <= 0 || size < 4LL * w * h) {
        ERRerror(kRoutine, 1, ERR_ERROR, "\"%s\": the image holds fewer values than %d x %d pixels", file.c_str(), w, h);
        return 0;
    }
    // The movie is opened by the first recorded picture, which sets its size. File name, frame
    // rate and quality are handed over only here, so changing them while recording has no effect
    // until the movie is finished and a new one begins.
    if (!m->avi.is_open()) {
        const int quality = p.get<int>("quality", 8000);
        // Quality below 1 writes the pictures as they are; otherwise Microsoft Video 1, the
        // compressor of this writer.
        if (m->avi.open(file, w, h, p.get<int>("fps", 6), quality >= 1, quality >= 1 ? "MSVC" : "") != 1) {
            p.set("err_no", -3);
            return 0;
        }
    }
    const int r = m->avi.append(bytes.get(), w, h);
    // Set whether or not the append worked, so the count shows what the movie holds.
    p.set("frame_count", m->avi.frames());
    return r;
}

namespace {

// The tables are kept apart by kind, because each is registered below under its own family
// constant. A new entry point must go into the table that fits its signature.
const OMnamed_func kCaptureInstances[] = {
    {OMgeneric(ANIM_ImageCap__inst), "ANIM_ImageCap__inst"},
};
const OMnamed_func kCaptureReleases[] = {
    {OMgeneric(ANIM_ImageCap__free), "ANIM_ImageCap__free"},
};
const OMnamed_func kCaptureStubs[] = {
    {OMgeneric(ANIM_ImageCap__ChooseCodec__stub), "ANIM_ImageCap__ChooseCodec__stub"},
    {OMgeneric(ANIM_ImageCap__LUpdate__stub), "ANIM_ImageCap__LUpdate__stub"},
};
const OMnamed_func kCaptureMethods[] = {
    {OMgeneric(KTwriteAVI_init), "KTwriteAVI_init"},
    {OMgeneric(KTwriteAVI_upd), "KTwriteAVI_upd"},
    {OMgeneric(KTwriteAVI_dest), "KTwriteAVI_dest"},
};

}  // namespace

int KTmovie_register() {
    // The remaining families are registered even if one fails, and a failure in any of them keeps
    // the result from being 1.
    int ok = OMadd_named_funcs_family(kCaptureMethods, static_cast<int>(std::size(kCaptureMethods)),
                                      OM_FUNC_METHOD);
    if (OMadd_named_funcs_family(kCaptureInstances, static_cast<int>(std::size(kCaptureInstances)),
                                 OM_FUNC_INST) != 1)
        ok = 0;
    if (OMadd_named_funcs_family(kCaptureReleases, static_cast<int>(std::size(kCaptureReleases)),
                                 OM_FUNC_FREE) != 1)
        ok = 0;
    if (OMadd_named_funcs_family(kCaptureStubs, static_cast<int>(std::size(kCaptureStubs)),
                                 OM_FUNC_STUB) != 1)
        ok = 0;
    return ok;
}
