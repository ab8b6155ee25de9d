#include "src/movie/movie_output.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/file/file.h"
#include "src/io/output_file.h"
#include "src/movie/image_form.h"

namespace {

bool is_mpeg_extension(const char* ext) {
    for (const char* e : {".mpg", ".mpeg", ".m1v", ".m2v", ".vob"})
        if (strcasecmp(ext, e) == 0) return true;
    return false;
}

std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

}  // namespace

// Named, because an appender keeps one from run to run.
namespace kt_movie_detail {

// One generation: the container, the encoder, the picture converter and the output file, all
// released however the generation ends.
struct Encoder {
    const char* routine;
    std::string file;
    kt_io::OutputFile out;
    AVFormatContext* oc = nullptr;
    AVCodecContext* cc = nullptr;
    AVStream* st = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int64_t next_pts = 0;
    // Pictures converted ahead, several at once on the pool, each by a converter of its
    // worker's own (a converter is not to be shared between threads).
    std::vector<AVFrame*> batch;
    std::vector<SwsContext*> worker_sws;

    Encoder(const char* r, std::string f) : routine(r), file(std::move(f)) {}
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        sws_freeContext(sws);
        for (SwsContext*& c : worker_sws) sws_freeContext(c);
        for (AVFrame*& f : batch) av_frame_free(&f);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&cc);
        if (oc) {
            if (oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    int fail(const std::string& why) {
        ERRerror(routine, 2, ERR_ERROR, "cannot write movie \"%s\": %s", file.c_str(), why.c_str());
        return 0;
    }

    // Hands what the encoder has ready (all of it, when draining) to the container.
    bool drain(std::string& why) {
        for (;;) {
            int r = avcodec_receive_packet(cc, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                why = "the encoder failed: " + av_text(r);
                return false;
            }
            av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
            pkt->stream_index = st->index;
            r = av_interleaved_write_frame(oc, pkt);
            if (r < 0) {
                why = "cannot write a frame: " + av_text(r);
                return false;
            }
        }
    }

    // Converts one picture (resizing it to the movie's size when it differs) and encodes it.
    bool put_pixels(const unsigned char* argb, int width, int height, int quality,
                    std::string& why) {
        if (!convert(sws, argb, width, height, frame)) {
            why = "cannot convert the pictures for the encoder";
            return false;
        }
        return send(frame, quality, why);
    }

    // One picture into `into` in the encoder's form, through the converter `with` (made or
    // remade for this picture's size). Touches nothing else, so that pictures can be converted
    // side by side, each with a converter and a frame of its own.
    bool convert(SwsContext*& with, const unsigned char* argb, int width, int height,
                 AVFrame* into) const {
        with = sws_getCachedContext(with, width, height, AV_PIX_FMT_ARGB, cc->width, cc->height,
                                    cc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!with || av_frame_make_writable(into) < 0) return false;
        const uint8_t* src[1] = {argb};
        const int stride[1] = {width * 4};
        sws_scale(with, src, stride, 0, height, into->data, into->linesize);
        return true;
    }

    // Encodes a converted picture as the next frame of the movie.
    bool send(AVFrame* converted, int quality, std::string& why) {
        converted->pts = next_pts++;
        converted->quality = quality;
        const int r = avcodec_send_frame(cc, converted);
        if (r < 0) {
            why = "the encoder refused a frame: " + av_text(r);
            return false;
        }
        return drain(why);
    }

    // Frames for n pictures converted ahead, of the encoder's form and size. False when there
    // is no memory for them.
    bool ensure_batch(size_t n) {
        while (batch.size() < n) {
            AVFrame* f = av_frame_alloc();
            if (!f) return false;
            batch.push_back(f);
            f->format = cc->pix_fmt;
            f->width = cc->width;
            f->height = cc->height;
            if (av_frame_get_buffer(f, 0) < 0) return false;
        }
        return true;
    }
};

}  // namespace kt_movie_detail

namespace {

using kt_movie_detail::Encoder;

// Opens the encoder and the movie's file (a temporary one until finish_movie) and writes the
// header. 1, or 0 after a report.
int begin_movie(Encoder& e) {
    if (avcodec_open2(e.cc, e.cc->codec, nullptr) < 0)
        return e.fail("the encoder does not take these settings");
    if (avcodec_parameters_from_context(e.st->codecpar, e.cc) < 0)
        return e.fail("the encoder does not take these settings");
    e.st->time_base = e.cc->time_base;
    e.st->avg_frame_rate = av_inv_q(e.cc->time_base);
    e.frame = av_frame_alloc();
    e.pkt = av_packet_alloc();
    if (!e.frame || !e.pkt) return e.fail("no memory");
    e.frame->format = e.cc->pix_fmt;
    e.frame->width = e.cc->width;
    e.frame->height = e.cc->height;
    if (av_frame_get_buffer(e.frame, 0) < 0) return e.fail("no memory for a frame");

    e.out = kt_io::OutputFile::open(e.file.c_str(), "wb");
    if (!e.out) return e.fail(e.out.why());
    const std::string fd_path = "/proc/self/fd/" + std::to_string(e.out.descriptor());
    int r = avio_open(&e.oc->pb, fd_path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return e.fail(av_text(r));
    r = avformat_write_header(e.oc, nullptr);
    if (r < 0) return e.fail(av_text(r));
    return 1;
}

// Drains the encoder, writes the trailer and puts the file in place. 1, or 0 after a report (the
// file that was there is left as it was).
int finish_movie(Encoder& e) {
    std::string why;
    int r = avcodec_send_frame(e.cc, nullptr);
    if (r < 0 || !e.drain(why)) return e.fail(why.empty() ? av_text(r) : why);
    if (e.next_pts == 0) return e.fail("none of the pictures could be read");
    r = av_write_trailer(e.oc);
    if (r < 0) return e.fail(av_text(r));
    r = avio_closep(&e.oc->pb);
    if (r < 0) return e.fail(av_text(r));
    if (!e.out.close()) return e.fail(e.out.why());
    return 1;
}

// Opens the encoder for the first picture's size, writes every picture and the trailer, and
// puts the file in place only when all of that went well.
//
// The pictures go in runs: a run's swapped-out pictures are read from their files, which stay
// (here, where a failure can be reported), converted to the encoder's form side by side on the pool, and then encoded in
// order, so that the conversion costs a share of what it did on one thread. Each picture's
// conversion depends on that picture alone: the movie is the same on any number of threads.
int encode(Encoder& e, const std::vector<ImageForm*>& images, int quality) {
    std::string why;
    if (begin_movie(e) != 1) return 0;
    const int workers = kt::thread_count();
    // Two pictures a thread, as far as a run's pictures (read from their files when swapped
    // out) and their converted frames stay within a modest amount of memory.
    constexpr size_t kRunBytes = size_t(64) << 20;
    const size_t per_picture = static_cast<size_t>(e.cc->width) * static_cast<size_t>(e.cc->height) * 8;
    const size_t run = std::clamp<size_t>(kRunBytes / std::max<size_t>(per_picture, 1), 1,
                                          static_cast<size_t>(workers) * 2);
    if (!e.ensure_batch(std::min(run, images.size()))) return e.fail("no memory for a frame");
    e.worker_sws.assign(static_cast<size_t>(workers), nullptr);
    std::vector<ImageForm*> ready;
    std::vector<const unsigned char*> pixels;
    std::vector<ImagePixels> held(run);
    for (size_t start = 0; start < images.size(); start += run) {
        ready.clear();
        pixels.clear();
        for (size_t i = start; i < std::min(images.size(), start + run); ++i) {
            ImageForm* im = images[i];
            if (!im) continue;
            // A picture that could not be read back is reported here; the movie goes on
            // without it.
            const unsigned char* p = im->ReadPixels(held[ready.size()], "ImageForm::PutInMemory");
            if (!p || im->GetWidth() <= 0 || im->GetHeight() <= 0) continue;
            ready.push_back(im);
            pixels.push_back(p);
        }
        kt::ForOptions options;
        options.grain = 1;
        options.max_workers = workers;
        const kt::ForResult converted = kt::parallel_for(
            0, static_cast<int64_t>(ready.size()), options, [&](int64_t first, int64_t last, int w) {
                for (int64_t k = first; k < last; ++k) {
                    const ImageForm* im = ready[static_cast<size_t>(k)];
                    if (!e.convert(e.worker_sws[static_cast<size_t>(w)], pixels[static_cast<size_t>(k)],
                                   im->GetWidth(), im->GetHeight(), e.batch[static_cast<size_t>(k)]))
                        return false;
                }
                return true;
            });
        bool ok = converted == kt::ForResult::kDone;
        if (!ok) why = "cannot convert the pictures for the encoder";
        for (size_t k = 0; ok && k < ready.size(); ++k) ok = e.send(e.batch[k], quality, why);
        for (ImagePixels& h : held) h.reset();
        if (!ok) return e.fail(why);
    }
    return finish_movie(e);
}

// The first picture that has pixels (or can be brought back from its file) sets the movie's
// size. False when there is none.
bool first_size(const std::vector<ImageForm*>& images, int& w, int& h) {
    for (ImageForm* im : images) {
        if (!im || im->GetWidth() <= 0 || im->GetHeight() <= 0) continue;
        if (!im->GetData() && !im->IsOnDisk()) continue;
        w = im->GetWidth();
        h = im->GetHeight();
        return true;
    }
    return false;
}

// Without overwrite, an existing movie is replaced only when the user agrees.
bool may_write(const std::string& file, int overwrite, const char* caption) {
    if (overwrite || access(file.c_str(), F_OK) != 0) return true;
    return ERRsync_yesno_dialog(1, caption, "Movie file exists, OK to overwrite ?") == 1;
}

bool setup(Encoder& e, const char* format, AVCodecID id) {
    // The libraries' own chatter on standard error would come beside the one line a failure
    // gets here; only what ends the process is left to them.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    if (avformat_alloc_output_context2(&e.oc, nullptr, format, nullptr) < 0 || !e.oc) return false;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return false;
    e.st = avformat_new_stream(e.oc, nullptr);
    e.cc = avcodec_alloc_context3(codec);
    return e.st && e.cc;
}

}  // namespace

std::string KTmovie_file_name(const std::string& name, int mode) {
    const char* ext = FILEget_file_extension(name.c_str());
    const char* own = mode == KT_MOVIE_AVI ? ".avi" : ".mpg";
    if (!ext) return name + own;
    const bool mpeg_ext = is_mpeg_extension(ext);
    const bool avi_ext = strcasecmp(ext, ".avi") == 0;
    if ((mode == KT_MOVIE_AVI && mpeg_ext) || (mode != KT_MOVIE_AVI && avi_ext))
        return name.substr(0, static_cast<size_t>(ext - name.c_str())) + own;
    return name;
}

void KTmovie_name_and_folder(const std::string& value, int mode, std::string& name,
                             std::string& folder) {
    name.clear();
    folder.clear();
    if (value.empty()) return;
    const char last = value.back();
    if (last == '/' || last == '\\') {
        folder = value;
        name = value + last + (mode == KT_MOVIE_AVI ? "anim.avi" : "anim.mpg");
    } else {
        name = value;
        folder = value;
    }
    const size_t cut = folder.find_last_of("/\\");
    if (cut != std::string::npos) folder.resize(cut + 1);
}

int KTgenerate_mpeg(const std::vector<ImageForm*>& images, const std::string& name, int overwrite,
                    const KTmpegSettings& s) {
    const char* routine = "ImageCapture";
    if (images.empty() || name.empty()) return 0;
    Encoder e{routine, KTmovie_file_name(name, s.mode == KT_MOVIE_MPEG2 ? 2 : 1)};
    int w = 0, h = 0;
    if (!first_size(images, w, h)) return e.fail("no picture to encode");
    if (s.mode != KT_MOVIE_MPEG1 && s.mode != KT_MOVIE_MPEG2)
        return e.fail("the MPEG mode must be 1 or 2");
    if (!may_write(e.file, overwrite, "MPEG Encoder")) return 0;
    const bool two = s.mode == KT_MOVIE_MPEG2;
    if (!setup(e, two ? "vob" : "mpeg", two ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO))
        return e.fail("this build of FFmpeg has no MPEG encoder");

    // MPEG knows a fixed set of frame rates; any other would make a stream players refuse.
    bool known = false;
    if (const AVRational* rates = e.cc->codec->supported_framerates)
        for (; rates->num; ++rates)
            if (std::fabs(av_q2d(*rates) - s.fps) < 0.001) {
                e.cc->time_base = av_inv_q(*rates);
                known = true;
            }
    if (!known) {
        char text[64];
        std::snprintf(text, sizeof text, "%g frames per second is not an MPEG frame rate", s.fps);
        return e.fail(text);
    }
    // The 4:2:0 pictures of MPEG have even sides.
    e.cc->width = std::max(2, w & ~1);
    e.cc->height = std::max(2, h & ~1);
    e.cc->pix_fmt = AV_PIX_FMT_YUV420P;
    e.cc->gop_size = 12;
    int quality = 0;
    if (s.variable_rate) {
        const int q = std::clamp(s.quality, 1, 31);
        e.cc->flags |= AV_CODEC_FLAG_QSCALE;
        e.cc->global_quality = quality = FF_QP2LAMBDA * q;
    } else {
        if (s.bit_rate > 0) {
            e.cc->bit_rate = static_cast<int64_t>(s.bit_rate);
            e.cc->rc_max_rate = e.cc->rc_min_rate = e.cc->bit_rate;
        }
        if (s.buffer > 0) e.cc->rc_buffer_size = s.buffer * 16384;
        else if (e.cc->rc_max_rate > 0) e.cc->rc_buffer_size = static_cast<int>(
                 std::min<int64_t>(e.cc->rc_max_rate, 1023 * 16384));
    }
    if (e.oc->oformat->flags & AVFMT_GLOBALHEADER) e.cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return encode(e, images, quality);
}

namespace {

// The encoder of an AVI of w x h pictures: uncompressed 24-bit, or the compressor of the code.
// Without `overwrite` an existing file is replaced only when the user agrees. 1, or 0 (after a
// report unless the user declined).
int setup_avi(Encoder& e, int w, int h, int overwrite, int fps, int compressed, const char* fourcc) {
    AVCodecID id = AV_CODEC_ID_RAWVIDEO;
    unsigned tag = 0;
    if (compressed && fourcc && fourcc[0]) {
        // The code's first character is its lowest byte; missing characters count as spaces,
        // as in the codes that are shorter than four ("DIV ").
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = fourcc[i] ? static_cast<unsigned char>(fourcc[i]) : ' ';
            tag |= static_cast<unsigned>(c) << (8 * i);
            if (!fourcc[i]) break;
        }
        for (int i = 0; i < 4; ++i)
            if (((tag >> (8 * i)) & 0xff) == 0) tag |= 0x20u << (8 * i);
        const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
        id = av_codec_get_id(tables, tag);
        if (id == AV_CODEC_ID_NONE || !avcodec_find_encoder(id))
            return e.fail(std::string("no encoder for the compressor \"") + fourcc + "\"");
    }
    if (!may_write(e.file, overwrite, "AVI Encoder")) return 0;
    if (!setup(e, "avi", id)) return e.fail("this build of FFmpeg cannot write AVI");
    e.cc->width = w;
    e.cc->height = h;
    e.cc->time_base = AVRational{1, fps};
    if (id == AV_CODEC_ID_RAWVIDEO) {
        e.cc->pix_fmt = AV_PIX_FMT_BGR24;
    } else {
        e.cc->pix_fmt = avcodec_find_best_pix_fmt_of_list(e.cc->codec->pix_fmts, AV_PIX_FMT_BGR24,
                                                          0, nullptr);
        if (e.cc->pix_fmt == AV_PIX_FMT_NONE) e.cc->pix_fmt = AV_PIX_FMT_YUV420P;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(e.cc->pix_fmt);
        if (d && (d->log2_chroma_w || d->log2_chroma_h)) {
            e.cc->width = std::max(2, w & ~1);
            e.cc->height = std::max(2, h & ~1);
        }
        e.cc->codec_tag = tag;
        e.cc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    return 1;
}

}  // namespace

std::vector<KTaviCompressor> KTavi_compressors() {
    std::vector<KTaviCompressor> out;
    std::vector<AVCodecID> seen;
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO) continue;
        if (std::find(seen.begin(), seen.end(), c->id) != seen.end()) continue;
        seen.push_back(c->id);
        const unsigned tag = av_codec_get_tag(tables, c->id);
        // Only codes that read back to this kind of video, written in letters a user can type.
        if (tag == 0 || av_codec_get_id(tables, tag) != c->id) continue;
        const AVCodec* chosen = avcodec_find_encoder(c->id);
        if (!chosen) continue;
        std::string code;
        for (int i = 0; i < 4; ++i) code += static_cast<char>((tag >> (8 * i)) & 0xff);
        if (!std::all_of(code.begin(), code.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }))
            continue;
        std::string name = chosen->long_name ? chosen->long_name : chosen->name;
        if (chosen->long_name) name += std::string(" (") + chosen->name + ")";
        out.push_back({code, name});
    }
    return out;
}

int KTgenerate_avi(const std::vector<ImageForm*>& images, const std::string& name, int overwrite,
                   int fps, int compressed, const char* fourcc) {
    const char* routine = "ImageCap::GenerateAVI";
    if (images.empty() || fps <= 0 || name.empty()) return 0;
    Encoder e{routine, KTmovie_file_name(name, KT_MOVIE_AVI)};
    int w = 0, h = 0;
    if (!first_size(images, w, h)) return e.fail("no picture to encode");
    if (setup_avi(e, w, h, overwrite, fps, compressed, fourcc) != 1) return 0;
    return encode(e, images, 0);
}

struct KTaviAppender::Impl {
    Encoder e;
    Impl(const char* routine, std::string file) : e(routine, std::move(file)) {}
};

KTaviAppender::KTaviAppender(const char* routine) : routine_(routine) {}
KTaviAppender::~KTaviAppender() = default;

int KTaviAppender::open(const std::string& name, int width, int height, int fps, int compressed,
                        const char* fourcc) {
    impl_.reset();
    frames_ = 0;
    if (name.empty() || fps <= 0) return 0;
    auto impl = std::make_unique<Impl>(routine_, KTmovie_file_name(name, KT_MOVIE_AVI));
    if (width <= 0 || height <= 0) return impl->e.fail("the picture is empty");
    if (setup_avi(impl->e, width, height, 1, fps, compressed, fourcc) != 1) return 0;
    if (begin_movie(impl->e) != 1) return 0;
    impl_ = std::move(impl);
    return 1;
}

int KTaviAppender::append(const unsigned char* argb, int width, int height) {
    if (!impl_ || !argb || width <= 0 || height <= 0) return 0;
    std::string why;
    if (!impl_->e.put_pixels(argb, width, height, 0, why)) {
        // The movie cannot go on: its file is given up and the one that was there stays.
        impl_->e.fail(why);
        impl_.reset();
        return 0;
    }
    ++frames_;
    return 1;
}

int KTaviAppender::finish() {
    if (!impl_) return 0;
    const int r = finish_movie(impl_->e);
    impl_.reset();
    return r;
}

void KTaviAppender::abandon() { impl_.reset(); }
