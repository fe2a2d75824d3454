// The direct decoders and encoders of the common formats against the image library's path,
// which stays callable as ImageFile::Reference: the same pixels and notes (or the same error)
// for every fixture, every fuzzing input and a table of layouts made here; files that decode
// to the same pixels when written; limits checked from the header before any pixel memory.
#include "DirectCodecs.h"
#include "EngineHost.h"
#include "ImageFile.h"
#include "ImageFileReference.h"
#include "TestSupport.h"

#include <Magick++.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <tuple>

namespace fs = std::filesystem;

namespace vireo {
namespace {

using test::TempFolder;

class StartImageLibrary : public ::testing::Environment {
public:
    void SetUp() override { ImageFile::Prepare(); }
};
[[maybe_unused]] const auto* const kStart = ::testing::AddGlobalTestEnvironment(new StartImageLibrary);

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Photograph-like enough for the coders: smooth gradients with noise on top.
Bitmap Picture(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB((x * 7 + int(gen() % 24)) & 255, (y * 5 + int(gen() % 24)) & 255,
                                     ((x + y) * 3 + int(gen() % 24)) & 255));
    return b;
}

// What a decoding path made of some bytes: the pixels and notes, or its message.
struct Outcome {
    Bitmap bitmap;
    ImageFile::LoadNotes notes;
    std::string error;
};

template <class DecodeFn>
Outcome Outcomes(DecodeFn decode)
{
    Outcome o;
    try {
        o.bitmap = decode(&o.notes);
    } catch (const EImageFileError& e) {
        o.error = e.what();
    }
    return o;
}

void ExpectSameOutcome(std::string_view bytes, const ImageFormat& format, const std::string& what)
{
    const Outcome fast = Outcomes([&](ImageFile::LoadNotes* n) { return ImageFile::Decode(bytes, format, "f", nullptr, n); });
    const Outcome ref =
        Outcomes([&](ImageFile::LoadNotes* n) { return ImageFile::Reference::Decode(bytes, format, "f", nullptr, n); });
    // A header that announces more than the limits is refused on its word by the direct
    // decoders, where the image library may first find the data missing.
    if (fast.error.find("this program opens pictures of at most") == std::string::npos || ref.error.empty()) {
        EXPECT_EQ(fast.error, ref.error) << what;
    }
    EXPECT_TRUE(fast.bitmap == ref.bitmap) << what;
    EXPECT_EQ(fast.notes, ref.notes) << what;
}

TEST(DirectDecoding, FixturesAndFuzzingInputsDecodeAsTheImageLibraryDecodesThem)
{
    int files = 0;
    for (const auto& entry : fs::directory_iterator(VIREO_TEST_DATA)) {
        const ImageFormat* format = ImageFile::FormatForFile(entry.path().string());
        if (!format || !entry.is_regular_file())
            continue;
        ExpectSameOutcome(Bytes(entry.path()), *format, entry.path().string());
        ++files;
    }
    EXPECT_GE(files, 6);
    // As the fuzzing target reads them: the first byte picks the format.
    std::vector<const ImageFormat*> readable;
    for (const auto& f : ImageFile::Formats())
        if (f.canRead && !f.coder.empty())
            readable.push_back(&f);
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(VIREO_FUZZ_CORPUS)) {
        const std::string bytes = Bytes(entry.path());
        if (bytes.size() < 2)
            continue;
        const ImageFormat& format = *readable[static_cast<unsigned char>(bytes[0]) % readable.size()];
        ExpectSameOutcome(std::string_view(bytes).substr(1), format, entry.path().string());
        ++inputs;
    }
    EXPECT_GE(inputs, 40);
}

// A file made by the image library, and whether the direct decoder takes it.
struct Layout {
    const char* what;
    const char* name;
    std::function<void(Magick::Image&)> prepare;
    bool direct;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.what; }

Magick::Image FromPicture(const Bitmap& b, bool alpha)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGBTriple p = b.Pixel(x, y);
            samples.insert(samples.end(), {p.rgbtRed, p.rgbtGreen, p.rgbtBlue});
            if (alpha)
                samples.push_back(std::uint8_t((x * 37 + y) & 255));
        }
    return Magick::Image(std::size_t(b.Width()), std::size_t(b.Height()), alpha ? "RGBA" : "RGB", Magick::CharPixel,
                         samples.data());
}

class Layouts : public ::testing::TestWithParam<Layout> {};

TEST_P(Layouts, DecodeToTheImageLibrarysPixelsAndNotes)
{
    const Layout& l = GetParam();
    TempFolder dir;
    const std::string file = dir / l.name;
    Magick::Image image = FromPicture(Picture(37, 23, 4), std::string(l.what).find("alpha") != std::string::npos);
    l.prepare(image);
    // BMP3 is the one layout chosen by the coder's name; otherwise the file's format.
    const std::string coder = image.magick() == "BMP3" ? image.magick() : ImageFile::FormatForFile(file)->coder;
    image.write(coder + ":" + file);
    const std::string bytes = Bytes(file);
    // The layouts the names promise.
    if (std::string(l.what).find("PNG palette") == 0) {
        ASSERT_EQ(bytes[25], 3) << "a palette PNG";
    }
    if (std::string(l.what).find("transparency") != std::string::npos) {
        ASSERT_NE(bytes.find("tRNS"), std::string::npos);
    }
    const ImageFormat& format = *ImageFile::FormatForFile(file);
    ImageFile::LoadNotes refNotes;
    const Bitmap ref = ImageFile::Reference::Decode(bytes, format, file, nullptr, &refNotes);
    const auto direct = direct::Decode(bytes, format.coder, [](std::uint64_t, std::uint64_t) {}, nullptr);
    ASSERT_EQ(direct.has_value(), l.direct);
    if (direct) {
        EXPECT_TRUE(direct->bitmap == ref);
        EXPECT_EQ(direct->notes, refNotes);
    }
}

const Layout kLayouts[] = {
    {"PNG RGB", "a.png", [](Magick::Image& i) { i.type(Magick::TrueColorType); }, true},
    {"PNG RGB alpha", "a.png", [](Magick::Image& i) { i.type(Magick::TrueColorMatteType); }, true},
    {"PNG 16 bit RGB", "a.png", [](Magick::Image& i) { i.depth(16); i.type(Magick::TrueColorType); }, true},
    {"PNG 16 bit alpha", "a.png", [](Magick::Image& i) { i.depth(16); i.type(Magick::TrueColorMatteType); }, true},
    {"PNG grey", "a.png", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, true},
    {"PNG grey alpha", "a.png", [](Magick::Image& i) { i.type(Magick::GrayscaleMatteType); }, true},
    {"PNG 16 bit grey", "a.png", [](Magick::Image& i) { i.type(Magick::GrayscaleType); i.depth(16); }, true},
    {"PNG bilevel", "a.png", [](Magick::Image& i) { i.type(Magick::BilevelType); }, true},
    {"PNG 2 bit grey", "a.png", [](Magick::Image& i) { i.type(Magick::GrayscaleType); i.depth(2); }, true},
    {"PNG palette", "a.png", [](Magick::Image& i) { i.quantizeColors(50); i.quantize(); i.type(Magick::PaletteType); }, true},
    {"PNG palette with transparency alpha", "a.png", [](Magick::Image& i) { i.quantizeColors(50); i.quantize(); i.type(Magick::PaletteMatteType); }, true},
    {"PNG interlaced", "a.png", [](Magick::Image& i) { i.interlaceType(Magick::LineInterlace); }, false},
    {"JPEG 4:4:4", "a.jpg", [](Magick::Image& i) { i.quality(95); }, true},
    {"JPEG 4:2:0", "a.jpg", [](Magick::Image& i) { i.quality(75); i.defineValue("jpeg", "sampling-factor", "2x2"); }, true},
    {"JPEG 4:2:2", "a.jpg", [](Magick::Image& i) { i.defineValue("jpeg", "sampling-factor", "2x1"); }, true},
    {"JPEG grey", "a.jpg", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, true},
    {"JPEG progressive", "a.jpg", [](Magick::Image& i) { i.interlaceType(Magick::PlaneInterlace); }, true},
    {"JPEG CMYK", "a.jpg", [](Magick::Image& i) { i.colorSpace(Magick::CMYKColorspace); }, false},
    {"TIFF RGB", "a.tif", [](Magick::Image& i) { i.type(Magick::TrueColorType); }, true},
    {"TIFF LZW", "a.tif", [](Magick::Image& i) { i.type(Magick::TrueColorType); i.compressType(Magick::LZWCompression); }, true},
    {"TIFF Zip", "a.tif", [](Magick::Image& i) { i.type(Magick::TrueColorType); i.compressType(Magick::ZipCompression); }, true},
    {"TIFF PackBits", "a.tif", [](Magick::Image& i) { i.type(Magick::TrueColorType); i.compressType(Magick::RLECompression); }, true},
    {"TIFF grey", "a.tif", [](Magick::Image& i) { i.type(Magick::GrayscaleType); }, true},
    {"TIFF RGB alpha", "a.tif", [](Magick::Image& i) { i.type(Magick::TrueColorMatteType); }, false},
    {"TIFF 16 bit", "a.tif", [](Magick::Image& i) { i.type(Magick::TrueColorType); i.depth(16); }, false},
    {"TIFF CMYK", "a.tif", [](Magick::Image& i) { i.colorSpace(Magick::CMYKColorspace); }, false},
    {"BMP 24 bit", "a.bmp", [](Magick::Image& i) { i.type(Magick::TrueColorType); }, true},
    {"BMP3 24 bit", "a.bmp", [](Magick::Image& i) { i.type(Magick::TrueColorType); i.magick("BMP3"); }, true},
    {"BMP palette", "a.bmp", [](Magick::Image& i) { i.quantizeColors(50); i.quantize(); i.type(Magick::PaletteType); }, false},
    {"PPM binary", "a.ppm", [](Magick::Image& i) { i.type(Magick::TrueColorType); }, true},
    {"PPM text", "a.ppm", [](Magick::Image& i) { i.type(Magick::TrueColorType); i.compressType(Magick::NoCompression); }, true},
    {"PGM binary", "a.pgm", [](Magick::Image&) {}, true},
    {"PGM text", "a.pgm", [](Magick::Image& i) { i.compressType(Magick::NoCompression); }, true},
    {"PBM binary", "a.pbm", [](Magick::Image&) {}, true},
    {"PBM text", "a.pbm", [](Magick::Image& i) { i.compressType(Magick::NoCompression); }, true},
    {"PPM 16 bit", "a.ppm", [](Magick::Image& i) { i.depth(16); }, false},
};

INSTANTIATE_TEST_SUITE_P(Formats, Layouts, ::testing::ValuesIn(kLayouts), test::CaseName());

// Hand-made files of layouts the image library does not write, decoded from memory and
// loaded from a file.
TEST(DirectDecoding, HandMadeLayouts)
{
    auto le32 = [](std::int32_t v) {
        const auto u = std::uint32_t(v);
        return std::string{char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    };
    // 2 x 2, rows from the top (negative height), each row padded to 8 bytes.
    const std::string pixels = std::string("\x01\x02\x03\x04\x05\x06\0\0", 8) +
                               std::string("\x07\x08\x09\x0a\x0b\x0c\0\0", 8);
    const std::string topDown = "BM" + le32(54 + 16) + le32(0) + le32(54) + le32(40) + le32(2) + le32(-2) +
                                std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + pixels;
    const struct {
        const char* what;
        const char* extension;
        std::string bytes;
        bool direct;
    } table[] = {
        {"BMP with rows from the top", ".bmp", topDown, true},
        {"PPM with comments in its header", ".ppm", "P6 # size\n2 1 # then\n255\n\x01\x02\x03\x04\x05\x06", true},
        {"plain PPM with a comment between values", ".ppm", "P3\n1 1\n255\n1 # red\n2 3\n", true},
        {"plain PPM with a comment at its end", ".ppm", "P3\n1 1\n255\n1 2 3\n# Plain\n", false},
        {"PPM with bytes after its pixels", ".ppm", "P6\n1 1\n255\n\x01\x02\x03P6", false},
        {"PGM of another maximum", ".pgm", "P5\n2 1\n15\n\x03\x0f", false},
        {"PGM", ".pgm", "P5\n3 1\n255\n\x03\x80\xff", true},
        {"PBM", ".pbm", "P4\n11 2\n\xa5\x40\x0f\xff", true},
        {"PPM cut short", ".ppm", "P6\n2 2\n255\n\x01\x02\x03\x04\x05\x06\x07", false},
    };
    TempFolder dir;
    for (const auto& c : table) {
        const ImageFormat& format = *ImageFile::FormatForExtension(c.extension);
        const auto direct = direct::Decode(c.bytes, format.coder, [](std::uint64_t, std::uint64_t) {}, nullptr);
        EXPECT_EQ(direct.has_value(), c.direct) << c.what;
        ExpectSameOutcome(c.bytes, format, c.what);
        // Loaded from a file, where portable any-maps are read row by row.
        const std::string file = dir / (std::string("case") + c.extension);
        std::ofstream(file, std::ios::binary) << c.bytes;
        const Outcome loaded = Outcomes([&](ImageFile::LoadNotes* n) { return ImageFile::Load(file, nullptr, n); });
        const Outcome ref = Outcomes(
            [&](ImageFile::LoadNotes* n) { return ImageFile::Reference::Decode(c.bytes, format, file, nullptr, n); });
        EXPECT_EQ(loaded.error, ref.error) << c.what;
        EXPECT_TRUE(loaded.bitmap == ref.bitmap) << c.what;
        EXPECT_EQ(loaded.notes, ref.notes) << c.what;
    }
}

// Headers that announce more than the limits are refused with the limit's message, whichever
// path reads them: the direct decoders never reach their allocation.
TEST(DirectDecoding, HeaderThatLiesIsRefusedBeforeAnyPixelMemory)
{
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The fuzzing corpus's PNG announces 60000 x 60000 pixels, with valid checksums.
    const std::string png = Bytes(std::string(VIREO_FUZZ_CORPUS) + "/huge-header.png").substr(1);
    std::string bmp = "BM" + le32(54 + 12) + le32(0) + le32(54) + le32(40) + le32(60000) + le32(60000) +
                      std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + std::string(12, '\0');
    const std::tuple<const char*, std::string, std::uint64_t> table[] = {
        {"a.ppm", "P6\n60000 60000\n255\n" + std::string(12, 'x'), 60000},
        {"a.ppm", "P3\n60000 60000\n255\n1 2 3\n", 60000},
        {"a.png", png, 100000},
        {"a.bmp", bmp, 60000},
    };
    for (const auto& [name, bytes, side] : table) {
        bool sawCheck = false;
        const ImageFormat& format = *ImageFile::FormatForExtension(fs::path(name).extension().string());
        // The direct decoder asks before it allocates; refusing there is what stops it.
        struct Refused {};
        try {
            (void)direct::Decode(bytes, format.coder, [&](std::uint64_t w, std::uint64_t h) {
                EXPECT_EQ(w, side);
                EXPECT_EQ(h, side);
                sawCheck = true;
                throw Refused{};
            }, nullptr);
        } catch (const Refused&) {
        }
        try {
            (void)ImageFile::Decode(bytes, format, name);
            ADD_FAILURE() << name << " loaded";
        } catch (const EImageFileError& e) {
            const std::string size = std::to_string(side) + " x " + std::to_string(side) + " pixels (";
            EXPECT_NE(std::string(e.what()).find(size), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("this program opens pictures of at most"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(sawCheck) << name;
    }
}

// Saving: what the direct encoders write decodes to the pixels the image library's file
// decodes to; JPEG and BMP files are the same bytes.
TEST(DirectEncoding, FilesDecodeToThePixelsOfTheImageLibrarysFiles)
{
    TempFolder dir;
    const Bitmap image = Picture(45, 31, 7);
    Bitmap mono(19, 5, PixelFormat::Mono1);
    mono.ScanLine(2)[1] = 0x5A;
    struct Case {
        const char* name;
        SaveOptions options;
        bool sameBytes;
    };
    auto quality = [](int q) {
        SaveOptions o;
        o.jpegQuality = q;
        return o;
    };
    auto compression = [](const char* c) {
        SaveOptions o;
        o.compression = c;
        return o;
    };
    const Case cases[] = {
        {"a.png", {}, false},
        {"a.jpg", {}, true},
        {"a.jpg", quality(60), true},
        {"a.bmp", {}, true},
        {"a.tif", {}, false},
        {"a.tif", compression("LZW"), false},
        {"a.tif", compression("Zip"), false},
        {"a.tif", compression("PackBits"), false},
        {"a.ppm", {}, false},
        {"a.pgm", {}, false},
        {"a.pbm", {}, false},
    };
    for (const Bitmap* source : std::initializer_list<const Bitmap*>{&image, &mono}) {
        for (const auto& c : cases) {
            const std::string ours = dir / (std::string("ours-") + c.name);
            const std::string theirs = dir / (std::string("theirs-") + c.name);
            ImageFile::Save(*source, ours, c.options);
            ImageFile::Reference::Save(*source, theirs, c.options);
            const ImageFormat& format = *ImageFile::FormatForFile(ours);
            EXPECT_TRUE(ImageFile::Reference::Decode(Bytes(ours), format, ours) ==
                        ImageFile::Reference::Decode(Bytes(theirs), format, theirs))
                << c.name << " " << source->Width();
            if (c.sameBytes) {
                EXPECT_EQ(Bytes(ours), Bytes(theirs)) << c.name;
            }
        }
        // Portable any-maps in their binary forms.
        const std::string header =
            "P6\n" + std::to_string(source->Width()) + " " + std::to_string(source->Height()) + "\n255\n";
        EXPECT_EQ(Bytes(dir / "ours-a.ppm").substr(0, header.size()), header);
        EXPECT_EQ(Bytes(dir / "ours-a.ppm").size(), header.size() + 3u * source->Width() * source->Height());
        EXPECT_EQ(Bytes(dir / "ours-a.pgm").substr(0, 2), "P5");
        EXPECT_EQ(Bytes(dir / "ours-a.pbm").substr(0, 2), "P4");
    }
}


// ---- PNG files we write ---------------------------------------------------------------------

std::string Data(const char* name) { return std::string(VIREO_TEST_DATA) + "/" + name; }

std::uint32_t Be32(const std::string& s, std::size_t at)
{
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

struct Chunk {
    std::string type, data;
    bool operator==(const Chunk&) const = default;
};

std::vector<Chunk> PngChunks(const std::string& file)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= file.size(); at += 12 + Be32(file, at))
        chunks.push_back({file.substr(at + 4, 4), file.substr(at + 8, Be32(file, at))});
    return chunks;
}

std::vector<Chunk> AllBut(const std::vector<Chunk>& chunks, const std::string& type)
{
    std::vector<Chunk> rest;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(rest), [&](const Chunk& c) { return c.type != type; });
    return rest;
}

// The filtered rows the IDAT chunks hold, a type byte and rowBytes bytes each.
std::string FilteredRows(const std::vector<Chunk>& chunks, std::size_t rows, std::size_t rowBytes)
{
    std::string stream;
    for (const auto& c : chunks)
        if (c.type == "IDAT")
            stream += c.data;
    std::string rowsOut(rows * (rowBytes + 1), '\0');
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t actual = 0;
    const auto result = libdeflate_zlib_decompress(d, stream.data(), stream.size(), rowsOut.data(), rowsOut.size(), &actual);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(actual, rowsOut.size());
    return rowsOut;
}

// 16-bit colour with every sample's bytes in use; tests/data/written-rgb16.png holds this
// image at 21 x 13.
DeepImage DeepPicture(int w, int h)
{
    DeepImage deep{w, h, {}};
    std::mt19937 gen(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                deep.samples.push_back(std::uint16_t((x * 2900 + y * 4100 + c * 15000 + int(gen() % 700)) & 0xFFFF));
    return deep;
}

SaveOptions Resolution(double across, double down)
{
    SaveOptions o;
    o.resolution = std::pair{across, down};
    return o;
}

// tests/data/written-rgb8.png (a crop of chelsea.png at 300 x 150 dpi) and written-rgb16.png
// come from the PNG writer we had before, libpng's: ours write the same chunks, byte for
// byte, around pixel data that inflates to the same filtered rows, the same filter chosen
// for every row. Only the compression differs.
TEST(PngWriting, ChunksAndFilteredRowsAreThoseOfThePreviousWriter)
{
    TempFolder dir;
    ImageFile::Save(ImageFile::Load(Data("written-rgb8.png")), dir / "written-rgb8.png", Resolution(300, 150));
    ImageFile::SaveDeep(DeepPicture(21, 13), dir / "written-rgb16.png");
    const struct {
        const char* name;
        std::size_t rows, rowBytes;
    } files[] = {{"written-rgb8.png", 40, 64 * 3}, {"written-rgb16.png", 13, 21 * 6}};
    for (const auto& f : files) {
        const auto before = PngChunks(Bytes(Data(f.name)));
        const auto now = PngChunks(Bytes(dir / f.name));
        EXPECT_EQ(Bytes(dir / f.name).substr(0, 8), Bytes(Data(f.name)).substr(0, 8)) << f.name;
        EXPECT_TRUE(AllBut(now, "IDAT") == AllBut(before, "IDAT")) << f.name;
        EXPECT_EQ(FilteredRows(now, f.rows, f.rowBytes), FilteredRows(before, f.rows, f.rowBytes)) << f.name;
    }
}

// The filtered rows libpng's writer makes of these rows (RGB samples as PNG stores them),
// with its adaptive choice among all five filters.
std::string LibpngFilteredRows(int width, int height, int bits, const std::vector<std::uint8_t>& samples)
{
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    const std::size_t rowBytes = std::size_t(width) * 3 * std::size_t(bits / 8);
    for (int y = 0; y < height; ++y)
        png_write_row(png, samples.data() + rowBytes * std::size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return FilteredRows(PngChunks(file), std::size_t(height), rowBytes);
}

// Row lengths from 2 pixels up, at 8 and 16 bits, with samples drawn from values where the
// filters' sums and the Paeth predictor's distances tie and where a byte's weight turns over
// (127, 128, 129): ours choose libpng's filter for every row and filter it to the same bytes.
// (libpng leaves out the filters that look left in a picture one pixel wide; ours do not.)
TEST(PngWriting, RowFiltersAreLibpngsForEveryRowLength)
{
    static constexpr std::uint8_t kValues[] = {0, 1, 2, 3, 64, 126, 127, 128, 129, 130, 192, 253, 254, 255};
    std::mt19937 gen(3);
    TempFolder dir;
    for (int bits : {8, 16}) {
        for (int width = 2; width <= 24; ++width) {
            const int height = 9;
            const std::size_t samples = std::size_t(width) * 3 * std::size_t(height);
            std::vector<std::uint8_t> bytes(samples * std::size_t(bits / 8));
            // Runs of one value, as flat areas give, between drawn ones.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = gen() % 3 == 0 && i > 0 ? bytes[i - 1] : kValues[gen() % std::size(kValues)];
            const std::string file = dir / "rows.png";
            if (bits == 8) {
                Bitmap image(width, height);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const std::uint8_t* rgb = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
                        image.SetPixel(x, y, MakeRGB(rgb[0], rgb[1], rgb[2]));
                    }
                ImageFile::Save(image, file);
            } else {
                DeepImage deep{width, height, {}};
                for (std::size_t i = 0; i < samples; ++i)
                    deep.samples.push_back(std::uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]));
                ImageFile::SaveDeep(deep, file);
            }
            const std::size_t rowBytes = bytes.size() / std::size_t(height);
            EXPECT_EQ(FilteredRows(PngChunks(Bytes(file)), std::size_t(height), rowBytes),
                      LibpngFilteredRows(width, height, bits, bytes))
                << bits << " bits, " << width << " pixels a row";
        }
    }
}

std::string PngFile(const std::vector<Chunk>& chunks)
{
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string file = Bytes(Data("written-rgb8.png")).substr(0, 8);
    for (const auto& c : chunks) {
        const std::string body = c.type + c.data;
        file += be32(std::uint32_t(c.data.size())) + body + be32(std::uint32_t(libdeflate_crc32(0, body.data(), body.size())));
    }
    return file;
}

// The chunks with the pixel data cut into IDATs of `size` bytes (an empty one after them
// when `size` is 0), or replaced by `stream`.
std::vector<Chunk> WithIdats(const std::vector<Chunk>& chunks, std::size_t size, std::string stream = {})
{
    if (stream.empty())
        for (const auto& c : chunks)
            if (c.type == "IDAT")
                stream += c.data;
    std::vector<Chunk> out = AllBut(chunks, "IDAT");
    std::vector<Chunk> idats;
    for (std::size_t at = 0; at < stream.size(); at += size ? size : stream.size())
        idats.push_back({"IDAT", stream.substr(at, size ? size : stream.size())});
    if (size == 0)
        idats.push_back({"IDAT", ""});
    out.insert(out.end() - 1, idats.begin(), idats.end());
    return out;
}

std::string Deflated(const std::string& rows)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::string out(libdeflate_zlib_compress_bound(c, rows.size()), '\0');
    out.resize(libdeflate_zlib_compress(c, rows.data(), rows.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// 8-bit RGB files read with libdeflate where libpng would read them without a word, and by
// libpng (then the image library) otherwise: whichever path takes one of these variants of
// a file we wrote, the pixels, notes or error are the image library's.
TEST(PngReading, VariantsOfAWrittenFileReadAsTheImageLibraryReadsThem)
{
    TempFolder dir;
    ImageFile::Save(Picture(37, 23, 4), dir / "a.png");
    const auto chunks = PngChunks(Bytes(dir / "a.png"));
    const std::size_t rowBytes = 37 * 3;
    const std::string rows = FilteredRows(chunks, 23, rowBytes);
    const std::string stream = WithIdats(chunks, 1 << 20)[1].data;
    // Row y filtered with type `type(y)`, as far as the file says.
    auto withTypes = [&](const std::function<char(std::size_t)>& type) {
        std::string r = rows;
        for (std::size_t y = 0; y < 23; ++y)
            r[y * (rowBytes + 1)] = type(y);
        return WithIdats(chunks, 1 << 20, Deflated(r));
    };
    auto edited = [&](std::string s, std::size_t at, char byte) {
        s[at] = byte;
        return s;
    };
    // The window of the zlib header made 16 KiB, its check bits set to match.
    std::string smallWindow = stream;
    smallWindow[0] = 0x68;
    smallWindow[1] = char(0x9C + (31 - (0x68 * 256 + 0x9C) % 31) % 31);
    std::vector<Chunk> textAfter = chunks;
    textAfter.insert(textAfter.end() - 1, {"tEXt", std::string("Comment\0after the pixels", 24)});
    std::vector<Chunk> idatAfterText = WithIdats(chunks, 40);
    idatAfterText.insert(idatAfterText.end() - 2, {"tEXt", std::string("Comment\0between", 16)});
    std::vector<Chunk> endWithData = chunks;
    endWithData.back().data = "x";
    const struct {
        const char* what;
        std::string bytes;
    } table[] = {
        {"as written", PngFile(chunks)},
        {"pixel data in IDATs of 40 bytes", PngFile(WithIdats(chunks, 40))},
        {"an empty IDAT after the data", PngFile(WithIdats(chunks, 0))},
        {"a text chunk after the pixel data", PngFile(textAfter)},
        {"a text chunk between IDATs", PngFile(idatAfterText)},
        {"an IEND with data", PngFile(endWithData)},
        {"no IEND", PngFile(std::vector<Chunk>(chunks.begin(), chunks.end() - 1))},
        {"a zlib window of 16 KiB", PngFile(WithIdats(chunks, 1 << 20, smallWindow))},
        {"a wrong Adler-32", PngFile(WithIdats(chunks, 1 << 20, edited(stream, stream.size() - 1, '\x5A')))},
        {"data after the end of the stream", PngFile(WithIdats(chunks, 1 << 20, stream + "\x03\x00"))},
        {"a stream cut short", PngFile(WithIdats(chunks, 1 << 20, stream.substr(0, stream.size() / 2)))},
        {"a row too few", PngFile(WithIdats(chunks, 1 << 20, Deflated(rows.substr(0, rows.size() - rowBytes - 1))))},
        {"a row too many", PngFile(WithIdats(chunks, 1 << 20, Deflated(rows + rows.substr(0, rowBytes + 1))))},
        {"every filter type in turn", PngFile(withTypes([](std::size_t y) { return char(y % 5); }))},
        {"a filter type of 5", PngFile(withTypes([](std::size_t y) { return char(y == 7 ? 5 : 0); }))},
        {"a wrong CRC in an IDAT", edited(PngFile(chunks), PngFile(chunks).find("IDAT") + 6, '\x01')},
        {"a wrong CRC in the IEND", edited(PngFile(chunks), PngFile(chunks).size() - 1, '\x01')},
    };
    const ImageFormat& png = *ImageFile::FormatForExtension(".png");
    for (const auto& c : table)
        ExpectSameOutcome(c.bytes, png, c.what);
}

struct PngPicture {
    const char* what;
    std::function<Bitmap()> make;
};

class PngRoundTrip : public ::testing::TestWithParam<PngPicture> {};

// Every PNG we write decodes to its source's pixels, through our reader and the image
// library's, whatever its size and with or without a resolution.
TEST_P(PngRoundTrip, DecodesToTheSourcePixels)
{
    TempFolder dir;
    const Bitmap source = GetParam().make();
    for (const SaveOptions& options : {SaveOptions{}, Resolution(72, 96.5)}) {
        const std::string file = dir / "a.png";
        ImageFile::Save(source, file, options);
        EXPECT_TRUE(ImageFile::Load(file) == source);
        const ImageFormat& png = *ImageFile::FormatForFile(file);
        EXPECT_TRUE(ImageFile::Reference::Decode(Bytes(file), png, file) == source);
    }
}

const PngPicture kPngPictures[] = {
    {"one pixel", [] { return Picture(1, 1, 1); }},
    {"one column", [] { return Picture(1, 37, 2); }},
    {"one row", [] { return Picture(53, 1, 3); }},
    {"odd sizes", [] { return Picture(45, 31, 7); }},
    {"chelsea", [] { return ImageFile::Load(Data("chelsea.png")); }},
    {"astronaut crop", [] { return ImageFile::Load(Data("astronaut_crop.png")); }},
    {"palette", [] { return ImageFile::Load(Data("palette_color.png")); }},
    // Large enough for the rows to be filtered on several threads.
    {"shared among threads", [] { return Picture(1200, 700, 11); }},
};
INSTANTIATE_TEST_SUITE_P(Pictures, PngRoundTrip, ::testing::ValuesIn(kPngPictures), test::CaseName());

// 16-bit colour keeps every sample, as the image library reads it back.
TEST(PngWriting, DeepColourKeepsEverySample)
{
    TempFolder dir;
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 9}, {8, 1}, {33, 17}}) {
        const DeepImage deep = DeepPicture(w, h);
        ImageFile::SaveDeep(deep, dir / "deep.png");
        Magick::Image read;
        read.read(std::string(dir / "deep.png"));
        ASSERT_EQ(read.columns(), std::size_t(w));
        ASSERT_EQ(read.rows(), std::size_t(h));
        const Magick::PixelPacket* p = read.getConstPixels(0, 0, w, h);
        std::vector<std::uint16_t> samples;
        for (int i = 0; i < w * h; ++i)
            samples.insert(samples.end(), {p[i].red, p[i].green, p[i].blue});
        EXPECT_EQ(samples, deep.samples) << w << " x " << h;
    }
}

struct PngStop {
    const char* what;
    int at;    // the stop is asked for at the first report of this percentage or more
    int next;  // the report of the step after it, which must not come
};

class PngStopped : public ::testing::TestWithParam<PngStop> {};

// A stop asked for during a step ends the save before the next one, and the target keeps
// its bytes, with no file left beside it.
TEST_P(PngStopped, LeavesTheTargetUntouched)
{
    TempFolder dir;
    const std::string target = dir / "target.png";
    ImageFile::Save(Picture(20, 10, 1), target);
    const std::string before = Bytes(target);
    Progress progress;
    progress.onReport = [&](int percent) {
        if (percent >= GetParam().at)
            progress.RequestStop();
    };
    EXPECT_THROW(ImageFile::Save(Picture(1500, 1000, 9), target, {}, &progress), EAbort);
    EXPECT_GE(progress.Percent(), GetParam().at);
    EXPECT_LT(progress.Percent(), GetParam().next);
    EXPECT_EQ(Bytes(target), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.png"});
}

const PngStop kPngStops[] = {
    {"while filtering", 11, 85},
    {"after filtering", 40, 85},
    {"after compressing", 85, 100},
};
INSTANTIATE_TEST_SUITE_P(Steps, PngStopped, ::testing::ValuesIn(kPngStops), test::CaseName());

} // namespace
} // namespace vireo
