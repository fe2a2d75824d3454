#include "DirectCodecs.h"

#include "EngineHost.h"
#include "EnginePool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#if VIREO_X86_KERNELS
#include <emmintrin.h>
#endif

namespace vireo::direct {

namespace {

// The file is one for the image library: thrown from deep inside a decoder (also through the
// C libraries' callbacks, which are built with unwind tables), caught in Decode.
struct NotDirect {};

// Row-by-row progress and Stop, from `from` to `to` percent.
class RowProgress {
public:
    RowProgress(Progress* progress, int rows, int from, int to)
        : progress_(progress), rows_(rows), from_(from), to_(to), every_(std::max(1, rows / 100))
    {
    }
    void Row(int y)
    {
        if (!progress_ || y % every_ != 0)
            return;
        if (progress_->StopRequested())
            throw EAbort();
        const int percent = from_ + int(std::int64_t(to_ - from_) * y / rows_);
        if (percent > progress_->Percent())
            progress_->Report(percent);
    }

private:
    Progress* progress_;
    int rows_, from_, to_, every_;
};

// Rows of a decoded picture into the bitmap: grey or colour, 8 or 16 bits, with or without
// alpha; samples in blue-green-red order for colour. Tells whether a pixel was not opaque.
class RowSink {
public:
    RowSink(Bitmap& bitmap, int channels, int bits) : bitmap_(bitmap), channels_(channels), bits_(bits) {}
    void Put(int y, const std::uint8_t* in)
    {
        auto* out = bitmap_.ScanLine(y);
        const int w = bitmap_.Width();
        const int step = bits_ / 8;
        auto sample = [&](const std::uint8_t* p) -> int { return step == 1 ? *p : Reduce16((p[0] << 8) | p[1]); };
        for (int x = 0; x < w; ++x, out += 3) {
            const std::uint8_t* p = in + std::size_t(x) * channels_ * step;
            int b, g, r, a = 255;
            if (channels_ <= 2) {
                b = g = r = sample(p);
                if (channels_ == 2)
                    a = sample(p + step);
            } else {
                b = sample(p);
                g = sample(p + step);
                r = sample(p + 2 * step);
                if (channels_ == 4)
                    a = sample(p + 3 * step);
            }
            if (a == 255) {
                out[0] = std::uint8_t(b), out[1] = std::uint8_t(g), out[2] = std::uint8_t(r);
            } else {
                transparent_ = true;
                out[0] = OverWhite(b, a), out[1] = OverWhite(g, a), out[2] = OverWhite(r, a);
            }
        }
    }
    [[nodiscard]] bool Transparent() const { return transparent_; }

private:
    Bitmap& bitmap_;
    int channels_;
    int bits_;
    bool transparent_ = false;
};

Bitmap Allocate(const SizeCheck& check, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        throw NotDirect{};
    check(width, height);
    return Bitmap(int(width), int(height), PixelFormat::Bgr24, Bitmap::Uninitialized{});
}

// ---- PNG ----------------------------------------------------------------------------------

// Blue-green-red samples to red-green-blue, or back.
void SwapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x, in += 3, out += 3)
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

std::uint32_t PngBe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline std::uint8_t Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes row filter `type` (none, sub, up, average, Paeth) in place, from the unfiltered row
// above (zeros above the first); false for a type that is none of them.
bool Unfilter(int type, std::uint8_t* __restrict row, const std::uint8_t* __restrict above, std::size_t n,
              std::size_t bpp)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < std::min(bpp, n); ++i)
            row[i] = std::uint8_t(row[i] + (above[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((row[i - bpp] + above[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < std::min(bpp, n); ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + Paeth(row[i - bpp], above[i], above[i - bpp]));
        return true;
    default:
        return false;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The pixels of an 8-bit RGB picture whose chunks libpng has read up to the first IDAT's data,
// at `at`, inflated in one go by libdeflate and unfiltered here: several times faster than
// libpng's row by row reading through zlib. It takes only a file that libpng would read to
// the end without a word: IDAT chunks straight up to an empty IEND, every checksum right,
// no chunk longer than libpng takes (`chunkMax`, 0 for no bound of its own), a zlib stream
// with the 32 KiB window that fills the rows exactly and ends with the last IDAT. For
// anything else it returns false and libpng reads the file as ever. (On a deflate stream
// damaged in a way the Adler-32 checksum cannot see, libdeflate may decode what zlib
// refuses.)
bool ReadPngRgb8(std::string_view bytes, std::size_t at, Bitmap& bitmap, std::size_t chunkMax, Progress* progress)
{
    const auto* u = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    std::vector<std::pair<std::size_t, std::size_t>> idats;  // where each one's data starts, and its length
    std::size_t compressed = 0;
    for (std::size_t chunk = at - 8;;) {
        if (size - chunk < 12)
            return false;
        const std::uint32_t length = PngBe32(u + chunk);
        if (length > 0x7FFFFFFFu || (chunkMax != 0 && length > chunkMax) || size - chunk - 12 < length)
            return false;
        const std::uint8_t* type = u + chunk + 4;
        if (libdeflate_crc32(0, type, 4 + std::size_t(length)) != PngBe32(type + 4 + length))
            return false;
        if (std::memcmp(type, "IEND", 4) == 0) {
            if (length != 0 || idats.empty())
                return false;
            break;
        }
        if (std::memcmp(type, "IDAT", 4) != 0)
            return false;
        idats.emplace_back(chunk + 8, length);
        compressed += length;
        chunk += 12 + std::size_t(length);
    }
    if (compressed < 2 || u[idats.front().first] >> 4 != 7)
        return false;
    const int width = bitmap.Width(), height = bitmap.Height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t rawBytes = std::size_t(height) * (rowBytes + 1);
    const auto raw = std::make_unique_for_overwrite<std::uint8_t[]>(rawBytes);
    {
        // One IDAT is inflated where it lies; several are put together first, and let go
        // before the bitmap's memory is touched.
        std::string joined;
        const std::uint8_t* stream = u + idats.front().first;
        if (idats.size() > 1) {
            joined.reserve(compressed);
            for (const auto& [start, length] : idats)
                joined.append(bytes.data() + start, length);
            stream = reinterpret_cast<const std::uint8_t*>(joined.data());
        }
        const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
            libdeflate_alloc_decompressor());
        if (!decompressor)
            throw std::bad_alloc();
        std::size_t read = 0, made = 0;
        if (libdeflate_zlib_decompress_ex(decompressor.get(), stream, compressed, raw.get(), rawBytes, &read, &made) !=
                LIBDEFLATE_SUCCESS ||
            read != compressed || made != rawBytes)
            return false;
    }
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    RowProgress rows(progress, height, 5, 85);
    const std::uint8_t* above = zeros.data();
    for (int y = 0; y < height; ++y) {
        rows.Row(y);
        std::uint8_t* row = raw.get() + std::size_t(y) * (rowBytes + 1);
        if (!Unfilter(row[0], row + 1, above, rowBytes, 3))
            return false;
        SwapRedAndBlue(row + 1, bitmap.ScanLine(y), width);
        above = row + 1;
    }
    return true;
}

struct PngSource {
    std::string_view bytes;
    std::size_t at = 0;
};

void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > s->bytes.size() - s->at)
        throw NotDirect{};
    std::memcpy(out, s->bytes.data() + s->at, n);
    s->at += n;
}

[[noreturn]] void PngFailRead(png_structp, png_const_charp) { throw NotDirect{}; }
void PngWarnRead(png_structp, png_const_charp) { throw NotDirect{}; }

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

std::optional<Decoded> DecodePng(std::string_view bytes, const SizeCheck& check, Progress* progress)
{
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return std::nullopt;
    // The size as the header announces it, refused before libpng reads on.
    if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
        const auto* u = reinterpret_cast<const std::uint8_t*>(bytes.data());
        auto be32 = [u](int at) {
            return std::uint32_t(u[at]) << 24 | std::uint32_t(u[at + 1]) << 16 | std::uint32_t(u[at + 2]) << 8 | u[at + 3];
        };
        if (be32(16) > 0 && be32(20) > 0)
            check(be32(16), be32(20));
    }
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailRead, PngWarnRead);
    if (!r.png)
        throw std::bad_alloc();
    r.info = png_create_info_struct(r.png);
    if (!r.info)
        throw std::bad_alloc();
    PngSource source{bytes};
    png_set_read_fn(r.png, &source, PngRead);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE)
        return std::nullopt;
    Bitmap bitmap = Allocate(check, width, height);
    if (colorType == PNG_COLOR_TYPE_RGB && depth == 8 && !png_get_valid(r.png, r.info, PNG_INFO_tRNS) &&
        ReadPngRgb8(bytes, source.at, bitmap, png_get_chunk_malloc_max(r.png), progress))
        return Decoded{std::move(bitmap), {}};
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(r.png);
    png_set_bgr(r.png);
    png_read_update_info(r.png, r.info);
    const int channels = png_get_channels(r.png, r.info);
    const int bits = png_get_bit_depth(r.png, r.info);
    RowSink sink(bitmap, channels, bits);
    RowProgress rows(progress, int(height), 5, 85);
    const bool straight = channels == 3 && bits == 8;
    std::vector<std::uint8_t> row(straight ? 0 : png_get_rowbytes(r.png, r.info));
    for (int y = 0; y < int(height); ++y) {
        rows.Row(y);
        if (straight) {
            png_read_row(r.png, bitmap.ScanLine(y), nullptr);
        } else {
            png_read_row(r.png, row.data(), nullptr);
            sink.Put(y, row.data());
        }
    }
    // The rest of the file is read as the image library reads it, so that a damaged end is
    // noticed the same way.
    png_read_end(r.png, nullptr);
    Decoded d{std::move(bitmap), {}};
    if (depth > 8)
        d.notes.push_back(DeepNote(unsigned(depth)));
    if (sink.Transparent())
        d.notes.push_back(kTransparencyNote);
    return d;
}

// ---- JPEG ---------------------------------------------------------------------------------

[[noreturn]] void JpegFail(j_common_ptr) { throw NotDirect{}; }
// A warning (a premature end above all) leaves the file to the image library, which says
// what is wrong with it.
void JpegMessage(j_common_ptr, int level)
{
    if (level < 0)
        throw NotDirect{};
}
void JpegOutput(j_common_ptr) {}

std::optional<Decoded> DecodeJpeg(std::string_view bytes, const SizeCheck& check, Progress* progress)
{
    if (bytes.size() < 3 || std::uint8_t(bytes[0]) != 0xFF || std::uint8_t(bytes[1]) != 0xD8)
        return std::nullopt;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = JpegFail;
    jerr.emit_message = JpegMessage;
    jerr.output_message = JpegOutput;
    jpeg_create_decompress(&cinfo);
    struct Destroy {
        jpeg_decompress_struct* c;
        ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{&cinfo};
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1;
    const bool colour = (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) &&
                        cinfo.num_components == 3;
    if (!grey && !colour)
        return std::nullopt;
    Bitmap bitmap = Allocate(check, cinfo.image_width, cinfo.image_height);
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    RowSink sink(bitmap, 1, 8);
    RowProgress rows(progress, bitmap.Height(), 5, 85);
    std::vector<std::uint8_t> row(grey ? std::size_t(bitmap.Width()) : 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        rows.Row(y);
        JSAMPROW out = grey ? row.data() : bitmap.ScanLine(y);
        if (jpeg_read_scanlines(&cinfo, &out, 1) != 1)
            throw NotDirect{};
        if (grey)
            sink.Put(y, row.data());
    }
    jpeg_finish_decompress(&cinfo);
    return Decoded{std::move(bitmap), {}};
}

// ---- PNM ----------------------------------------------------------------------------------

// Reads the plain layouts: one picture, a maximum value of 255 (or bits), numbers separated
// by white space and comments, nothing but white space after the pixels of a text file and
// nothing at all after those of a binary one.
class PnmParser {
public:
    explicit PnmParser(std::string_view bytes) : s_(bytes) {}

    bool AtSpace() const { return at_ < s_.size() && IsSpace(s_[at_]); }
    // White space and comments before a number.
    void SkipSpace()
    {
        while (at_ < s_.size()) {
            if (s_[at_] == '#') {
                while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r')
                    ++at_;
            } else if (IsSpace(s_[at_])) {
                ++at_;
            } else {
                break;
            }
        }
    }
    std::uint64_t Number()
    {
        SkipSpace();
        if (at_ >= s_.size() || !IsDigit(s_[at_]))
            throw NotDirect{};
        std::uint64_t v = 0;
        while (at_ < s_.size() && IsDigit(s_[at_])) {
            v = v * 10 + unsigned(s_[at_++] - '0');
            if (v > 0xFFFFFFFFu)
                throw NotDirect{};
        }
        return v;
    }
    std::size_t at_ = 0;
    std::string_view s_;

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
};

struct PnmHeader {
    int kind = 0;  // the digit after the P
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::size_t dataAt = 0;     // where the pixels start
    std::uint64_t rowBytes = 0; // of a binary file
    [[nodiscard]] bool Binary() const { return kind >= 4; }
};

// The header, up to the first byte of the pixels; a size beyond the limits is refused on the
// header's word, before the data is looked at.
std::optional<PnmHeader> ReadPnmHeader(std::string_view bytes, const SizeCheck& check)
{
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return std::nullopt;
    PnmHeader h;
    h.kind = bytes[1] - '0';
    const bool bits = h.kind == 1 || h.kind == 4;
    PnmParser p(bytes);
    p.at_ = 2;
    if (!p.AtSpace())
        return std::nullopt;
    h.width = p.Number();
    h.height = p.Number();
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
        return std::nullopt;
    check(h.width, h.height);
    if (!bits && p.Number() != 255)
        return std::nullopt;
    if (h.Binary()) {
        // One white space character ends the header.
        if (!p.AtSpace())
            return std::nullopt;
        ++p.at_;
        h.rowBytes = bits ? (h.width + 7) / 8 : h.width * (h.kind == 5 ? 1 : 3);
    }
    h.dataAt = p.at_;
    return h;
}

// A binary row, read into the start of the bitmap's row, made blue-green-red in place (from
// the end, so that no sample is overwritten before it is read).
void ExpandPnmRow(int kind, int width, std::uint8_t* row)
{
    if (kind == 6) {
        for (int x = 0; x < width; ++x, row += 3)
            std::swap(row[0], row[2]);
    } else if (kind == 5) {
        for (int x = width - 1; x >= 0; --x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = row[x];
    } else {
        for (int x = width - 1; x >= 0; --x) {
            const std::uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
}

std::optional<Decoded> DecodePnm(std::string_view bytes, const SizeCheck& check, Progress* progress)
{
    const auto h = ReadPnmHeader(bytes, check);
    if (!h)
        return std::nullopt;
    if (h->Binary() ? bytes.size() - h->dataAt != h->rowBytes * h->height
                    // Each value takes a character at least: a file shorter than that is damaged.
                    : bytes.size() - h->dataAt < h->width * h->height * (h->kind == 3 ? 3 : 1))
        return std::nullopt;
    Bitmap bitmap = Allocate(check, h->width, h->height);
    RowProgress rows(progress, int(h->height), 5, 85);
    const int w = int(h->width);
    PnmParser p(bytes);
    p.at_ = h->dataAt;
    for (int y = 0; y < int(h->height); ++y) {
        rows.Row(y);
        std::uint8_t* out = bitmap.ScanLine(y);
        if (h->Binary()) {
            std::memcpy(out, bytes.data() + h->dataAt + std::size_t(y) * h->rowBytes, h->rowBytes);
            ExpandPnmRow(h->kind, w, out);
            continue;
        }
        for (int x = 0; x < w; ++x, out += 3) {
            if (h->kind == 1) {
                // Digits of a plain bitmap need no separator.
                p.SkipSpace();
                if (p.at_ >= bytes.size() || (bytes[p.at_] != '0' && bytes[p.at_] != '1'))
                    return std::nullopt;
                out[0] = out[1] = out[2] = bytes[p.at_++] == '1' ? 0 : 255;
            } else {
                std::uint64_t c[3];
                for (int i = 0; i < (h->kind == 3 ? 3 : 1); ++i)
                    if ((c[i] = p.Number()) > 255)
                        return std::nullopt;
                if (h->kind == 2)
                    c[1] = c[2] = c[0];
                out[0] = std::uint8_t(c[2]), out[1] = std::uint8_t(c[1]), out[2] = std::uint8_t(c[0]);
            }
        }
    }
    // The image library looks for a further picture in whatever follows, comments too.
    if (!h->Binary() && !std::all_of(bytes.begin() + std::ptrdiff_t(p.at_), bytes.end(), PnmParser::IsSpace))
        return std::nullopt;
    return Decoded{std::move(bitmap), {}};
}

// ---- BMP ----------------------------------------------------------------------------------

std::uint32_t Le32(const char* p)
{
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}
std::uint16_t Le16(const char* p)
{
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint16_t(u[0] | u[1] << 8);
}

// Uncompressed 24-bit Windows bitmaps with a 40, 108 or 124-byte header.
std::optional<Decoded> DecodeBmp(std::string_view bytes, const SizeCheck& check, Progress* progress)
{
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    const char* b = bytes.data();
    const std::uint32_t fileSize = Le32(b + 2);
    const std::uint32_t offset = Le32(b + 10);
    const std::uint32_t headerSize = Le32(b + 14);
    if ((headerSize != 40 && headerSize != 108 && headerSize != 124) || bytes.size() < 14 + std::uint64_t(headerSize))
        return std::nullopt;
    const auto width = std::int32_t(Le32(b + 18));
    const auto height = std::int32_t(Le32(b + 22));
    if (width > 0 && height != 0 && height != INT32_MIN)
        check(std::uint64_t(width), std::uint64_t(height < 0 ? -std::int64_t(height) : height));
    if (fileSize != bytes.size() || offset < 14 + headerSize || Le16(b + 26) != 1 || Le16(b + 28) != 24 || Le32(b + 30) != 0 || width <= 0 || height == 0 ||
        height == INT32_MIN)
        return std::nullopt;
    const std::uint64_t rows = std::uint64_t(height < 0 ? -std::int64_t(height) : height);
    const std::uint64_t stride = (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
    const std::uint64_t end = offset + stride * rows;
    // A second picture would follow the pixels directly.
    if (end > bytes.size() || (bytes.size() - end >= 2 && bytes[end] == 'B' && bytes[end + 1] == 'M'))
        return std::nullopt;
    Bitmap bitmap = Allocate(check, std::uint64_t(width), rows);
    RowProgress progressRows(progress, int(rows), 5, 85);
    for (int y = 0; y < int(rows); ++y) {
        progressRows.Row(y);
        const std::uint64_t fileRow = height < 0 ? std::uint64_t(y) : rows - 1 - std::uint64_t(y);
        std::memcpy(bitmap.ScanLine(y), b + offset + fileRow * stride, std::size_t(width) * 3);
    }
    return Decoded{std::move(bitmap), {}};
}

// ---- TIFF ---------------------------------------------------------------------------------

struct TiffMemory {
    std::string_view bytes;
    std::uint64_t at = 0;
};

tmsize_t TiffMemRead(thandle_t h, void* out, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(h);
    if (m->at >= m->bytes.size())
        return 0;
    const auto count = std::min<std::uint64_t>(std::uint64_t(n), m->bytes.size() - m->at);
    std::memcpy(out, m->bytes.data() + m->at, count);
    m->at += count;
    return tmsize_t(count);
}
tmsize_t TiffMemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffMemSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<TiffMemory*>(h);
    std::uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
    m->at = base + off;
    return m->at;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffMemSize(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes.size(); }
int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}

// Errors and warnings, per handle: any leaves the file to the image library.
int TiffComplaint(TIFF*, void* flag, const char*, const char*, va_list)
{
    *static_cast<bool*>(flag) = true;
    return 1;
}

struct TiffOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
};

struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle()
    {
        if (tif)
            TIFFClose(tif);
    }
};

template <class T>
T TiffField(TIFF* tif, ttag_t tag, T fallback)
{
    T v = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &v) == 1 ? v : fallback;
}

// One picture of 8-bit RGB or grey in strips, samples interleaved, rows from the top, any
// compression but JPEG.
std::optional<Decoded> DecodeTiff(std::string_view bytes, const SizeCheck& check, Progress* progress)
{
    if (bytes.size() < 8 || !(bytes.substr(0, 4) == std::string_view("II*\0", 4) ||
                               bytes.substr(0, 4) == std::string_view("MM\0*", 4)))
        return std::nullopt;
    bool complained = false;
    TiffOptions options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.options, TiffComplaint, &complained);
    TIFFOpenOptionsSetWarningHandlerExtR(options.options, TiffComplaint, &complained);
    TiffMemory memory{bytes};
    TiffHandle h;
    h.tif = TIFFClientOpenExt("tiff", "rm", &memory, TiffMemRead, TiffMemWrite, TiffMemSeek, TiffClose, TiffMemSize,
                              TiffNoMap, TiffNoUnmap, options.options);
    if (!h.tif || complained)
        return std::nullopt;
    TIFF* tif = h.tif;
    const auto spp = TiffField<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 0);
    const auto photometric = TiffField<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0xFFFF);
    const auto compression = TiffField<std::uint16_t>(tif, TIFFTAG_COMPRESSION, 0);
    const bool rgb = photometric == PHOTOMETRIC_RGB && spp == 3;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && spp == 1;
    std::uint16_t extra = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    if (TIFFIsTiled(tif) || (!rgb && !grey) || extra != 0 || TiffField<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 0) != 8 ||
        TiffField<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, 0) != PLANARCONFIG_CONTIG ||
        TiffField<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT ||
        compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG || TIFFNumberOfDirectories(tif) != 1 ||
        TiffField<std::uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != ORIENTATION_TOPLEFT || complained)
        return std::nullopt;
    const auto width = TiffField<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = TiffField<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    Bitmap bitmap = Allocate(check, width, height);
    if (TIFFScanlineSize64(tif) != std::uint64_t(width) * spp)
        return std::nullopt;
    std::vector<std::uint8_t> row(std::size_t(width) * spp);
    RowProgress rows(progress, int(height), 5, 85);
    for (int y = 0; y < int(height); ++y) {
        rows.Row(y);
        if (TIFFReadScanline(tif, row.data(), std::uint32_t(y), 0) != 1 || complained)
            return std::nullopt;
        std::uint8_t* out = bitmap.ScanLine(y);
        if (grey) {
            for (std::uint32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = row[x];
        } else {
            const std::uint8_t* in = row.data();
            for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 3)
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
        }
    }
    return Decoded{std::move(bitmap), {}};
}

// ---- Encoders -----------------------------------------------------------------------------

// A 24-bit row of the image, also of a black-and-white one.
class SourceRows {
public:
    explicit SourceRows(const Bitmap& image)
        : image_(image), expanded_(image.Format() == PixelFormat::Mono1 ? std::size_t(image.Width()) * 3 : 0)
    {
    }
    const std::uint8_t* Bgr(int y)
    {
        if (image_.Format() == PixelFormat::Bgr24)
            return image_.ScanLine(y);
        const std::uint8_t* in = image_.ScanLine(y);
        for (int x = 0; x < image_.Width(); ++x)
            std::memset(&expanded_[std::size_t(x) * 3], (in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0, 3);
        return expanded_.data();
    }

private:
    const Bitmap& image_;
    std::vector<std::uint8_t> expanded_;
};

struct EncodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// PNG's numbers are stored most significant byte first.
void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

// One chunk: length, type, data, and the CRC of type and data.
void WritePngChunk(PendingReplacement& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    PutBe32(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    out.Write(head, sizeof head);
    if (size) {
        crc = libdeflate_crc32(crc, data, size);
        out.Write(data, size);
    }
    std::uint8_t tail[4];
    PutBe32(tail, crc);
    out.Write(tail, sizeof tail);
}

// Truecolour, not interlaced, with the colour chunks of the image library's default PNG
// ("quality" 75), in its order: gamma, sRGB (perceptual) and the chromaticities that say the
// same to readers that do not know sRGB. A resolution goes into pHYs (pixels per metre),
// written only when there is one.
void WritePngHead(PendingReplacement& out, int width, int height, int bits, const SaveOptions& options)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.Write(kSignature, sizeof kSignature);
    std::uint8_t header[13] = {};
    PutBe32(header, std::uint32_t(width));
    PutBe32(header + 4, std::uint32_t(height));
    header[8] = std::uint8_t(bits);
    header[9] = 2;  // RGB; deflate, adaptive filters and no interlacing are the zeros after it
    WritePngChunk(out, "IHDR", header, sizeof header);
    std::uint8_t gamma[4];
    PutBe32(gamma, 45455);  // 1 / 2.2, in hundred-thousandths
    WritePngChunk(out, "gAMA", gamma, sizeof gamma);
    const std::uint8_t perceptual = 0;
    WritePngChunk(out, "sRGB", &perceptual, 1);
    // White point, red, green and blue of sRGB (x, y in hundred-thousandths).
    static constexpr std::uint32_t kChromaticities[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    std::uint8_t chromaticities[32];
    for (int i = 0; i < 8; ++i)
        PutBe32(chromaticities + 4 * i, kChromaticities[i]);
    WritePngChunk(out, "cHRM", chromaticities, sizeof chromaticities);
    if (options.resolution) {
        auto perMetre = [](double dpi) { return std::uint32_t(std::lround(dpi / 0.0254)); };
        std::uint8_t physical[9];
        PutBe32(physical, perMetre(options.resolution->first));
        PutBe32(physical + 4, perMetre(options.resolution->second));
        physical[8] = 1;  // metres
        WritePngChunk(out, "pHYs", physical, sizeof physical);
    }
}

// A filtered byte's weight in the adaptive choice: its distance from zero read as signed.
inline unsigned FilterWeight(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The adaptive row filter of the reference PNG writer: every row takes the filter (none, sub,
// up, average, Paeth) whose bytes have the least sum of weights; a tie goes to the earlier
// one. The row above the first is zeros. `bpp` is the bytes of a pixel, the distance of a
// sub, average and Paeth predictor. The sums are kept modulo 2^32 whichever way they are
// added up, so that a row too long for 32 bits still picks what it always picked.
class PngRowFilter {
public:
    PngRowFilter(std::size_t rowBytes, std::size_t bpp) : rowBytes_(rowBytes), bpp_(bpp), tries_(4 * rowBytes) {}

    // Writes the filter's type byte and the filtered row, 1 + rowBytes bytes, to `out`.
    void Filter(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above, std::uint8_t* __restrict out)
    {
        const std::size_t n = rowBytes_, bpp = bpp_;
        std::uint8_t* __restrict sub = tries_.data();
        std::uint8_t* __restrict up = sub + n;
        std::uint8_t* __restrict average = up + n;
        std::uint8_t* __restrict paeth = average + n;
        unsigned sums[5] = {};
        // Byte i from its left neighbour a, the byte above it b and that one's left neighbour
        // c; left of the row's first pixel they are zeros.
        auto filterByte = [&](std::size_t i, int x, int a, int b, int c) {
            sub[i] = std::uint8_t(x - a);
            up[i] = std::uint8_t(x - b);
            average[i] = std::uint8_t(x - ((a + b) >> 1));
            paeth[i] = std::uint8_t(x - Paeth(a, b, c));
            sums[0] += FilterWeight(std::uint8_t(x));
            sums[1] += FilterWeight(sub[i]);
            sums[2] += FilterWeight(up[i]);
            sums[3] += FilterWeight(average[i]);
            sums[4] += FilterWeight(paeth[i]);
        };
        std::size_t i = 0;
        for (; i < std::min(bpp, n); ++i)
            filterByte(i, row[i], 0, above[i], 0);
#if VIREO_X86_KERNELS
        i = FilterMiddle(row, above, i, sums);
#endif
        for (; i < n; ++i)
            filterByte(i, row[i], row[i - bpp], above[i], above[i - bpp]);
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (sums[f] < sums[best])
                best = f;
        out[0] = std::uint8_t(best);
        std::memcpy(out + 1, best == 0 ? row : tries_.data() + (best - 1) * n, n);
    }

private:
#if VIREO_X86_KERNELS
    // Bytes from `i` (past the first pixel) on, sixteen at a time with SSE2, which every
    // x86-64 processor has, as far as whole groups of sixteen go; returns where it stopped.
    std::size_t FilterMiddle(const std::uint8_t* row, const std::uint8_t* above, std::size_t i, unsigned* sums)
    {
        const std::size_t n = rowBytes_, bpp = bpp_;
        std::uint8_t* sub = tries_.data();
        std::uint8_t* up = sub + n;
        std::uint8_t* average = up + n;
        std::uint8_t* paeth = average + n;
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
        // The weight as the distance from zero of the byte read as signed, summed in 64-bit
        // halves.
        auto weigh = [&](__m128i v, __m128i& sum) {
            sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
        };
        auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        // The Paeth predictor on eight bytes widened to 16 bits.
        auto predict = [&](__m128i a, __m128i b, __m128i c) {
            const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
            const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
            const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            const __m128i notB = _mm_cmpgt_epi16(pb, pc);
            const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
            return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
        };
        __m128i total[5] = {zero, zero, zero, zero, zero};
        for (; i + 16 <= n; i += 16) {
            auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            const __m128i x = load(row + i), a = load(row + i - bpp), b = load(above + i), c = load(above + i - bpp);
            const __m128i fSub = _mm_sub_epi8(x, a);
            const __m128i fUp = _mm_sub_epi8(x, b);
            // The floor of the mean: pavgb rounds up when the two differ in their lowest bit.
            const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            const __m128i fAverage = _mm_sub_epi8(x, mean);
            const __m128i low = predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                        _mm_unpacklo_epi8(c, zero));
            const __m128i high = predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                         _mm_unpackhi_epi8(c, zero));
            const __m128i fPaeth = _mm_sub_epi8(x, _mm_packus_epi16(low, high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sub + i), fSub);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(up + i), fUp);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(average + i), fAverage);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(paeth + i), fPaeth);
            weigh(x, total[0]);
            weigh(fSub, total[1]);
            weigh(fUp, total[2]);
            weigh(fAverage, total[3]);
            weigh(fPaeth, total[4]);
        }
        for (int f = 0; f < 5; ++f) {
            alignas(16) std::uint64_t halves[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(halves), total[f]);
            sums[f] += unsigned(halves[0] + halves[1]);
        }
        return i;
    }
#endif

    std::size_t rowBytes_, bpp_;
    std::vector<std::uint8_t> tries_;
};

// libdeflate's level for the pixels: about four times faster than zlib's level 7 with its
// strategy for filtered rows, which the image library's default PNG used. The files are
// smaller on the benchmark's image and a few percent larger on some photographs, where no
// level of libdeflate matches that strategy (bench/README.md, "Image files").
constexpr int kPngDeflateLevel = 6;
// The compressed pixels go out in IDAT chunks of this size (the last one what is left).
constexpr std::size_t kIdatBytes = 1 << 18;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Writes a PNG of `height` rows of `rowBytes` bytes, which `makeReader` gives: it returns, for
// each group of rows taken by one thread, a function that puts row y's RGB samples (as PNG
// stores them) into a buffer. The rows are filtered over the engine's threads (10 to 40
// percent), then deflated as one zlib stream in one go (40 to 85). A stop is obeyed between
// the steps and between groups of rows.
template <class MakeReader>
void EncodePngRows(int width, int height, int bits, const SaveOptions& options, PendingReplacement& out,
                   Progress* progress, const MakeReader& makeReader)
{
    const std::size_t bpp = std::size_t(bits / 8) * 3;
    const std::size_t rowBytes = std::size_t(width) * bpp;
    const std::size_t filteredBytes = std::size_t(height) * (rowBytes + 1);
    const auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filteredBytes);
    auto stopIfAsked = [&] {
        if (progress && progress->StopRequested())
            throw EAbort();
    };
    auto report = [&](int percent) {
        if (progress && percent > progress->Percent())
            progress->Report(percent);
    };
    TRunPlan plan = PlanRows(0, height, 12.0 * double(rowBytes));
    // Groups small enough for progress to move and a stop to be heard.
    plan.chunkRows = std::min(plan.chunkRows, std::max(1, height / 64));
    plan.leastChunkRows = std::min(plan.leastChunkRows, plan.chunkRows);
    RunRows(
        0, height, plan,
        [&](std::int32_t begin, std::int32_t end) {
            auto read = makeReader();
            PngRowFilter filter(rowBytes, bpp);
            std::vector<std::uint8_t> rows(2 * rowBytes);
            std::uint8_t* above = rows.data();
            std::uint8_t* row = above + rowBytes;
            if (begin == 0)
                std::fill(above, row, std::uint8_t(0));
            else
                read(begin - 1, above);
            for (std::int32_t y = begin; y < end; ++y) {
                read(y, row);
                filter.Filter(row, above, filtered.get() + std::size_t(y) * (rowBytes + 1));
                std::swap(row, above);
            }
        },
        [&](std::int32_t firstUntaken) {
            stopIfAsked();
            report(10 + int(30 * std::int64_t(firstUntaken) / height));
        });
    report(40);
    stopIfAsked();

    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kPngDeflateLevel));
    if (!compressor)
        throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
    const auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    const std::size_t compressedBytes =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredBytes, compressed.get(), bound);
    if (compressedBytes == 0)
        throw EncodeFailure("the pixels could not be compressed");
    report(85);
    stopIfAsked();

    WritePngHead(out, width, height, bits, options);
    for (std::size_t at = 0; at < compressedBytes; at += kIdatBytes)
        WritePngChunk(out, "IDAT", compressed.get() + at, std::min(kIdatBytes, compressedBytes - at));
    WritePngChunk(out, "IEND", nullptr, 0);
}

void EncodePng(const Bitmap& image, const SaveOptions& options, PendingReplacement& out, Progress* progress)
{
    const int width = image.Width();
    EncodePngRows(image.Width(), image.Height(), 8, options, out, progress, [&] {
        return [source = SourceRows(image), width](int y, std::uint8_t* rgb) mutable {
            SwapRedAndBlue(source.Bgr(y), rgb, width);
        };
    });
}

struct JpegDestination {
    jpeg_destination_mgr mgr{};
    PendingReplacement* out = nullptr;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(1 << 16);
};

void JpegInitDestination(j_compress_ptr c)
{
    auto* d = reinterpret_cast<JpegDestination*>(c->dest);
    d->mgr.next_output_byte = d->buffer.data();
    d->mgr.free_in_buffer = d->buffer.size();
}
boolean JpegEmptyBuffer(j_compress_ptr c)
{
    auto* d = reinterpret_cast<JpegDestination*>(c->dest);
    d->out->Write(d->buffer.data(), d->buffer.size());
    JpegInitDestination(c);
    return TRUE;
}
void JpegTermDestination(j_compress_ptr c)
{
    auto* d = reinterpret_cast<JpegDestination*>(c->dest);
    d->out->Write(d->buffer.data(), d->buffer.size() - d->mgr.free_in_buffer);
}
[[noreturn]] void JpegFailWrite(j_common_ptr c)
{
    char message[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, message);
    throw EncodeFailure(message);
}

// Baseline JPEG as the image library writes it by default: quality 92 unless asked, no
// chroma subsampling from quality 90 on (2 x 2 below), optimised Huffman tables, the
// accurate integer transform above quality 90 and the fast one up to it. The tests hold the
// bytes to the image library's (up to the bound on optimised tables).
constexpr std::uint64_t kJpegOptimizeBytes = 32ull << 20;

void EncodeJpeg(const Bitmap& image, const SaveOptions& options, PendingReplacement& out, Progress* progress)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = JpegFailWrite;
    jerr.output_message = JpegOutput;
    jpeg_create_compress(&cinfo);
    struct Destroy {
        jpeg_compress_struct* c;
        ~Destroy() { jpeg_destroy_compress(c); }
    } destroy{&cinfo};
    JpegDestination dest;
    dest.out = &out;
    dest.mgr.init_destination = JpegInitDestination;
    dest.mgr.empty_output_buffer = JpegEmptyBuffer;
    dest.mgr.term_destination = JpegTermDestination;
    cinfo.dest = &dest.mgr;
    cinfo.image_width = JDIMENSION(image.Width());
    cinfo.image_height = JDIMENSION(image.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    const int quality = std::clamp(options.jpegQuality.value_or(kDefaultJpegQuality), 1, 100);
    jpeg_set_quality(&cinfo, quality, TRUE);
    const int sampling = quality >= 90 ? 1 : 2;
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = sampling;
    // Optimal Huffman tables take a second pass over every coefficient of the image, kept in
    // memory (two bytes a sample): for a large image more than the image itself. Above the
    // bound the standard tables are used: the same pixels, in a larger file (by a sixth on the
    // benchmark's 12-megapixel photograph).
    const std::uint64_t coefficientBytes =
        std::uint64_t(image.Width()) * std::uint64_t(image.Height()) * (sampling == 1 ? 6 : 3);
    cinfo.optimize_coding = coefficientBytes <= kJpegOptimizeBytes;
    cinfo.dct_method = quality > 90 ? JDCT_ISLOW : JDCT_IFAST;
    if (options.resolution) {
        auto density = [](double dpi) { return UINT16(std::clamp<long>(std::lround(dpi), 1, 65535)); };
        cinfo.density_unit = 1;  // dots per inch
        cinfo.X_density = density(options.resolution->first);
        cinfo.Y_density = density(options.resolution->second);
    }
    jpeg_start_compress(&cinfo, TRUE);
    SourceRows source(image);
    RowProgress rows(progress, image.Height(), 10, 90);
    for (int y = 0; y < image.Height(); ++y) {
        rows.Row(y);
        auto* row = const_cast<JSAMPROW>(source.Bgr(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}

// P6, with the header the image library writes.
void EncodePpm(const Bitmap& image, PendingReplacement& out, Progress* progress)
{
    out.Write("P6\n" + std::to_string(image.Width()) + " " + std::to_string(image.Height()) + "\n255\n");
    SourceRows source(image);
    std::vector<std::uint8_t> rgb(std::size_t(image.Width()) * 3);
    RowProgress rows(progress, image.Height(), 10, 90);
    for (int y = 0; y < image.Height(); ++y) {
        rows.Row(y);
        SwapRedAndBlue(source.Bgr(y), rgb.data(), image.Width());
        out.Write(rgb.data(), rgb.size());
    }
}

void PutLe32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + std::size_t(i)] = char(v >> (8 * i));
}

// 24-bit, bottom-up, with the 124-byte header (sRGB) the image library writes.
void EncodeBmp(const Bitmap& image, PendingReplacement& out, Progress* progress)
{
    const std::uint32_t stride = (std::uint32_t(image.Width()) * 3 + 3) & ~3u;
    const std::uint64_t pixels = std::uint64_t(stride) * std::uint32_t(image.Height());
    if (pixels + 138 > 0xFFFFFFFFu)
        throw EncodeFailure("the image is too large for a Windows bitmap");
    std::string h(138, '\0');
    h[0] = 'B', h[1] = 'M';
    PutLe32(h, 2, std::uint32_t(138 + pixels));
    PutLe32(h, 10, 138);
    PutLe32(h, 14, 124);
    PutLe32(h, 18, std::uint32_t(image.Width()));
    PutLe32(h, 22, std::uint32_t(image.Height()));
    h[26] = 1, h[28] = 24;
    PutLe32(h, 34, std::uint32_t(pixels));
    PutLe32(h, 54, 0x00ff0000u);
    PutLe32(h, 58, 0x0000ff00u);
    PutLe32(h, 62, 0x000000ffu);
    PutLe32(h, 66, 0xff000000u);
    PutLe32(h, 70, 0x73524742u);  // "sRGB"
    PutLe32(h, 122, 4);           // perceptual rendering
    out.Write(h);
    SourceRows source(image);
    std::vector<std::uint8_t> row(stride, 0);
    RowProgress rows(progress, image.Height(), 10, 90);
    for (int i = 0; i < image.Height(); ++i) {
        rows.Row(i);
        std::memcpy(row.data(), source.Bgr(image.Height() - 1 - i), std::size_t(image.Width()) * 3);
        out.Write(row.data(), row.size());
    }
}

// TIFF through the temporary file's descriptor, which libtiff seeks in.
tmsize_t TiffFdRead(thandle_t h, void* buf, tmsize_t n) { return ::read(int(reinterpret_cast<std::intptr_t>(h)), buf, std::size_t(n)); }
tmsize_t TiffFdWrite(thandle_t h, void* buf, tmsize_t n)
{
    const int fd = int(reinterpret_cast<std::intptr_t>(h));
    tmsize_t done = 0;
    while (done < n) {
        const ssize_t k = ::write(fd, static_cast<const char*>(buf) + done, std::size_t(n - done));
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return -1;
        done += k;
    }
    return done;
}
toff_t TiffFdSeek(thandle_t h, toff_t off, int whence)
{
    return toff_t(::lseek(int(reinterpret_cast<std::intptr_t>(h)), off_t(off), whence));
}
toff_t TiffFdSize(thandle_t h)
{
    const int fd = int(reinterpret_cast<std::intptr_t>(h));
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return toff_t(end);
}

int TiffWriteError(TIFF*, void* message, const char*, const char* fmt, va_list ap)
{
    auto* s = static_cast<std::string*>(message);
    if (s->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        *s = text;
    }
    return 1;
}
int TiffWriteWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::optional<std::uint16_t> TiffCompression(const SaveOptions& options)
{
    if (!options.compression)
        return COMPRESSION_NONE;
    std::string c = *options.compression;
    std::transform(c.begin(), c.end(), c.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (c == "none")
        return COMPRESSION_NONE;
    if (c == "lzw")
        return COMPRESSION_LZW;
    if (c == "zip")
        return COMPRESSION_ADOBE_DEFLATE;
    if (c == "packbits")
        return COMPRESSION_PACKBITS;
    return std::nullopt;
}

// RGB in strips, uncompressed unless asked (the image library's default), with the
// horizontal predictor for LZW and Zip; a resolution, when there is one, in dots per inch.
// Writes the rows `row` gives (y, then the samples) and flushes.
void EncodeTiffRows(int width, int height, int bits, const SaveOptions& options, PendingReplacement& out,
                    Progress* progress, const std::function<const void*(int)>& row)
{
    std::string message;
    TiffOptions tiffOptions;
    TIFFOpenOptionsSetErrorHandlerExtR(tiffOptions.options, TiffWriteError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(tiffOptions.options, TiffWriteWarning, nullptr);
    TiffHandle h;
    h.tif = TIFFClientOpenExt("tiff", "w", reinterpret_cast<thandle_t>(std::intptr_t(out.Descriptor())), TiffFdRead,
                              TiffFdWrite, TiffFdSeek, TiffClose, TiffFdSize, TiffNoMap, TiffNoUnmap,
                              tiffOptions.options);
    auto fail = [&] { return EncodeFailure(message.empty() ? "the TIFF library failed" : message); };
    if (!h.tif)
        throw fail();
    TIFF* tif = h.tif;
    const std::uint16_t compression = *TiffCompression(options);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (options.resolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(options.resolution->first));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(options.resolution->second));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    RowProgress rows(progress, height, 10, 90);
    for (int y = 0; y < height; ++y) {
        rows.Row(y);
        if (TIFFWriteScanline(tif, const_cast<void*>(row(y)), std::uint32_t(y), 0) != 1)
            throw fail();
    }
    if (TIFFFlush(tif) != 1)
        throw fail();
}

void EncodeTiff(const Bitmap& image, const SaveOptions& options, PendingReplacement& out, Progress* progress)
{
    SourceRows source(image);
    std::vector<std::uint8_t> rgb(std::size_t(image.Width()) * 3);
    EncodeTiffRows(image.Width(), image.Height(), 8, options, out, progress, [&](int y) {
        SwapRedAndBlue(source.Bgr(y), rgb.data(), image.Width());
        return static_cast<const void*>(rgb.data());
    });
}

} // namespace

std::string DeepNote(unsigned bitsPerChannel)
{
    return std::to_string(bitsPerChannel) + " bits per channel reduced to 8";
}

std::optional<Decoded> Decode(std::string_view bytes, const std::string& coder, const SizeCheck& check,
                              Progress* progress)
{
    try {
        if (coder == "PNG")
            return DecodePng(bytes, check, progress);
        if (coder == "JPEG")
            return DecodeJpeg(bytes, check, progress);
        if (coder == "PPM" || coder == "PGM" || coder == "PBM")
            return DecodePnm(bytes, check, progress);
        if (coder == "BMP")
            return DecodeBmp(bytes, check, progress);
        if (coder == "TIFF")
            return DecodeTiff(bytes, check, progress);
    } catch (const NotDirect&) {
    }
    return std::nullopt;
}

std::optional<std::string> DataShortOfPixels(std::string_view bytes, const std::string& coder)
{
    const auto* u = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto tooFew = [](std::uint64_t w, std::uint64_t h, std::uint64_t have, const char* what) {
        return "its header declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels, for which its " +
               std::to_string(have) + " bytes of " + what + " are too few; it is damaged or cut short";
    };
    if (coder == "PNG") {
        if (bytes.size() < 33 || png_sig_cmp(u, 0, 8) != 0 || bytes.substr(12, 4) != "IHDR")
            return std::nullopt;
        auto be32 = [u](std::size_t at) {
            return std::uint32_t(u[at]) << 24 | std::uint32_t(u[at + 1]) << 16 | std::uint32_t(u[at + 2]) << 8 | u[at + 3];
        };
        const std::uint64_t w = be32(16), h = be32(20), depth = u[24];
        const int colorType = u[25];
        const std::uint64_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
        // The filtered rows deflate has to produce, at the least (interlacing only adds).
        const std::uint64_t raw = h * (1 + (w * channels * depth + 7) / 8);
        std::uint64_t compressed = 0;
        for (std::size_t at = 8; at + 8 <= bytes.size();) {
            const std::uint64_t length = be32(at);
            const std::string_view type = bytes.substr(at + 4, 4);
            if (type == "IDAT")
                compressed += std::min<std::uint64_t>(length, bytes.size() - at - 8);
            if (type == "IEND" || length > bytes.size() - at - 8)
                break;
            at += 12 + std::size_t(length);
        }
        // Deflate turns a byte into at most 1032; the slack covers the stream's own framing.
        constexpr std::uint64_t kBestRatio = 1032, kSlack = 1 << 16;
        if (compressed * kBestRatio + kSlack < raw)
            return tooFew(w, h, compressed, "compressed data");
        return std::nullopt;
    }
    if (coder == "BMP") {
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
            return std::nullopt;
        const char* b = bytes.data();
        const std::uint32_t headerSize = Le32(b + 14), compression = Le32(b + 30);
        const std::uint64_t bits = Le16(b + 28);
        if (headerSize < 40 || (compression != 0 && compression != 3 && compression != 6) || bits == 0 || bits > 32)
            return std::nullopt;
        const std::int64_t width = std::int32_t(Le32(b + 18)), height = std::int32_t(Le32(b + 22));
        if (width <= 0 || height == 0)
            return std::nullopt;
        const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
        const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
        const std::uint64_t offset = std::max<std::uint64_t>(Le32(b + 10), 14 + std::uint64_t(headerSize));
        const std::uint64_t have = bytes.size() > offset ? bytes.size() - offset : 0;
        if (have < stride * rows)
            return tooFew(std::uint64_t(width), rows, have, "pixel data");
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Decoded> DecodeRows(std::string_view head, std::uint64_t fileSize, const ReadAt& read,
                                  const std::string& coder, const SizeCheck& check, Progress* progress)
{
    if (coder != "PPM" && coder != "PGM" && coder != "PBM")
        return std::nullopt;
    try {
        const auto h = ReadPnmHeader(head, check);
        // The header must end within the head, and the pixels fill the rest of the file.
        if (!h || !h->Binary() || h->dataAt >= head.size() || fileSize - h->dataAt != h->rowBytes * h->height)
            return std::nullopt;
        Bitmap bitmap = Allocate(check, h->width, h->height);
        RowProgress rows(progress, int(h->height), 5, 85);
        for (int y = 0; y < int(h->height); ++y) {
            rows.Row(y);
            std::uint8_t* out = bitmap.ScanLine(y);
            if (!read(out, h->rowBytes, h->dataAt + std::uint64_t(y) * h->rowBytes))
                return std::nullopt;
            ExpandPnmRow(h->kind, int(h->width), out);
        }
        return Decoded{std::move(bitmap), {}};
    } catch (const NotDirect&) {
        return std::nullopt;
    }
}

bool Encodes(const std::string& coder, const SaveOptions& options)
{
    if (coder == "PNG" || coder == "JPEG" || coder == "PPM")
        return true;
    if (coder == "BMP")
        return !options.os2Bitmap.value_or(false) && !options.rleCompression.value_or(false);
    if (coder == "TIFF")
        return TiffCompression(options).has_value();
    return false;
}

void Encode(const Bitmap& image, const std::string& coder, const SaveOptions& options, PendingReplacement& out,
            Progress* progress)
{
    if (coder == "PNG")
        EncodePng(image, options, out, progress);
    else if (coder == "JPEG")
        EncodeJpeg(image, options, out, progress);
    else if (coder == "PPM")
        EncodePpm(image, out, progress);
    else if (coder == "BMP")
        EncodeBmp(image, out, progress);
    else if (coder == "TIFF")
        EncodeTiff(image, options, out, progress);
    else
        throw std::logic_error("no direct encoder for " + coder);
}

bool EncodesDeep(const std::string& coder, const SaveOptions& options)
{
    return coder == "PNG" || (coder == "TIFF" && TiffCompression(options).has_value());
}

void EncodeDeep(const DeepImage& image, const std::string& coder, const SaveOptions& options,
                PendingReplacement& out)
{
    const auto rowSamples = std::size_t(image.width) * 3;
    if (image.width <= 0 || image.height <= 0 || image.samples.size() != rowSamples * std::size_t(image.height))
        throw std::invalid_argument("16-bit samples that do not fill the image");
    auto row = [&](int y) { return image.samples.data() + rowSamples * std::size_t(y); };
    if (coder == "TIFF") {
        EncodeTiffRows(image.width, image.height, 16, options, out, nullptr,
                       [&](int y) { return static_cast<const void*>(row(y)); });
        return;
    }
    if (coder != "PNG")
        throw std::logic_error("no 16-bit encoder for " + coder);
    // PNG holds its samples most significant byte first.
    EncodePngRows(image.width, image.height, 16, options, out, nullptr, [&] {
        return [&](int y, std::uint8_t* bytes) {
            const std::uint16_t* in = row(y);
            for (std::size_t i = 0; i < rowSamples; ++i) {
                bytes[2 * i] = std::uint8_t(in[i] >> 8);
                bytes[2 * i + 1] = std::uint8_t(in[i] & 0xFF);
            }
        };
    });
}

} // namespace vireo::direct
