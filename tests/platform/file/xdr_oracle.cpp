// The only file of the tests that includes the RPC library's XDR header.
#include "tests/platform/file/xdr_oracle.h"

#include <rpc/xdr.h>

#include <cstdlib>

namespace oracle {
namespace {

// Upper limit in bytes for one encoded result: 16384 four-byte integers fill it, and the next
// value is refused.
constexpr u_int kCapacity = 1 << 16;

// Runs fn over the values on one memory stream. The first refusal ends the loop with ok false, and
// the bytes of the values before it are still returned.
template <typename T, typename F>
Encoded encode_all(const std::vector<T>& values, F fn) {
    std::vector<char> buf(kCapacity);
    XDR x;
    xdrmem_create(&x, buf.data(), kCapacity, XDR_ENCODE);
    Encoded out;
    out.ok = true;
    // Each value is copied because the library's functions take a non-const pointer, for encoding
    // as well as decoding.
    for (T v : values) {
        if (!fn(&x, &v)) {
            out.ok = false;
            break;
        }
    }
    // The position is the number of bytes written and must be read before the stream is destroyed.
    u_int n = xdr_getpos(&x);
    xdr_destroy(&x);
    out.bytes.assign(buf.begin(), buf.begin() + n);
    return out;
}

// The stream ends at b.size(), so asking for more values than the input holds gives ok false along
// with the values read so far.
template <typename T, typename F>
Decoded<T> decode_all(const Bytes& b, size_t n, F fn) {
    std::vector<char> buf(b.begin(), b.end());
    buf.push_back(0);  // never read: keeps data() valid for an empty input
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(b.size()), XDR_DECODE);
    Decoded<T> out;
    out.ok = true;
    for (size_t i = 0; i < n; ++i) {
        T v{};
        if (!fn(&x, &v)) {
            out.ok = false;
            break;
        }
        out.values.push_back(v);
    }
    xdr_destroy(&x);
    return out;
}

}  // namespace

Encoded encode_int(const std::vector<int>& v) {
    return encode_all(v, xdr_int);
}
Encoded encode_u_int(const std::vector<unsigned int>& v) {
    return encode_all(v, xdr_u_int);
}
Encoded encode_short(const std::vector<short>& v) {
    return encode_all(v, xdr_short);
}
Encoded encode_u_short(const std::vector<unsigned short>& v) {
    return encode_all(v, xdr_u_short);
}
Encoded encode_char(const std::vector<char>& v) {
    return encode_all(v, xdr_char);
}
Encoded encode_u_char(const std::vector<unsigned char>& v) {
    return encode_all(v, xdr_u_char);
}
Encoded encode_long(const std::vector<long>& v) {
    return encode_all(v, xdr_long);
}
Encoded encode_hyper(const std::vector<int64_t>& v) {
    // xdr_hyper works on quad_t, so the values are converted into that type instead of casting the
    // pointer.
    std::vector<quad_t> q(v.begin(), v.end());
    return encode_all(q, xdr_hyper);
}
Encoded encode_int64_t(const std::vector<int64_t>& v) {
    return encode_all(v, xdr_int64_t);
}
Encoded encode_float(const std::vector<float>& v) {
    return encode_all(v, xdr_float);
}
Encoded encode_double(const std::vector<double>& v) {
    return encode_all(v, xdr_double);
}
Encoded encode_bool(const std::vector<int>& v) {
    return encode_all(v, xdr_bool);
}
Encoded encode_enum(const std::vector<int>& v) {
    return encode_all(v, [](XDR* x, int* e) { return xdr_enum(x, reinterpret_cast<enum_t*>(e)); });
}

Encoded encode_string(const std::vector<std::string>& v) {
    return encode_all(v, [](XDR* x, std::string* s) {
        char* p = s->data();
        // The length is found from the terminator, so a text with a zero byte inside is encoded
        // only up to it. ~0u sets the largest possible length limit.
        return xdr_string(x, &p, ~0u);
    });
}

Encoded encode_opaque(const Bytes& data) {
    Bytes copy = data;
    // A single dummy value makes encode_all call the function once, and the data comes in through
    // the capture. Three bytes give four here, with one of padding and no length in front.
    std::vector<int> one{0};
    return encode_all(one, [&copy](XDR* x, int*) {
        return xdr_opaque(x, reinterpret_cast<char*>(copy.data()), static_cast<u_int>(copy.size()));
    });
}

Encoded encode_bytes(const Bytes& data) {
    Bytes copy = data;
    // One dummy value again, for one call. The length goes first, so three bytes of data take
    // eight: four for the length, three for the data and one of padding.
    std::vector<int> one{0};
    return encode_all(one, [&copy](XDR* x, int*) {
        char* p = reinterpret_cast<char*>(copy.data());
        u_int size = static_cast<u_int>(copy.size());
        return xdr_bytes(x, &p, &size, ~0u);
    });
}

Decoded<int> decode_int(const Bytes& b, size_t n) {
    return decode_all<int>(b, n, xdr_int);
}
Decoded<short> decode_short(const Bytes& b, size_t n) {
    return decode_all<short>(b, n, xdr_short);
}
Decoded<long> decode_long(const Bytes& b, size_t n) {
    return decode_all<long>(b, n, xdr_long);
}
Decoded<int64_t> decode_hyper(const Bytes& b, size_t n) {
    // Reads into a quad_t of its own and then assigns, the reverse of the conversion in
    // encode_hyper.
    return decode_all<int64_t>(b, n, [](XDR* x, int64_t* v) {
        quad_t q = 0;
        if (!xdr_hyper(x, &q)) return FALSE;
        *v = q;
        return TRUE;
    });
}
Decoded<float> decode_float(const Bytes& b, size_t n) {
    return decode_all<float>(b, n, xdr_float);
}
Decoded<double> decode_double(const Bytes& b, size_t n) {
    return decode_all<double>(b, n, xdr_double);
}

Decoded<std::string> decode_string(const Bytes& b, size_t n) {
    return decode_all<std::string>(b, n, [](XDR* x, std::string* s) {
        // A null pointer makes the library allocate the text, so it is copied into s and then
        // freed here.
        char* p = nullptr;
        if (!xdr_string(x, &p, ~0u)) return FALSE;
        *s = p;
        std::free(p);
        return TRUE;
    });
}

// Reads one variable-length item, with a std::string as a holder for raw bytes, and returns its
// bytes as the values, one element for each byte.
Decoded<uint8_t> decode_bytes(const Bytes& b) {
    Decoded<uint8_t> out;
    auto one = decode_all<std::string>(b, 1, [](XDR* x, std::string* s) {
        char* p = nullptr;
        u_int size = 0;
        if (!xdr_bytes(x, &p, &size, ~0u)) return FALSE;
        // For a length of zero the library allocates nothing and p stays null, so an empty text
        // stands in; the explicit size keeps zero bytes inside the data.
        s->assign(p ? p : "", size);
        std::free(p);
        return TRUE;
    });
    out.ok = one.ok;
    // values[0] exists only when the single decode succeeded.
    if (one.ok) out.values.assign(one.values[0].begin(), one.values[0].end());
    return out;
}

}  // namespace oracle
