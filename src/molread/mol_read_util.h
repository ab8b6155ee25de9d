// Reading molecule files the way their readers cut them: lines in pieces of a fixed size, and
// blank-separated numbers that must be numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The next piece of a line: up to `max` characters, ended early by the line end (which is
// consumed, and dropped with a carriage return before it); the rest of a longer line is the next
// piece. False at the end of the file. `cut`, when given, tells whether the piece ended at the
// size limit (the next piece then continues the same line).
bool KTmol_read_piece(FILE* fp, size_t max, std::string& piece, bool* cut = nullptr);

// The next blank-separated word of at most `max` characters (a longer run is cut there, its rest
// the next word); false at the end of the file.
bool KTmol_read_word(FILE* fp, std::string& word, size_t max = 271);

// The next word as a whole number or a finite real; false at the end of the file or when the
// word is no such number (*word then holds it, for a message; empty at the end of the file).
bool KTmol_read_long(FILE* fp, int64_t& value, std::string* word = nullptr);
bool KTmol_read_float(FILE* fp, float& value, std::string* word = nullptr);

// The number (from 1) of the line that the stream's position lies in, for messages: counted
// from the start of the stream, whose position is kept.
int64_t KTmol_line_at(FILE* fp);

// The bytes from the stream's position to its end; -1 when the stream cannot tell.
int64_t KTmol_bytes_left(FILE* fp);
