#include "src/readers/kt_readers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/err.h"
#include "src/readers/kt_reader.h"

namespace {

// What a probe keeps of a line or a word: a binary file without line ends or blanks must not end
// up in memory whole.
constexpr size_t kKeep = 1023;

// The next line without its line end ("\n" or "\r\n"), at most kKeep characters of it kept;
// false at the end of the file.
bool read_line(FILE* fp, std::string& line) {
    line.clear();
    int c = std::getc(fp);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(fp))
        if (line.size() < kKeep) line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The next whitespace-separated word; false at the end of the file.
bool read_word(FILE* fp, std::string& word) {
    word.clear();
    int c = std::getc(fp);
    while (c != EOF && std::isspace(c)) c = std::getc(fp);
    for (; c != EOF && !std::isspace(c); c = std::getc(fp))
        if (word.size() < kKeep) word += static_cast<char>(c);
    return !word.empty();
}

// Rewinds the stream for the reader that comes after the probe.
int rewound(FILE* fp, int code) {
    std::rewind(fp);
    return code;
}

constexpr double kKgfVersion = 2.1;

int type_qrv(OMobj_id) {
    return 68;
}
int type_pst(OMobj_id) {
    return 69;
}
int type_exp(OMobj_id) {
    return 70;
}

const KTreader_desc kQrv = {nullptr, KTread_qrv, nullptr, type_qrv};
const KTreader_desc kPst = {nullptr, KTread_pst, nullptr, type_pst};
const KTreader_desc kExp = {nullptr, KTread_exp, nullptr, type_exp};

}  // namespace

int KTcheck_cube(const char*, FILE* fp) {
    std::string word;
    bool scf = false;
    while (read_word(fp, word)) {
        if (!scf) {
            scf = word == "SCF";
        } else if (word == "Density" || word == "Potential") {
            return rewound(fp, 47);
        } else if (word == "Orbitals") {
            return rewound(fp, 48);
        }
    }
    return rewound(fp, 0);
}

int KTcheck_pdb(const char*, FILE* fp) {
    std::string line;
    read_line(fp, line);
    return rewound(fp, line.find("Microsoft") != std::string::npos ? -2 : 46);
}

int KTcheck_log(const char*, FILE* fp) {
    char head[512];
    if (std::fread(head, 1, sizeof head, fp) != sizeof head) return rewound(fp, -2);
    std::string_view text(head, sizeof head);
    return rewound(fp, text.find("Gaussian, Inc.") != std::string_view::npos ? 49 : -2);
}

int KTkgf_check_header(FILE* fp, const char* header, double limit, std::string* why) {
    const std::string_view head = header;
    std::string line;
    read_line(fp, line);
    if (line.compare(0, head.size(), head) != 0) {
        // The line as one readable line, however binary the file: control bytes shown as '?',
        // and cut after 80 characters.
        std::string shown;
        for (char c : line.substr(0, 80))
            shown += std::isprint(static_cast<unsigned char>(c)) || c == '\t' ? c : '?';
        if (line.size() > 80) shown += "...";
        *why = "invalid KGF Header: " + shown;
        return -33;
    }
    // A header without a colon carries no version: an old file, read as the oldest.
    float version = 0;
    if (size_t colon = line.find(':'); colon != std::string::npos)
        version = std::strtof(line.c_str() + colon + 1, nullptr);
    if (static_cast<double>(version) > limit) {
        char text[96];
        std::snprintf(text, sizeof text, "invalid KGF Version %.2f > %.2f",
                      static_cast<double>(version), limit);
        *why = text;
        return -34;
    }
    return 1;
}

int KTcheck_kgf(const char* file, FILE* fp) {
    std::string why;
    const int r = KTkgf_check_header(fp, "# Keltrova Geom", kKgfVersion, &why);
    // Told here, where the reason is known; the typing then adds no line of its own.
    if (r != 1)
        ERRverror("KTcheck_kgf", ERR_ERROR, "\"%s\": %s", file ? file : "", why.c_str());
    return rewound(fp, r == 1 ? 51 : r);
}

int KTcheck_lwo(const char*, FILE*) {
    return 50;
}
int KTcheck_dxf(const char*, FILE*) {
    return 52;
}
int KTcheck_polygon(const char*, FILE*) {
    return 53;
}
int KTcheck_triangle(const char*, FILE*) {
    return 54;
}
int KTcheck_qrv(const char*, FILE*) {
    return 68;
}
int KTcheck_pst(const char*, FILE*) {
    return 69;
}
int KTcheck_exp(const char*, FILE*) {
    return 70;
}

int KTread_qrv(const char*, FILE*, OMobj_id, OMobj_id, int) {
    return 0;
}
int KTread_pst(const char*, FILE*, OMobj_id, OMobj_id, int) {
    return 0;
}
int KTread_exp(const char*, FILE*, OMobj_id, OMobj_id, int) {
    return 0;
}

const KTreader_desc* KTreader_desc_qrv() {
    return &kQrv;
}
const KTreader_desc* KTreader_desc_pst() {
    return &kPst;
}
const KTreader_desc* KTreader_desc_exp() {
    return &kExp;
}
