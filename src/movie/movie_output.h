// Movies from a list of captured pictures: MPEG-1 or MPEG-2 program streams and AVI files,
// encoded through FFmpeg's libraries.
//
// A movie file is written whole or not at all: the encoder writes a temporary file that takes
// the name only when every frame and the trailer were written, so that a failed generation
// leaves the movie that was there as it was. Every failure is reported through ERRerror under
// the generation's routine name and gives 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ImageForm;

// Movie modes: 0 AVI, 1 MPEG-1, 2 MPEG-2.
enum { KT_MOVIE_AVI = 0, KT_MOVIE_MPEG1 = 1, KT_MOVIE_MPEG2 = 2 };

// The movie's file name for a mode: ".avi" or ".mpg" appended when the name has no extension.
// A name whose extension belongs to the other kind of movie ("x.mpg" for an AVI) gets the
// mode's own one instead, so that no player is handed an AVI under an MPEG name.
std::string KTmovie_file_name(const std::string& name, int mode);

// The movie name and folder from the module's file setting (already expanded). A value ending
// with a slash or a backslash is a folder: the movie is "anim" in it, with the mode's
// extension. Otherwise the value is the movie's name and its folder is the part up to its last
// separator (the whole name when it has none).
void KTmovie_name_and_folder(const std::string& value, int mode, std::string& name,
                             std::string& folder);

struct KTmpegSettings {
    int mode = KT_MOVIE_MPEG1;  // 1 MPEG-1, 2 MPEG-2
    int variable_rate = 1;      // 1: constant quality ("quality"), 0: constant bit rate
    double bit_rate = 0;        // bits per second at a constant rate; 0 the encoder's default
    int quality = 4;            // quantiser scale at a variable rate: 1 best ... 31 smallest
    int buffer = 0;             // decoder buffer in units of 16 kbit (MPEG's own); 0 default
    double fps = 25;            // one of MPEG's frame rates (23.976, 24, 25, 29.97, 30, 50,
                                // 59.94, 60)
};

// Writes the pictures as an MPEG movie named `name` (KTmovie_file_name applied). Without
// `overwrite`, an existing file is replaced only when the user agrees. 1 when the movie was
// written.
int KTgenerate_mpeg(const std::vector<ImageForm*>& images, const std::string& name, int overwrite,
                    const KTmpegSettings& settings);

// Writes the pictures as an AVI at `fps` frames per second: uncompressed 24-bit pictures, or,
// with `compressed` and a four-character code, through the encoder FFmpeg has for that
// compressor ("MJPG", "XVID", "FMP4", ...). fps 0 or an empty name writes nothing and reports
// nothing. 1 when the movie was written.
int KTgenerate_avi(const std::vector<ImageForm*>& images, const std::string& name, int overwrite,
                   int fps, int compressed, const char* fourcc);

// A compressor an AVI can be written with: its four-character code (the first character is the
// code's lowest byte) and what FFmpeg calls its encoder.
struct KTaviCompressor {
    std::string fourcc;
    std::string name;
};
// The compressors this build of FFmpeg can write into an AVI, one per kind of video, in FFmpeg's
// order: each code KTgenerate_avi takes back to the same encoder.
std::vector<KTaviCompressor> KTavi_compressors();

// An AVI that grows one picture at a time, for a writer that is handed its pictures one run
// after another. The file is written under a temporary name and takes its own only at
// finish(), so that a movie given up half-way (a failed write, abandon(), or the object
// destroyed while open) leaves the movie that was there as it was. Pictures of another size
// than the first are scaled to it. Failures are reported under the routine given.
class KTaviAppender {
  public:
    explicit KTaviAppender(const char* routine);
    KTaviAppender(const KTaviAppender&) = delete;
    KTaviAppender& operator=(const KTaviAppender&) = delete;
    ~KTaviAppender();

    // Starts a movie of width x height pictures at fps frames per second (settings as for
    // KTgenerate_avi; an existing file is replaced at finish()). 1, or 0 after a report.
    int open(const std::string& name, int width, int height, int fps, int compressed,
             const char* fourcc);
    bool is_open() const { return impl_ != nullptr; }
    // Appends one picture (alpha, red, green, blue, rows from the top). 1, or 0 after a report
    // that also gives the movie up.
    int append(const unsigned char* argb, int width, int height);
    // Writes the rest and puts the movie in place: 1, or 0 after a report.
    int finish();
    void abandon();
    int frames() const { return frames_; }

  private:
    struct Impl;
    const char* routine_;
    std::unique_ptr<Impl> impl_;
    int frames_ = 0;
};
