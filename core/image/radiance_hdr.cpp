#include "core/image/radiance_hdr.h"

#include "core/base/console.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace brelvik {
namespace {

// 2^(E - 136) for every exponent byte; E = 0 is black. No half-unit offset on the mantissas.
const std::array<float, 256> EXPONENT_SCALE = [] {
    std::array<float, 256> t{};
    for (int e = 1; e < 256; ++e) t[size_t(e)] = std::ldexp(1.0f, e - 136);
    return t;
}();

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

// Where the header ends: just after the first "\n\n" or the first "\r\n\r\n", whichever begins
// first, so that a CRLF file whose pixels happen to hold "\n\n" is still read from its real end.
size_t header_end(std::string_view bytes) {
    const size_t lf = bytes.find("\n\n");
    const size_t crlf = bytes.find("\r\n\r\n");
    if (lf == std::string_view::npos && crlf == std::string_view::npos)
        throw RadianceFormatError("no blank line ends the header");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) return crlf + 4;
    return lf + 2;
}

bool has_magic(std::string_view header) {
    std::string ascii;
    ascii.reserve(header.size());
    for (const char c : header)
        if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    return ascii.find("#?RADIANCE") != std::string::npos || ascii.find("#?RGBE") != std::string::npos;
}

// "[+-]Y <digits> [+-]X <digits>" at the start of the trimmed line; anything may follow.
struct Resolution {
    std::int64_t height = 0, width = 0;
};

class LineScanner {
public:
    explicit LineScanner(std::string_view s) : s_(s) {}
    bool sign() {
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) return ++i_, true;
        return false;
    }
    bool letter(char c) {
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    bool blanks() {
        const size_t from = i_;
        while (i_ < s_.size() && is_blank(static_cast<unsigned char>(s_[i_]))) ++i_;
        return i_ > from;
    }
    // Digits, saturated far above any limit so that a long run of them cannot overflow.
    bool number(std::int64_t& out) {
        const size_t from = i_;
        out = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            out = std::min<std::int64_t>(out * 10 + (s_[i_] - '0'), std::int64_t{1} << 40);
            ++i_;
        }
        return i_ > from;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

Resolution parse_resolution(std::string_view line) {
    while (!line.empty() && is_blank(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    LineScanner in(line);
    Resolution r;
    if (!(in.sign() && in.letter('Y') && in.blanks() && in.number(r.height) && in.blanks() && in.sign() &&
          in.letter('X') && in.blanks() && in.number(r.width)))
        throw RadianceFormatError("the resolution line is not of the form \"-Y height +X width\"");
    return r;
}

class Decoder {
public:
    Decoder(std::string_view data, int width) : data_(data), w_(size_t(width)) {
        planes_ = std::make_unique<uint8_t[]>(w_ * 4);
    }

    bool at_end() const { return pos_ >= data_.size(); }

    // Decodes the next scanline into `row`; false when the data ends before it (the row and all
    // after it stay black).
    bool scanline(float* row) {
        if (data_.size() - pos_ < 4) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(data_.data()) + pos_;
        bool complete;
        if (p[0] == 2 && p[1] == 2 && w_ < 32768)
            complete = run_length_scanline(row);
        else
            complete = flat_scanline(row);
        return complete;
    }

private:
    uint8_t byte(size_t i) const { return static_cast<uint8_t>(data_[i]); }

    // Four planes (red, green, blue, exponent), each of code bytes: above 128 a run of the next byte
    // repeated code - 128 times, else a literal of that many bytes. A plane that meets the end of the
    // data keeps zeros; a run or literal whose bytes are missing is a failure.
    bool run_length_scanline(float* row) {
        const size_t width = size_t(byte(pos_ + 2)) * 256 + byte(pos_ + 3);
        if (width != w_)
            throw RadianceFormatError("a run-length scanline is " + std::to_string(width) +
                                      " pixels wide, not " + std::to_string(w_));
        pos_ += 4;
        std::memset(planes_.get(), 0, w_ * 4);
        for (int plane = 0; plane < 4; ++plane) {
            uint8_t* out = planes_.get() + size_t(plane) * w_;
            size_t filled = 0;
            while (filled < w_ && pos_ < data_.size()) {
                const uint8_t code = byte(pos_++);
                if (code > 128) {
                    const size_t take = std::min<size_t>(code - 128, w_ - filled);
                    if (pos_ >= data_.size()) throw RadianceFormatError("the data ends inside a run");
                    std::memset(out + filled, byte(pos_++), take);
                    filled += take;
                } else {
                    const size_t take = std::min<size_t>(code, w_ - filled);
                    if (data_.size() - pos_ < take)
                        throw RadianceFormatError("the data ends inside a literal");
                    std::memcpy(out + filled, data_.data() + pos_, take);
                    pos_ += take;
                    filled += take;
                }
            }
        }
        const uint8_t *r = planes_.get(), *g = r + w_, *b = g + w_, *e = b + w_;
        for (size_t x = 0; x < w_; ++x) {
            const float s = EXPONENT_SCALE[e[x]];
            row[3 * x] = r[x] * s;
            row[3 * x + 1] = g[x] * s;
            row[3 * x + 2] = b[x] * s;
        }
        return true;
    }

    // Pixels of four bytes, where a pixel (1, 1, 1, n) repeats the pixel before it n times, n shifted
    // up by 8 bits for each marker that directly follows another (the old run-length form). A
    // scanline the data does not complete is not stored.
    bool flat_scanline(float* row) {
        uint8_t* px = planes_.get();  // w x 4 bytes
        size_t x = 0;
        unsigned shift = 0;
        size_t pos = pos_;
        while (x < w_) {
            if (data_.size() - pos < 4) return false;
            const uint8_t r = byte(pos), g = byte(pos + 1), b = byte(pos + 2), e = byte(pos + 3);
            pos += 4;
            if (r == 1 && g == 1 && b == 1) {
                const uint64_t count = shift < 32 ? uint64_t(e) << shift : ~uint64_t{0};
                const size_t take = size_t(std::min<uint64_t>(count, w_ - x));
                for (size_t k = 0; k < take; ++k, ++x) std::memcpy(px + 4 * x, previous_, 4);
                shift += 8;
            } else {
                previous_[0] = r, previous_[1] = g, previous_[2] = b, previous_[3] = e;
                std::memcpy(px + 4 * x, previous_, 4);
                ++x;
                shift = 0;
            }
        }
        pos_ = pos;
        for (size_t i = 0; i < w_; ++i) {
            const float s = EXPONENT_SCALE[px[4 * i + 3]];
            row[3 * i] = px[4 * i] * s;
            row[3 * i + 1] = px[4 * i + 1] * s;
            row[3 * i + 2] = px[4 * i + 2] * s;
        }
        return true;
    }

    std::string_view data_;
    size_t w_;
    size_t pos_ = 0;
    std::unique_ptr<uint8_t[]> planes_;
    uint8_t previous_[4] = {0, 0, 0, 0};  // what a repeat marker repeats, carried across scanlines
};

}  // namespace

FloatImage decode_radiance_hdr(std::string_view bytes, const ImageSizeLimits& limits) {
    const size_t end = header_end(bytes);
    if (!has_magic(bytes.substr(0, end)))
        throw RadianceFormatError("the header has no #?RADIANCE or #?RGBE line");
    std::string_view rest = bytes.substr(end);
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) throw RadianceFormatError("the resolution line has no end");
    const Resolution res = parse_resolution(rest.substr(0, nl));
    check_image_size(res.width, res.height, limits);

    FloatImage img;
    img.width = int(res.width);
    img.height = int(res.height);
    img.pixels.assign(size_t(res.width) * size_t(res.height) * 3, 0.0f);
    Decoder decoder(rest.substr(nl + 1), img.width);
    for (int y = 0; y < img.height; ++y)
        if (!decoder.scanline(img.row(img.height - 1 - y))) break;
    return img;
}

std::optional<FloatImage> _parse_radiance_hdr(const QString& path, const ImageSizeLimits& limits) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
        const qint64 size = file.size();
        const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        QByteArray copy;
        std::string_view bytes;
        if (mapped) {
            bytes = std::string_view(reinterpret_cast<const char*>(mapped), size_t(size));
        } else {
            copy = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
            bytes = std::string_view(copy.constData(), size_t(copy.size()));
        }
        return decode_radiance_hdr(bytes, limits);
    } catch (const RadianceFormatError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        console_tagged("ShaderViewer", "HDR parse: out of memory");
        return std::nullopt;
    } catch (const std::exception& e) {
        console_tagged("ShaderViewer", std::string("HDR parse: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace brelvik
