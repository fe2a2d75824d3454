// The arithmetic mean filter: every pixel of a rectangle becomes the channel-wise mean of the
// (2n + 1) x (2n + 1) window around it, rounded to the nearest integer.
//
// Window positions beyond the rectangle are clamped onto its edge, so a pixel near the edge
// counts once for every position mapped onto it and the divisor is always (2n + 1)². Pixels
// outside the rectangle are neither read nor written; the whole-image form is the rectangle
// over the whole image, with the same clamping and no black margin.
//
// The window sums are exact integers however they are gathered, so each row takes column
// sums first and slides a running sum along them; the result is that of adding the
// (2n + 1)² positions one by one.
#include "ImageEnProcColor.h"
#include "OperationFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vireo {

namespace {

struct ChannelSums {
    std::int32_t r = 0, g = 0, b = 0;

    void Add(const TRGBTriple& p)
    {
        r += p.rgbtRed;
        g += p.rgbtGreen;
        b += p.rgbtBlue;
    }
    void Add(const ChannelSums& s)
    {
        r += s.r;
        g += s.g;
        b += s.b;
    }
    void Subtract(const ChannelSums& s)
    {
        r -= s.r;
        g -= s.g;
        b -= s.b;
    }
};

// Filters rows [jBegin, jEnd) of the region held in S (column i, row j) into R.
void MeanRows(const TRGBTripleDynamicArray& S, TRGBTripleDynamicArray& R, int n, std::int32_t jBegin,
              std::int32_t jEnd)
{
    const int w = S.Columns();
    const int h = S.Rows();
    if (w == 0)
        return;
    const double count = double((2 * n + 1) * (2 * n + 1));
    // N is odd, so no quotient lies halfway between two integers.
    auto mean = [count](std::int32_t s) { return static_cast<std::uint8_t>(std::nearbyint(s / count)); };
    std::vector<ChannelSums> column(static_cast<std::size_t>(w));
    for (std::int32_t j = jBegin; j < jEnd; ++j) {
        for (int i = 0; i < w; ++i) {
            const TRGBTriple* col = S[i];
            ChannelSums c;
            for (int dj = -n; dj <= n; ++dj)
                c.Add(col[std::clamp(j + dj, 0, h - 1)]);
            column[std::size_t(i)] = c;
        }
        ChannelSums s;
        for (int k = -n; k <= n; ++k)
            s.Add(column[std::size_t(std::clamp(k, 0, w - 1))]);
        for (int i = 0; i < w; ++i) {
            R[i][j] = TRGBTriple{mean(s.b), mean(s.g), mean(s.r)};
            s.Add(column[std::size_t(std::min(i + n + 1, w - 1))]);
            s.Subtract(column[std::size_t(std::max(i - n, 0))]);
        }
    }
}

} // namespace

void TImageEnProcColor::ArithmeticMeanFilterRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                                 std::int32_t Passes, std::uint8_t MaskSize, bool ToFile,
                                                 const std::string& FileName)
{
    TOperationFrame frame(*this, y1, y2, Passes);
    TImageRows& image = host_.Image();
    RequireColourImage(image, "The arithmetic mean filter");
    RequireKnownMaskSize(MaskSize);
    RequireRectangleInside(image, x1, y1, x2, y2);
    frame.RequireStepFits();
    TRGBTripleDynamicArray S(x2 - x1 + 1, y2 - y1 + 1);
    TRGBTripleDynamicArray R(x2 - x1 + 1, y2 - y1 + 1);
    CopyRegionIn(image, x1, y1, x2, y2, S, 0);
    for (std::int32_t pass = 1; pass <= Passes; ++pass) {
        frame.ForEachRow(pass, [&](std::int32_t begin, std::int32_t end) {
            MeanRows(S, R, MaskSize, begin - y1, end - y1);
        }, 6.0 * (2 * MaskSize + 3) * S.Columns());
        CopyRegionOut(R, 0, x1, y1, x2, y2, image);
        // R was written everywhere, so exchanging the copies makes it the next source.
        std::swap(S, R);
        host_.Refresh();
        if (ToFile)
            frame.WritePassFile(FileName, MaskSize, pass);
        host_.ProcessMessages();
    }
    frame.Complete("AMF");
}

void TImageEnProcColor::ArithmeticMeanFilter(std::int32_t Passes, std::uint8_t MaskSize, bool ToFile,
                                             const std::string& FileName)
{
    ArithmeticMeanFilterRect(0, 0, LastColumn(), LastRow(), Passes, MaskSize, ToFile, FileName);
}

} // namespace vireo
