// The operations of the image and colour commands and of the effects, each declared once: its
// name, one line of help, its parameters (key, kind, range, default, unit, help), what it gives
// back, whether it is long and whether it honours a rectangle, and the function that does it.
//
// The front ends are derived from these declarations and restate none of them: `vireo`'s
// subcommands and their --help and range errors, the Python functions with their signatures and
// docstrings, the README's table of operations and the agreement tests that run every operation
// through the command line and Python and compare both with the library, byte for byte.
//
// Names are unique across all operations. On the command line an operation is
// `vireo image NAME`, `vireo effect NAME` or `vireo NAME` (its group says which); in Python it is
// `vireo.NAME` with dashes written as underscores, and its keyword arguments are its parameter
// keys, likewise.
#pragma once

#include "Bitmap.h"
#include "Progress.h"
#include "Selection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vireo::ops {

// What a parameter holds, and how a front end spells it:
//   Int, Real  a number from min to max (Int: whole numbers only)
//   Flag       present or not: --key on the command line, key=True in Python
//   Choice     one word of `choices` (any case); held as its position in the list
//   Size       width and height, both from 1 to the image limits: W,H
//   Rect       inclusive bounds inside the image: X1,Y1,X2,Y2
//   Image      another image: a file name on the command line, an array in Python
//   Kernel     a user-filter kernel: a kernel file, or the name of a preset
//   Marks      spectrum areas FX,FY,R (fractions of the sampling rate), any number of them
enum class Kind { Int, Real, Flag, Choice, Size, Rect, Image, Kernel, Marks };

struct Parameter {
    std::string_view key{};
    Kind kind = Kind::Int;
    std::string_view help{};
    double min = 0;
    double max = 0;
    double def = 0;           // Int, Real, Choice (position), Flag (0 or 1)
    bool required = false;    // no default: the caller must give it
    std::string_view unit{};  // "degrees", "pixels", "%", ...
    std::span<const std::string_view> choices = {};
    // Int: names of the values min, min + 1, ..., which the workbench's dialog lists in place
    // of a number (the command line and Python keep the number).
    std::span<const std::string_view> valueNames = {};
};

// What an operation gives back.
enum class Output {
    Image,        // one image
    ThreeImages,  // three grey images (a channel split)
    Number,       // a count
    Table,        // named columns of counts (a histogram)
};

// What an operation may give beside its image (Output::Image), each declared with a key and
// help like a parameter: an image (a mask of the pixels it changed, say) that the command line
// writes to the file given with --key and Python returns, or a number (a share) that the
// command line prints as "key value" and Python returns. The workbench keeps the image only.
enum class ExtraKind { Image, Number };
struct Extra {
    std::string_view key{};
    ExtraKind kind = ExtraKind::Image;
    std::string_view help{};
};

// How far around a pixel an operation looks: what a part of an image worked on alone needs
// beyond its own edges to come out as it would within the whole image.
//   Pixel   every pixel from itself alone (a table of pixels adds up over the parts)
//   Window  every pixel from those at most `reach` rows and columns away, the image's edges
//           (or the rectangle's) handled as the operation handles them
//   Whole   from the whole image: `why` says what needs it
enum class Extent { Pixel, Window, Whole };
struct Locality {
    Extent extent = Extent::Whole;
    int reach = 0;
    std::string why{};
};

// Where an operation sits on the command line: `vireo image NAME`, `vireo effect NAME` or
// `vireo NAME`.
enum class Group { Image, Effect, Command };

// A given value. Numbers, flags and choices are doubles (a choice its position); a size or a
// rectangle its integers; an image a shared picture; a kernel its text; marks three doubles each.
struct KernelValue {
    std::string text;  // the kernel file's contents
};
using Value = std::variant<double, std::vector<int>, std::shared_ptr<const Bitmap>, KernelValue, std::vector<double>>;

// The arguments of one call, by parameter key. After Validate every parameter with a default
// is present.
class Arguments {
public:
    void Set(std::string_view key, Value value) { values_.insert_or_assign(std::string(key), std::move(value)); }
    [[nodiscard]] bool Has(std::string_view key) const { return values_.find(key) != values_.end(); }
    // Given by the caller, not filled in from its default by Validate.
    [[nodiscard]] bool Given(std::string_view key) const { return Has(key) && defaulted_.find(key) == defaulted_.end(); }
    void MarkDefaulted(std::string_view key) { defaulted_.emplace(key); }
    [[nodiscard]] double Number(std::string_view key) const;
    [[nodiscard]] int Int(std::string_view key) const { return static_cast<int>(Number(key)); }
    [[nodiscard]] bool Flag(std::string_view key) const { return Has(key) && Number(key) != 0; }
    [[nodiscard]] const std::vector<int>& Integers(std::string_view key) const;
    [[nodiscard]] const Bitmap& Picture(std::string_view key) const;
    [[nodiscard]] const std::string& KernelText(std::string_view key) const;
    [[nodiscard]] const std::vector<double>& Reals(std::string_view key) const;
    [[nodiscard]] const std::map<std::string, Value, std::less<>>& All() const { return values_; }

    // The workbench's selection, of any shape: an operation that takes `rect` works inside it
    // exactly along its shape. Not a parameter: no front end but the workbench gives one.
    void SetSelection(std::shared_ptr<const vireo::Selection> selection) { selection_ = std::move(selection); }
    [[nodiscard]] const vireo::Selection* SelectionShape() const { return selection_.get(); }

    // For an operation with `passFiles`: the name the image after every pass is written under,
    // with _A=<mask>_Iter=<pass> before its extension; empty, none is written. Not a parameter:
    // only the command line gives one.
    void SetPassFileName(std::string name) { passFileName_ = std::move(name); }
    [[nodiscard]] const std::string& PassFileName() const { return passFileName_; }

private:
    std::shared_ptr<const vireo::Selection> selection_;
    std::string passFileName_;
    std::map<std::string, Value, std::less<>> values_;
    std::set<std::string, std::less<>> defaulted_;
};

// A bad argument: a value outside its range, a missing required one, a combination the
// operation refuses. The message names parameters by key; each front end spells them its own
// way (--key on the command line, the keyword in Python).
class ArgumentError : public std::invalid_argument {
public:
    // `pattern` holds each parameter's key as Key(key).
    explicit ArgumentError(const std::string& pattern);
    [[nodiscard]] static std::string Key(std::string_view key);
    // The message with every key spelled by `spell`.
    [[nodiscard]] std::string Spelled(const std::function<std::string(std::string_view key)>& spell) const;

private:
    std::string pattern_;
};

struct Result {
    std::vector<Bitmap> images;                 // Image: one; ThreeImages: three
    std::uint64_t number = 0;                   // Number
    std::vector<std::string> columns;           // Table: column names
    std::vector<std::vector<std::uint64_t>> table;  // Table: one vector per column
    // The operation's extras, by key: every one it declares.
    std::map<std::string, Bitmap, std::less<>> extraImages;
    std::map<std::string, double, std::less<>> extraNumbers;
};

struct Operation {
    std::string_view name{};
    Group group = Group::Image;
    std::string_view help{};
    std::span<const Parameter> params{};
    Output output = Output::Image;
    // A long operation reports progress and stops on request; a short one only checks for a
    // stop before it starts.
    bool isLong = false;
    // Takes `rect` (X1,Y1,X2,Y2 inclusive): the operation works inside that rectangle only, as
    // the workbench's command does inside a rectangular selection.
    bool rect = false;
    // What it gives beside its image.
    std::span<const Extra> extras{};
    // What its input is, as the command line's help names it; "Image to change" when empty.
    std::string_view input{};
    // The help of the command line's --to-file NAME (listed after the rectangle), for an
    // operation that can write the image after every pass (Arguments::SetPassFileName); empty
    // when it cannot.
    std::string_view passFiles{};
    // The form of the first filter commands, which scripts rely on: on the command line whole
    // and real numbers are typed options with their range and default beside them
    // ("--mask INT:INT in [0 - 10]=1"), read and refused by the option parser, and the rectangle
    // is four comma-separated integers checked against the image once it is loaded; in Python
    // a number out of range is refused as "mask 11 is outside 0 to 10".
    bool typedOptions = false;
    // Checks of several parameters together, after each has been checked on its own. Throws
    // ArgumentError.
    std::function<void(const Arguments&)> check{};
    // The work. `image` is the input; the result is new. Throws EAbort when `progress` asks to stop.
    std::function<Result(const Bitmap& image, const Arguments& args, Progress& progress)> run{};
    // How far around a pixel the operation looks with these validated arguments; unset: it
    // needs the whole image.
    std::function<Locality(const Arguments&)> locality{};

    [[nodiscard]] const Parameter* Find(std::string_view key) const;
    // The Python spelling of the name or of a key: dashes as underscores.
    [[nodiscard]] static std::string PythonName(std::string_view name);
};

// Every operation: the image and colour commands, the vector median and mean filters and the vector
// filter family, then the effects in
// the order of their pages.
[[nodiscard]] std::span<const Operation> AllOperations();
// The operation of that name, or nullptr.
[[nodiscard]] const Operation* FindOperation(std::string_view name);

// The rectangle parameter every operation with `rect` takes.
[[nodiscard]] const Parameter& RectParameter();
// The parameters of `op` as a front end lists them: its own, then `rect` where it takes one.
[[nodiscard]] std::vector<const Parameter*> ParametersOf(const Operation& op);

// Checks every given argument against its parameter, fills in defaults, refuses unknown keys and
// missing required ones, then runs the operation's own check. `image` (when given) bounds
// rectangles. Throws ArgumentError.
void Validate(const Operation& op, Arguments& args, const Bitmap* image = nullptr);

// Reads a value as the command line spells it ("12", "lanczos3", "640,480", "0.1,0.2,0.05"),
// for a parameter of any kind but Image and Kernel. Throws ArgumentError naming the key.
[[nodiscard]] Value ParseText(const Parameter& p, const std::string& text);

// Arguments as the command line spells them ("--direction", "vertical", "--no-hysteresis", ...),
// each read by ParseText (a kernel by ResolveKernel, repeated marks gathered). A parameter that
// takes another image cannot be spelled so and is refused. Throws ArgumentError.
[[nodiscard]] Arguments ArgumentsFromWords(const Operation& op, const std::vector<std::string>& words);

// The kernel a user gives: the name of a preset (any case) or a kernel file's name; the file is
// read here and checked when the operation runs. Throws ArgumentError when it is neither.
[[nodiscard]] KernelValue ResolveKernel(const std::string& presetOrFile);

// The locality of `op` with these validated arguments.
[[nodiscard]] Locality LocalityOf(const Operation& op, const Arguments& args);

// Validates and runs: the result of `op` on `image` with `args`.
[[nodiscard]] Result Run(const Operation& op, const Bitmap& image, Arguments args, Progress& progress);

// Words a person reads: the range of a number ("0 to 255"), a value as the help shows it.
[[nodiscard]] std::string RangeText(const Parameter& p);
[[nodiscard]] std::string NumberText(double v);
// The help of a parameter with its range, unit and default, as --help and docstrings show it.
[[nodiscard]] std::string ParameterHelp(const Parameter& p);

// The README's table of operations (Markdown), one row per operation.
[[nodiscard]] std::string MarkdownTable();

} // namespace vireo::ops
