// Encoding and decoding through the system's RPC library, as a reference for the project's own
// XDR coder. Only xdr_oracle.cpp sees the library's header; everything here uses plain types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

// Each encoder writes the values one after another into a memory stream and returns the bytes;
// `ok` is false when the library refused a value.
struct Encoded {
    bool ok = false;
    Bytes bytes;
};

Encoded encode_int(const std::vector<int>& v);
Encoded encode_u_int(const std::vector<unsigned int>& v);
Encoded encode_short(const std::vector<short>& v);
Encoded encode_u_short(const std::vector<unsigned short>& v);
Encoded encode_char(const std::vector<char>& v);
Encoded encode_u_char(const std::vector<unsigned char>& v);
Encoded encode_long(const std::vector<long>& v);
Encoded encode_hyper(const std::vector<int64_t>& v);
Encoded encode_int64_t(const std::vector<int64_t>& v);
Encoded encode_float(const std::vector<float>& v);
Encoded encode_double(const std::vector<double>& v);
Encoded encode_bool(const std::vector<int>& v);
Encoded encode_enum(const std::vector<int>& v);
Encoded encode_string(const std::vector<std::string>& v);
Encoded encode_opaque(const Bytes& data);  // fixed length: data.size() bytes and padding
Encoded encode_bytes(const Bytes& data);   // variable length

// Decoders read `n` values; `ok` is false when the library failed.
template <typename T>
struct Decoded {
    bool ok = false;
    std::vector<T> values;
};

Decoded<int> decode_int(const Bytes& b, size_t n);
Decoded<short> decode_short(const Bytes& b, size_t n);
Decoded<long> decode_long(const Bytes& b, size_t n);
Decoded<int64_t> decode_hyper(const Bytes& b, size_t n);
Decoded<float> decode_float(const Bytes& b, size_t n);
Decoded<double> decode_double(const Bytes& b, size_t n);
Decoded<std::string> decode_string(const Bytes& b, size_t n);
Decoded<uint8_t> decode_bytes(const Bytes& b);

}  // namespace oracle
