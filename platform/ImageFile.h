// Reading and writing image files. The format is chosen by the file name's extension through
// our own table; only the coders of that table are ever used, and resource limits keep
// hostile files from exhausting memory. Every failure is an EImageFileError that names the
// file and says what went wrong.
#pragma once

#include "Bitmap.h"
#include "Progress.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

class EImageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageFormat {
    std::string name;                     // e.g. "JPEG"
    std::string coder;                    // the ImageMagick coder behind it, e.g. "JPEG"
    std::vector<std::string> extensions;  // lower case, with the dot: ".jpg", ".jpeg", ".jpe"
    bool canRead = false;
    bool canWrite = false;
    bool lossless = false;                // a save then load gives the same pixels
};

// Parameters some formats take when saving. Unset values leave the coder's default.
struct SaveOptions {
    std::optional<int> jpegQuality;           // 1 to 100
    std::optional<std::string> compression;   // TIFF: "None", "LZW", "Zip", "PackBits", "JPEG"
    std::optional<bool> rleCompression;       // BMP and TGA
    std::optional<bool> os2Bitmap;            // BMP written in the OS/2 variant
    // Dots per inch across and down, written where the format holds it (PNG, JPEG, TIFF);
    // without it the file states none.
    std::optional<std::pair<double, double>> resolution;
};

// Colour at 16 bits per sample: red, green and blue of each pixel, row after row. What a
// scanner gives at that depth, written as it is to the formats that hold it.
struct DeepImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;
};

namespace ImageFile {

// Starts the image library, which otherwise starts on first use. It sets an environment
// variable for a moment while it starts, so a program calls this before it starts threads.
void Prepare();

// The whole table of formats.
[[nodiscard]] const std::vector<ImageFormat>& Formats();
// The format an extension selects ("" or an unknown extension give nullptr). Case does not matter.
[[nodiscard]] const ImageFormat* FormatForExtension(const std::string& extension);
[[nodiscard]] const ImageFormat* FormatForFile(const std::string& fileName);

// Why an image cannot be saved under this name (no extension, or one that selects no format
// that can be written), with the extensions that can; empty when it can be.
[[nodiscard]] std::string UnwritableReason(const std::string& fileName);

// What a load left out or changed to make a 24-bit colour image of a file, in words for the
// user ("transparency laid over white", "16 bits per channel reduced to 8", ...). Empty when
// the picture came through whole.
using LoadNotes = std::vector<std::string>;

// Loads any supported file as a 24-bit colour image (palette, grey, 16-bit and alpha images
// are converted; transparent pixels are laid over white; of several frames or pages the
// first is taken). With `progress`, reports 0 to 100 while it reads and decodes, and stops
// with EAbort when asked to; `notes` receives what the conversion changed.
[[nodiscard]] Bitmap Load(const std::string& fileName, Progress* progress = nullptr, LoadNotes* notes = nullptr);
// Load's decoding of a file's bytes in the given format; fileName only names it in errors.
[[nodiscard]] Bitmap Decode(std::string_view bytes, const ImageFormat& format, const std::string& fileName,
                            Progress* progress = nullptr, LoadNotes* notes = nullptr);

// Saves through a temporary file in the target's folder that replaces the target only when
// it is complete; a failed or stopped save leaves an existing target as it was. With
// `progress`, reports 0 to 100 while it encodes and writes, and stops with EAbort when asked
// to before the target is replaced.
void Save(const Bitmap& image, const std::string& fileName, const SaveOptions& options = {},
          Progress* progress = nullptr);

// Whether SaveDeep writes this file name's format (PNG and TIFF).
[[nodiscard]] bool SavesDeep(const std::string& fileName);
// Saves 16-bit colour as Save saves an image, at 16 bits per sample.
void SaveDeep(const DeepImage& image, const std::string& fileName, const SaveOptions& options = {});

// Limits applied to every file read: pixels per side, pixels in all, and the working memory
// the image library may take for decoding (about 8 bytes a pixel while it decodes, on top of
// the 3 bytes a pixel of the loaded image). A file beyond them is refused with a message that
// states the limit it passed. The system's ImageMagick policy does not lower them: this
// program brings its own.
struct Limits {
    int maxWidth = 65535;
    int maxHeight = 65535;
    std::uint64_t maxPixels = 400'000'000;
    std::uint64_t maxMemoryBytes = 4ull << 30;
};
[[nodiscard]] Limits CurrentLimits();
void SetLimits(const Limits& limits);
// The limits in words, as the README and the messages state them: "65535 pixels a side and
// 400 million pixels in all".
[[nodiscard]] std::string LimitsText(const Limits& limits);
// The same limits for an image a command makes (a turned picture, say), checked before its
// memory is taken: throws std::length_error naming `what`, the size and the limits.
void RequireWithinLimits(std::uint64_t width, std::uint64_t height, const std::string& what);

// The file types the workbench's open and save dialogs offer, in their order: a description
// and its patterns ("*.tif;*.tiff"). Every pattern names an extension of the table above.
struct DialogFilter {
    const char* description;
    const char* patterns;
};
[[nodiscard]] const std::vector<DialogFilter>& OpenDialogFilters();
[[nodiscard]] const std::vector<DialogFilter>& SaveDialogFilters();

} // namespace ImageFile

} // namespace vireo
