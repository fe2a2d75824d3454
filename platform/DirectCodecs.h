// The common formats (PNG, JPEG, TIFF, BMP, PNM) read and written straight between the file
// and a 24-bit Bitmap through their own libraries, with no 16-bit intermediate and no
// cleared buffers. A decoder takes only the layouts it turns into exactly the pixels the
// image library would (ImageFile's tests compare the two on every fixture and fuzzing input);
// for anything else (another layout, damage, a warning, more than one frame) it returns
// nothing and the image library decodes the file, with its own messages.
#pragma once

#include "Bitmap.h"
#include "ImageFile.h"
#include "Progress.h"
#include "SafeWrite.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireo::direct {

// Refuses (throws) a picture of this size before any pixel memory is taken.
using SizeCheck = std::function<void(std::uint64_t width, std::uint64_t height)>;

struct Decoded {
    Bitmap bitmap;
    ImageFile::LoadNotes notes;
};

// With `progress`, reports from 5 to 85 percent over the rows and throws EAbort when asked to.
[[nodiscard]] std::optional<Decoded> Decode(std::string_view bytes, const std::string& coder, const SizeCheck& check,
                                            Progress* progress);

// Why the file cannot hold the pixels its header declares, or nothing when it may: a PNG
// whose compressed data is too short for them even at the best ratio deflate reaches, an
// uncompressed BMP shorter than its rows. The image library would take the memory for all the
// declared pixels before finding the data missing, so such a file is refused first.
[[nodiscard]] std::optional<std::string> DataShortOfPixels(std::string_view bytes, const std::string& coder);

// Reads `size` bytes of the file from `at` into `into`; false when it cannot.
using ReadAt = std::function<bool(void* into, std::size_t size, std::uint64_t at)>;
// Decode for the layouts read row by row straight from the file into the bitmap (binary
// portable any-maps), without the file's bytes in memory first; `head` is the file's start.
[[nodiscard]] std::optional<Decoded> DecodeRows(std::string_view head, std::uint64_t fileSize, const ReadAt& read,
                                                const std::string& coder, const SizeCheck& check, Progress* progress);

// Whether Encode writes this coder with these options; the image library writes the rest.
[[nodiscard]] bool Encodes(const std::string& coder, const SaveOptions& options);
// Writes the image into `out`, reporting from 10 to 90 percent over the rows; throws EAbort
// when asked to stop and std::runtime_error when the library fails.
void Encode(const Bitmap& image, const std::string& coder, const SaveOptions& options, PendingReplacement& out,
            Progress* progress);

// Whether EncodeDeep writes this coder with these options (PNG, and TIFF as Encode writes it).
[[nodiscard]] bool EncodesDeep(const std::string& coder, const SaveOptions& options);
// Writes 16-bit colour into `out`; throws std::runtime_error when the library fails.
void EncodeDeep(const DeepImage& image, const std::string& coder, const SaveOptions& options,
                PendingReplacement& out);

// What both decoding paths say of the conversion, and how they lay a pixel over white.
std::string DeepNote(unsigned bitsPerChannel);
inline constexpr const char* kTransparencyNote = "transparency laid over white";
[[nodiscard]] inline std::uint8_t OverWhite(int channel, int alpha)
{
    return static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}
// A 16-bit sample to 8 bits, rounded as the image library rounds it.
[[nodiscard]] inline std::uint8_t Reduce16(unsigned v)
{
    return static_cast<std::uint8_t>(((v + 128u) - ((v + 128u) >> 8)) >> 8);
}

// The JPEG quality when none is asked for, the image library's default.
inline constexpr int kDefaultJpegQuality = 92;

} // namespace vireo::direct
