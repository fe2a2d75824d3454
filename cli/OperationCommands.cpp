// vireo image NAME, vireo effect NAME, vireo count-colors and vireo histogram: every declared
// operation on image files, its options, help and range errors read from its declaration, and
// run through the very function the workbench and Python call, so that all give the same bytes.
#include "CliSupport.h"
#include "Commands.h"
#include "ImageFile.h"
#include "Operation.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vireo::cli {

namespace {

using ops::Arguments;
using ops::Kind;
using ops::Operation;
using ops::Output;
using ops::Parameter;

// The words given on the command line for one operation, kept until it runs.
struct Given {
    std::string in;
    std::string out;                 // one result image
    std::vector<std::string> outs;   // all result images, the extra images asked for after the first
    std::map<std::string, std::string> extraOuts;            // extra image key: its file
    std::map<std::string, std::string> text;                 // numbers, choices, sizes, rects, files
    std::map<std::string, std::vector<std::string>> lists;   // marks
    std::map<std::string, int> flags;                        // +1 on, -1 off
    std::map<std::string, ops::Value> typed;                 // read by the option parser (typedOptions)
    std::string passFiles;                                   // --to-file
};

std::string OptionName(const Parameter& p) { return "--" + std::string(p.key); }

// The message with parameters spelled as options.
std::string AsOptions(const ops::ArgumentError& e)
{
    return e.Spelled([](std::string_view key) { return "--" + std::string(key); });
}

std::string TypeName(const Parameter& p)
{
    switch (p.kind) {
    case Kind::Int: return "N";
    case Kind::Real: return "X";
    case Kind::Choice: return "WORD";
    case Kind::Size: return "W,H";
    case Kind::Rect: return "X1,Y1,X2,Y2";
    case Kind::Image: return "FILE";
    case Kind::Kernel: return "FILE|PRESET";
    case Kind::Marks: return "FX,FY,R";
    case Kind::Flag: break;
    }
    return {};
}

// The arguments as given, each read and checked on its own (the image file not yet loaded).
// A typed rectangle waits for the image (RunOperation).
Arguments ReadArguments(const Operation& op, const Given& g)
{
    Arguments args;
    for (const Parameter* p : ops::ParametersOf(op)) {
        const std::string key(p->key);
        if (const auto it = g.typed.find(key); it != g.typed.end()) {
            if (p->kind != Kind::Rect)
                args.Set(key, it->second);
            continue;
        }
        try {
            if (p->kind == Kind::Flag) {
                if (const auto it = g.flags.find(key); it != g.flags.end())
                    args.Set(key, it->second > 0 ? 1.0 : 0.0);
            } else if (p->kind == Kind::Marks) {
                if (const auto it = g.lists.find(key); it != g.lists.end() && !it->second.empty()) {
                    std::vector<double> all;
                    for (const std::string& word : it->second) {
                        const auto one = std::get<std::vector<double>>(ops::ParseText(*p, word));
                        all.insert(all.end(), one.begin(), one.end());
                    }
                    args.Set(key, std::move(all));
                }
            } else if (const auto it = g.text.find(key); it != g.text.end()) {
                if (p->kind == Kind::Kernel)
                    args.Set(key, ops::ResolveKernel(it->second));
                else if (p->kind != Kind::Image)  // loaded when the command runs
                    args.Set(key, ops::ParseText(*p, it->second));
            }
        } catch (const ops::ArgumentError& e) {
            throw CLI::ValidationError(AsOptions(e));
        }
    }
    return args;
}

// Writes every result image, or none: each goes first to a temporary file beside its target, and
// the targets are replaced only when all of them have been written; should one replacement fail,
// those made before it are undone. A target that is a symbolic link replaces the file it names.
void SaveAll(const std::vector<Bitmap>& images, const std::vector<std::string>& outs)
{
    namespace fs = std::filesystem;
    if (images.size() == 1) {
        ThrowIfInterrupted();
        SaveImageFile(images.front(), outs.front());
        return;
    }
    struct Step {
        fs::path target, temporary, kept;  // kept: the old target while the new one goes in
        bool replaced = false;
    };
    std::vector<Step> steps;
    const std::string tag = ".vireo-" + std::to_string(::getpid()) + "-";
    for (std::size_t i = 0; i < images.size(); ++i) {
        Step step;
        step.target = fs::is_symlink(outs[i]) ? fs::weakly_canonical(outs[i]) : fs::path(outs[i]);
        if (fs::is_directory(step.target))
            throw std::runtime_error("cannot write \"" + outs[i] + "\": it is a folder");
        step.temporary = step.target;
        step.temporary.replace_filename("." + step.target.stem().string() + tag + std::to_string(i) +
                                        step.target.extension().string());
        step.kept = step.target;
        step.kept.replace_filename("." + step.target.filename().string() + tag + "old");
        steps.push_back(step);
    }
    auto undo = [&] {
        std::error_code ignored;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->replaced)
                fs::remove(it->target, ignored);
            if (fs::exists(it->kept, ignored))
                fs::rename(it->kept, it->target, ignored);
            fs::remove(it->temporary, ignored);
        }
    };
    try {
        for (std::size_t i = 0; i < images.size(); ++i) {
            ThrowIfInterrupted();
            SaveImageFile(images[i], steps[i].temporary.string());
        }
        ThrowIfInterrupted();
        for (Step& step : steps) {
            if (fs::exists(step.target))
                fs::rename(step.target, step.kept);
            fs::rename(step.temporary, step.target);
            step.replaced = true;
        }
    } catch (...) {
        undo();
        throw;
    }
    std::error_code ignored;
    for (const Step& step : steps)
        fs::remove(step.kept, ignored);
}

// The images to write, in the order of their files in g.outs: the result, then the extras asked for.
std::vector<Bitmap> ImagesToWrite(const Operation& op, const Given& g, ops::Result& result)
{
    std::vector<Bitmap> images = std::move(result.images);
    for (const ops::Extra& e : op.extras)
        if (e.kind == ops::ExtraKind::Image && g.extraOuts.count(std::string(e.key)))
            images.push_back(std::move(result.extraImages.at(std::string(e.key))));
    return images;
}

// The extra numbers, one "key value" line each, the value in the fewest digits that read back
// as the same double.
void PrintExtraNumbers(const Operation& op, const ops::Result& result)
{
    std::string text;
    for (const ops::Extra& e : op.extras) {
        if (e.kind != ops::ExtraKind::Number)
            continue;
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, result.extraNumbers.at(std::string(e.key))).ptr;
        text += std::string(e.key) + " " + std::string(digits, end) + "\n";
    }
    if (!text.empty())
        WriteOut(text);
}

void PrintTable(const ops::Result& r)
{
    std::string text = "level";
    for (const std::string& c : r.columns)
        text += "," + c;
    text += "\n";
    const std::size_t rows = r.table.empty() ? 0 : r.table.front().size();
    for (std::size_t i = 0; i < rows; ++i) {
        text += std::to_string(i);
        for (const auto& column : r.table)
            text += "," + std::to_string(column[i]);
        text += "\n";
    }
    WriteOut(text);
}

int RunOperation(const Operation& op, const Given& g, Arguments args)
{
    if (!g.outs.empty())
        SetStopNote(std::string(g.outs.size() == 1 ? "the output file was not written"
                                                   : "none of the output files was written") +
                    (g.passFiles.empty() ? "" : "; the per-pass files already written stay"));
    for (const std::string& out : g.outs)
        RequireWritableFormat(out, "the output name");
    if (!g.passFiles.empty())
        RequireWritableFormat(g.passFiles, "the --to-file name");
    args.SetPassFileName(g.passFiles);
    for (std::size_t i = 0; i < g.outs.size(); ++i)
        for (std::size_t j = i + 1; j < g.outs.size(); ++j)
            if (std::filesystem::weakly_canonical(g.outs[i]) == std::filesystem::weakly_canonical(g.outs[j]))
                throw UsageError("the output files must differ: \"" + g.outs[i] + "\" is given twice");
    const Bitmap image = LoadImageFile(g.in);
    ThrowIfInterrupted();
    for (const Parameter* p : ops::ParametersOf(op))
        if (p->kind == Kind::Image)
            if (const auto it = g.text.find(std::string(p->key)); it != g.text.end())
                args.Set(p->key, std::make_shared<const Bitmap>(LoadImageFile(it->second)));
    for (const Parameter* p : ops::ParametersOf(op))
        if (const auto it = g.typed.find(std::string(p->key)); p->kind == Kind::Rect && it != g.typed.end()) {
            const auto& r = std::get<std::vector<int>>(it->second);
            RequireRectangleInside(EngineRect{r[0], r[1], r[2], r[3]}, image);
            args.Set(p->key, it->second);
        }
    ThrowIfInterrupted();
    ops::Result result;
    Progress progress;
    try {
        RunWithProgress(progress, [&] { result = ops::Run(op, image, std::move(args), progress); });
    } catch (const ops::ArgumentError& e) {
        throw UsageError(AsOptions(e));
    }
    ThrowIfInterrupted();
    switch (op.output) {
    case Output::Image:
    case Output::ThreeImages:
        SaveAll(ImagesToWrite(op, g, result), g.outs);
        PrintExtraNumbers(op, result);
        break;
    case Output::Number: WriteOut(std::to_string(result.number) + "\n"); break;
    case Output::Table: PrintTable(result); break;
    }
    return ExitOk;
}

// A parameter as an option of its own declared form ("--mask N", "--direction WORD", ...).
void AddDeclaredOption(CLI::App* cmd, const Parameter& p, const std::shared_ptr<Given>& g)
{
    const std::string key(p.key);
    const std::string help = ops::ParameterHelp(p);
    switch (p.kind) {
    case Kind::Flag:
        if (p.def != 0)
            cmd->add_flag_function(OptionName(p) + ",!--no-" + key,
                                   [g, key](std::int64_t n) { g->flags[key] = n > 0 ? 1 : -1; }, help);
        else
            cmd->add_flag_function(OptionName(p), [g, key](std::int64_t) { g->flags[key] = 1; }, help);
        break;
    case Kind::Marks:
        cmd->add_option_function<std::vector<std::string>>(
               OptionName(p), [g, key](const std::vector<std::string>& v) { g->lists[key] = v; }, help)
            ->type_name(TypeName(p))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->expected(1);
        break;
    default: {
        auto* o = cmd->add_option_function<std::string>(
                         OptionName(p), [g, key](const std::string& v) { g->text[key] = v; }, help)
                      ->type_name(TypeName(p));
        if (p.required)
            o->required();
        break;
    }
    }
}

// A number or a rectangle as the first filter commands read it (Operation::typedOptions); false
// for a parameter of another kind.
bool AddTypedOption(CLI::App* cmd, const Parameter& p, const std::shared_ptr<Given>& g)
{
    const std::string key(p.key);
    const std::string help(p.help);
    CLI::Option* o = nullptr;
    switch (p.kind) {
    case Kind::Int:
        o = cmd->add_option_function<int>(OptionName(p), [g, key](const int& v) { g->typed[key] = double(v); }, help)
                ->check(CLI::Range(int(p.min), int(p.max)));
        break;
    case Kind::Real:
        o = cmd->add_option_function<double>(OptionName(p), [g, key](const double& v) { g->typed[key] = v; }, help)
                ->check(CLI::Range(p.min, p.max));
        break;
    case Kind::Rect:
        cmd->add_option_function<std::vector<int>>(
               OptionName(p), [g, key](const std::vector<int>& v) { g->typed[key] = v; }, help)
            ->delimiter(',')
            ->expected(4)
            ->type_name(TypeName(p));
        return true;
    default: return false;
    }
    if (p.required)
        o->required();
    else if (!std::isnan(p.def))
        o->default_str(ops::NumberText(p.def));
    return true;
}

void AddOperation(CLI::App* parent, const Operation& op, Runner& run)
{
    auto g = std::make_shared<Given>();
    CLI::App* cmd = parent->add_subcommand(std::string(op.name), std::string(op.help));
    switch (op.output) {
    case Output::Image:
        cmd->add_option("IN", g->in, op.input.empty() ? "Image to change" : std::string(op.input))->required();
        cmd->add_option("OUT", g->out, "Where to write the result; its extension chooses the format")->required();
        for (const ops::Extra& e : op.extras)
            if (e.kind == ops::ExtraKind::Image) {
                const std::string key(e.key);
                cmd->add_option_function<std::string>(
                       "--" + key, [g, key](const std::string& v) { g->extraOuts[key] = v; },
                       std::string(e.help) + "; written to FILE, whose extension chooses the format")
                    ->type_name("FILE");
            }
        break;
    case Output::ThreeImages:
        cmd->add_option("IN", g->in, "Image to split")->required();
        cmd->add_option("OUT", g->outs, "The three output files, in channel order")
            ->required()
            ->expected(3)
            ->type_name("OUT1 OUT2 OUT3");
        break;
    case Output::Number:
    case Output::Table: cmd->add_option("IN", g->in, "Image to examine")->required(); break;
    }
    bool passFilesAdded = op.passFiles.empty();
    auto addPassFiles = [&] {
        if (!passFilesAdded)
            cmd->add_option("--to-file", g->passFiles, std::string(op.passFiles))->type_name("NAME");
        passFilesAdded = true;
    };
    for (const Parameter* p : ops::ParametersOf(op)) {
        if (!op.typedOptions || !AddTypedOption(cmd, *p, g))
            AddDeclaredOption(cmd, *p, g);
        if (p->kind == Kind::Rect)
            addPassFiles();  // the per-pass files follow the rectangle
    }
    addPassFiles();
    cmd->callback([&run, &op, g] {
        if (!g->out.empty()) {
            g->outs = {g->out};
            for (const ops::Extra& e : op.extras)
                if (const auto it = g->extraOuts.find(std::string(e.key)); it != g->extraOuts.end())
                    g->outs.push_back(it->second);
        }
        Arguments args = ReadArguments(op, *g);
        try {
            // Everything but what needs the image (rectangles) is checked before it is loaded.
            Arguments trial = args;
            for (const Parameter* p : ops::ParametersOf(op))
                if (p->kind == Kind::Image && g->text.count(std::string(p->key)))
                    trial.Set(p->key, std::make_shared<const Bitmap>(1, 1));
            ops::Validate(op, trial);
        } catch (const ops::ArgumentError& e) {
            throw CLI::ValidationError(AsOptions(e));
        }
        run = [&op, g, args] { return RunOperation(op, *g, args); };
    });
}

// A group command names a missing or unknown operation with the list of the known ones.
void RequireKnownOperation(CLI::App* group)
{
    group->callback([group] {
        const auto extras = group->remaining();
        if (!group->get_subcommands().empty()) {
            if (!extras.empty())
                throw CLI::ExtrasError(extras);
            return;
        }
        std::string names;
        for (const CLI::App* sub : group->get_subcommands({}))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        throw CLI::ValidationError(group->get_name(),
                                   (extras.empty() ? std::string("no command given")
                                                   : "unknown command \"" + extras.front() + "\"") +
                                       "; the " + group->get_name() + " commands are " + names);
    });
}

bool HasCommand(const CLI::App& app, std::string_view name)
{
    return !app.get_subcommands([name](const CLI::App* sub) { return sub->get_name() == name; }).empty();
}

} // namespace

void AddDeclaredCommand(CLI::App& app, std::string_view name, Runner& run)
{
    const Operation* op = ops::FindOperation(name);
    if (!op)
        throw std::logic_error("no operation is called " + std::string(name));
    AddOperation(&app, *op, run);
}

void AddOperationCommands(CLI::App& app, Runner& run)
{
    CLI::App* image = app.add_subcommand("image", "The workbench's image and colour commands on image files");
    CLI::App* effect = app.add_subcommand("effect", "The effects and colour adjustments of the effects dialog on "
                                                    "image files; --rect limits one to a rectangle");
    RequireKnownOperation(image);
    RequireKnownOperation(effect);
    for (const Operation& op : ops::AllOperations()) {
        switch (op.group) {
        case ops::Group::Image: AddOperation(image, op, run); break;
        case ops::Group::Effect: AddOperation(effect, op, run); break;
        case ops::Group::Command:
            if (!HasCommand(app, op.name))  // vireo vmf and amf come first (AddFilterCommands)
                AddOperation(&app, op, run);
            break;
        }
    }
    CLI::App* list = app.add_subcommand("operations", "Print the table of the image and effect operations (Markdown)");
    list->callback([&run] {
        run = [] {
            WriteOut(ops::MarkdownTable());
            return ExitOk;
        };
    });
    // After the operations were added, so that they do not inherit it.
    for (CLI::App* group : {image, effect}) {
        group->allow_extras();
        group->fallthrough(false);
    }
}

} // namespace vireo::cli
