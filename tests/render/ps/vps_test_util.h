// Pages of the PostScript renderer without a scene: a square EPS picture whose unit square is
// the page (x right, y up, z toward the viewer), drawn through the renderer's operations, and
// Ghostscript's rendering of it as pixels.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/render/ps/vps_rend.h"
#include "tests/support/test_support.h"

namespace vps_test {

// Pixels of the unit square when the picture is rendered (the page's usable square is 80 mm).
constexpr int kSide = 100;

inline bool have_gs() {
    static const bool found = std::system("gs --version >/dev/null 2>&1") == 0;
    return found;
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::string error;  // what Ghostscript said, when it failed
    const unsigned char* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
    // The pixel of a point of the unit square.
    const unsigned char* unit(float x, float y) const {
        int px = int(x * float(width)), py = int((1.0f - y) * float(height));
        px = px < 0 ? 0 : px >= width ? width - 1 : px;
        py = py < 0 ? 0 : py >= height ? height - 1 : py;
        return at(px, py);
    }
};

// Renders an EPS file cropped to its bounding box, kSide pixels to the unit square.
inline Image render(const std::string& eps, const std::string& dir, double resolution = 0) {
    Image img;
    const std::string ppm = dir + "/page.ppm", log = dir + "/gs.log";
    char r[32];
    std::snprintf(r, sizeof r, "%.4f", resolution > 0 ? resolution : 72.0 * kSide / 226.7717);
    const std::string cmd = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r") +
                            r + " -sOutputFile=" + ppm + " " + eps + " >" + log + " 2>&1";
    const int rc = std::system(cmd.c_str());
    img.error = kt_test::readFile(log);
    if (rc != 0) {
        if (img.error.empty()) img.error = "gs failed";
        return img;
    }
    std::ifstream in(ppm, std::ios::binary);
    // The header's four values, with the comment lines Ghostscript puts among them.
    auto token = [&in]() {
        std::string t;
        while (in >> t && t[0] == '#') {
            std::string rest;
            std::getline(in, rest);
        }
        return t;
    };
    const std::string magic = token();
    img.width = std::atoi(token().c_str());
    img.height = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    in.get();
    img.rgb.resize(size_t(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
    if (magic != "P6" || maxval != 255 || !in) {
        img.error = "unreadable picture";
        img.rgb.clear();
    }
    return img;
}

// The bounding box of what a PostScript file draws, as Ghostscript's bbox device measures it.
inline std::vector<double> drawn_box(const std::string& eps, const std::string& dir) {
    const std::string log = dir + "/bbox.log";
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dDEVICEWIDTHPOINTS=3400 -dDEVICEHEIGHTPOINTS=3400 "
                            "-sDEVICE=bbox " + eps + " >" + log + " 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::istringstream in(kt_test::readFile(log));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("%%HiResBoundingBox:", 0) != 0) continue;
        std::istringstream v(line.substr(19));
        std::vector<double> box(4);
        for (double& d : box) v >> d;
        return box;
    }
    return {};
}

// A page of kSide x kSide window pixels on a square EPS picture: colour format RGB, no gamma,
// six significant digits, white background, one camera whose page matrix is the identity.
struct Page {
    std::unique_ptr<VpsRend> rend = std::make_unique<VpsRend>();
    std::string path;

    explicit Page(const std::string& file, bool depthSort = true, int colorSub = 0) : path(file) {
        rend->setSize(0);
        rend->setWidthMM(100);
        rend->setHeightMM(100);
        rend->setMarginMM(10);
        rend->setFormat(0);
        rend->setGammaMode(0);
        rend->setColorSub(colorSub);
        rend->setDepthSort(depthSort ? 1 : 0);
        rend->setStandardFonts(1);
    }
    // Opens the file and the camera block → false when the file cannot be opened.
    bool open(const float window[4] = nullptr, bool perspective = false,
              const float (*matrix)[4] = nullptr) {
        const float background[3] = {1, 1, 1};
        if (rend->fileBegin(path.c_str(), background, 0, kSide, kSide) != 0) return false;
        static const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const float dir[3] = {0, 0, -1};
        const float whole[4] = {0, 0, 1, 1};
        rend->setCamera(0, matrix ? matrix : identity, dir, perspective, window ? window : whole);
        rend->objBegin3d(3, 0, identity, 0);
        return true;
    }
    // Writes the collected primitives and ends the file → VpsPS::close's result.
    int finish() {
        rend->objEnd();
        rend->render();
        return rend->fileEnd();
    }
};

inline VpsMaterial flat_material(float r, float g, float b) {
    VpsMaterial m{};
    m.r = r, m.g = g, m.b = b;
    m.ambient = 0, m.diffuse = 1, m.opacity = 1;
    return m;
}

// Near a colour within a tolerance of a few levels.
inline bool near_rgb(const unsigned char* p, int r, int g, int b, int tol = 6) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

}  // namespace vps_test
