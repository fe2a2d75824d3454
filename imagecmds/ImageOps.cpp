/*
 * Implements the workbench's pixel operations on 24-bit and 1-bit bitmaps: colour and geometry
 * changes, statistics, and conversions to black and white. Work is spread over threads by rows
 * through ForRows, which reports progress within a from-to range the caller gives and throws
 * EAbort when a stop is requested. An operation made of several passes gives each pass its own
 * part of that range. 1-bit images are read row by row through ColourRow into a per-thread scratch
 * row, or are turned into a 24-bit copy first. In-place changes go through ChangeRows, which can
 * put the rows back when a stop or another exception ends the work.
 */
#include "ImageOps.h"
#include "ImageOpsSupport.h"

#include "EngineHost.h"

#include "EnginePool.h"
#include "ImageFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace vireo::imageops {

namespace {

void RequireImage(const Bitmap& image, const char* what)
{
    if (image.IsEmpty())
        throw std::invalid_argument(std::string(what) + ": the image has no pixels");
}

void Finished(Progress* progress)
{
    // The operations call this only once their result is complete, so 100 percent means done.
    if (progress)
        progress->Report(100);
}

// Rounds n / d to the nearest integer, halves to even (n >= 0, d > 0).
int DivideRounded(int n, int d)
{
    // Truncating division comes first, and twice the remainder then tells whether the result was a
    // half. For example, 1275 / 10 gives q = 127 with r2 = 10 = d; 127 is odd, so the result is
    // 128. By the same rule, 1265 / 10 stays 126.
    int q = n / d;
    const int r2 = 2 * (n % d);
    if (r2 > d || (r2 == d && (q & 1)))
        ++q;
    return q;
}

// Eight pixels share a byte, with the leftmost in the top bit, so x = 10 reads mask 0x20 of byte
// 1. ColourRow shows a set bit as white.
bool MonoBit(const Bitmap& image, int x, int y) { return (image.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; }

// The image in 24-bit colour: itself, or a copy of a 1-bit image kept in `converted`.
const Bitmap& InColour(const Bitmap& image, Bitmap& converted, Progress* progress, int from, int to)
{
    // The returned reference points either into the caller's image or into `converted`, so the
    // caller must keep `converted` alive for as long as it uses the reference.
    if (image.Format() == PixelFormat::Bgr24)
        return image;
    converted = TrueColorRows(image, progress, from, to);
    return converted;
}

// Where a 1-bit source is first turned into colour, the percentage that step ends at.
int AfterConversion(const Bitmap& image) { return image.Format() == PixelFormat::Bgr24 ? 0 : 10; }

// A black-and-white image of the source's size; white where `isWhite(x, y, grey)`.
template <class F>
Bitmap ToBlackAndWhite(const Bitmap& image, Progress* progress, int from, int to, F isWhite)
{
    // Only white pixels get a bit set; every other bit keeps what the new bitmap holds. Each row
    // belongs to one chunk, so the threads write disjoint bytes.
    Bitmap bw(image.Width(), image.Height(), PixelFormat::Mono1);
    ForRows(
        image.Height(), 12.0 * image.Width(), progress,
        [&](int y0, int y1) {
            std::vector<TRGBTriple> scratch;
            for (int y = y0; y < y1; ++y) {
                const TRGBTriple* row = ColourRow(image, y, scratch);
                std::uint8_t* out = bw.ScanLine(y);
                for (int x = 0; x < image.Width(); ++x)
                    if (isWhite(x, y, GrayOf(row[x])))
                        out[x >> 3] = static_cast<std::uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        },
        from, to);
    return bw;
}

// Quarter turns of a 24-bit image, 1 to 3 counter-clockwise.
Bitmap QuarterTurns(const Bitmap& image, int turns, Progress* progress, int from)
{
    const int w = image.Width(), h = image.Height();
    // A half turn keeps the size, while a quarter turn swaps width and height.
    Bitmap out = turns == 2 ? Bitmap(w, h) : Bitmap(h, w);
    ForRows(
        out.Height(), 4.0 * out.Width(), progress,
        [&](int y0, int y1) {
            if (turns == 2) {  // both flips
                for (int y = y0; y < y1; ++y) {
                    // Result row y is source row h - 1 - y read backwards.
                    const auto* source = reinterpret_cast<const TRGBTriple*>(image.ScanLine(h - 1 - y));
                    std::reverse_copy(source, source + w, reinterpret_cast<TRGBTriple*>(out.ScanLine(y)));
                }
                return;
            }
            // A column of the source becomes a row, in tiles of 32 x 32 pixels: each result row
            // of a tile is written in one run, from 32 source rows that stay in the cache.
            constexpr int Tile = 32;
            const TRGBTriple* sources[Tile];
            // Result rows are taken 32 at a time. Within those, the result columns, which are
            // source rows, come in tiles of 32 whose row pointers are gathered once per tile.
            for (int top = y0; top < y1; top += Tile) {
                const int count = std::min(Tile, y1 - top);
                for (int left = 0; left < h; left += Tile) {
                    const int across = std::min(Tile, h - left);
                    for (int j = 0; j < across; ++j)
                        sources[j] = reinterpret_cast<const TRGBTriple*>(image.ScanLine(turns == 1 ? left + j : h - 1 - left - j));
                    for (int i = 0; i < count; ++i) {
                        auto* row = reinterpret_cast<TRGBTriple*>(out.ScanLine(top + i)) + left;
                        // One turn counter-clockwise: the right column becomes the top row.
                        const int column = turns == 1 ? w - 1 - (top + i) : top + i;
                        // One turn therefore gives result pixel (x, y) = source (w - 1 - y, x),
                        // and three turns give source (y, h - 1 - x).
                        for (int j = 0; j < across; ++j)
                            row[j] = sources[j][column];
                    }
                }
            }
        },
        from, 100);
    return out;
}

// Integer channel sums of the whole image (exact on any number of threads), for MeanGray.
int MeanGrayRows(const Bitmap& image, Progress* progress, int from, int to)
{
    // Each chunk sums into local counters and adds them to the atomics once, so the totals are
    // exact whatever the split.
    std::atomic<std::uint64_t> r{0}, g{0}, b{0};
    ForRows(
        image.Height(), 4.0 * image.Width(), progress,
        [&](int y0, int y1) {
            std::vector<TRGBTriple> scratch;
            std::uint64_t cr = 0, cg = 0, cb = 0;
            for (int y = y0; y < y1; ++y) {
                const TRGBTriple* row = ColourRow(image, y, scratch);
                for (int x = 0; x < image.Width(); ++x) {
                    cr += row[x].rgbtRed;
                    cg += row[x].rgbtGreen;
                    cb += row[x].rgbtBlue;
                }
            }
            r += cr;
            g += cg;
            b += cb;
        },
        from, to);
    const std::uint64_t n = std::uint64_t(image.Width()) * std::uint64_t(image.Height());
    // An empty image gives zero rows to ForRows, and the zero pixel count is caught here before it
    // is used as a divisor.
    if (n == 0)
        return 0;
    // 299 R̄ + 587 Ḡ + 114 B̄ over 1000, rounded once, halves to even.
    const long double mean = (299.0L * r.load() + 587.0L * g.load() + 114.0L * b.load()) / (1000.0L * n);
    // For example, one white and one black pixel give 255000 / 2000 = 127.5, which becomes 128.
    return static_cast<int>(std::nearbyint(mean));
}

} // namespace

const TRGBTriple* ColourRow(const Bitmap& image, int y, std::vector<TRGBTriple>& scratch)
{
    // A 24-bit row is returned in place, without copying.
    if (image.Format() == PixelFormat::Bgr24)
        return reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
    // A 1-bit row is expanded into `scratch`, and the pointer is only good until `scratch` is used
    // again. Each caller therefore keeps one scratch per thread.
    scratch.resize(std::size_t(image.Width()));
    for (int x = 0; x < image.Width(); ++x)
        scratch[std::size_t(x)] = MonoBit(image, x, y) ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0);
    return scratch.data();
}

Bitmap TrueColorRows(const Bitmap& image, Progress* progress, int from, int to)
{
    Bitmap out(image.Width(), image.Height());
    ForRows(
        image.Height(), 3.0 * image.Width(), progress,
        [&](int y0, int y1) {
            std::vector<TRGBTriple> scratch;
            for (int y = y0; y < y1; ++y)
                std::copy_n(ColourRow(image, y, scratch), image.Width(), reinterpret_cast<TRGBTriple*>(out.ScanLine(y)));
        },
        from, to);
    return out;
}

void ChangeRows(Bitmap& image, int first, int last, double costPerRow, Progress* progress, bool selfInverse,
                const std::function<void(Bitmap&, int, int)>& change)
{
    // A reversed range gives no rows.
    const int rows = std::max(0, last - first);
    // A 1-bit image is changed through a 24-bit copy: converting it takes 0 to 25 percent and
    // changing it 25 to 100. The copy replaces the image only after every row is done, so a stop
    // leaves the image as it was.
    if (image.Format() != PixelFormat::Bgr24) {
        Bitmap colour = TrueColorRows(image, progress, 0, 25);
        ForRows(rows, costPerRow, progress, [&](int a, int b) { change(colour, first + a, first + b); }, 25, 100);
        image = std::move(colour);
        return;
    }
    // Without a progress object, the rows are changed directly and nothing is kept for undoing.
    if (!progress) {
        ForRows(rows, costPerRow, nullptr, [&](int a, int b) { change(image, first + a, first + b); });
        return;
    }
    // What a stop must undo: the chunks changed, and for a change that does not undo itself
    // their rows as they were, each chunk's kept at its own place in one copy of the rows,
    // taken by the thread that changes them.
    struct Chunk {
        int y0, y1;
    };
    std::mutex mutex;
    std::vector<Chunk> chunks;
    const std::size_t stride = std::size_t(image.Stride());
    PixelBuffer before;
    // Only a change that cannot undo itself needs the old rows. They are kept in one copy, a full
    // stride per row, of the rows from `first` to `last`.
    if (!selfInverse)
        before.resize(std::size_t(rows) * stride);
    // Gives the place in `before` of row y, counted from `first`.
    auto kept = [&](int y) { return before.data() + std::size_t(y - first) * stride; };
    try {
        ForRows(rows, costPerRow, progress, [&](int a, int b) {
            const Chunk chunk{first + a, first + b};
            // The old rows are saved and the chunk is listed before it is changed, so a chunk that
            // fails part way is still restored.
            if (!selfInverse) {
                std::memcpy(kept(chunk.y0), image.ScanLine(chunk.y0), std::size_t(b - a) * stride);
                std::lock_guard lock(mutex);
                chunks.push_back(chunk);
            }
            change(image, chunk.y0, chunk.y1);
            // A self-inverse chunk is listed only after its change has finished, because applying
            // the change again undoes only a whole change.
            if (selfInverse) {
                std::lock_guard lock(mutex);
                chunks.push_back(chunk);
            }
        });
    } catch (...) {
        // On any exception, the listed chunks are undone over the threads with no progress
        // reported. Each chunk is weighted by its average share of the rows, and the exception is
        // then passed on.
        ForRows(static_cast<int>(chunks.size()), costPerRow * rows / double(std::max<std::size_t>(1, chunks.size())),
                nullptr, [&](int a, int b) {
                    for (int i = a; i < b; ++i) {
                        const Chunk& chunk = chunks[std::size_t(i)];
                        if (selfInverse)
                            change(image, chunk.y0, chunk.y1);
                        else
                            std::memcpy(image.ScanLine(chunk.y0), kept(chunk.y0),
                                        std::size_t(chunk.y1 - chunk.y0) * stride);
                    }
                });
        throw;
    }
}

Bitmap TrueColor(const Bitmap& image, Progress* progress)
{
    StopIfAsked(progress);
    // A 24-bit image comes back as a copy of itself.
    Bitmap out = image.Format() == PixelFormat::Bgr24 ? image : TrueColorRows(image, progress, 0, 100);
    Finished(progress);
    return out;
}

std::uint8_t GrayOf(TRGBTriple p)
{
    // The weights sum to 1000, so white stays 255 and the result fits a byte. For example, (R, G,
    // B) = (10, 20, 30) gives 18150 / 1000, which rounds to 18.
    return static_cast<std::uint8_t>(
        DivideRounded(299 * p.rgbtRed + 587 * p.rgbtGreen + 114 * p.rgbtBlue, 1000));
}

void Negative(Bitmap& image, const Selection* selection, Progress* progress)
{
    // Taking 255 - v twice gives v back, so this change undoes itself. ConvertToGray's change
    // cannot be undone that way and passes false.
    ForEachSelected(image, selection, progress, true, [](TRGBTriple& p) {
        // The brace order is blue, green, red, as the members are laid out.
        p = TRGBTriple{std::uint8_t(255 - p.rgbtBlue), std::uint8_t(255 - p.rgbtGreen), std::uint8_t(255 - p.rgbtRed)};
    });
    Finished(progress);
}

void ConvertToGray(Bitmap& image, const Selection* selection, Progress* progress)
{
    ForEachSelected(image, selection, progress, false, [](TRGBTriple& p) {
        const std::uint8_t g = GrayOf(p);
        p = TRGBTriple{g, g, g};
    });
    Finished(progress);
}

void Merge(Bitmap& image, const Bitmap& other, int otherPercent, const Selection* selection, Progress* progress)
{
    if (otherPercent < 0 || otherPercent > 100)
        throw std::invalid_argument("Merge: the percentage " + std::to_string(otherPercent) +
                                    " is outside 0 to 100");
    RequireImage(other, "Merge");
    // An empty target is left as it is, but only after the arguments have been checked.
    if (image.IsEmpty())
        return;
    // With no selection, or an empty one, the whole image is blended.
    const bool whole = !selection || selection->IsEmpty();
    const Selection sel = whole ? Selection() : selection->ClippedTo(image.Width(), image.Height());
    // Box corners are inclusive, so the whole image runs from 0 to width - 1.
    const BoxRect b = whole ? BoxRect{0, 0, image.Width() - 1, image.Height() - 1} : sel.Box();
    Bitmap converted;
    const Bitmap& picture = InColour(other, converted, progress, 0, 0);
    // The other image stretched (nearest pixel) over the box.
    std::vector<int> columns(std::size_t(std::max(0, b.Width())));
    // Each box column's nearest source column is worked out once for all rows.
    for (int x = 0; x < b.Width(); ++x)
        columns[std::size_t(x)] = StretchedSource(x, picture.Width(), b.Width());
    const int keep = 100 - otherPercent;
    // For example, 50 percent of 100 and 201 gives 15050 / 100 = 150.5, which rounds to the even
    // 150.
    auto mix = [&](std::uint8_t a, std::uint8_t o) {
        return static_cast<std::uint8_t>(std::clamp(DivideRounded(a * keep + o * otherPercent, 100), 0, 255));
    };
    // This covers rows y1 to y2 of the box, or none for an empty box. The old rows are saved
    // because blending again would not undo a blend.
    ChangeRows(image, b.IsEmpty() ? 0 : b.y1, b.IsEmpty() ? 0 : b.y2 + 1, 12.0 * b.Width(), progress, false,
               [&](Bitmap& target, int y0, int y1) {
                   for (int y = y0; y < y1; ++y) {
                       // Writes go through `target`, which for a 1-bit image is the 24-bit copy
                       // made by ChangeRows rather than `image`.
                       auto* row = reinterpret_cast<TRGBTriple*>(target.ScanLine(y));
                       const auto* src = reinterpret_cast<const TRGBTriple*>(
                           picture.ScanLine(StretchedSource(y - b.y1, picture.Height(), b.Height())));
                       for (int x = b.x1; x <= b.x2; ++x) {
                           // Pixels inside the box but outside the selection's shape are left
                           // alone.
                           if (!whole && !sel.Contains(x, y))
                               continue;
                           const TRGBTriple o = src[columns[std::size_t(x - b.x1)]];
                           row[x] = TRGBTriple{mix(row[x].rgbtBlue, o.rgbtBlue), mix(row[x].rgbtGreen, o.rgbtGreen),
                                               mix(row[x].rgbtRed, o.rgbtRed)};
                       }
                   }
               });
    Finished(progress);
}

bool ConvertTo24Bit(Bitmap& image, Progress* progress)
{
    StopIfAsked(progress);
    // Returns true when the image was 1-bit and has been converted.
    const bool mono = image.Format() != PixelFormat::Bgr24;
    if (mono)
        image = TrueColorRows(image, progress, 0, 100);
    Finished(progress);
    return mono;
}

void Clear(Bitmap& image, TRGBTriple background)
{
    // A 1-bit image becomes 24-bit first so that it can be filled with a colour.
    ConvertTo24Bit(image);
    image.Fill(background);
}

void Flip(Bitmap& image, FlipDirection direction, Progress* progress)
{
    const int w = image.Width(), h = image.Height();
    if (direction == FlipDirection::Vertical) {
        // Each row of the top half changes places with its mirror.
        ChangeRows(image, 0, h / 2, 6.0 * w, progress, true, [w, h](Bitmap& target, int y0, int y1) {
            // Only the pixel bytes, 3 per pixel, are swapped. With h / 2 rows, the middle row of
            // an odd height stays where it is.
            for (int y = y0; y < y1; ++y)
                std::swap_ranges(target.ScanLine(y), target.ScanLine(y) + std::size_t(w) * 3, target.ScanLine(h - 1 - y));
        });
    } else {
        // Reversing a row a second time restores it, which is why this change counts as
        // self-inverse.
        ChangeRows(image, 0, h, 3.0 * w, progress, true, [w](Bitmap& target, int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<TRGBTriple*>(target.ScanLine(y));
                std::reverse(row, row + w);
            }
        });
    }
    Finished(progress);
}

Bitmap Rotate(const Bitmap& source, double angle, bool antialias, TRGBTriple background, Progress* progress)
{
    RequireImage(source, "Rotate");
    if (!std::isfinite(angle))
        throw std::invalid_argument("Rotate: the angle is not a number");
    const int start = AfterConversion(source);
    Bitmap converted;
    const Bitmap& image = InColour(source, converted, progress, 0, start);
    // Whole turns dropped first (fmod is exact), so that no angle is too large to turn by.
    angle = std::fmod(angle, 360.0);
    const double turns = angle / 90.0;
    if (turns == std::round(turns)) {
        // For -1 this gives (-1 % 4 + 4) % 4 = 3, so a clockwise quarter becomes three
        // counter-clockwise ones.
        const int quarter = (static_cast<int>(turns) % 4 + 4) % 4;
        StopIfAsked(progress);
        // With no turn, the result is a copy of the colour image.
        Bitmap out = quarter == 0 ? image : QuarterTurns(image, quarter, progress, start);
        Finished(progress);
        return out;
    }
    const double rad = angle * std::numbers::pi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const int w = image.Width(), h = image.Height();
    // The 1e-9 keeps a side that rounding error puts just above a whole number from growing by a
    // pixel. For example, 100 x 50 turned by 30 degrees needs 86.6 + 25 = 111.6, so 112 columns,
    // and 50 + 43.3 = 93.3, so 94 rows.
    auto side = [](double v) { return std::max(1, static_cast<int>(std::ceil(v - 1e-9))); };
    const int ow = side(std::abs(w * c) + std::abs(h * s));
    const int oh = side(std::abs(w * s) + std::abs(h * c));
    // The new size goes through ImageFile::RequireWithinLimits before the bitmap is made.
    ImageFile::RequireWithinLimits(std::uint64_t(ow), std::uint64_t(oh), "Rotate");
    Bitmap out(ow, oh);  // each row laid in the background first
    // Where the centre of target pixel (x, y) lies in the source: counter-clockwise on screen
    // (rows grow downwards), undone.
    auto sourceX = [&](int x, double dy) { return (x + 0.5 - ow / 2.0) * c - dy * s + w / 2.0; };
    auto sourceY = [&](int x, double dy) { return (x + 0.5 - ow / 2.0) * s + dy * c + h / 2.0; };
    if (!antialias) {
        // Nearest pixel: the source pixel under the centre.
        ForRows(oh, 20.0 * ow, progress, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const double dy = y + 0.5 - oh / 2.0;
                auto* row = reinterpret_cast<TRGBTriple*>(out.ScanLine(y));
                std::fill(row, row + ow, background);
                for (int x = 0; x < ow; ++x) {
                    const double sx = sourceX(x, dy), sy = sourceY(x, dy);
                    // Floor is used so that a position just left of 0 falls outside the source;
                    // plain truncation would make it pixel 0.
                    const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
                    if (ix >= 0 && ix < w && iy >= 0 && iy < h)
                        row[x] = image.Pixel(ix, iy);
                }
            }
        }, start, 100);
    } else {
        // Bilinear between the four source pixels around the centre, in fixed point: positions
        // in 1/1024 of a pixel, each channel rounded (halves up) from its weighted sum. Beyond
        // the source's edges the background takes part, which smooths the turned edges.
        constexpr int Bits = 10, One = 1 << Bits;
        const int offset = w + h + 2;  // keeps positions positive, so truncation is floor
        const std::uint8_t bg[3]{background.rgbtBlue, background.rgbtGreen, background.rgbtRed};
        static_assert(offsetof(TRGBTriple, rgbtBlue) == 0 && offsetof(TRGBTriple, rgbtRed) == 2);
        auto at = [&](int x, int y) {
            return x >= 0 && x < w && y >= 0 && y < h ? image.ScanLine(y) + 3 * std::ptrdiff_t(x) : bg;
        };
        ForRows(oh, 60.0 * ow, progress, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const double dy = y + 0.5 - oh / 2.0;
                std::uint8_t* row = out.ScanLine(y);
                std::fill_n(reinterpret_cast<TRGBTriple*>(row), ow, background);
                for (int x = 0; x < ow; ++x) {
                    // Half a pixel is taken off so that ix is the pixel whose centre lies at or
                    // left of the position, and fx, in 1/1024 of a pixel, is the weight of its
                    // right neighbour.
                    const int u = static_cast<int>((sourceX(x, dy) - 0.5 + offset) * One) - offset * One;
                    const int v = static_cast<int>((sourceY(x, dy) - 0.5 + offset) * One) - offset * One;
                    const int ix = u >> Bits, iy = v >> Bits;
                    // At ix = -1 the pixel at 0 still takes part, mixed with the background.
                    if (ix < -1 || ix >= w || iy < -1 || iy >= h)
                        continue;  // wholly beyond the source: the background
                    const int fx = u & (One - 1), fy = v & (One - 1);
                    const std::uint8_t *p00, *p10, *p01, *p11;
                    // The unsigned comparisons also reject negative ix and iy, since the fast path
                    // needs all four pixels inside the source.
                    if (static_cast<unsigned>(ix) < static_cast<unsigned>(w - 1) &&
                        static_cast<unsigned>(iy) < static_cast<unsigned>(h - 1)) {
                        p00 = image.ScanLine(iy) + 3 * std::ptrdiff_t(ix);
                        p10 = p00 + 3;
                        p01 = image.ScanLine(iy + 1) + 3 * std::ptrdiff_t(ix);
                        p11 = p01 + 3;
                    } else {
                        // At the edges, the background bytes stand in for pixels outside the
                        // source.
                        p00 = at(ix, iy), p10 = at(ix + 1, iy), p01 = at(ix, iy + 1), p11 = at(ix + 1, iy + 1);
                    }
                    std::uint8_t* to = row + 3 * std::ptrdiff_t(x);
                    // k runs over blue, green and red, the order of both the pixel bytes and `bg`.
                    for (int k = 0; k < 3; ++k) {
                        const int top = p00[k] * (One - fx) + p10[k] * fx;
                        const int bottom = p01[k] * (One - fx) + p11[k] * fx;
                        // The sums stay below 255 * 2^20, within int, and adding 2^19 rounds
                        // halves up. For example, 0 and 255 at fx = 512 and fy = 0 give (133693440
                        // + 524288) >> 20 = 128.
                        to[k] = static_cast<std::uint8_t>((top * (One - fy) + bottom * fy + (1 << (2 * Bits - 1))) >> (2 * Bits));
                    }
                }
            }
        }, start, 100);
    }
    Finished(progress);
    return out;
}

Bitmap CanvasSize(const Bitmap& image, int width, int height, TRGBTriple background, Progress* progress)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Canvas size: width and height must be at least 1");
    // The old picture at the top-left, cut at the right and bottom; the rest background.
    Bitmap out(width, height);
    // Old rows wider than the new width are cut at that width.
    const int copied = std::min(width, image.Width());
    ForRows(height, 3.0 * width, progress, [&](int y0, int y1) {
        std::vector<TRGBTriple> scratch;
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<TRGBTriple*>(out.ScanLine(y));
            // Rows past the old height are all background.
            const int from = y < image.Height() ? copied : 0;
            if (from > 0)
                std::copy_n(ColourRow(image, y, scratch), from, row);
            std::fill(row + from, row + width, background);
        }
    });
    Finished(progress);
    return out;
}

// The image library's kernel of each of our filters, named case by case so that the two lists
// cannot drift apart. "Bell" is its Quadratic, "BSpline" its Spline; None never gets here.
Magick::FilterTypes MagickFilter(ResampleFilter filter)
{
    switch (filter) {
    case ResampleFilter::None: return Magick::PointFilter;
    case ResampleFilter::Triangle: return Magick::TriangleFilter;
    case ResampleFilter::Hermite: return Magick::HermiteFilter;
    case ResampleFilter::Bell: return Magick::QuadraticFilter;
    case ResampleFilter::BSpline: return Magick::SplineFilter;
    case ResampleFilter::Lanczos3: return Magick::LanczosFilter;
    case ResampleFilter::Mitchell: return Magick::MitchellFilter;
    }
    // Reached only for a value that is none of the listed enumerators.
    throw std::invalid_argument("Resample: unknown filter");
}

Bitmap Resample(const Bitmap& image, int width, int height, ResampleFilter filter, Progress* progress)
{
    RequireImage(image, "Resample");
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Resample: width and height must be at least 1");
    // The nearest-pixel case is done here with its own progress; every other filter goes through
    // the image library.
    if (filter == ResampleFilter::None) {
        Bitmap converted;
        const Bitmap& picture = InColour(image, converted, progress, 0, AfterConversion(image));
        // The source column for each target column is worked out once for all rows.
        std::vector<int> columns(std::size_t(width), 0);
        for (int x = 0; x < width; ++x)
            columns[std::size_t(x)] = StretchedSource(x, picture.Width(), width);
        Bitmap out(width, height);
        ForRows(
            height, 3.0 * width, progress,
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const auto* src = reinterpret_cast<const TRGBTriple*>(
                        picture.ScanLine(StretchedSource(y, picture.Height(), height)));
                    auto* row = reinterpret_cast<TRGBTriple*>(out.ScanLine(y));
                    for (int x = 0; x < width; ++x)
                        row[x] = src[columns[std::size_t(x)]];
                }
            },
            AfterConversion(image), 100);
        Finished(progress);
        return out;
    }
    return WithMagick(image, progress, [&](Magick::Image& m) {
        m.filterType(MagickFilter(filter));
        Magick::Geometry size(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
        size.aspect(true);  // exactly this size, not within it
        m.resize(size);
    });
}

Histogram ComputeHistogram(const Bitmap& image, Progress* progress)
{
    Histogram total;
    std::mutex mutex;
    // Each chunk counts into its own histogram and adds it under the lock, so the totals do not
    // depend on how the rows were split.
    ForRows(image.Height(), 12.0 * image.Width(), progress, [&](int y0, int y1) {
        Histogram part;
        std::vector<TRGBTriple> scratch;
        for (int y = y0; y < y1; ++y) {
            const TRGBTriple* row = ColourRow(image, y, scratch);
            for (int x = 0; x < image.Width(); ++x) {
                ++part.red[row[x].rgbtRed];
                ++part.green[row[x].rgbtGreen];
                ++part.blue[row[x].rgbtBlue];
                ++part.gray[GrayOf(row[x])];
            }
        }
        std::lock_guard lock(mutex);
        for (std::size_t v = 0; v < 256; ++v) {
            total.red[v] += part.red[v];
            total.green[v] += part.green[v];
            total.blue[v] += part.blue[v];
            total.gray[v] += part.gray[v];
        }
    });
    Finished(progress);
    return total;
}

std::uint64_t CountColors(const Bitmap& image, const BoxRect* rect, Progress* progress)
{
    // Coordinates are inclusive, and a given rectangle is cut to the image.
    BoxRect r{0, 0, image.Width() - 1, image.Height() - 1};
    if (rect)
        r = BoxRect{std::max(rect->x1, 0), std::max(rect->y1, 0), std::min(rect->x2, r.x2), std::min(rect->y2, r.y2)};
    // An empty image, or a rectangle wholly outside the image, gives 0.
    if (r.IsEmpty())
        return 0;
    const double cost = 4.0 * r.Width();
    // A 1-bit image has at most two colours, so each chunk only notes which bit values it met.
    if (image.Format() == PixelFormat::Mono1) {
        std::atomic<bool> seen[2] = {false, false};
        ForRows(r.Height(), cost, progress, [&](int a, int b) {
            bool mine[2] = {false, false};
            for (int y = r.y1 + a; y < r.y1 + b; ++y)
                for (int x = r.x1; x <= r.x2; ++x)
                    mine[MonoBit(image, x, y)] = true;
            for (int v = 0; v < 2; ++v)
                if (mine[v])
                    seen[v] = true;
        });
        Finished(progress);
        return std::uint64_t(seen[0].load()) + std::uint64_t(seen[1].load());
    }
    // One bit for each 24-bit colour (2 MiB) for each thread at work: a chunk of rows takes a
    // free set, marks its colours and gives the set back; the sets are merged at the end.
    constexpr std::size_t Words = (std::size_t(1) << 24) / 64;
    std::mutex mutex;
    std::vector<std::unique_ptr<std::uint64_t[]>> sets;
    std::vector<std::uint64_t*> free;
    ForRows(r.Height(), cost, progress, [&](int a, int b) {
        std::uint64_t* used;
        {
            std::lock_guard lock(mutex);
            // A chunk takes a free set and allocates a new zeroed one only when all are in use, so
            // there are as many sets as chunks that ever ran at once.
            if (free.empty()) {
                sets.push_back(std::make_unique<std::uint64_t[]>(Words));
                free.push_back(sets.back().get());
            }
            used = free.back();
            free.pop_back();
        }
        for (int y = r.y1 + a; y < r.y1 + b; ++y) {
            const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
            for (int x = r.x1; x <= r.x2; ++x) {
                // For example, (R, G, B) = (1, 0, 65) is c = 65601, which is bit 1 of word 1025.
                const std::uint32_t c = (std::uint32_t(row[x].rgbtRed) << 16) |
                                        (std::uint32_t(row[x].rgbtGreen) << 8) | row[x].rgbtBlue;
                used[c >> 6] |= std::uint64_t(1) << (c & 63);
            }
        }
        std::lock_guard lock(mutex);
        free.push_back(used);
    });
    std::uint64_t count = 0;
    // The sets are combined word by word before counting, so a colour met by several chunks counts
    // once.
    for (std::size_t i = 0; i < Words; ++i) {
        std::uint64_t word = 0;
        for (const auto& set : sets)
            word |= set[i];
        count += static_cast<std::uint64_t>(std::popcount(word));
    }
    Finished(progress);
    return count;
}

Bitmap ReduceColors(const Bitmap& image, int colors, Progress* progress)
{
    RequireImage(image, "Reduce colors");
    // Fewer than three colours give the dithered black-and-white image.
    if (colors < 3)
        return OrderedDitherBW(image, progress);
    // Above the limit, the image comes back unchanged as a copy.
    if (colors > MaxReducedColors)
        return image;
    return WithMagick(image, progress, [&](Magick::Image& m) {
        m.quantizeColors(static_cast<std::size_t>(colors));
        m.quantizeDither(false);
        m.quantize();
    });
}

Bitmap ThresholdBW(const Bitmap& image, int threshold, Progress* progress)
{
    RequireImage(image, "Convert to black and white");
    const bool automatic = threshold == AutoThreshold;
    // The automatic threshold is the mean grey, which takes 0 to 50 percent; the conversion takes
    // the rest.
    const int t = automatic ? MeanGrayRows(image, progress, 0, 50) : threshold;
    // Only strictly brighter pixels become white: with t = 128, grey 128 stays black and 129 turns
    // white.
    Bitmap bw = ToBlackAndWhite(image, progress, automatic ? 50 : 0, 100, [t](int, int, int grey) { return grey > t; });
    Finished(progress);
    return bw;
}

int MeanGray(const Bitmap& image, Progress* progress)
{
    const int mean = MeanGrayRows(image, progress, 0, 100);
    Finished(progress);
    return mean;
}

Bitmap OrderedDitherBW(const Bitmap& image, Progress* progress)
{
    RequireImage(image, "Ordered dither");
    // The pixel's position modulo 8 picks the threshold, so the pattern repeats every 8 pixels in
    // each direction.
    static constexpr std::uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
    };
    // grey > 4 (m + 1/2)  <=>  grey > 4 m + 2 for whole numbers
    Bitmap bw = ToBlackAndWhite(image, progress, 0, 100,
                                [](int x, int y, int grey) { return grey > 4 * kBayer[y & 7][x & 7] + 2; });
    Finished(progress);
    return bw;
}

std::array<Bitmap, 3> SplitChannels(const Bitmap& image, ChannelSpace space, Progress* progress)
{
    RequireImage(image, "Split channels");
    const int w = image.Width(), h = image.Height();
    std::array<Bitmap, 3> out{Bitmap(w, h), Bitmap(w, h), Bitmap(w, h)};
    auto grey = [](int v) { return TRGBTriple{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; };
    ForRows(h, (space == ChannelSpace::HSV ? 40.0 : 6.0) * w, progress, [&](int y0, int y1) {
        std::vector<TRGBTriple> scratch;
        for (int y = y0; y < y1; ++y) {
            const TRGBTriple* row = ColourRow(image, y, scratch);
            TRGBTriple* to[3];
            for (std::size_t k = 0; k < 3; ++k)
                to[k] = reinterpret_cast<TRGBTriple*>(out[k].ScanLine(y));
            for (int x = 0; x < w; ++x) {
                const int r = row[x].rgbtRed, g = row[x].rgbtGreen, b = row[x].rgbtBlue;
                int c0 = r, c1 = g, c2 = b;
                if (space == ChannelSpace::HSV) {
                    // Hue in degrees comes from whichever channel is largest, with red checked
                    // first on ties. Grey pixels (d = 0) have hue 0.
                    const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
                    double hue = 0;  // degrees
                    if (d > 0) {
                        if (max == r)
                            hue = 60.0 * (g - b) / d;
                        else if (max == g)
                            hue = 60.0 * (b - r) / d + 120.0;
                        else
                            hue = 60.0 * (r - g) / d + 240.0;
                        if (hue < 0)
                            hue += 360.0;
                    }
                    // Degrees are scaled to 0 to 255. For example, (255, 128, 0) has hue 60 * 128
                    // / 255 = 30.1, stored as 21, with saturation 255 and value 255.
                    c0 = static_cast<int>(std::nearbyint(hue * 255.0 / 360.0));
                    // Saturation d / max is scaled to 255 and rounded with halves to even, and
                    // black gets 0.
                    c1 = max == 0 ? 0 : DivideRounded(255 * d, max);
                    c2 = max;
                }
                to[0][x] = grey(c0);
                to[1][x] = grey(c1);
                to[2][x] = grey(c2);
            }
        }
    });
    Finished(progress);
    return out;
}

void ForRows(int rows, double costPerRow, Progress* progress, const std::function<void(int, int)>& work, int from,
             int to)
{
    // The callback gets the first row no chunk has taken yet. For example, from 25 to 100 over 200
    // rows with row 80 next reports 25 + 75 * 80 / 200 = 55.
    RunRows(
        0, rows, PlanRows(0, rows, costPerRow), [&](std::int32_t begin, std::int32_t end) { work(begin, end); },
        [&](std::int32_t firstUntaken) {
            if (!progress)
                return;
            // A stop is raised as EAbort from here, ending the run.
            if (progress->StopRequested())
                throw EAbort();
            progress->Report(from + static_cast<int>((to - from) * static_cast<long long>(firstUntaken) / std::max(rows, 1)));
        });
    // The other threads may have taken the last rows before the calling thread looked again.
    StopIfAsked(progress);
}

} // namespace vireo::imageops
