/*
 * Encodes pixel rows as a PNG in memory, splitting the image into strips that are filtered and
 * deflated in parallel. encode_png_rows checks the size, cuts the strips and runs compress_strip
 * on each, which pulls rows through the caller's fetch, filters them and leaves raw deflate data
 * with a checksum of its input. The joining is serial and in strip order, because the pieces form
 * one zlib stream spread over IDAT chunks. encode_png_memory feeds the same path from a plain
 * pixel buffer.
 */
#include "core/image/png_writer.h"

#include "core/base/parallel.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelvik {
namespace {

// Most significant byte first, as PNG lengths and CRCs and the zlib checksum are stored.
void put_u32(QByteArray& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void put_chunk(QByteArray& out, const char* type, const char* data, qsizetype len) {
    put_u32(out, static_cast<std::uint32_t>(len));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // zlib returns the initial CRC for a null buffer, so a call with IEND's null data would lose
    // the CRC of the type.
    if (len) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(len));
    out.append(type, 4);
    out.append(data, len);
    put_u32(out, static_cast<std::uint32_t>(crc));
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    // Ties go to a, then b, in the order PNG readers use. With a = 10, b = 20, c = 15, p is 15 and
    // c wins at distance 0.
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// One filtered row: the filter byte, then the row. `prev` is the row above (zeros for the first).
void filter_row(PngFilter f, const std::uint8_t* row, const std::uint8_t* prev, size_t len, int bpp,
                std::uint8_t* out) {
    // The left neighbour is the same channel one pixel back, hence bpp bytes. Differences wrap
    // modulo 256, so 3 after 5 is stored as 254.
    const size_t n = static_cast<size_t>(bpp);
    switch (f) {
        case PngFilter::None:
        case PngFilter::Adaptive:
            out[0] = 0;
            std::memcpy(out + 1, row, len);
            return;
        case PngFilter::Sub:
            out[0] = 1;
            for (size_t i = 0; i < len; ++i)
                out[1 + i] = static_cast<std::uint8_t>(row[i] - (i >= n ? row[i - n] : 0));
            return;
        case PngFilter::Up:
            out[0] = 2;
            for (size_t i = 0; i < len; ++i) out[1 + i] = static_cast<std::uint8_t>(row[i] - prev[i]);
            return;
        case PngFilter::Average:
            out[0] = 3;
            for (size_t i = 0; i < len; ++i)
                out[1 + i] = static_cast<std::uint8_t>(row[i] - (((i >= n ? row[i - n] : 0) + prev[i]) >> 1));
            return;
        case PngFilter::Paeth:
            out[0] = 4;
            for (size_t i = 0; i < len; ++i)
                out[1 + i] = static_cast<std::uint8_t>(
                    row[i] - paeth(i >= n ? row[i - n] : 0, prev[i], i >= n ? prev[i - n] : 0));
            return;
    }
}

// The usual heuristic: the filter whose output has the smallest sum of absolute signed bytes.
void adaptive_row(const std::uint8_t* row, const std::uint8_t* prev, size_t len, int bpp, std::uint8_t* out,
                  std::vector<std::uint8_t>& trial) {
    trial.resize(len + 1);
    unsigned long best = ~0ul;
    for (PngFilter f :
         {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        filter_row(f, row, prev, len, bpp, trial.data());
        unsigned long sum = 0;
        // Starts at 1 to skip the filter byte. A byte of 254 stands for -2 and counts as 2; on
        // equal sums the earlier filter stays.
        for (size_t i = 1; i <= len; ++i) sum += trial[i] < 128 ? trial[i] : 256 - trial[i];
        if (sum < best) {
            best = sum;
            std::memcpy(out, trial.data(), len + 1);
        }
    }
}

// Rows y0 up to but not including y1. adler and raw describe the filtered bytes before
// compression, which is what combining the checksums needs.
struct Strip {
    int y0 = 0, y1 = 0;
    QByteArray deflated;
    uLong adler = 1;
    size_t raw = 0;
};

void compress_strip(const PngRows& rows, const PngOptions& options, bool last, Strip& s) {
    const size_t len = static_cast<size_t>(rows.width) * static_cast<size_t>(rows.channels);
    std::vector<std::uint8_t> prev(len, 0), row(len), filtered((len + 1) * static_cast<size_t>(s.y1 - s.y0)),
        trial;
    // The filters need the unfiltered row above, which belongs to the previous strip, so it is
    // fetched here again.
    if (s.y0 > 0) rows.fetch(s.y0 - 1, prev.data());
    for (int y = s.y0; y < s.y1; ++y) {
        rows.fetch(y, row.data());
        std::uint8_t* out = filtered.data() + (len + 1) * static_cast<size_t>(y - s.y0);
        if (options.filter == PngFilter::Adaptive)
            adaptive_row(row.data(), prev.data(), len, rows.channels, out, trial);
        else
            filter_row(options.filter, row.data(), prev.data(), len, rows.channels, out);
        prev.swap(row);
    }
    s.raw = filtered.size();
    s.adler = adler32_z(1, filtered.data(), filtered.size());

    z_stream z{};
    // Negative window bits give raw deflate without header or trailer; encode_png_rows writes
    // those once for the joined stream.
    if (deflateInit2(&z, std::clamp(options.level, 0, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("PNG compression failed to start");
    // The spare bytes leave room for the empty block that a sync flush appends.
    s.deflated.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(filtered.size())) + 16));
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = reinterpret_cast<Bytef*>(s.deflated.data());
    z.avail_out = static_cast<uInt>(s.deflated.size());
    // Not the last strip: a sync flush ends it on a byte boundary without ending the stream.
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A flush can return Z_OK with input left over when the output is full, so avail_in is checked
    // too.
    const bool ok = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
    s.deflated.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    if (!ok) throw std::runtime_error("PNG compression failed");
}

}  // namespace

QByteArray encode_png_rows(const PngRows& rows, const PngOptions& options) {
    if (rows.width < 1 || rows.height < 1) throw std::runtime_error("cannot write an empty image as PNG");
    if (rows.channels < 1 || rows.channels > 4) throw std::runtime_error("PNG rows need 1 to 4 channels");
    const size_t row_bytes = static_cast<size_t>(rows.width) * static_cast<size_t>(rows.channels) + 1;
    if (row_bytes * static_cast<size_t>(rows.height) > 0xFFFFFFFFull * 64)
        throw std::runtime_error("image too large for PNG");

    // Strips of about 1 MB, at least one row, at most one per row; uInt counts bound them too.
    const size_t strip_rows_wanted = std::max<size_t>(1, (1u << 20) / row_bytes);
    const size_t strip_rows =
        std::min<size_t>(strip_rows_wanted, std::max<size_t>(1, (1u << 30) / row_bytes));
    std::vector<Strip> strips;
    // An RGB image 1000 pixels wide has 3001 bytes a row, so 349 rows a strip; 1000 rows give
    // strips of 349, 349 and 302.
    for (int y = 0; y < rows.height; y += static_cast<int>(strip_rows)) {
        Strip s;
        s.y0 = y;
        s.y1 = std::min(rows.height, y + static_cast<int>(strip_rows));
        strips.push_back(std::move(s));
    }
    const int n = static_cast<int>(strips.size());
    // Each task writes only its own Strip, so no lock is needed. Only the last one ends the
    // deflate stream.
    parallel_for(n,
                 [&](int i) { compress_strip(rows, options, i == n - 1, strips[static_cast<size_t>(i)]); });

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    char ihdr[13];
    const std::uint32_t w = static_cast<std::uint32_t>(rows.width),
                        h = static_cast<std::uint32_t>(rows.height);
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<char>(w >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    // Indexed by channel count, which was checked to be 1 to 4, so entry 0 is just filler.
    static const char colour_type[5] = {0, 0, 4, 2, 6};
    ihdr[8] = 8;
    ihdr[9] = colour_type[rows.channels];
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    put_chunk(out, "IHDR", ihdr, 13);

    // zlib header: deflate with a 32 KB window, the level class in FLEVEL, FCHECK to a multiple of 31.
    const int level = std::clamp(options.level, 0, 9);
    const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const int cmf = 0x78, flg0 = flevel << 6;
    // At level 6, flg0 is 128 and 30848 % 31 is 3, so 28 is added and the second byte becomes
    // 0x9C.
    const char zhead[2] = {static_cast<char>(cmf), static_cast<char>(flg0 + (31 - (cmf * 256 + flg0) % 31))};
    uLong adler = 1;
    // Starts from 1, the Adler-32 of no data, and must follow strip order.
    for (const Strip& s : strips) adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.raw));
    QByteArray first(zhead, 2);
    first += strips.front().deflated;
    // The checksum closes the zlib stream, so it follows the last strip's data, here the only one.
    if (n == 1) put_u32(first, static_cast<std::uint32_t>(adler));
    put_chunk(out, "IDAT", first.constData(), first.size());
    for (int i = 1; i < n; ++i) {
        QByteArray& d = strips[static_cast<size_t>(i)].deflated;
        if (i == n - 1) put_u32(d, static_cast<std::uint32_t>(adler));
        put_chunk(out, "IDAT", d.constData(), d.size());
        // Frees the strip once it is copied, to keep peak memory down.
        d = QByteArray();
    }
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

QByteArray encode_png_memory(const std::uint8_t* pixels, int width, int height, int channels,
                             std::ptrdiff_t stride, bool premultiplied, const PngOptions& options) {
    PngRows rows;
    rows.width = width;
    rows.height = height;
    rows.channels = channels;
    const bool unmultiply = premultiplied && (channels == 2 || channels == 4);
    const size_t len = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // Copies the pointer, not the pixels, so the buffer must stay valid until encoding ends. The
    // signed offset also allows a negative stride.
    rows.fetch = [=](int y, std::uint8_t* out) {
        const std::uint8_t* src = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        std::memcpy(out, src, len);
        if (!unmultiply) return;
        for (size_t i = 0; i < len; i += static_cast<size_t>(channels)) {
            const int a = out[i + static_cast<size_t>(channels) - 1];
            if (a == 255 || a == 0) continue;  // opaque, or zero already (premultiplied)
            for (int c = 0; c < channels - 1; ++c) {
                // Adding a / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. A
                // colour above its alpha would pass 255, hence the clamp.
                const int v = (out[i + static_cast<size_t>(c)] * 255 + a / 2) / a;
                out[i + static_cast<size_t>(c)] = static_cast<std::uint8_t>(std::min(v, 255));
            }
        }
    };
    return encode_png_rows(rows, options);
}

}  // namespace brelvik
