// Movies from a list of captured pictures: MPEG-1 or MPEG-2 program streams and AVI files,
// encoded through FFmpeg's libraries.
//
// A movie file is written whole or not at all: the encoder writes a temporary file that takes
// the name only when every frame and the trailer were written, so that a failed generation
// leaves the movie that was there as it was. Every failure is reported through ERRerror under
// the generation's routine name and gives 0.
#pragma once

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
