/*
 * Turns the operation declarations into checked calls. ArgumentsFromWords reads command-line words
 * into Arguments, using ParseText, and CheckValue checks values that already have a type. Validate
 * checks every given value against its Parameter, fills in numeric defaults and then runs the
 * operation's own check. Run validates against the actual image before calling the operation's
 * function. Errors wrap parameter keys with ArgumentError::Key so each front end can respell them
 * through Spelled. The same declarations also produce the help texts and the Markdown table of
 * operations.
 */
#include "Operation.h"

#include "Effects.h"
#include "EngineCommands.h"
#include "EngineHost.h"
#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace vireo::ops {

namespace {

// Brackets a key inside an ArgumentError pattern. Spelled pairs these marks up, so a key
// containing this character would split wrongly.
constexpr char kKeyMark = '\x1f';

// Never returns. The message begins with the marked key so that a front end can swap in --key or
// the Python keyword.
[[noreturn]] void Refuse(std::string_view key, const std::string& what)
{
    throw ArgumentError(ArgumentError::Key(key) + ": " + what);
}

// A missing key or a different variant alternative is reported as std::logic_error, not
// ArgumentError. The returned reference points into the map itself.
template <class T>
const T& Held(const std::map<std::string, Value, std::less<>>& values, std::string_view key)
{
    const auto it = values.find(key);
    if (it == values.end())
        throw std::logic_error("argument " + std::string(key) + " was not given");
    const T* v = std::get_if<T>(&it->second);
    if (!v)
        throw std::logic_error("argument " + std::string(key) + " holds another kind of value");
    return *v;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string ChoiceList(const Parameter& p)
{
    std::string list;
    // Joins the lowered choices: three choices A, B, C give "a, b or c", two give "a or b", and an
    // empty list gives "".
    for (std::size_t i = 0; i < p.choices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == p.choices.size() ? " or " : ", ") + Lower(std::string(p.choices[i]));
    return list;
}

// Comma-separated numbers, exactly `count` of them (any count when 0).
std::vector<double> Numbers(const Parameter& p, const std::string& text, std::size_t count, const char* form)
{
    // Splits on commas, allowing leading spaces and one '+' per part, which from_chars would
    // reject. Trailing spaces, empty parts (as in "1,,2") and inf or nan are refused. For example,
    // " 640, +480" with count 2 gives {640, 480}.
    std::vector<double> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the part runs to the end of the text.
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0;
        const char* first = part.data();
        const char* last = part.data() + part.size();
        while (first < last && *first == ' ')
            ++first;
        if (first < last && *first == '+')
            ++first;
        const auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || end != last || first == last || !std::isfinite(v))
            Refuse(p.key, "\"" + text + "\" is not " + form);
        out.push_back(v);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Counted only after every part has parsed, so "1,2,3" for W,H is refused as a whole text.
    if (count != 0 && out.size() != count)
        Refuse(p.key, "\"" + text + "\" is not " + form);
    return out;
}

// Checks run in order: finite, whole (Int only), then range. For an Int from 0 to 10, 2.5 gives
// "must be a whole number, not 2.5" and 11 gives "11 is outside 0 to 10".
void CheckNumber(const Parameter& p, double v)
{
    if (!std::isfinite(v))
        Refuse(p.key, "must be a finite number");
    if (p.kind == Kind::Int && v != std::floor(v))
        Refuse(p.key, "must be a whole number, not " + NumberText(v));
    if (v < p.min || v > p.max)
        Refuse(p.key, NumberText(v) + " is outside " + RangeText(p));
}

// Checks a value that already has a type, for any front end. Without an image a rectangle is
// checked only for its shape.
void CheckValue(const Parameter& p, const Value& value, const Bitmap* image)
{
    // Refuse always throws, so the null pointer tests that call this lambda never fall through to
    // a dereference.
    auto wrongKind = [&] { Refuse(p.key, "is given a value of the wrong kind"); };
    switch (p.kind) {
    case Kind::Int:
    case Kind::Real:
    case Kind::Flag:
    case Kind::Choice: {
        const double* v = std::get_if<double>(&value);
        if (!v)
            wrongKind();
        if (p.kind == Kind::Flag) {
            if (*v != 0 && *v != 1)
                Refuse(p.key, "must be on or off");
        } else if (p.kind == Kind::Choice) {
            // A choice must be a whole position below the number of choices. With three choices, 2
            // passes while 3 and 1.5 fail. NaN fails every comparison and is refused too.
            if (!(*v >= 0 && *v < double(p.choices.size()) && *v == std::floor(*v)))
                Refuse(p.key, "must be one of " + ChoiceList(p));
        } else {
            CheckNumber(p, *v);
        }
        break;
    }
    case Kind::Size: {
        const auto* v = std::get_if<std::vector<int>>(&value);
        if (!v || v->size() != 2)
            Refuse(p.key, "must be a width and a height");
        // The pixel count is multiplied in 64 bits, so 50000 by 50000 (2.5e9) cannot overflow an
        // int before being compared.
        const auto limits = ImageFile::CurrentLimits();
        const int w = (*v)[0], h = (*v)[1];
        if (w <= 0 || h <= 0 || w > limits.maxWidth || h > limits.maxHeight ||
            std::uint64_t(w) * std::uint64_t(h) > limits.maxPixels)
            Refuse(p.key, std::to_string(w) + "," + std::to_string(h) + ": the width must be from 1 to " +
                              std::to_string(limits.maxWidth) + ", the height from 1 to " +
                              std::to_string(limits.maxHeight) + ", and the image at most " +
                              std::to_string(limits.maxPixels) + " pixels");
        break;
    }
    case Kind::Rect: {
        const auto* v = std::get_if<std::vector<int>>(&value);
        if (!v || v->size() != 4)
            Refuse(p.key, "must be four bounds X1,Y1,X2,Y2");
        // Here 5,0,4,9 is accepted as empty, while 5,0,3,9 and any negative X1 or Y1 are refused.
        const EngineRect r{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
        // An empty rectangle (x2 = x1 - 1 or y2 = y1 - 1) is allowed: nothing is done.
        if (r.x1 < 0 || r.y1 < 0 || r.x2 < r.x1 - 1 || r.y2 < r.y1 - 1)
            Refuse(p.key, "the rectangle " + std::to_string(r.x1) + "," + std::to_string(r.y1) + "," +
                              std::to_string(r.x2) + "," + std::to_string(r.y2) + " has no pixels");
        // Only with an image is the rectangle checked to fit inside it. A non-empty text from
        // RectangleOutsideImage is the reason for refusing.
        if (image)
            if (const std::string problem = RectangleOutsideImage(r, image->Width(), image->Height()); !problem.empty())
                Refuse(p.key, problem);
        break;
    }
    case Kind::Image: {
        const auto* v = std::get_if<std::shared_ptr<const Bitmap>>(&value);
        if (!v || !*v || (*v)->IsEmpty())
            Refuse(p.key, "must be an image with pixels");
        break;
    }
    case Kind::Kernel:
        if (!std::holds_alternative<KernelValue>(value))
            wrongKind();
        break;
    case Kind::Marks: {
        const auto* v = std::get_if<std::vector<double>>(&value);
        // Marks are a flat list of triples. Only the length is checked here, not the range of each
        // number.
        if (!v || v->size() % 3 != 0)
            Refuse(p.key, "must be areas of three numbers each: FX,FY,R");
        break;
    }
    }
}

// One shared rectangle parameter. Find and ParametersOf hand out its address for every operation
// whose `rect` is set.
const Parameter kRect{"rect", Kind::Rect,
                      "Only columns X1..X2 and rows Y1..Y2 (inclusive), as a rectangular selection in the workbench"};

} // namespace

// The base is first built with an empty message because pattern_ must exist before Spelled reads
// it. what() then shows keys bare, so Key("mask") + ": is required" reads "mask: is required".
ArgumentError::ArgumentError(const std::string& pattern)
    : std::invalid_argument(""), pattern_(pattern)
{
    static_cast<std::invalid_argument&>(*this) =
        std::invalid_argument(Spelled([](std::string_view key) { return std::string(key); }));
}

std::string ArgumentError::Key(std::string_view key) { return kKeyMark + std::string(key) + kKeyMark; }

// Copies the text between pairs of marks through `spell` and everything else as it stands. A mark
// left without a partner is copied verbatim together with the rest of the text.
std::string ArgumentError::Spelled(const std::function<std::string(std::string_view key)>& spell) const
{
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = pattern_.find(kKeyMark, at);
        const std::size_t close = open == std::string::npos ? open : pattern_.find(kKeyMark, open + 1);
        if (close == std::string::npos) {
            out += pattern_.substr(at);
            return out;
        }
        out += pattern_.substr(at, open - at) + spell(std::string_view(pattern_).substr(open + 1, close - open - 1));
        at = close + 1;
    }
}

double Arguments::Number(std::string_view key) const { return Held<double>(values_, key); }
const std::vector<int>& Arguments::Integers(std::string_view key) const { return Held<std::vector<int>>(values_, key); }
const Bitmap& Arguments::Picture(std::string_view key) const
{
    // Dereferences the stored pointer, which CheckValue refuses to accept as null or empty.
    return *Held<std::shared_ptr<const Bitmap>>(values_, key);
}
const std::string& Arguments::KernelText(std::string_view key) const { return Held<KernelValue>(values_, key).text; }
const std::vector<double>& Arguments::Reals(std::string_view key) const
{
    return Held<std::vector<double>>(values_, key);
}

// The operation's own parameters are searched first, so one of its own keyed "rect" would be found
// ahead of kRect.
const Parameter* Operation::Find(std::string_view key) const
{
    for (const Parameter& p : params)
        if (p.key == key)
            return &p;
    if (rect && key == kRect.key)
        return &kRect;
    return nullptr;
}

std::string Operation::PythonName(std::string_view name)
{
    std::string s(name);
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

const Operation* FindOperation(std::string_view name)
{
    for (const Operation& op : AllOperations())
        if (op.name == name)
            return &op;
    return nullptr;
}

const Parameter& RectParameter() { return kRect; }

std::vector<const Parameter*> ParametersOf(const Operation& op)
{
    std::vector<const Parameter*> list;
    for (const Parameter& p : op.params)
        list.push_back(&p);
    if (op.rect)
        list.push_back(&kRect);
    return list;
}

// The first pass refuses unknown keys and bad values among those given. The second pass fills
// defaults, or refuses a missing required parameter.
void Validate(const Operation& op, Arguments& args, const Bitmap* image)
{
    for (const auto& [key, value] : args.All()) {
        const Parameter* p = op.Find(key);
        if (!p)
            throw ArgumentError(std::string(op.name) + " takes no parameter " + ArgumentError::Key(key));
        CheckValue(*p, value, image);
    }
    for (const Parameter* p : ParametersOf(op)) {
        if (args.Has(p->key))
            continue;
        if (p->required)
            Refuse(p->key, "is required");
        // Only numeric, choice and flag parameters get defaults. A NaN default means none, so an
        // optional parameter without one stays absent.
        switch (p->kind) {
        case Kind::Int:
        case Kind::Real:
        case Kind::Choice:
        case Kind::Flag:
            if (!std::isnan(p->def)) {
                args.Set(p->key, p->def);
                // Recorded so that Arguments::Given can tell a filled-in default from a value the
                // caller gave.
                args.MarkDefaulted(p->key);
            }
            break;
        default:
            break;
        }
    }
    // Runs last, so the cross-parameter check sees every filled-in default.
    if (op.check)
        op.check(args);
}

Value ParseText(const Parameter& p, const std::string& text)
{
    switch (p.kind) {
    case Kind::Int:
    case Kind::Real: {
        // A single number: "3,4" fails the count of 1.
        const double v = Numbers(p, text, 1, p.kind == Kind::Int ? "a whole number" : "a number").front();
        CheckNumber(p, v);
        return v;
    }
    case Kind::Flag: {
        const std::string word = Lower(text);
        // Words are compared lowered, so "ON" and "Yes" count as on.
        if (word == "1" || word == "true" || word == "on" || word == "yes")
            return 1.0;
        if (word == "0" || word == "false" || word == "off" || word == "no")
            return 0.0;
        Refuse(p.key, "\"" + text + "\" is neither on nor off");
    }
    case Kind::Choice: {
        const std::string word = Lower(text);
        for (std::size_t i = 0; i < p.choices.size(); ++i)
            if (Lower(std::string(p.choices[i])) == word)
                return double(i);
        Refuse(p.key, "\"" + text + "\" is not one of " + ChoiceList(p));
    }
    case Kind::Size:
    case Kind::Rect: {
        const std::size_t n = p.kind == Kind::Size ? 2 : 4;
        const auto v = Numbers(p, text, n, p.kind == Kind::Size ? "W,H" : "X1,Y1,X2,Y2");
        std::vector<int> out;
        for (double d : v) {
            // Each number must be whole and no larger in magnitude than INT_MAX before the cast.
            // This refuses 2.5 as well as -2147483648.
            if (d != std::floor(d) || std::abs(d) > std::numeric_limits<int>::max())
                Refuse(p.key, "\"" + text + "\" must be whole numbers");
            out.push_back(static_cast<int>(d));
        }
        return out;
    }
    case Kind::Marks:
        // Exactly one triple per text. ArgumentsFromWords gathers repeated marks into one list.
        return Numbers(p, text, 3, "FX,FY,R");
    case Kind::Image:
    case Kind::Kernel:
        break;
    }
    // Reached for Image and Kernel, which are not read from text.
    throw std::logic_error("a value of this kind is not read from text");
}

KernelValue ResolveKernel(const std::string& presetOrFile)
{
    // Presets are matched first, in any case, so a file named like a preset is never read.
    for (const effects::KernelPreset& preset : effects::KernelPresets())
        if (Lower(std::string(preset.name)) == Lower(presetOrFile))
            return {effects::KernelText(preset.kernel, preset.divisor, preset.bias)};
    std::error_code error;
    // The error_code overload makes a failing file check count as "not a file" instead of
    // throwing.
    if (!std::filesystem::is_regular_file(presetOrFile, error)) {
        std::string names;
        for (const effects::KernelPreset& preset : effects::KernelPresets())
            names += (names.empty() ? "" : ", ") + Lower(std::string(preset.name));
        throw ArgumentError(ArgumentError::Key("kernel") + ": \"" + presetOrFile + "\" is neither a kernel file nor a preset (" + names + ")");
    }
    std::ifstream file(presetOrFile, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A stream that failed for any reason other than reaching the end of the file is a read error.
    if (!file && !file.eof())
        throw std::runtime_error("cannot read the kernel file " + presetOrFile);
    // Checked at once, so that a bad file is named.
    effects::Kernel k;
    int divisor = 0, bias = 0;
    try {
        // Parsed into locals only as a check; the raw text is what gets returned.
        effects::ParseKernelText(text.str(), k, divisor, bias);
    } catch (const std::invalid_argument& e) {
        throw ArgumentError(ArgumentError::Key("kernel") + ": " + presetOrFile + ": " + e.what());
    }
    return {text.str()};
}

Arguments ArgumentsFromWords(const Operation& op, const std::vector<std::string>& words)
{
    Arguments args;
    std::vector<double> marks;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A word without a leading "--" gives an empty key, which falls through to "takes no
        // option".
        const std::string key = word.rfind("--", 0) == 0 ? word.substr(2) : std::string();
        const Parameter* p = op.Find(key);
        // "--no-KEY" turns a flag off, but is tried only when "no-KEY" is not itself a parameter
        // key.
        if (!p && key.rfind("no-", 0) == 0 && (p = op.Find(key.substr(3))) && p->kind == Kind::Flag) {
            args.Set(p->key, 0.0);
            continue;
        }
        if (!p || p->kind == Kind::Image)
            throw ArgumentError(std::string(op.name) + " takes no option " + word);
        if (p->kind == Kind::Flag) {
            args.Set(p->key, 1.0);
            continue;
        }
        if (i + 1 == words.size())
            Refuse(p->key, "needs a value");
        // The next word is taken as the value even when it begins with "--".
        const std::string& value = words[++i];
        if (p->kind == Kind::Kernel) {
            args.Set(p->key, ResolveKernel(value));
        } else if (p->kind == Kind::Marks) {
            // Repeated marks accumulate: "--marks 0.1,0.2,0.05 --marks 0.3,0.1,0.02" stores six
            // numbers. Any other repeated option keeps its last value.
            const auto one = std::get<std::vector<double>>(ParseText(*p, value));
            marks.insert(marks.end(), one.begin(), one.end());
            args.Set(p->key, marks);
        } else {
            args.Set(p->key, ParseText(*p, value));
        }
    }
    return args;
}

Locality LocalityOf(const Operation& op, const Arguments& args)
{
    if (op.locality)
        return op.locality(args);
    // With no locality function the default Extent::Whole is returned, with a reason naming the
    // operation.
    return {.why = std::string(op.name) + "'s declaration does not say how far it looks around a pixel"};
}

// `args` is taken by value, so the defaults that Validate fills in never reach the caller's copy.
Result Run(const Operation& op, const Bitmap& image, Arguments args, Progress& progress)
{
    if (image.IsEmpty())
        throw std::invalid_argument(std::string(op.name) + ": the image has no pixels");
    Validate(op, args, &image);
    // A stop is checked before running, so short operations honour it too.
    if (progress.StopRequested())
        throw EAbort();
    return op.run(image, args, progress);
}

std::string NumberText(double v)
{
    // Uses default stream formatting, six significant digits: 0.5 prints "0.5" and 1e7 prints
    // "1e+07".
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string RangeText(const Parameter& p)
{
    // Examples: min 0 and max 255 give "0 to 255", and max INT_MAX or infinity gives "0 or more".
    if (p.min == -std::numeric_limits<double>::infinity() && p.max == std::numeric_limits<double>::infinity())
        return "any finite number";
    if (p.max >= double(std::numeric_limits<int>::max()))  // infinity too
        return NumberText(p.min) + " or more";
    return NumberText(p.min) + " to " + NumberText(p.max);
}

std::string ParameterHelp(const Parameter& p)
{
    std::string text(p.help);
    switch (p.kind) {
    case Kind::Int:
    case Kind::Real:
        text += " (" + RangeText(p);
        if (!p.unit.empty())
            text += " " + std::string(p.unit);
        // A NaN default means there is none, so nothing is shown.
        if (!p.required && !std::isnan(p.def))
            text += "; default " + NumberText(p.def);
        text += ")";
        break;
    case Kind::Choice:
        text += ": " + ChoiceList(p);
        if (!p.required)
            text += "; default " + Lower(std::string(p.choices[std::size_t(p.def)]));
        break;
    case Kind::Flag:
        if (p.def != 0)
            text += " (on unless turned off)";
        break;
    default:
        break;
    }
    return text;
}

std::string MarkdownTable()
{
    std::string out = "| command line | Python | what it does | parameters |\n|---|---|---|---|\n";
    for (const Operation& op : AllOperations()) {
        // The group picks the subcommand prefix.
        std::string cli = op.group == Group::Image    ? "vireo image " + std::string(op.name)
                          : op.group == Group::Effect ? "vireo effect " + std::string(op.name)
                                                      : "vireo " + std::string(op.name);
        std::string params;
        for (const Parameter* p : ParametersOf(op))
            params += (params.empty() ? "" : ", ") + ("`" + Operation::PythonName(p->key) + "`");
        std::string extras;
        for (const Extra& e : op.extras)
            extras += (extras.empty() ? "" : ", ") + ("`" + Operation::PythonName(e.key) + "`");
        // Each row lists the command, the Python name, the help with any extras, and the parameter
        // keys or "none".
        out += "| `" + cli + "` | `vireo." + Operation::PythonName(op.name) + "` | " + std::string(op.help) +
               (extras.empty() ? "" : "; also gives " + extras) + " | " + (params.empty() ? "none" : params) + " |\n";
    }
    return out;
}

} // namespace vireo::ops
