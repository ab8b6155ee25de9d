/*
 * Pads sequence numbers with zeros and picks one width that fits a whole sequence.
 */
#include "src/io/sequence_name.h"

#include <algorithm>

namespace {
int usable_digits(int digits) { return digits < 1 || digits > 10 ? 4 : digits; }
}  // namespace

std::string KTsequence_number(long long number, int digits) {
    std::string num = std::to_string(std::max(0LL, number));
    const size_t width = static_cast<size_t>(usable_digits(digits));
    if (num.size() < width) num.insert(0, width - num.size(), '0');
    return num;
}

int KTsequence_digits(long long count, int digits) {
    int need = 1;
    // A count of 12345 is divided four times, so need is 5 and wins over a width of 4.
    for (long long v = count; v >= 10; v /= 10) ++need;
    return std::max(usable_digits(digits), need);
}
