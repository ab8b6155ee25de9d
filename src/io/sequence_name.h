// Names of numbered files (image sequences, frame files): the number zero-padded to a width.
#pragma once

#include <string>

// The number (negative numbers as 0) in at least `digits` digits (4 when outside 1..10). A
// number wider than that is written whole: a name is never cut, and never overruns anything.
std::string KTsequence_number(long long number, int digits);

// Digits enough for every number up to `count` in `digits` digits (4 outside 1..10), widened
// when the count needs more, so that every name of one sequence has the same width and the
// names sort in frame order.
int KTsequence_digits(long long count, int digits);
