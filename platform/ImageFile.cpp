#include "ImageFile.h"
#include "MagickBridge.h"

#include "SafeWrite.h"
#include "noiseproc.h"

#include <Magick++.h>
#include <magick/policy.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vireo {

namespace {

// Formats this program knows. Extensions not listed here are refused before any decoder runs.
const std::vector<ImageFormat> kFormats = {
    {"TIFF", "TIFF", {".tif", ".tiff"}, true, true, true},
    {"GIF", "GIF", {".gif"}, true, true, false},
    {"JPEG", "JPEG", {".jpg", ".jpeg", ".jpe"}, true, true, false},
    {"PCX", "PCX", {".pcx"}, true, true, true},
    {"BMP", "BMP", {".bmp", ".dib", ".rle"}, true, true, true},
    {"Windows icon", "ICO", {".ico"}, true, false, false},
    {"Windows cursor", "CUR", {".cur"}, true, false, false},
    {"PNG", "PNG", {".png"}, true, true, true},
    {"Windows metafile", "WMF", {".wmf"}, true, false, false},
    {"Enhanced Windows metafile", "", {".emf"}, false, false, false},
    {"Targa", "TGA", {".tga", ".targa", ".vda", ".icb", ".vst", ".pix"}, true, true, true},
    {"Video for Windows", "", {".avi"}, false, false, false},
    {"Portable pixmap", "PPM", {".ppm", ".pxm"}, true, true, true},
    {"Portable greymap", "PGM", {".pgm"}, true, true, false},
    {"Portable bitmap", "PBM", {".pbm"}, true, true, false},
    {"JPEG 2000", "JP2", {".jp2"}, true, true, false},
    {"JPEG 2000 code stream", "J2K", {".j2k"}, true, true, false},
};

// Coders the policy leaves enabled; everything else ImageMagick has is switched off.
constexpr const char* kPolicy = R"(<policymap>
  <policy domain="coder" rights="none" pattern="*" />
  <policy domain="delegate" rights="none" pattern="*" />
  <policy domain="path" rights="none" pattern="@*" />
  <policy domain="coder" rights="read|write" pattern="{TIFF,GIF,JPEG,PCX,BMP,BMP2,BMP3,ICO,ICON,CUR,PNG,PNG24,WMF,TGA,PPM,PGM,PBM,PNM,JP2,J2K}" />
</policymap>)";

ImageFile::Limits g_limits;
std::once_flag g_initOnce;
std::mutex g_magickMutex;

void ApplyLimits()
{
    Magick::ResourceLimits::width(static_cast<MagickCore::MagickSizeType>(g_limits.maxWidth));
    Magick::ResourceLimits::height(static_cast<MagickCore::MagickSizeType>(g_limits.maxHeight));
    Magick::ResourceLimits::area(g_limits.maxPixels);
    Magick::ResourceLimits::memory(g_limits.maxMemoryBytes);
    Magick::ResourceLimits::map(g_limits.maxMemoryBytes);
    Magick::ResourceLimits::disk(0);
    Magick::ResourceLimits::listLength(64);
}

} // namespace

void InitMagick()
{
    std::call_once(g_initOnce, [] {
        Magick::InitializeMagick(nullptr);
        MagickCore::SetClientName("vireo");
        MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
        MagickCore::SetMagickSecurityPolicy(kPolicy, ex);
        MagickCore::DestroyExceptionInfo(ex);
        ApplyLimits();
    });
}

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

// ImageMagick's messages start with the program name and end with the coder's location;
// keep the part a person can use.
std::string Reason(const std::exception& e)
{
    std::string s = e.what();
    if (s.rfind("vireo: ", 0) == 0)
        s = s.substr(7);
    const auto at = s.find(" @ ");
    if (at != std::string::npos)
        s = s.substr(0, at);
    const auto paren = s.find(" `");
    if (paren != std::string::npos)
        s = s.substr(0, paren);
    return s;
}

const ImageFormat& RequireFormat(const std::string& fileName, bool forWriting)
{
    const ImageFormat* format = ImageFile::FormatForFile(fileName);
    const std::string ext = ExtractFileExt(fileName);
    if (!format)
        throw EImageFileError("Cannot " + std::string(forWriting ? "save " : "open ") + Quoted(fileName) + ": " +
                              (ext.empty() ? std::string("the name has no extension to choose an image format")
                                           : "\"" + ext + "\" is not a known image format") +
                              ".");
    if (format->coder.empty() || (forWriting ? !format->canWrite : !format->canRead))
        throw EImageFileError("Cannot " + std::string(forWriting ? "save " : "open ") + Quoted(fileName) + ": " +
                              format->name + " files can" + (forWriting ? "not be written" : "not be read") +
                              " on this system.");
    return *format;
}

std::string ReadWholeFile(const std::string& fileName)
{
    auto fail = [&](const std::string& why) -> EImageFileError {
        return EImageFileError("Cannot open " + Quoted(fileName) + ": " + why + ".");
    };
    // Without O_NONBLOCK, opening a pipe would wait for a writer; what was opened is then
    // looked at before a byte is read.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw fail(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw fail("it is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        throw fail("it is not a regular file (a pipe, socket or device is never read)");
    if (static_cast<std::uint64_t>(st.st_size) > g_limits.maxMemoryBytes)
        throw fail("the file is larger than the allowed " + std::to_string(g_limits.maxMemoryBytes >> 20) + " MiB");
    if (st.st_size == 0)
        throw fail("the file is empty");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail(std::strerror(errno));
        if (n == 0)
            throw fail("the file could not be read completely");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool IsCorruption(const Magick::Warning& w)
{
    if (dynamic_cast<const Magick::WarningCorruptImage*>(&w))
        return true;
    const std::string s = Lower(w.what());
    return s.find("premature") != std::string::npos || s.find("corrupt") != std::string::npos ||
           s.find("truncat") != std::string::npos || s.find("insufficient image data") != std::string::npos;
}

} // namespace

Bitmap ToBitmap(Magick::Image& image)
{
    const auto width = image.columns();
    const auto height = image.rows();
    if (width == 0 || height == 0)
        throw std::runtime_error("the image has no pixels");
    if (width > std::size_t(g_limits.maxWidth) || height > std::size_t(g_limits.maxHeight) ||
        std::uint64_t(width) * height > g_limits.maxPixels)
        throw std::runtime_error("the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels)");
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    // The opacity of an image without an alpha channel is not defined; read it only when the
    // image has one.
    const bool alpha = image.matte();
    std::vector<std::uint8_t> rgba(std::size_t(width) * 4, 255);
    std::vector<std::uint8_t> rgb(alpha ? 0 : std::size_t(width) * 3);
    for (std::size_t y = 0; y < height; ++y) {
        if (alpha) {
            image.write(0, static_cast<ssize_t>(y), width, 1, "BGRA", Magick::CharPixel, rgba.data());
        } else {
            image.write(0, static_cast<ssize_t>(y), width, 1, "BGR", Magick::CharPixel, rgb.data());
            for (std::size_t x = 0; x < width; ++x)
                std::copy_n(&rgb[x * 3], 3, &rgba[x * 4]);
        }
        auto* row = reinterpret_cast<TRGBTriple*>(bitmap.ScanLine(static_cast<int>(y)));
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgba[x * 4];
            const int a = p[3];
            auto over = [a](int c) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255); };
            row[x] = a == 255 ? TRGBTriple{p[0], p[1], p[2]} : TRGBTriple{over(p[0]), over(p[1]), over(p[2])};
        }
    }
    return bitmap;
}

Magick::Image FromBitmap(const Bitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    std::vector<std::uint8_t> packed(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = &packed[std::size_t(y) * std::size_t(width) * 3];
        if (bitmap.Format() == PixelFormat::Bgr24) {
            std::memcpy(out, bitmap.ScanLine(y), std::size_t(width) * 3);
        } else {
            const std::uint8_t* in = bitmap.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t v = (in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = v;
            }
        }
    }
    Magick::Image image(static_cast<std::size_t>(width), static_cast<std::size_t>(height), "BGR", Magick::CharPixel,
                        packed.data());
    image.depth(8);
    return image;
}

namespace ImageFile {

const std::vector<ImageFormat>& Formats() { return kFormats; }

const ImageFormat* FormatForExtension(const std::string& extension)
{
    const std::string ext = Lower(extension);
    for (const auto& f : kFormats)
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end())
            return &f;
    return nullptr;
}

const ImageFormat* FormatForFile(const std::string& fileName) { return FormatForExtension(ExtractFileExt(fileName)); }

std::string UnwritableReason(const std::string& fileName)
{
    const ImageFormat* format = FormatForFile(fileName);
    if (format && format->canWrite)
        return {};
    std::string known;
    for (const auto& f : kFormats)
        if (f.canWrite)
            for (const auto& e : f.extensions)
                known += (known.empty() ? "" : " ") + e;
    const std::string ext = ExtractFileExt(fileName);
    return (ext.empty() ? std::string("the name has no extension to choose an image format")
                        : "\"" + ext + "\" is not a format that can be written") +
           " (these can: " + known + ")";
}

Limits CurrentLimits() { return g_limits; }

void SetLimits(const Limits& limits)
{
    InitMagick();
    std::lock_guard lock(g_magickMutex);
    g_limits = limits;
    ApplyLimits();
}

Bitmap Load(const std::string& fileName)
{
    InitMagick();
    const ImageFormat& format = RequireFormat(fileName, false);
    return Decode(ReadWholeFile(fileName), format, fileName);
}

Bitmap Decode(std::string_view bytes, const ImageFormat& format, const std::string& fileName)
{
    InitMagick();
    if (format.coder.empty() || !format.canRead)
        throw EImageFileError("Cannot open " + Quoted(fileName) + ": " + format.name + " files cannot be read.");
    std::lock_guard lock(g_magickMutex);
    try {
        Magick::Blob blob(bytes.data(), bytes.size());
        Magick::Image image;
        image.quiet(false);
        image.subImage(0);
        image.subRange(1);
        if (format.coder == "WMF")
            image.backgroundColor(Magick::Color("white"));
        try {
            image.read(blob, Magick::Geometry(), format.coder);
        } catch (const Magick::Warning& w) {
            if (IsCorruption(w))
                throw std::runtime_error(Reason(w));
        }
        if (image.columns() == 0 || image.rows() == 0)
            throw std::runtime_error("no picture could be decoded from it; it is damaged, or larger than the " +
                                     std::to_string(g_limits.maxWidth) + " x " + std::to_string(g_limits.maxHeight) +
                                     " pixels (" + std::to_string(g_limits.maxPixels / 1000000) +
                                     " million in all) this program accepts");
        // Pixels are taken as red, green and blue: an image in another colour space (CMYK
        // from a print workflow above all) is converted to sRGB first, or its channels would
        // be read as if they were red, green and blue.
        switch (image.colorSpace()) {
        case MagickCore::UndefinedColorspace:
        case MagickCore::RGBColorspace:
        case MagickCore::sRGBColorspace:
        case MagickCore::GRAYColorspace:
        case MagickCore::LinearGRAYColorspace:
        case MagickCore::TransparentColorspace: break;
        default: image.colorSpace(MagickCore::sRGBColorspace); break;
        }
        return ToBitmap(image);
    } catch (const EImageFileError&) {
        throw;
    } catch (const std::exception& e) {
        throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name + ": " + Reason(e) + ".");
    }
}

void Save(const Bitmap& bitmap, const std::string& fileName, const SaveOptions& options)
{
    InitMagick();
    const ImageFormat& format = RequireFormat(fileName, true);
    if (bitmap.IsEmpty())
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": the image has no pixels.");
    Magick::Blob blob;
    {
        std::lock_guard lock(g_magickMutex);
        try {
            Magick::Image image = FromBitmap(bitmap);
            std::string coder = format.coder;
            if (coder == "BMP" && options.os2Bitmap.value_or(false))
                coder = "BMP2";
            if (coder == "PPM" || coder == "PGM" || coder == "PBM")
                image.compressType(Magick::NoCompression);
            if (coder == "PBM")
                image.type(Magick::BilevelType);
            else if (coder == "PGM")
                image.type(Magick::GrayscaleType);
            else
                image.type(Magick::TrueColorType);
            if (options.jpegQuality)
                image.quality(static_cast<std::size_t>(std::clamp(*options.jpegQuality, 1, 100)));
            if (options.compression) {
                const std::string c = Lower(*options.compression);
                if (c == "none")
                    image.compressType(Magick::NoCompression);
                else if (c == "lzw")
                    image.compressType(Magick::LZWCompression);
                else if (c == "zip")
                    image.compressType(Magick::ZipCompression);
                else if (c == "packbits")
                    image.compressType(Magick::RLECompression);
                else if (c == "jpeg")
                    image.compressType(Magick::JPEGCompression);
                else
                    throw std::runtime_error("unknown compression \"" + *options.compression + "\"");
            }
            if (options.rleCompression)
                image.compressType(*options.rleCompression ? Magick::RLECompression : Magick::NoCompression);
            image.magick(coder);
            image.write(&blob);
        } catch (const Magick::Warning&) {
            // The blob is complete; ImageMagick only had a remark.
        } catch (const std::exception& e) {
            throw EImageFileError("Cannot save " + Quoted(fileName) + " as " + format.name + ": " + Reason(e) + ".");
        }
    }
    if (blob.length() == 0)
        throw EImageFileError("Cannot save " + Quoted(fileName) + " as " + format.name + ": nothing was encoded.");
    try {
        ReplaceFileContents(fileName, std::string_view(static_cast<const char*>(blob.data()), blob.length()));
    } catch (const EFileWriteError& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": " + e.what() + ".");
    }
}

const std::vector<DialogFilter>& OpenDialogFilters()
{
    static const std::vector<DialogFilter> filters = {
        {"All graphics",
         "*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.targa;"
         "*.vda;*.icb;*.vst;*.pix;*.avi;*.ppm"},
        {"TIFF Bitmap (TIF;TIFF)", "*.tif;*.tiff"},
        {"CompuServe Bitmap (GIF)", "*.gif"},
        {"JPEG Bitmap (JPG;JPEG;JPE)", "*.jpg;*.jpeg;*.jpe"},
        {"PaintBrush (PCX)", "*.pcx"},
        {"Windows Bitmap (BMP;DIB;RLE)", "*.bmp;*.dib;*.rle"},
        {"Windows Icon (ICO)", "*.ico"},
        {"Windows Cursor (CUR)", "*.cur"},
        {"Portable Network Graphics (PNG)", "*.png"},
        {"Windows Metafile (WMF)", "*.wmf"},
        {"Enhanced Windows Metafile (EMF)", "*.emf"},
        {"Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
        {"Video for Windows (AVI)", "*.avi"},
        {"PPM", "*.ppm"},
    };
    return filters;
}

const std::vector<DialogFilter>& SaveDialogFilters()
{
    static const std::vector<DialogFilter> filters = {
        {"JPEG Bitmap (JPG)", "*.jpg"},
        {"TIFF Bitmap (TIF)", "*.tif"},
        {"PaintBrush (PCX)", "*.pcx"},
        {"Portable Network Graphics (PNG)", "*.png"},
        {"Windows Bitmap (BMP)", "*.bmp"},
        {"OS/2 Bitmap (BMP)", "*.bmp"},
        {"Targa Bitmap (TGA)", "*.tga"},
        {"Portable PixMap (PXM)", "*.pxm"},
        {"Portable PixMap (PPM)", "*.ppm"},
        {"Portable GreyMap (PGM)", "*.pgm"},
        {"Portable Bitmap (PBM)", "*.pbm"},
        {"JPEG2000 (JP2)", "*.jp2"},
        {"JPEG2000 Code Stream (J2K)", "*.j2k"},
    };
    return filters;
}

} // namespace ImageFile

} // namespace vireo
