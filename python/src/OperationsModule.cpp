// The declared operations for Python: their declarations as plain data, from which
// vireo/operations.py makes one function each, and one entry that runs any of them on an array.
#include "OperationsModule.h"

#include "EngineHost.h"
#include "ImageOps.h"
#include "Operation.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace vireo::python {

namespace {

using ops::Kind;
using ops::Operation;
using ops::Parameter;

// Maps each parameter kind to the lowercase word that Describe stores under "kind"; any value
// outside the switch falls through to an empty name.
const char* KindName(Kind k)
{
    switch (k) {
    case Kind::Int: return "int";
    case Kind::Real: return "real";
    case Kind::Flag: return "flag";
    case Kind::Choice: return "choice";
    case Kind::Size: return "size";
    case Kind::Rect: return "rect";
    case Kind::Image: return "image";
    case Kind::Kernel: return "kernel";
    case Kind::Marks: return "marks";
    }
    return "";
}

// Gives the word stored under "output" for an operation; RunOperation switches on the same enum to
// decide what shape of Python value it returns.
const char* OutputName(ops::Output o)
{
    switch (o) {
    case ops::Output::Image: return "image";
    case ops::Output::ThreeImages: return "three_images";
    case ops::Output::Number: return "number";
    case ops::Output::Table: return "table";
    }
    return "";
}

// Gives the word stored under "group" for each operation in the list that Operations builds.
const char* GroupName(ops::Group g)
{
    switch (g) {
    case ops::Group::Image: return "image";
    case ops::Group::Effect: return "effect";
    case ops::Group::Command: return "command";
    }
    return "";
}

// A parameter's default as Python writes it, None where it has none.
py::object DefaultOf(const Parameter& p)
{
    // A required parameter, or one whose declared default is NaN, reports None, so Python sees no
    // default for it.
    if (p.required || std::isnan(p.def))
        return py::none();
    switch (p.kind) {
    case Kind::Int: return py::int_(static_cast<long long>(p.def));
    case Kind::Real: return py::float_(p.def);
    case Kind::Flag: return py::bool_(p.def != 0);
    case Kind::Choice: {
        // For a choice, def holds the index of the default choice: def 2 selects choices[2],
        // lowercased as Describe lowercases the listed choices, so the default always matches one
        // of them.
        std::string word(p.choices[std::size_t(p.def)]);
        for (char& c : word)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return py::str(word);
    }
    default: return py::none();
    }
}

// Builds one parameter's description: "key" keeps the declared spelling, while "name" is the
// Python spelling that callers use as a keyword; ArgumentsOf maps keywords back by replacing
// underscores with hyphens before looking them up.
py::dict Describe(const Parameter& p)
{
    py::dict d;
    d["key"] = std::string(p.key);
    d["name"] = Operation::PythonName(p.key);
    d["kind"] = KindName(p.kind);
    d["help"] = std::string(p.help);
    d["doc"] = ops::ParameterHelp(p);
    d["required"] = p.required;
    d["default"] = DefaultOf(p);
    d["min"] = p.min;
    d["max"] = p.max;
    d["unit"] = std::string(p.unit);
    py::list choices;
    for (std::string_view c : p.choices) {
        std::string word(c);
        for (char& ch : word)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        choices.append(word);
    }
    d["choices"] = choices;
    return d;
}

// Lists every operation from AllOperations as a dict; "extras" names the additional results that
// RunOperation returns beside the image, using the same Python spellings as its result dict.
py::list Operations()
{
    py::list list;
    for (const Operation& op : ops::AllOperations()) {
        py::dict d;
        d["name"] = std::string(op.name);
        d["python_name"] = Operation::PythonName(op.name);
        d["group"] = GroupName(op.group);
        d["help"] = std::string(op.help);
        d["output"] = OutputName(op.output);
        d["long"] = op.isLong;
        py::list params;
        for (const Parameter* p : ops::ParametersOf(op))
            params.append(Describe(*p));
        d["params"] = params;
        py::list extras;
        for (const ops::Extra& e : op.extras) {
            py::dict x;
            x["name"] = Operation::PythonName(e.key);
            x["kind"] = e.kind == ops::ExtraKind::Image ? "image" : "number";
            x["help"] = std::string(e.help);
            extras.append(x);
        }
        d["extras"] = extras;
        list.append(d);
    }
    return list;
}

// Raises TypeError naming the operation, the parameter's Python name, the expected form and the
// received value's type name, e.g. "op: size must be a (width, height) pair of integers, not str".
[[noreturn]] void WrongType(const Operation& op, const Parameter& p, const char* expected, const py::handle& v)
{
    throw py::type_error(std::string(op.name) + ": " + Operation::PythonName(p.key) + " must be " + expected +
                         ", not " + std::string(py::str(py::type::of(v).attr("__name__"))));
}

bool IsInteger(const py::handle& v)
{
    // bool is excluded because Python's bool is an Integral, so True would otherwise pass as 1;
    // checking against the numbers ABCs also admits types registered with them, such as NumPy's
    // scalars.
    return !py::isinstance<py::bool_>(v) && py::isinstance(v, py::module_::import("numbers").attr("Integral"));
}

bool IsReal(const py::handle& v)
{
    return !py::isinstance<py::bool_>(v) && py::isinstance(v, py::module_::import("numbers").attr("Real"));
}

// Reads exactly n integers from a non-string sequence: (640, 480) for a Size gives {640, 480}, a
// wrong count such as (1, 2, 3) raises ValueError, and a non-integer element raises TypeError.
std::vector<int> Integers(const Operation& op, const Parameter& p, const py::handle& v, std::size_t n,
                          const char* expected)
{
    // Strings are refused first because a str is itself a sequence and would otherwise be read
    // character by character.
    if (py::isinstance<py::str>(v) || !py::isinstance<py::sequence>(v))
        WrongType(op, p, expected, v);
    const auto seq = py::reinterpret_borrow<py::sequence>(v);
    if (seq.size() != n)
        throw py::value_error(std::string(op.name) + ": " + Operation::PythonName(p.key) + " must be " + expected);
    std::vector<int> out;
    for (const py::handle item : seq) {
        if (!IsInteger(item))
            WrongType(op, p, expected, item);
        const auto value = item.cast<long long>();
        // Each value must fit an int, so 2**31 is refused here rather than wrapping in the cast
        // below.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw py::value_error(std::string(op.name) + ": " + Operation::PythonName(p.key) + " is out of range");
        out.push_back(static_cast<int>(value));
    }
    return out;
}

// A number as given, refused here when out of range for an operation of the first filters' form
// ("mask 11 is outside 0 to 10"); the declaration's checks refuse it otherwise.
double NumberIn(const Operation& op, const Parameter& p, const py::handle& v)
{
    const double number = v.cast<double>();
    // The negated comparison also refuses NaN, since NaN fails both bounds; for other operations
    // the range is left to the later checks.
    if (op.typedOptions && !(number >= p.min && number <= p.max))
        throw py::value_error(Operation::PythonName(p.key) + " " + std::string(py::str(v)) + " is outside " +
                              ops::RangeText(p));
    return number;
}

// Turns one Python value into the operation's Value by parameter kind: integers and reals both
// become doubles through NumberIn, a flag becomes 1.0 or 0.0, and a choice is parsed from its
// text.
ops::Value Convert(const Operation& op, const Parameter& p, const py::handle& v)
{
    switch (p.kind) {
    case Kind::Int:
        if (!IsInteger(v))
            WrongType(op, p, "an integer", v);
        return NumberIn(op, p, v);
    case Kind::Real:
        if (!IsReal(v))
            WrongType(op, p, "a number", v);
        return NumberIn(op, p, v);
    case Kind::Flag:
        if (!py::isinstance<py::bool_>(v))
            WrongType(op, p, "True or False", v);
        return v.cast<bool>() ? 1.0 : 0.0;
    case Kind::Choice:
        if (!py::isinstance<py::str>(v))
            WrongType(op, p, "a string", v);
        return ops::ParseText(p, v.cast<std::string>());
    case Kind::Size: return Integers(op, p, v, 2, "a (width, height) pair of integers");
    case Kind::Rect: return Integers(op, p, v, 4, "four integers (x1, y1, x2, y2), inclusive");
    // The parameter's Python name is passed so that conversion errors from BitmapFromArray name
    // the argument the caller wrote.
    case Kind::Image: return std::make_shared<const Bitmap>(BitmapFromArray(v, Operation::PythonName(p.key).c_str()));
    case Kind::Kernel: {
        const py::object os = py::module_::import("os");
        // Both strings and os.PathLike objects are accepted; os.fspath turns a path object into
        // its string before the kernel is resolved.
        if (!py::isinstance<py::str>(v) && !py::isinstance(v, os.attr("PathLike")))
            WrongType(op, p, "a preset name or a kernel file's path", v);
        return ops::ResolveKernel(py::str(os.attr("fspath")(v)).cast<std::string>());
    }
    case Kind::Marks: {
        if (py::isinstance<py::str>(v) || !py::isinstance<py::sequence>(v))
            WrongType(op, p, "a sequence of (fx, fy, radius) triples", v);
        // Marks are flattened in order: ((0.5, 0.5, 10), (0.2, 0.8, 4)) becomes six doubles, three
        // per mark.
        std::vector<double> all;
        for (const py::handle mark : py::reinterpret_borrow<py::sequence>(v)) {
            if (py::isinstance<py::str>(mark) || !py::isinstance<py::sequence>(mark) || py::len(mark) != 3)
                WrongType(op, p, "a sequence of (fx, fy, radius) triples", mark);
            for (const py::handle x : py::reinterpret_borrow<py::sequence>(mark)) {
                if (!IsReal(x))
                    WrongType(op, p, "a sequence of (fx, fy, radius) triples of numbers", x);
                all.push_back(x.cast<double>());
            }
        }
        return all;
    }
    }
    throw std::logic_error("unknown parameter kind");
}

// Runs `work` without the GIL. Called from Python's main thread, the work runs on a thread of
// its own while this one looks for signals every tenth of a second, so that Ctrl-C stops it
// (KeyboardInterrupt) at its next progress report.
void RunStoppable(Progress& progress, const std::function<void()>& work)
{
    // Python runs signal handlers only on its main thread, so elsewhere the work just runs here
    // with the GIL released and there is nothing to poll.
    const py::object threading = py::module_::import("threading");
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) {
        py::gil_scoped_release release;
        work();
        return;
    }
    // State shared with the worker thread; the mutex guards done, and failure is read only after
    // join.
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool signalled = false;
    {
        py::gil_scoped_release release;
        // Every exception is caught inside the thread because one escaping a std::thread's
        // function would terminate the process; it is rethrown here after join.
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard guard(lock);
            done = true;
            finished.notify_one();
        });
        std::unique_lock guard(lock);
        // wait_for with a predicate returns false on each 100 ms timeout while done is still
        // false; the mutex is released before taking the GIL so the worker's final lock never
        // waits behind the GIL.
        while (!finished.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; })) {
            guard.unlock();
            {
                py::gil_scoped_acquire gil;
                // signalled makes RequestStop happen once; the loop keeps waiting until the worker
                // itself returns, so the work ends only when it notices the stop through progress.
                if (!signalled && PyErr_CheckSignals() != 0) {
                    signalled = true;  // the exception stays set for the caller
                    progress.RequestStop();
                }
            }
            guard.lock();
        }
        guard.unlock();
        worker.join();
    }
    // A signal takes precedence over a worker failure; error_already_set picks up the Python
    // exception that PyErr_CheckSignals left pending, typically KeyboardInterrupt.
    if (signalled)
        throw py::error_already_set();
    if (failure)
        std::rethrow_exception(failure);
}

// Looks up an operation by its declared name, turning an unknown name into ValueError.
const Operation& NamedOperation(const std::string& name)
{
    const Operation* op = ops::FindOperation(name);
    if (!op)
        throw py::value_error("no operation is called " + name);
    return *op;
}

std::string Spelled(const Operation& op, const ops::ArgumentError& e)
{
    // Prefixes the operation's name and has the error spell parameter keys in their Python form.
    return std::string(op.name) + ": " + e.Spelled([](std::string_view key) { return Operation::PythonName(key); });
}

// Keyword arguments as the operation's arguments, each checked on its own.
ops::Arguments ArgumentsOf(const Operation* op, const py::dict& kwargs)
{
    auto spelled = [op](const ops::ArgumentError& e) { return Spelled(*op, e); };
    ops::Arguments args;
    // Only the keywords present are converted; a keyword like max_size becomes max-size before
    // Find, an unknown one raises TypeError in Python's usual wording, and None leaves the
    // parameter unset.
    for (const auto& [key, value] : kwargs) {
        std::string k = py::str(key);
        std::replace(k.begin(), k.end(), '_', '-');
        const Parameter* p = op->Find(k);
        if (!p)
            throw py::type_error(std::string(op->name) + "() got an unexpected keyword argument '" +
                                 std::string(py::str(key)) + "'");
        if (value.is_none())
            continue;
        try {
            // Checks here are per argument; combinations of arguments are checked by Validate in
            // Locality or inside Run in RunOperation.
            args.Set(p->key, Convert(*op, *p, value));
        } catch (const ops::ArgumentError& e) {
            throw py::value_error(spelled(e));
        }
    }
    return args;
}

// How far the operation looks around a pixel with these arguments: ("pixel", 0, ""),
// ("window", reach, "") or ("whole", 0, why).
py::tuple Locality(const std::string& name, const py::dict& kwargs)
{
    // Validates the whole argument set before LocalityOf, mapping both declaration errors and
    // invalid_argument to ValueError.
    const Operation& op = NamedOperation(name);
    ops::Arguments args = ArgumentsOf(&op, kwargs);
    try {
        ops::Validate(op, args);
    } catch (const ops::ArgumentError& e) {
        throw py::value_error(Spelled(op, e));
    } catch (const std::invalid_argument& e) {
        throw py::value_error(e.what());
    }
    const ops::Locality l = ops::LocalityOf(op, args);
    const char* extent = l.extent == ops::Extent::Pixel ? "pixel" : l.extent == ops::Extent::Window ? "window" : "whole";
    return py::make_tuple(extent, l.reach, l.why);
}

py::object RunOperation(const std::string& name, const py::handle& image, const py::dict& kwargs)
{
    const Operation* op = &NamedOperation(name);
    // The image is converted before the arguments, so a bad image is reported ahead of any
    // argument error.
    const Bitmap input = BitmapFromArray(image, "image");
    auto spelled = [op](const ops::ArgumentError& e) { return Spelled(*op, e); };
    ops::Arguments args = ArgumentsOf(op, kwargs);
    ops::Result result;
    Progress progress;
    try {
        // Run executes without the GIL, possibly on another thread; its exceptions come back
        // through RunStoppable's rethrow and are caught here, while a pending KeyboardInterrupt
        // passes on as error_already_set.
        RunStoppable(progress, [&] { result = ops::Run(*op, input, std::move(args), progress); });
    } catch (const ops::ArgumentError& e) {
        throw py::value_error(spelled(e));
    } catch (const std::invalid_argument& e) {
        throw py::value_error(e.what());
    }
    switch (op->output) {
    case ops::Output::Image: {
        // An operation without extras returns just the array; otherwise a tuple (array, dict)
        // whose keys are the extras' Python names, each an array or a float by its kind.
        if (op->extras.empty())
            return ArrayFromBitmap(result.images.at(0));
        py::dict extras;
        for (const ops::Extra& e : op->extras) {
            const std::string key(e.key);
            extras[py::str(Operation::PythonName(e.key))] =
                e.kind == ops::ExtraKind::Image ? py::object(ArrayFromBitmap(result.extraImages.at(key)))
                                                : py::object(py::float_(result.extraNumbers.at(key)));
        }
        return py::make_tuple(ArrayFromBitmap(result.images.at(0)), extras);
    }
    case ops::Output::ThreeImages:
        return py::make_tuple(ArrayFromBitmap(result.images.at(0)), ArrayFromBitmap(result.images.at(1)),
                              ArrayFromBitmap(result.images.at(2)));
    // A number result is returned as a Python int.
    case ops::Output::Number: return py::int_(result.number);
    case ops::Output::Table: {
        py::dict columns;
        // Column i's name is paired with table[i], giving a dict from column name to a
        // one-dimensional uint64 array.
        for (std::size_t i = 0; i < result.columns.size(); ++i)
            columns[py::str(result.columns[i])] = py::array_t<std::uint64_t>(
                py::ssize_t(result.table[i].size()), result.table[i].data());
        return columns;
    }
    }
    return py::none();
}

} // namespace

void AddOperations(py::module_& m)
{
    // Registers the Python entry points on m; run_operation and operation_locality take the
    // operation's declared name and a dict of keyword arguments.
    m.def("operations", &Operations, "The declared operations: name, help, output and parameters of each.");
    m.def("run_operation", &RunOperation, py::arg("name"), py::arg("image"), py::arg("arguments"),
          "Runs the declared operation `name` on an (H, W, 3) uint8 RGB array; vireo.NAME calls it.");
    m.def("operation_locality", &Locality, py::arg("name"), py::arg("arguments"),
          "How far the declared operation `name` looks around a pixel with these arguments: (\"pixel\", 0, \"\"), "
          "(\"window\", reach, \"\") or (\"whole\", 0, why).");
    // Binds MarkdownTable directly, with no conversion in this file.
    m.def("operations_markdown", &ops::MarkdownTable, "The README's table of operations.");
}

} // namespace vireo::python
