/*
 * Cuts an open stream into line pieces or blank-separated words and turns words into numbers,
 * leaving the stream where the next call goes on. The number readers rest on KTmol_read_word and
 * leave the caller's value alone on failure. The two position functions serve error messages and
 * size checks.
 */
#include "src/molread/mol_read_util.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

bool KTmol_read_piece(FILE* fp, size_t max, std::string& piece, bool* cut) {
    piece.clear();
    if (cut) *cut = false;
    int c = std::getc(fp);
    if (c == EOF) return false;
    for (; c != EOF; c = std::getc(fp)) {
        if (c == '\n') break;
        piece += static_cast<char>(c);
        // A line of exactly `max` characters stops here with its line end unread, so the next
        // piece is empty and still belongs to that line.
        if (piece.size() >= max) {
            if (cut) *cut = true;
            break;
        }
    }
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    return true;
}

bool KTmol_read_word(FILE* fp, std::string& word, size_t max) {
    word.clear();
    int c = std::getc(fp);
    while (c != EOF && std::isspace(c)) c = std::getc(fp);
    for (; c != EOF && !std::isspace(c); c = std::getc(fp)) {
        word += static_cast<char>(c);
        if (word.size() >= max) return true;
    }
    // Putting the blank back keeps the position on the word's own line, so KTmol_line_at names the
    // right one even after the line's last word.
    if (c != EOF) std::ungetc(c, fp);
    return !word.empty();
}

bool KTmol_read_long(FILE* fp, int64_t& value, std::string* word_out) {
    std::string word;
    const bool read = KTmol_read_word(fp, word);
    if (word_out) *word_out = word;
    if (!read) return false;
    char* stop = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &stop, 10);
    if (stop == word.c_str() || *stop || errno == ERANGE) return false;
    value = v;
    return true;
}

bool KTmol_read_float(FILE* fp, float& value, std::string* word_out) {
    std::string word;
    const bool read = KTmol_read_word(fp, word);
    if (word_out) *word_out = word;
    if (!read) return false;
    char* stop = nullptr;
    const float v = std::strtof(word.c_str(), &stop);
    // Overflow gives infinity and is refused here, as is "1.0D+01", where strtof stops at the D.
    if (stop == word.c_str() || *stop || !std::isfinite(v)) return false;
    value = v;
    return true;
}

int64_t KTmol_line_at(FILE* fp) {
    const long at = std::ftell(fp);
    if (at < 0) return 0;
    std::rewind(fp);
    int64_t line = 1;
    for (long i = 0; i < at; ++i) {
        const int c = std::getc(fp);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    std::fseek(fp, at, SEEK_SET);
    return line;
}

int64_t KTmol_bytes_left(FILE* fp) {
    struct stat st {};
    const long at = std::ftell(fp);
    if (at < 0 || ::fstat(::fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size > at ? static_cast<int64_t>(st.st_size - at) : 0;
}
