// vireo._engine: the engine for Python. Images are numpy uint8 arrays of shape (H, W, 3) in
// red, green, blue order. The operations take the same arguments, defaults and dispatch as
// `vireo`, so a script in either gives the same pixels and the same numbers.
#include "EngineCommands.h"
#include "FilterParameters.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "ImageOps.h"
#include "OperationsModule.h"
#include "PerceptualMeasures.h"
#include "VireoVersion.h"
#include "ResultText.h"
#include "NoiseModels.h"
#include "noiseproc.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace vireo;

namespace {

// The program's one random generator is a process-wide state: a noise call sets the seed and
// draws, and nothing else may draw in between.
std::mutex g_randomLock;

// Rows of an image in memory whose pixels are three adjacent bytes; rows may lie anywhere
// (any stride, negative too), which covers slices of numpy arrays.
class MemoryRows final : public TImageRows {
public:
    // Holds a borrowed pointer, and nothing is copied. The memory belongs to a numpy array or a
    // vector, which must outlive this object.
    MemoryRows(std::uint8_t* first, int width, int height, py::ssize_t rowStride)
        : first_(first), width_(width), height_(height), stride_(rowStride)
    {
    }
    [[nodiscard]] int Width() const override { return width_; }
    [[nodiscard]] int Height() const override { return height_; }
    [[nodiscard]] int BitsPerPixel() const override { return 24; }
    // Row addresses use the signed py::ssize_t stride, so a negative stride (a flipped array, for
    // instance) steps backwards from first. The row is not checked against the height.
    [[nodiscard]] std::uint8_t* ScanLine(int row) override { return first_ + stride_ * row; }
    [[nodiscard]] const std::uint8_t* ScanLine(int row) const override { return first_ + stride_ * row; }

private:
    std::uint8_t* first_;
    int width_;
    int height_;
    py::ssize_t stride_;
};

// The engine's host for one call: the image is an array, messages are kept for the caller,
// and a pending Python signal (Ctrl-C) abandons the operation at its next progress report.
class ArrayHost final : public TEngineHost {
public:
    // Keeps a reference to the image, which must outlive the host. RunEngine sets engine after
    // building the engine, because the engine is built from the host.
    explicit ArrayHost(TImageRows& image) : image_(image) {}

    [[nodiscard]] TImageRows& Image() override { return image_; }
    // There is no window to redraw and no undo list here, so these notifications do nothing.
    void Refresh() override {}
    void ImageChanged() override {}
    void SetNewestUndoCaption(const std::string&) override {}
    // EEngineError reaches Python as ValueError through the module's exception translator.
    void SaveImage(const std::string&) override
    {
        throw EEngineError("per-pass files are not written from Python: run one pass at a time instead");
    }
    void ProcessMessages() override
    {
        // The engine calls this while RunEngine has released the GIL, so it has to take the GIL
        // back before using the Python C API.
        py::gil_scoped_acquire gil;
        // PyErr_CheckSignals runs any pending signal handlers. A nonzero result means a handler
        // raised, as the default SIGINT handler does with KeyboardInterrupt.
        if (PyErr_CheckSignals() != 0) {
            signalled = true;  // the Python exception stays set for the caller
            // Setting EscFlag asks the engine to stop. RunEngine expects that stop to arrive as
            // EAbort, and it then raises the pending Python exception.
            if (engine)
                engine->EscFlag = true;
        }
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    // Null until RunEngine links it; ProcessMessages checks for that.
    TImageEnProcColor* engine = nullptr;
    bool signalled = false;
    std::vector<std::string> messages;

private:
    TImageRows& image_;
};

// Runs an engine operation on `image` without the GIL. An operation abandoned for a Python
// signal raises that signal's exception (KeyboardInterrupt for Ctrl-C).
template <class Operation>
std::vector<std::string> RunEngine(TImageRows& image, Operation&& operation)
{
    // The host wraps the image and the engine is built on the host. The engine is then linked back
    // to the host so that ProcessMessages can set its EscFlag.
    ArrayHost host(image);
    TImageEnProcColor engine(host);
    host.engine = &engine;
    // Signals reach Python in its main thread only; there the progress reports let the engine
    // see them. Elsewhere the engine runs without taking the GIL back.
    const auto threading = py::module_::import("threading");
    // Compares the two thread objects by identity. Only in the main thread does the engine get a
    // progress callback, and that one is empty; in other threads OnProgressColor keeps whatever
    // the engine starts with.
    if (threading.attr("current_thread")().is(threading.attr("main_thread")()))
        engine.OnProgressColor = [](TImageEnProcColor&, std::int32_t) {};
    {
        // The GIL is released for the whole operation so that other Python threads can run
        // meanwhile. Anything inside that needs Python must take the GIL again, as ProcessMessages
        // does.
        py::gil_scoped_release release;
        try {
            operation(engine);
        } catch (const EAbort&) {
            if (!host.signalled)
                throw;
        }
    }
    // Outside the release scope the GIL is held again, which error_already_set needs in order to
    // fetch the exception that PyErr_CheckSignals left set.
    if (host.signalled)
        throw py::error_already_set();
    // The messages the engine showed, in order; Compare treats the last one as an error.
    return host.messages;
}

// An (H, W, 3) uint8 array as the engine reads it. The array is used in place when its
// pixels are three adjacent bytes; otherwise a contiguous copy is made.
struct InputImage {
    py::array array;  // keeps the memory alive
    // The pixel at row 0, column 0. Rows follow at rowStride bytes, which may be negative or
    // include padding, while pixels within a row are 3 bytes apart once ReadImageArgument is done.
    const std::uint8_t* first = nullptr;
    int width = 0;
    int height = 0;
    py::ssize_t rowStride = 0;
};

// Checks type, dtype, shape, emptiness and size in that order, so the first rule that fails
// decides the error. A wrong type raises TypeError and the rest raise ValueError.
InputImage ReadImageArgument(const py::handle& object, const char* what)
{
    if (!py::isinstance<py::array>(object))
        throw py::type_error(std::string(what) + " must be a numpy array of shape (H, W, 3) and dtype uint8, not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    py::array a = py::reinterpret_borrow<py::array>(object);
    // Kind 'u' with an item size of 1 is exactly uint8, so int8 (kind 'i') and bool (kind 'b') are
    // refused.
    if (a.dtype().kind() != 'u' || a.itemsize() != 1)
        throw py::value_error(std::string(what) + " must have dtype uint8, not " + std::string(py::str(a.dtype())));
    if (a.ndim() != 3 || a.shape(2) != 3)
        throw py::value_error(std::string(what) + " must have shape (H, W, 3) with red, green and blue channels, not " +
                              std::string(py::str(a.attr("shape"))));
    if (a.shape(0) < 1 || a.shape(1) < 1)
        throw py::value_error(std::string(what) + " is empty");
    // Each side is limited to 2147483647 / 3 = 715827882, so the byte count of a row, width * 3,
    // fits a 32-bit int, and so does the height.
    constexpr auto maxSide = static_cast<py::ssize_t>(std::numeric_limits<std::int32_t>::max() / 3);
    if (a.shape(0) > maxSide || a.shape(1) > maxSide)
        throw py::value_error(std::string(what) + " is too large");
    // Only the layout within a row must be packed. a[:, ::2] (column stride 6) is copied, while
    // a[::-1] (negative row stride) or a crop such as a[10:20, 5:50] of a contiguous array is used
    // in place.
    if (a.strides(2) != 1 || a.strides(1) != 3)
        a = py::module_::import("numpy").attr("ascontiguousarray")(a);
    InputImage in;
    in.first = static_cast<const std::uint8_t*>(a.data());
    in.height = static_cast<int>(a.shape(0));
    in.width = static_cast<int>(a.shape(1));
    in.rowStride = a.strides(0);
    // Moved last, after first and the strides have been read. Moving the handle does not move the
    // data buffer, so first stays valid.
    in.array = std::move(a);
    return in;
}

// The engine keeps pixels in blue, green, red order: copy an RGB image into a BGR one (or
// back) row by row. In place when source and target are the same memory.
void CopySwappingRedBlue(const std::uint8_t* src, py::ssize_t srcStride, std::uint8_t* dst, py::ssize_t dstStride,
                         int width, int height)
{
    // Each pixel's three bytes are read before any is written, which is what lets src and dst be
    // the same memory. Separate strides let a padded source become a packed target.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = src + srcStride * y;
        std::uint8_t* d = dst + dstStride * y;
        for (int x = 0; x < width; ++x, s += 3, d += 3) {
            const std::uint8_t r = s[0], g = s[1], b = s[2];
            d[0] = b;
            d[1] = g;
            d[2] = r;
        }
    }
}

using Transform = std::function<void(TImageEnProcColor&)>;

// A new RGB array holding the input after `operation` has run on it.
py::array_t<std::uint8_t> TransformedCopy(const InputImage& in, const Transform& operation)
{
    // A new C-contiguous (H, W, 3) array is the engine's working image. The input is swapped into
    // it as BGR, the operation edits it in place, and it is swapped back to RGB, all inside
    // RunEngine without the GIL. The input array is only read.
    py::array_t<std::uint8_t> out({py::ssize_t(in.height), py::ssize_t(in.width), py::ssize_t(3)});
    auto* first = static_cast<std::uint8_t*>(out.mutable_data());
    const py::ssize_t stride = out.strides(0);
    MemoryRows rows(first, in.width, in.height, stride);
    RunEngine(rows, [&](TImageEnProcColor& engine) {
        CopySwappingRedBlue(in.first, in.rowStride, first, stride, in.width, in.height);
        operation(engine);
        CopySwappingRedBlue(first, stride, first, stride, in.width, in.height);
    });
    return out;
}

std::optional<EngineRect> RectangleArgument(const std::optional<std::vector<int>>& rect, const InputImage& in)
{
    if (!rect)
        return std::nullopt;
    if (rect->size() != 4)
        throw py::value_error("rect must be four integers x1, y1, x2, y2 (inclusive), not " +
                              std::to_string(rect->size()));
    const EngineRect r{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
    if (const std::string problem = RectangleOutsideImage(r, in.width, in.height); !problem.empty())
        throw py::value_error(problem);
    return r;
}

// A whole number given from Python: an int (not a bool, which Python counts as one), within
// `least` to `most` or refused with ValueError naming it.
std::int64_t WholeNumber(const py::handle& value, const char* name, std::int64_t least, std::int64_t most)
{
    // bool is tested first because Python counts it as an Integral. numbers.Integral also admits
    // numpy integer scalars.
    if (py::isinstance<py::bool_>(value) ||
        !py::isinstance(value, py::module_::import("numbers").attr("Integral")))
        throw py::type_error(std::string(name) + " must be an integer, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    // PyNumber_Index returns a new reference (hence steal) to an exact Python int, or null with a
    // Python error set.
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    // The range is compared as Python ints, so a value beyond 64 bits is refused instead of
    // overflowing; e.g. seed=2**40 gives "seed 1099511627776 is outside 0 to 4294967295".
    const bool inside = py::bool_(number >= py::int_(least)) && py::bool_(number <= py::int_(most));
    if (!inside)
        throw py::value_error(std::string(name) + " " + py::str(py::handle(number)).cast<std::string>() + " is outside " +
                              std::to_string(least) + " to " + std::to_string(most));
    // The value lies inside the range, so this conversion cannot overflow.
    return number.cast<std::int64_t>();
}

py::array_t<std::uint8_t> Noise(const py::handle& img, std::string modelName, const py::object& modeArgument,
                                const py::object& seedArgument, const std::optional<std::vector<int>>& rect,
                                const py::kwargs& params)
{
    // Checks run in the order mode, seed, img, model, mode against the model, each keyword, the
    // combination and then rect. When several arguments are wrong, the first in this order is
    // reported.
    const bool modeGiven = !modeArgument.is_none();
    // Without a mode, 0 is passed on. A mode given for a model that takes none is refused below.
    const int mode = modeGiven ? int(WholeNumber(modeArgument, "mode", ChannelAchromatic, ChannelColor2)) : 0;
    const std::int64_t seed = WholeNumber(seedArgument, "seed", 0, std::numeric_limits<std::uint32_t>::max());
    const InputImage in = ReadImageArgument(img, "img");
    const NoiseModelInfo* model = FindNoiseModel(modelName);
    if (!model)
        throw py::value_error("\"" + modelName + "\" is not one of " + NoiseModelWords());
    if (modeGiven && !model->takesMode)
        throw py::value_error("mode does not apply to the " + std::string(model->word) + " model");

    // std::less<> lets the given lambda look keys up by string_view without building a string.
    std::map<std::string, double, std::less<>> values;
    for (const auto& [key, value] : params) {
        const std::string name = py::str(key);
        const NoiseParameter* p = FindNoiseParameter(name);
        if (!p)
            throw py::type_error("noise() got an unexpected keyword argument '" + name + "'");
        if (!Reads(*model, name))
            throw py::value_error(name + " does not apply to the " + std::string(model->word) + " model");
        // Objects with __float__, such as numpy floats, pass. bool passes this test as a subclass
        // of int, which is why a separate check follows.
        if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value) &&
            !py::hasattr(value, "__float__"))
            throw py::type_error(name + " must be a number");
        if (py::isinstance<py::bool_>(value))
            throw py::type_error(name + " must be a number, not bool");
        double v = 0;
        try {
            // An int too large for a double raises OverflowError here.
            v = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
        } catch (const py::error_already_set&) {
            // The value's text is cut to 40 characters so that a huge int does not flood the
            // message.
            throw py::value_error(name + " " + std::string(py::str(value)).substr(0, 40) +
                                  " is not a finite number");
        }
        if (const std::string problem = NoiseValueProblem(*p, v); !problem.empty())
            throw py::value_error(problem);
        // Only checked values reach the map. Absent parameters stay absent, and given reports them
        // as nullopt to NoiseCombinationProblem and MakeNoiseSettings.
        values[name] = v;
    }
    auto given = [&](std::string_view key) -> std::optional<double> {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    };
    if (const std::string problem = NoiseCombinationProblem(*model, given); !problem.empty())
        throw py::value_error(problem);
    const NoiseSettings s = MakeNoiseSettings(*model, mode, given);
    // The rectangle is checked against the image only after all parameters have passed.
    const auto bounds = RectangleArgument(rect, in);
    return TransformedCopy(in, [&](TImageEnProcColor& e) {
        // The lock is taken inside the operation, after RunEngine has released the GIL. A thread
        // waiting here holds no GIL, so the thread holding the lock can still take the GIL in
        // ProcessMessages. Seeding and drawing under one lock keeps concurrent noise calls from
        // interleaving their draws.
        std::lock_guard lock(g_randomLock);
        // seed was limited to 0 to 4294967295, so the cast keeps its value.
        SetRandomSeed(static_cast<std::uint32_t>(seed));
        RunNoise(e, s, bounds);
    });
}

py::dict MeasureDict(const TMeasures& m, bool lab)
{
    py::dict d;
    // Fields are taken in MeasureFields order through member pointers. Without lab, the fields
    // from MeasureCountWithoutLab on are left out.
    for (std::size_t i = 0; i < (lab ? MeasureCount : MeasureCountWithoutLab); ++i)
        d[MeasureFields[i].name] = m.*MeasureFields[i].value;
    return d;
}

TMeasures MeasuresOf(const py::dict& d)
{
    TMeasures m;
    // The inverse of MeasureDict. Every field before MeasureCountWithoutLab must be present; the
    // later ones are optional and otherwise keep TMeasures' default. A value that is not a number
    // raises pybind11's cast error.
    for (std::size_t i = 0; i < MeasureCount; ++i) {
        const char* name = MeasureFields[i].name;
        if (d.contains(name))
            m.*MeasureFields[i].value = py::cast<double>(d[name]);
        else if (i < MeasureCountWithoutLab)
            throw py::value_error(std::string("the measures lack ") + name);
    }
    return m;
}

std::vector<std::uint8_t> EngineOrderCopy(const InputImage& in)
{
    // A packed BGR copy with stride width * 3, which is the layout MemoryRows is then given.
    std::vector<std::uint8_t> bgr(std::size_t(in.width) * std::size_t(in.height) * 3);
    CopySwappingRedBlue(in.first, in.rowStride, bgr.data(), py::ssize_t(in.width) * 3, in.width, in.height);
    return bgr;
}

// Raises vireo.MeasureError, a ValueError that is also a ZeroDivisionError.
[[noreturn]] void MeasureError(const std::string& why)
{
    // The class is looked up on vireo._engine at each call. Module initialisation stores it there
    // as a type deriving from both ValueError and ZeroDivisionError, so either except clause
    // catches it. Throwing error_already_set makes pybind11 pass the error that was set on
    // unchanged.
    PyErr_SetString(py::module_::import("vireo._engine").attr("MeasureError").ptr(), why.c_str());
    throw py::error_already_set();
}

py::dict Compare(const py::handle& ref, const py::handle& img, bool lab)
{
    const InputImage a = ReadImageArgument(ref, "ref");
    const InputImage b = ReadImageArgument(img, "img");
    std::vector<std::uint8_t> refPixels, imgPixels;
    TMeasures m;
    {
        // The copies read numpy memory and use no Python API, so they run without the GIL.
        py::gil_scoped_release release;
        refPixels = EngineOrderCopy(a);
        imgPixels = EngineOrderCopy(b);
    }
    // The measures are taken over the interior pixels, and NMSE and NCD divide by the reference's:
    // where there are none, or they are all black, say so (as a ValueError that is also the
    // ZeroDivisionError the engine's division raises).
    if (a.width == b.width && a.height == b.height && (a.width < 3 || a.height < 3))
        MeasureError("the images are " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                     ": the measures leave out the border, so they need at least 3 x 3 pixels");
    // refRows and imgRows point into the packed copies, which outlive the engine run and the
    // perceptual measures. The size check above applies only to equal sizes; images of different
    // sizes go on to the engine, which reports the mismatch as a message.
    MemoryRows refRows(refPixels.data(), a.width, a.height, py::ssize_t(a.width) * 3);
    MemoryRows imgRows(imgPixels.data(), b.width, b.height, py::ssize_t(b.width) * 3);
    std::vector<std::string> messages;
    try {
        // The engine's working image is the reference, and the other image is passed as the
        // argument.
        messages = RunEngine(refRows, [&](TImageEnProcColor& e) {
            if (lab)
                e.CompareImagesLab(imgRows, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE, m.NCDLab);
            else
                e.CompareImages(imgRows, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE);
        });
    } catch (const EMathError& e) {
        bool black = true;
        // Scans the interior only: rows 1 to height - 2 and bytes 3 to (width - 1) * 3 - 1, which
        // are columns 1 to width - 2. For width 5 that is bytes 3 to 11, columns 1 to 3.
        for (int y = 1; black && y + 1 < a.height; ++y)
            for (int x = 3; black && x < (a.width - 1) * 3; ++x)
                black = refPixels[std::size_t(y) * std::size_t(a.width) * 3 + std::size_t(x)] == 0;
        // A zero division while some interior pixel is not black keeps the engine's own text.
        MeasureError(black ? std::string("the reference's interior is all black: NMSE and NCD divide by its "
                                         "energy, which is 0 (") + e.what() + ")"
                           : std::string(e.what()));
    }
    // A size mismatch comes back as a message with the measures untouched.
    if (!messages.empty())
        throw py::value_error(messages.back());
    {
        py::gil_scoped_release release;
        // SSIM and DE2000 are added to m after the engine's measures, again without the GIL.
        MeasurePerceptual(refRows, imgRows, m);
    }
    return MeasureDict(m, lab);
}

// The measures' sums over columns x0 to x1 - 1 and rows y0 to y1 - 1 of two images:
// (squared, energy, absolute, pixels, luv_difference, luv_size, lab_difference, lab_size).
py::tuple MeasureSums(const py::handle& ref, const py::handle& img, int x0, int y0, int x1, int y1, bool lab)
{
    // The box is handed to AddMeasureTerms as given. The tuple's order is the one
    // MeasuresFromSumsTuple reads back by position.
    const InputImage a = ReadImageArgument(ref, "ref");
    const InputImage b = ReadImageArgument(img, "img");
    TMeasureSums sums;
    {
        py::gil_scoped_release release;
        // Both copies live only inside this block, which ends after AddMeasureTerms has finished
        // with them.
        std::vector<std::uint8_t> refPixels = EngineOrderCopy(a);
        std::vector<std::uint8_t> imgPixels = EngineOrderCopy(b);
        MemoryRows refRows(refPixels.data(), a.width, a.height, py::ssize_t(a.width) * 3);
        MemoryRows imgRows(imgPixels.data(), b.width, b.height, py::ssize_t(b.width) * 3);
        AddMeasureTerms(refRows, imgRows, x0, y0, x1, y1, lab, sums);
    }
    return py::make_tuple(sums.squared, sums.energy, sums.absolute, sums.pixels, sums.luvDifference, sums.luvSize,
                          sums.labDifference, sums.labSize);
}

using RowSumsArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

TPixelBox BoxArgument(const std::optional<std::vector<int>>& box, const char* name)
{
    // None gives a default TPixelBox. Four values are taken as x0, y0, x1, y1 with x1 and y1
    // excluded, and they are not checked here.
    if (!box)
        return {};
    if (box->size() != 4)
        throw py::value_error(std::string(name) + " must be four integers x0, y0, x1, y1 (x1 and y1 excluded), not " +
                              std::to_string(box->size()));
    return {(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
}

// Row sums as perceptual_row_sums gives them, checked to have `height` rows when it is given.
RowSumsArray RowSumsArgument(const py::handle& object, std::optional<py::ssize_t> height)
{
    // ensure converts to a C-contiguous float64 array, copying when needed, and gives a null array
    // when it cannot. That null case, a wrong number of dimensions or columns, and a wrong row
    // count all raise the same ValueError.
    RowSumsArray sums = RowSumsArray::ensure(object);
    if (!sums || sums.ndim() != 2 || sums.shape(1) != PerceptualSumColumns || (height && sums.shape(0) != *height))
        throw py::value_error("the row sums must be an array of " +
                              (height ? std::to_string(*height) : std::string("the images'")) + " rows of " +
                              std::to_string(PerceptualSumColumns) + " numbers, as perceptual_row_sums gives them");
    return sums;
}

// The row sums of SSIM and DE2000 of two images (AddPerceptualRowTerms): a new array, `sums`
// (when given) with the terms of the boxes added.
RowSumsArray PerceptualRowSums(const py::handle& ref, const py::handle& img, const std::optional<std::vector<int>>& ssim,
                               const std::optional<std::vector<int>>& de2000, const py::object& sums)
{
    const InputImage a = ReadImageArgument(ref, "ref");
    const InputImage b = ReadImageArgument(img, "img");
    const TPixelBox ssimCentres = BoxArgument(ssim, "ssim");
    const TPixelBox de2000Pixels = BoxArgument(de2000, "de2000");
    // One row of sums for each reference row, whatever the boxes. The output is a new array, so
    // sums itself is never modified.
    RowSumsArray out({py::ssize_t(a.height), py::ssize_t(PerceptualSumColumns)});
    double* const first = out.mutable_data();
    const std::size_t size = std::size_t(a.height) * PerceptualSumColumns;
    if (sums.is_none())
        std::fill(first, first + size, 0.0);
    else {
        // Checked to have exactly a.height rows of PerceptualSumColumns and made C-contiguous, so
        // copying size doubles stays inside both arrays.
        const RowSumsArray given = RowSumsArgument(sums, a.height);
        std::copy(given.data(), given.data() + size, first);
    }
    {
        py::gil_scoped_release release;
        std::vector<std::uint8_t> refPixels = EngineOrderCopy(a);
        std::vector<std::uint8_t> imgPixels = EngineOrderCopy(b);
        MemoryRows refRows(refPixels.data(), a.width, a.height, py::ssize_t(a.width) * 3);
        MemoryRows imgRows(imgPixels.data(), b.width, b.height, py::ssize_t(b.width) * 3);
        // Adds the boxes' terms onto first, on top of the zeros or the copied sums already there.
        AddPerceptualRowTerms(refRows, imgRows, ssimCentres, de2000Pixels, first);
    }
    return out;
}

py::dict MeasuresFromSumsTuple(const py::tuple& t, const py::handle& rowSums, int width, bool lab)
{
    // The eight values are read back by position in the order MeasureSums returns them: four
    // integers, then four floats.
    if (t.size() != 8)
        throw py::value_error("the sums are eight numbers, as measure_sums gives them");
    // No row count is required here; every row given is used with the width passed in.
    const RowSumsArray perceptual = RowSumsArgument(rowSums, std::nullopt);
    TMeasureSums sums;
    sums.squared = t[0].cast<std::int64_t>();
    sums.energy = t[1].cast<std::int64_t>();
    sums.absolute = t[2].cast<std::int64_t>();
    sums.pixels = t[3].cast<std::int64_t>();
    sums.luvDifference = t[4].cast<double>();
    sums.luvSize = t[5].cast<double>();
    sums.labDifference = t[6].cast<double>();
    sums.labSize = t[7].cast<double>();
    TMeasures m;
    try {
        MeasuresFromSums(sums, lab, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE, m.NCDLab);
    } catch (const EMathError& e) {
        // Zero energy is a reference interior that is all black, as in Compare's check; other math
        // errors keep the engine's text.
        MeasureError(sums.energy == 0 ? std::string("the reference's interior is all black: NMSE and NCD divide by "
                                                    "its energy, which is 0 (") + e.what() + ")"
                                      : std::string(e.what()));
    }
    // The SSIM and DE2000 fields come from the row sums after the other measures.
    PerceptualFromRowSums(perceptual.data(), width, int(perceptual.shape(0)), m.SSIM, m.DE2000);
    return MeasureDict(m, lab);
}

py::array_t<std::uint8_t> Read(const std::string& fileName)
{
    Bitmap bitmap;
    {
        py::gil_scoped_release release;
        // Decoding runs without the GIL. The conversion that follows holds it, since it creates a
        // numpy array.
        bitmap = ImageFile::Load(fileName);
    }
    return python::ArrayFromBitmap(bitmap);
}

void Write(const py::handle& img, const std::string& fileName)
{
    // Converted while the GIL is held, since it reads the Python array. The Bitmap is a separate
    // object, so the save can run without the GIL.
    const Bitmap bitmap = python::BitmapFromArray(img, "img");
    py::gil_scoped_release release;
    ImageFile::Save(bitmap, fileName);
}

char SeparatorArgument(const std::optional<std::string>& sep)
{
    if (!sep)
        return UserDecimalSeparator();
    // size counts the bytes of the UTF-8 string, so only a one-byte character is accepted.
    if (sep->size() != 1)
        throw py::value_error("the decimal separator must be one character, not \"" + *sep + "\"");
    return (*sep)[0];
}

} // namespace

Bitmap python::BitmapFromArray(const py::handle& object, const char* what)
{
    const InputImage in = ReadImageArgument(object, what);
    // The Bitmap's own stride is used, which may differ from width * 3.
    Bitmap bitmap(in.width, in.height);
    CopySwappingRedBlue(in.first, in.rowStride, bitmap.Bits(), bitmap.Stride(), in.width, in.height);
    return bitmap;
}

py::array_t<std::uint8_t> python::ArrayFromBitmap(const Bitmap& image)
{
    // Any other pixel format is converted to 24-bit first; the const reference keeps that
    // temporary alive for the rest of the function.
    const Bitmap& colour = image.Format() == PixelFormat::Bgr24 ? image : imageops::TrueColor(image);
    py::array_t<std::uint8_t> out({py::ssize_t(colour.Height()), py::ssize_t(colour.Width()), py::ssize_t(3)});
    CopySwappingRedBlue(colour.Bits(), colour.Stride(), static_cast<std::uint8_t*>(out.mutable_data()),
                        out.strides(0), colour.Width(), colour.Height());
    return out;
}

PYBIND11_MODULE(_engine, m)
{
    m.doc() = "The Vireo Lab engine: vector median and mean filters, noise and quality measures.";
    m.attr("__version__") = vireo::VireoVersion;

    // Maps the engine's exception types to Python ones: EEngineError to ValueError, EMathError to
    // ZeroDivisionError and EImageFileError to OSError. Any other exception leaves the lambda and
    // goes on to the next translator, and a null pointer does nothing.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const EEngineError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const EMathError& e) {
            PyErr_SetString(PyExc_ZeroDivisionError, e.what());
        } catch (const EImageFileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    // The measures cannot be taken: too small an image, an all-black reference.
    m.attr("MeasureError") = py::module_::import("builtins").attr("type")(
        "MeasureError", py::make_tuple(py::handle(PyExc_ValueError), py::handle(PyExc_ZeroDivisionError)),
        py::dict(py::arg("__module__") = "vireo",
                 py::arg("__doc__") = "The measures cannot be taken: too small an image, or a reference whose "
                                      "interior is all black."));

    python::AddOperations(m);

    // vireo.noise and vireo.compare wrap these with their signatures and docs (vireo/_tables.py).
    m.def("noise", &Noise, py::arg("img"), py::arg("model"), py::kw_only(), py::arg("mode") = py::none(),
          py::arg("seed") = 0, py::arg("rect") = py::none(), "vireo.noise's engine; the parameters as keywords.");
    // lab is keyword-only; with lab set, the result also holds the Lab measure.
    m.def("compare", &Compare, py::arg("ref"), py::arg("img"), py::kw_only(), py::arg("lab") = false,
          "vireo.compare's engine.");
    m.def("measure_sums", &MeasureSums, py::arg("ref"), py::arg("img"), py::arg("x0"), py::arg("y0"), py::arg("x1"),
          py::arg("y1"), py::arg("lab") = false,
          "The sums the measures are made of over columns x0 to x1 - 1 and rows y0 to y1 - 1 of two images of one "
          "size: (squared, energy, absolute, pixels, luv_difference, luv_size, lab_difference, lab_size), the colour "
          "terms added in pixel order.");
    // The margin, in pixels, that perceptual_row_sums requires between SSIM window centres and
    // every edge.
    m.attr("ssim_reach") = SsimReach;
    m.def("perceptual_row_sums", &PerceptualRowSums, py::arg("ref"), py::arg("img"), py::arg("ssim"),
          py::arg("de2000"), py::arg("sums") = py::none(),
          "The row sums SSIM and DE2000 are made of, an (H, 4) float64 array for two images of H rows: per row, "
          "the sums of the red, green and blue SSIM of the window centres in the box ssim and of the CIEDE2000 "
          "differences of the pixels in the box de2000 (boxes x0, y0, x1, y1 with x1 and y1 excluded, or None), "
          "each row's added in column order onto the row's sum in sums (zeros when None). The centres' windows "
          "must lie in the images (ssim_reach pixels from every edge).");
    m.def("measures_from_sums", &MeasuresFromSumsTuple, py::arg("sums"), py::arg("row_sums"), py::arg("width"),
          py::arg("lab") = false,
          "The measures, as compare gives them, from the sums over the interior pixels and the row sums of SSIM "
          "and DE2000 over all rows of images width pixels wide, each row's sums those of the whole row.");
    m.def("read", &Read, py::arg("path"), "Loads an image file as an (H, W, 3) uint8 RGB array.");
    m.def("write", &Write, py::arg("img"), py::arg("path"),
          "Writes an image file in the format its extension selects; an existing file is replaced only once "
          "the new one is complete.");
    m.def(
        "set_thread_count", [](int n) {
            // 0 is a valid count (one per processor), so only negative counts are refused.
            if (n < 0)
                throw py::value_error("the thread count must be 0 (one per processor) or more");
            SetEngineThreadCount(n);
        },
        py::arg("n"), "Threads the filters use; 0 means one per processor. Results never depend on it.");
    m.def("thread_count", &EngineThreadCount, "Threads the filters use.");

    // sep is either None for the locale's separator or a single character, as checked by
    // SeparatorArgument.
    m.def(
        "format_general", [](double v, std::optional<std::string> sep) { return FormatGeneral(v, SeparatorArgument(sep)); },
        py::arg("value"), py::arg("sep") = py::none(),
        "A number in the result text's general format (15 significant digits); sep defaults to the locale's.");
    m.def(
        "format_fixed", [](double v, std::optional<std::string> sep) { return FormatFixed(v, SeparatorArgument(sep)); },
        py::arg("value"), py::arg("sep") = py::none(), "A number in the result text's fixed format (three decimals).");
    m.def("tex_header", &TeXHeader, py::arg("reference_name"),
          "The two header lines of the statistics dialog's TeX table.");
    m.def(
        "tex_row",
        [](const std::string& name, const py::dict& measures, std::optional<std::string> sep) {
            // MeasuresOf requires the measures without Lab, so a dict returned by compare fits.
            return TeXRow(name, MeasuresOf(measures), SeparatorArgument(sep));
        },
        py::arg("name"), py::arg("measures"), py::arg("sep") = py::none(),
        "One row of the statistics dialog's TeX table: NMSE x 10000, RMSE, SNR, PSNR and NCD x 1000.");
    m.def(
        "write_text_lines",
        [](const std::string& path, const TTextLines& lines) {
            try {
                // Only std::runtime_error becomes OSError here; other exceptions go through the
                // module's translator.
                WriteTextLines(path, lines);
            } catch (const std::runtime_error& e) {
                PyErr_SetString(PyExc_OSError, e.what());
                throw py::error_already_set();
            }
        },
        py::arg("path"), py::arg("lines"),
        "Writes result text as the statistics dialogs save it: CR LF after every line, replaced only when "
        "complete.");
    m.def("decimal_separator", &UserDecimalSeparator, "The decimal separator of the user's locale.");

    // The noise models: each one's word, whether it takes a channel mode, the parameters it reads
    // and those a swept level sets; and every parameter's starting value.
    py::dict noiseModels;
    // Keyed by each model's word, the name noise() takes. modes maps a channel mode's number to
    // its name.
    for (const NoiseModelInfo& model : NoiseModels()) {
        py::dict d;
        d["mode"] = model.takesMode;
        // parameters and level are stored as tuples, which cannot be changed in place.
        d["parameters"] = py::tuple(py::cast(std::vector<std::string>(model.parameters.begin(), model.parameters.end())));
        d["level"] = py::tuple(py::cast(std::vector<std::string>(model.level.begin(), model.level.end())));
        d["name"] = NoiseModelName(model.type);
        py::dict modes;
        for (const TChannelMode mode : ChannelModesOf(model.type))
            modes[py::int_(int(mode))] = ChannelModeName(mode);
        d["modes"] = modes;
        noiseModels[py::str(std::string(model.word))] = d;
    }
    m.attr("NOISE_MODELS") = noiseModels;
    // Every parameter's starting value and unit by key, and all that is declared of it.
    py::dict noiseParameters, noiseUnits, noiseParameterInfo;
    // The three dicts share the parameter keys. NOISE_PARAMETER_INFO repeats the initial value and
    // unit and adds the range and help.
    for (const NoiseParameter& p : NoiseParameters()) {
        const py::str key(std::string(p.key));
        noiseParameters[key] = p.initial;
        noiseUnits[key] = std::string(NoiseUnit(p));
        py::dict d;
        d["initial"] = p.initial;
        d["unit"] = std::string(NoiseUnit(p));
        d["range"] = std::string(NoiseRange(p));
        d["help"] = std::string(p.help);
        noiseParameterInfo[key] = d;
    }
    m.attr("NOISE_PARAMETERS") = noiseParameters;
    m.attr("NOISE_UNITS") = noiseUnits;
    m.attr("NOISE_PARAMETER_INFO") = noiseParameterInfo;
    m.attr("NOISE_MODE_WORDS") = NoiseModeWords();
    m.def("noise_markdown", &NoiseMarkdownTable, "The README's table of the noise models.");

    // MEASURES lists only the names before MeasureCountWithoutLab; the name at that index is
    // published separately as LAB_MEASURE.
    py::tuple measures(MeasureCountWithoutLab);
    for (std::size_t i = 0; i < MeasureCountWithoutLab; ++i)
        measures[i] = MeasureFields[i].name;
    m.attr("MEASURES") = measures;
    m.attr("LAB_MEASURE") = MeasureFields[MeasureCountWithoutLab].name;
    // Each measure's labels, unit, better direction and help, by name (NCDLab too).
    py::dict measureInfo;
    // Unlike MEASURES, this covers every field, including the Lab one.
    for (const MeasureField& f : MeasureFields) {
        py::dict d;
        d["text"] = f.text;
        d["tex"] = f.tex;
        d["unit"] = f.unit;
        d["better"] = BetterWord(f.better);
        d["help"] = f.help;
        measureInfo[f.name] = d;
    }
    m.attr("MEASURE_INFO") = measureInfo;
    m.def("measures_markdown", &MeasuresMarkdownTable, "The README's table of the measures.");
    // The norms' names by number: the filter dialog's, and the short labels of experiment results.
    std::vector<std::string> norms, normLabels;
    // Both lists keep NormNameTable's order, so a norm's number indexes either of them.
    for (const NormName& n : NormNameTable) {
        norms.emplace_back(n.dialog);
        normLabels.emplace_back(n.label);
    }
    m.attr("NORM_NAMES") = norms;
    m.attr("NORM_LABELS") = py::tuple(py::cast(normLabels));
    m.attr("BUILD_COMMIT") = VireoCommit;
}
