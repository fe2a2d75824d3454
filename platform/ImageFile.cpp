#include "ImageFile.h"
#include "DirectCodecs.h"
#include "ImageFileReference.h"
#include "MagickBridge.h"

#include "SafeWrite.h"
#include "noiseproc.h"

#include "EngineHost.h"

#include <Magick++.h>
#include <magick/policy.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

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
constexpr const char* kCoderPolicy = R"(
  <policy domain="coder" rights="none" pattern="*" />
  <policy domain="delegate" rights="none" pattern="*" />
  <policy domain="path" rights="none" pattern="@*" />
  <policy domain="coder" rights="read|write" pattern="{TIFF,GIF,JPEG,PCX,BMP,BMP2,BMP3,ICO,ICON,CUR,PNG,PNG24,WMF,TGA,PPM,PGM,PBM,PNM,JP2,J2K}" />
)";

// ImageMagick takes the lower of a resource limit a program sets and the value of a policy
// file. The system's policy file (Debian's allows 256 MiB of memory, 16000 pixels a side and
// 128 megapixels) would cut our limits down without a word and make a 100-megapixel
// photograph fail with "cache resources exhausted". So the library starts with a policy file
// of ours, whose resource values are ceilings no limit of ours reaches; SetLimits does the
// limiting, and the messages state what it set.
constexpr const char* kResourceCeilings = R"(
  <policy domain="resource" name="width" value="2147483647" />
  <policy domain="resource" name="height" value="2147483647" />
  <policy domain="resource" name="area" value="1099511627776" />
  <policy domain="resource" name="memory" value="1099511627776" />
  <policy domain="resource" name="map" value="1099511627776" />
  <policy domain="resource" name="disk" value="0" />
  <policy domain="resource" name="list-length" value="64" />
)";

std::string PolicyText(bool withCeilings)
{
    return std::string("<policymap>") + kCoderPolicy + (withCeilings ? kResourceCeilings : "") + "</policymap>\n";
}

ImageFile::Limits g_limits;    // as set
ImageFile::Limits g_applied;   // as the library applies them: never above g_limits
std::once_flag g_initOnce;
std::mutex g_magickMutex;
// Guards the limits as well, for readers that do not wait for a decode in the image library;
// SetLimits holds both.
std::mutex g_limitsMutex;

void ApplyLimits()
{
    // Sides and area are checked here from the file's header before decoding, so that the
    // message can name the picture's size; the library keeps its policy's values for them
    // as a second guard. Memory is the library's to watch: the pixel cache must fit in it.
    Magick::ResourceLimits::memory(g_limits.maxMemoryBytes);
    Magick::ResourceLimits::map(g_limits.maxMemoryBytes);
    Magick::ResourceLimits::disk(0);
    Magick::ResourceLimits::listLength(64);
    // Should a policy file still cap them, the lower values are the truth to report.
    const auto applied = [](MagickCore::ResourceType type, std::uint64_t wanted) {
        return std::min<std::uint64_t>(wanted, MagickCore::GetMagickResourceLimit(type));
    };
    g_applied.maxWidth = int(applied(MagickCore::WidthResource, std::uint64_t(g_limits.maxWidth)));
    g_applied.maxHeight = int(applied(MagickCore::HeightResource, std::uint64_t(g_limits.maxHeight)));
    g_applied.maxPixels = applied(MagickCore::AreaResource, g_limits.maxPixels);
    g_applied.maxMemoryBytes = applied(MagickCore::MemoryResource, g_limits.maxMemoryBytes);
}

// Starts the library with our policy file: written to a private temporary folder, named
// through MAGICK_CONFIGURE_PATH (searched before the system's folders) while the library
// reads its policies, and removed again.
void InitializeWithOwnPolicy()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vireo-magick-XXXXXX";
    const bool haveFolder = ::mkdtemp(folder.data()) != nullptr;
    const std::string file = folder + "/policy.xml";
    bool written = false;
    if (haveFolder) {
        std::ofstream out(file, std::ios::binary);
        out << PolicyText(true);
        written = static_cast<bool>(out.flush());
    }
    const char* previous = std::getenv("MAGICK_CONFIGURE_PATH");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    if (written)
        ::setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
    Magick::InitializeMagick(nullptr);
    MagickCore::SetClientName("vireo");
    // Reads the policy files now, ours first, and adds the coder rules once more in case
    // ours could not be written.
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    MagickCore::SetMagickSecurityPolicy(PolicyText(false).c_str(), ex);
    MagickCore::DestroyExceptionInfo(ex);
    if (written) {
        if (saved)
            ::setenv("MAGICK_CONFIGURE_PATH", saved->c_str(), 1);
        else
            ::unsetenv("MAGICK_CONFIGURE_PATH");
    }
    if (haveFolder) {
        std::remove(file.c_str());
        ::rmdir(folder.c_str());
    }
}

// The library's pixel caches (8 bytes a pixel for our images, each operation making new ones)
// in pixel memory, for the same reason as our bitmaps'. The library gives back a block without
// its size, so the large ones are looked up here; the rest (and any not aligned as the library
// asks, as calloc's are not) are the library's usual kind.
std::mutex g_magickBlocksMutex;
std::unordered_map<void*, std::size_t> g_magickBlocks;

void* AcquireMagickBlock(std::size_t bytes, std::size_t alignment)
{
    if (bytes >= MappedPixelsFrom) {
        void* block = AcquirePixelMemory(bytes);
        if (block != nullptr && reinterpret_cast<std::uintptr_t>(block) % alignment == 0) {
            std::lock_guard lock(g_magickBlocksMutex);
            g_magickBlocks.emplace(block, bytes);
            return block;
        }
        ReleasePixelMemory(block, bytes);
    }
    void* block = nullptr;
    return ::posix_memalign(&block, std::max(alignment, sizeof(void*)), std::max<std::size_t>(bytes, 1)) == 0 ? block
                                                                                                             : nullptr;
}

void RelinquishMagickBlock(void* block)
{
    if (block == nullptr)
        return;
    {
        std::lock_guard lock(g_magickBlocksMutex);
        if (const auto found = g_magickBlocks.find(block); found != g_magickBlocks.end()) {
            const std::size_t bytes = found->second;
            g_magickBlocks.erase(found);
            ReleasePixelMemory(block, bytes);
            return;
        }
    }
    std::free(block);
}

} // namespace

void InitMagick()
{
    std::call_once(g_initOnce, [] {
        MagickCore::SetMagickAlignedMemoryMethods(AcquireMagickBlock, RelinquishMagickBlock);
        InitializeWithOwnPolicy();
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

// A file opened for reading its picture, once it is known to be a regular file of an
// acceptable size.
class OpenedFile {
public:
    explicit OpenedFile(const std::string& fileName) : name_(fileName)
    {
        // Without O_NONBLOCK, opening a pipe would wait for a writer; what was opened is then
        // looked at before a byte is read.
        fd_.fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_.fd < 0)
            throw Failure(std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_.fd, &st) != 0)
            throw Failure(std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            throw Failure("it is a folder, not a file");
        if (!S_ISREG(st.st_mode))
            throw Failure("it is not a regular file (a pipe, socket or device is never read)");
        const std::uint64_t maxBytes = ImageFile::CurrentLimits().maxMemoryBytes;
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
            throw Failure("the file is larger than the allowed " + std::to_string(maxBytes >> 20) + " MiB");
        if (st.st_size == 0)
            throw Failure("the file is empty");
        size_ = static_cast<std::size_t>(st.st_size);
    }

    [[nodiscard]] std::size_t Size() const { return size_; }
    // Reads exactly `size` bytes from `at`; false when the file ended first or failed.
    bool ReadAt(void* into, std::size_t size, std::uint64_t at, int* error = nullptr) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_.fd, static_cast<char*>(into) + done, size - done, off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (error)
                    *error = n < 0 ? errno : 0;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The whole file, in memory that is not cleared before the bytes are read into it.
    [[nodiscard]] std::unique_ptr<char[]> ReadAll() const
    {
        auto bytes = std::make_unique_for_overwrite<char[]>(size_);
        int error = 0;
        if (!ReadAt(bytes.get(), size_, 0, &error))
            throw Failure(error ? std::strerror(error) : "the file could not be read completely");
        return bytes;
    }

private:
    [[nodiscard]] EImageFileError Failure(const std::string& why) const
    {
        return EImageFileError("Cannot open " + Quoted(name_) + ": " + why + ".");
    }

    // Closed also when the constructor refuses the file.
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    std::string name_;
    Descriptor fd_;
    std::size_t size_ = 0;
};

bool IsCorruption(const Magick::Warning& w)
{
    if (dynamic_cast<const Magick::WarningCorruptImage*>(&w))
        return true;
    const std::string s = Lower(w.what());
    return s.find("premature") != std::string::npos || s.find("corrupt") != std::string::npos ||
           s.find("truncat") != std::string::npos || s.find("insufficient image data") != std::string::npos;
}

// "12 million" for large counts, the exact number below a million.
std::string PixelCount(std::uint64_t n)
{
    if (n >= 1'000'000 && n % 1'000'000 == 0)
        return std::to_string(n / 1'000'000) + " million";
    if (n >= 10'000'000)
        return std::to_string((n + 500'000) / 1'000'000) + " million";
    return std::to_string(n);
}

std::string Size(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string MiB(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// The image library's working memory for a picture while it decodes: four 16-bit channels a
// pixel.
constexpr std::uint64_t kDecodeBytesPerPixel = 8;

// Why a picture of this size is not opened, or nothing when it may be.
std::optional<std::string> OverLimits(std::uint64_t width, std::uint64_t height)
{
    const ImageFile::Limits& l = g_applied;
    if (width > std::uint64_t(l.maxWidth) || height > std::uint64_t(l.maxHeight) || width * height > l.maxPixels)
        return "the picture is " + Size(width, height) + " (" + PixelCount(width * height) +
               " in all); this program opens pictures of at most " + ImageFile::LimitsText(l);
    if (width * height * kDecodeBytesPerPixel > l.maxMemoryBytes)
        return "the picture is " + Size(width, height) + "; decoding it needs about " +
               MiB(width * height * kDecodeBytesPerPixel) + " of working memory, more than the " +
               MiB(l.maxMemoryBytes) + " this program allows itself";
    return std::nullopt;
}

// What the file says of its first picture without decoding its pixels, and whether there is
// more than one frame or page.
struct Pinged {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool moreFrames = false;
};

std::optional<Pinged> Ping(std::string_view bytes, const ImageFormat& format)
{
    // A metafile's size depends on the resolution it is drawn at; only drawing it tells.
    if (format.coder == "WMF")
        return std::nullopt;
    MagickCore::ImageInfo* info = MagickCore::CloneImageInfo(nullptr);
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    (void)MagickCore::CopyMagickString(info->magick, format.coder.c_str(), MaxTextExtent);
    (void)MagickCore::CopyMagickString(info->filename, (format.coder + ":").c_str(), MaxTextExtent);
    info->scene = 0;
    info->number_scenes = 2;  // enough to know whether there is more than one
    std::optional<Pinged> result;
    if (MagickCore::Image* list = MagickCore::PingBlob(info, bytes.data(), bytes.size(), ex)) {
        if (list->columns > 0 && list->rows > 0)
            result = Pinged{list->columns, list->rows, MagickCore::GetImageListLength(list) > 1};
        MagickCore::DestroyImageList(list);
    }
    MagickCore::DestroyExceptionInfo(ex);
    MagickCore::DestroyImageInfo(info);
    return result;
}

// The image library's progress monitor, mapped onto a share of a Progress; returning false
// asks the coder to stop.
struct MonitorShare {
    Progress* progress;
    int from;
    int to;
};

MagickCore::MagickBooleanType Monitor(const char*, const MagickCore::MagickOffsetType offset,
                                      const MagickCore::MagickSizeType extent, void* client)
{
    const auto* share = static_cast<const MonitorShare*>(client);
    if (extent > 0) {
        const auto done = std::min<MagickCore::MagickSizeType>(MagickCore::MagickSizeType(std::max<MagickCore::MagickOffsetType>(offset, 0)) + 1, extent);
        const int percent = share->from + int((share->to - share->from) * done / extent);
        // Several phases may report; the bar never runs backwards.
        if (percent > share->progress->Percent())
            share->progress->Report(percent);
    }
    return share->progress->StopRequested() ? MagickCore::MagickFalse : MagickCore::MagickTrue;
}

void StopIfAsked(const Progress* progress)
{
    if (progress && progress->StopRequested())
        throw EAbort();
}

} // namespace

Bitmap ToBitmap(Magick::Image& image, ConversionTrace* trace)
{
    const auto width = image.columns();
    const auto height = image.rows();
    if (width == 0 || height == 0)
        throw std::runtime_error("the image has no pixels");
    if (width > std::size_t(g_applied.maxWidth) || height > std::size_t(g_applied.maxHeight) ||
        std::uint64_t(width) * height > g_applied.maxPixels)
        throw std::runtime_error("the image is " + Size(width, height) + ", more than the " +
                                 ImageFile::LimitsText(g_applied) + " this program handles");
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    // The opacity of an image without an alpha channel is not defined; read it only when the
    // image has one.
    const bool alpha = image.matte();
    std::vector<std::uint8_t> rgba(std::size_t(width) * 4, 255);
    std::vector<std::uint8_t> rgb(alpha ? 0 : std::size_t(width) * 3);
    const std::size_t reportEvery = std::max<std::size_t>(1, height / 100);
    for (std::size_t y = 0; y < height; ++y) {
        if (trace && trace->progress && y % reportEvery == 0) {
            StopIfAsked(trace->progress);
            trace->progress->Report(trace->from + int(std::uint64_t(trace->to - trace->from) * y / height));
        }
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
            if (a != 255 && trace)
                trace->transparent = true;
            row[x] = a == 255 ? TRGBTriple{p[0], p[1], p[2]}
                              : TRGBTriple{direct::OverWhite(p[0], a), direct::OverWhite(p[1], a),
                                           direct::OverWhite(p[2], a)};
        }
    }
    return bitmap;
}

Magick::Image FromBitmap(const Bitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    // 24-bit rows without padding are already what the library reads.
    const std::uint8_t* pixels = bitmap.Bits();
    PixelBuffer packed;
    if (bitmap.Format() != PixelFormat::Bgr24 || std::size_t(bitmap.Stride()) != rowBytes) {
        packed.resize(rowBytes * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = &packed[std::size_t(y) * rowBytes];
            if (bitmap.Format() == PixelFormat::Bgr24) {
                std::memcpy(out, bitmap.ScanLine(y), rowBytes);
            } else {
                const std::uint8_t* in = bitmap.ScanLine(y);
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t v = (in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                    out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = v;
                }
            }
        }
        pixels = packed.data();
    }
    Magick::Image image(static_cast<std::size_t>(width), static_cast<std::size_t>(height), "BGR", Magick::CharPixel,
                        pixels);
    image.depth(8);
    return image;
}

namespace ImageFile {

void Prepare() { InitMagick(); }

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

Limits CurrentLimits()
{
    InitMagick();
    std::lock_guard lock(g_limitsMutex);
    return g_applied;
}

std::string LimitsText(const Limits& limits)
{
    const std::string sides = limits.maxWidth == limits.maxHeight
                                  ? std::to_string(limits.maxWidth) + " pixels a side"
                                  : std::to_string(limits.maxWidth) + " pixels wide and " +
                                        std::to_string(limits.maxHeight) + " pixels high";
    return sides + " and " + PixelCount(limits.maxPixels) + " pixels in all";
}

void RequireWithinLimits(std::uint64_t width, std::uint64_t height, const std::string& what)
{
    const Limits l = CurrentLimits();
    if (width > std::uint64_t(l.maxWidth) || height > std::uint64_t(l.maxHeight) || width * height > l.maxPixels)
        throw std::length_error(what + ": the result would be " + Size(width, height) + " (" +
                                PixelCount(width * height) + " in all); this program handles images of at most " +
                                LimitsText(l));
}

void SetLimits(const Limits& limits)
{
    InitMagick();
    std::lock_guard lock(g_magickMutex);
    std::lock_guard limitsLock(g_limitsMutex);
    g_limits = limits;
    ApplyLimits();
}

} // namespace ImageFile

namespace {

// A direct decoder's result, with its failures in the words of every other load; nothing
// when the file is one for the image library.
template <class DecodeFn>
std::optional<direct::Decoded> DecodeDirectly(const std::string& fileName, const ImageFormat& format,
                                              DecodeFn decode)
{
    try {
        // The size from the header: a picture beyond the limits is refused before any pixel
        // memory is taken, with the limit it passed.
        return decode([](std::uint64_t width, std::uint64_t height) {
            std::unique_lock lock(g_limitsMutex);
            if (auto why = OverLimits(width, height)) {
                lock.unlock();
                throw std::runtime_error(*why);
            }
        });
    } catch (const EAbort&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name +
                              ": there is not enough memory for it.");
    } catch (const std::exception& e) {
        throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name + ": " + e.what() + ".");
    }
}

Bitmap Finish(direct::Decoded&& decoded, Progress* progress, ImageFile::LoadNotes* notes)
{
    if (progress)
        progress->Report(100);
    if (notes)
        *notes = std::move(decoded.notes);
    return std::move(decoded.bitmap);
}

void RequireReadable(const ImageFormat& format, const std::string& fileName)
{
    if (format.coder.empty() || !format.canRead)
        throw EImageFileError("Cannot open " + Quoted(fileName) + ": " + format.name + " files cannot be read.");
}

} // namespace

namespace ImageFile {

Bitmap Load(const std::string& fileName, Progress* progress, LoadNotes* notes)
{
    InitMagick();
    const ImageFormat& format = RequireFormat(fileName, false);
    const OpenedFile file(fileName);
    // Layouts that are read row by row straight into the image, without the file in memory.
    char head[4096];
    const std::size_t headSize = std::min(sizeof head, file.Size());
    if (file.ReadAt(head, headSize, 0)) {
        auto decoded = DecodeDirectly(fileName, format, [&](const direct::SizeCheck& check) {
            return direct::DecodeRows(
                std::string_view(head, headSize), file.Size(),
                [&](void* into, std::size_t size, std::uint64_t at) { return file.ReadAt(into, size, at); },
                format.coder, check, progress);
        });
        if (decoded)
            return Finish(std::move(*decoded), progress, notes);
    }
    const auto bytes = file.ReadAll();
    StopIfAsked(progress);
    return Decode(std::string_view(bytes.get(), file.Size()), format, fileName, progress, notes);
}

Bitmap Decode(std::string_view bytes, const ImageFormat& format, const std::string& fileName, Progress* progress,
              LoadNotes* notes)
{
    InitMagick();
    RequireReadable(format, fileName);
    auto decoded = DecodeDirectly(fileName, format, [&](const direct::SizeCheck& check) {
        return direct::Decode(bytes, format.coder, check, progress);
    });
    if (!decoded) {
        if (const auto why = direct::DataShortOfPixels(bytes, format.coder))
            throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name + ": " + *why + ".");
        return Reference::Decode(bytes, format, fileName, progress, notes);
    }
    return Finish(std::move(*decoded), progress, notes);
}

} // namespace ImageFile

Bitmap ImageFile::Reference::Decode(std::string_view bytes, const ImageFormat& format, const std::string& fileName,
                                    Progress* progress, LoadNotes* notes)
{
    InitMagick();
    RequireReadable(format, fileName);
    std::lock_guard lock(g_magickMutex);
    std::optional<Pinged> pinged;
    try {
        // The size first: a picture beyond the limits is refused before anything is decoded,
        // with the limit it passed.
        pinged = Ping(bytes, format);
        if (pinged)
            if (const auto why = OverLimits(pinged->width, pinged->height))
                throw std::runtime_error(*why);
        StopIfAsked(progress);
        // Declared before the image, which keeps calling the monitor as long as it lives.
        MonitorShare share{progress, 5, 85};
        Magick::Blob blob(bytes.data(), bytes.size());
        Magick::Image image;
        image.quiet(false);
        image.subImage(0);
        image.subRange(1);
        if (format.coder == "WMF")
            image.backgroundColor(Magick::Color("white"));
        if (progress)
            MagickCore::SetImageInfoProgressMonitor(image.imageInfo(), Monitor, &share);
        try {
            image.read(blob, Magick::Geometry(), format.coder);
        } catch (const Magick::Warning& w) {
            if (IsCorruption(w) && !(progress && progress->StopRequested()))
                throw std::runtime_error(Reason(w));
        } catch (const Magick::Error&) {
            // A coder told to stop may say so with an error of its own.
            StopIfAsked(progress);
            throw;
        }
        StopIfAsked(progress);
        if (image.columns() == 0 || image.rows() == 0)
            throw std::runtime_error("no picture could be decoded from it; it is damaged, or larger than the " +
                                     ImageFile::LimitsText(g_applied) + " this program opens");
        LoadNotes found;
        if (image.depth() > 8)
            found.push_back(direct::DeepNote(unsigned(image.depth())));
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
        default: {
            const char* name = MagickCore::CommandOptionToMnemonic(MagickCore::MagickColorspaceOptions,
                                                                   image.colorSpace());
            found.push_back(std::string(name ? name : "other") + " colours converted to RGB");
            image.colorSpace(MagickCore::sRGBColorspace);
            break;
        }
        }
        ConversionTrace trace{progress, 85, 100};
        Bitmap bitmap = ToBitmap(image, &trace);
        if (trace.transparent)
            found.push_back(direct::kTransparencyNote);
        if (pinged && pinged->moreFrames)
            found.push_back("only the first of its frames or pages opened");
        if (progress)
            progress->Report(100);
        if (notes)
            *notes = std::move(found);
        return bitmap;
    } catch (const EAbort&) {
        throw;
    } catch (const EImageFileError&) {
        throw;
    } catch (const Magick::ErrorResourceLimit& e) {
        // The library ran out of what it may use: say what, with the picture's size.
        const std::string why =
            pinged ? "the picture is " + Size(pinged->width, pinged->height) +
                         ", more than the working memory this program allows itself (" + MiB(g_applied.maxMemoryBytes) +
                         ") and its limits of " + ImageFile::LimitsText(g_applied) + " permit"
                   : Reason(e) + " (this program opens pictures of at most " + ImageFile::LimitsText(g_applied) +
                         " within " + MiB(g_applied.maxMemoryBytes) + " of working memory)";
        throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name + ": " + why + ".");
    } catch (const std::bad_alloc&) {
        throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name +
                              ": there is not enough memory for it" +
                              (pinged ? " (" + Size(pinged->width, pinged->height) + ")" : std::string()) + ".");
    } catch (const std::exception& e) {
        throw EImageFileError("Cannot open " + Quoted(fileName) + " as " + format.name + ": " + Reason(e) + ".");
    }
}

namespace {

void SaveWithMagick(const Bitmap& bitmap, const std::string& fileName, const SaveOptions& options,
                    Progress* progress, bool plainPnm)
{
    InitMagick();
    const ImageFormat& format = RequireFormat(fileName, true);
    if (bitmap.IsEmpty())
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": the image has no pixels.");
    Magick::Blob blob;
    {
        std::lock_guard lock(g_magickMutex);
        MonitorShare share{progress, 10, 90};
        try {
            Magick::Image image = FromBitmap(bitmap);
            if (progress) {
                StopIfAsked(progress);
                progress->Report(10);
                MagickCore::SetImageProgressMonitor(image.image(), Monitor, &share);
            }
            std::string coder = format.coder;
            if (coder == "BMP" && options.os2Bitmap.value_or(false))
                coder = "BMP2";
            if (plainPnm && (coder == "PPM" || coder == "PGM" || coder == "PBM"))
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
            if (options.resolution) {
                image.resolutionUnits(Magick::PixelsPerInchResolution);
                image.density(Magick::Geometry(std::size_t(std::lround(options.resolution->first)),
                                               std::size_t(std::lround(options.resolution->second))));
            }
            image.magick(coder);
            image.write(&blob);
        } catch (const Magick::Warning&) {
            // The blob is complete; ImageMagick only had a remark.
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            StopIfAsked(progress);
            throw EImageFileError("Cannot save " + Quoted(fileName) + " as " + format.name + ": " + Reason(e) + ".");
        }
    }
    // Stopped while encoding: the coder gave up part way; the target is not touched.
    StopIfAsked(progress);
    if (blob.length() == 0)
        throw EImageFileError("Cannot save " + Quoted(fileName) + " as " + format.name + ": nothing was encoded.");
    try {
        ReplaceFileContents(fileName, std::string_view(static_cast<const char*>(blob.data()), blob.length()));
    } catch (const EFileWriteError& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": " + e.what() + ".");
    }
    if (progress)
        progress->Report(100);
}

} // namespace

namespace ImageFile {

void Save(const Bitmap& bitmap, const std::string& fileName, const SaveOptions& options, Progress* progress)
{
    InitMagick();
    const ImageFormat& format = RequireFormat(fileName, true);
    if (!direct::Encodes(format.coder, options))
        return SaveWithMagick(bitmap, fileName, options, progress, false);
    if (bitmap.IsEmpty())
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": the image has no pixels.");
    StopIfAsked(progress);
    std::optional<PendingReplacement> out;
    try {
        out.emplace(fileName);
    } catch (const EFileWriteError& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": " + e.what() + ".");
    }
    if (progress)
        progress->Report(10);
    try {
        direct::Encode(bitmap, format.coder, options, *out, progress);
    } catch (const EAbort&) {
        throw;
    } catch (const EFileWriteError& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": " + e.what() + ".");
    } catch (const std::exception& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + " as " + format.name + ": " + e.what() + ".");
    }
    // Stopped while encoding: the target is not touched.
    StopIfAsked(progress);
    try {
        out->Commit();
    } catch (const EFileWriteError& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": " + e.what() + ".");
    }
    if (progress)
        progress->Report(100);
}

bool SavesDeep(const std::string& fileName)
{
    const ImageFormat* format = FormatForFile(fileName);
    return format && direct::EncodesDeep(format->coder, {});
}

void SaveDeep(const DeepImage& image, const std::string& fileName, const SaveOptions& options)
{
    const ImageFormat& format = RequireFormat(fileName, true);
    if (!direct::EncodesDeep(format.coder, options))
        throw EImageFileError("Cannot save " + Quoted(fileName) + " at 16 bits per sample: " + format.name +
                              " files are written at 8.");
    try {
        PendingReplacement out(fileName);
        direct::EncodeDeep(image, format.coder, options, out);
        out.Commit();
    } catch (const EFileWriteError& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + ": " + e.what() + ".");
    } catch (const std::exception& e) {
        throw EImageFileError("Cannot save " + Quoted(fileName) + " as " + format.name + ": " + e.what() + ".");
    }
}

void Reference::Save(const Bitmap& bitmap, const std::string& fileName, const SaveOptions& options,
                     Progress* progress)
{
    SaveWithMagick(bitmap, fileName, options, progress, true);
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
