// SPDX-License-Identifier: Apache-2.0
// tessarn-batch: adds the fields of one batch operation to a range of pages of a PDF, without a
// window, through the same batch core as the window: the same checks, placement, decoration and
// messages. Exit status 0 on success, 2 for bad usage or inputs that fail the checks, 1 when the
// document cannot be opened, changed or saved. No output file is left behind on failure.

#include "batch/BatchRun.h"
#include "batch/Decoration.h"
#include "batch/Operation.h"
#include "batch/Printable.h"
#include "batch/RunInputs.h"
#include "batch/Session.h"
#include "cli/CliReporter.h"
#include "cli/HelpFormatter.h"
#include "cli/JsonReport.h"
#include "cli/ManyDocuments.h"
#include "cli/RunOptions.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "tessarn/Version.h"
#include "units/Numbers.h"
#include "units/ScaleNumeric.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

struct Options {
    std::string input;
    std::string output;
    std::string operation;
    std::optional<std::string> from; // nullopt: the default
    std::optional<std::string> to;
    std::optional<std::string> pages; // the page list, in place of --from and --to
    std::string xAmount = ".25";
    std::string xUnits = "inches";
    std::string xFrom = "left";
    std::string yAmount = ".25";
    std::string yUnits = "inches";
    std::string yFrom = "bottom";
    std::string tocPage = "0";
    std::string linkText = batch::kDefaultLinkText;
    int dpi = units::FixedResolution::DefaultPixelsPerInch;
    cli::RunOptionValues text;
    // -q: only errors reach the terminal (no progress bar, no warnings, no summary line).
    bool quiet = false;
    // -v: say more on stderr: each document's time (as timing says), and whatever else the run
    // can tell about the document at length.
    bool verbose = false;
    // The single-document form prints how long the open, the fields and the save took (-v); the
    // many-documents form prints each document's time itself.
    bool timing = false;
};

// Every message goes out through printable(): file names, link texts and option values in it
// come from outside and may hold control characters. A message about a document names it first
// ("tessarn-batch: FILE: reason"), one about the command line the option ("tessarn-batch:
// --option: reason").
void fail(const std::string& text)
{
    std::cerr << "tessarn-batch: " << batch::printable(text) << '\n';
}

// A message about the document at input, named as given.
void failOn(const std::string& input, const std::string& text)
{
    std::cerr << "tessarn-batch: " << batch::printable(input) << ": " << batch::printable(text)
              << '\n';
}

// Option values that are numbers are read as the window reads a whole text (units::toNumber):
// blanks around allowed, "." as the decimal separator, an exponent allowed, nothing else ("0x10",
// "nan", "inf", "1cm" and "" are not numbers). Every option is checked this way by the parser,
// before anything is opened, so that a bad value exits 2 whichever option it is given to.

// The text's number, or nullopt with why it is none in error.
std::optional<double> numberIn(const std::string& text, std::string& error)
{
    try {
        return units::toNumber(text);
    } catch (const units::ConversionError& e) {
        error = e.what();
        return std::nullopt;
    }
}

// An amount: any number; its sign and size are the run's checks and conversions.
CLI::Validator amount()
{
    return CLI::Validator(
        [](std::string& text) {
            std::string error;
            numberIn(text, error);
            return error;
        },
        "NUMBER");
}

// A whole number from lowest to highest, rewritten in plain digits ("1e2" gives "100"); tooLow
// and tooHigh say what is wrong with one outside.
CLI::Validator wholeNumber(double lowest, double highest, std::string tooLow, std::string tooHigh)
{
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            std::string error;
            const std::optional<double> value = numberIn(text, error);
            if (!value) {
                return error;
            }
            if (*value != std::floor(*value)) {
                return "\"" + text + "\" is not a whole number";
            }
            if (*value < lowest || *value > highest) {
                return "\"" + text + "\" " + (*value < lowest ? tooLow : tooHigh);
            }
            text = std::to_string(static_cast<long long>(*value));
            return "";
        },
        "INTEGER");
}

// A page number, as the run converts it (a 16-bit integer). One below 1, or a To beyond the
// document, is left to the run's checks ("Err: Check Page Number"), which know the page count.
CLI::Validator pageNumber()
{
    return wholeNumber(-32768, 32767, "is below the smallest page number, 1",
                       "is beyond the largest page number, 32,767");
}

std::vector<std::string> unitNames()
{
    std::vector<std::string> names;
    for (auto name : batch::kUnitNames) {
        names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> operationNames()
{
    std::vector<std::string> names;
    for (const batch::Operation& operation : batch::operations()) {
        names.emplace_back(operation.cliName);
    }
    return names;
}

// "page-numbers: a text field ...; main-link: ...": what each operation adds.
std::string operationHelp()
{
    std::string help;
    for (const batch::Operation& operation : batch::operations()) {
        if (!help.empty()) {
            help += "; ";
        }
        help += std::string(operation.cliName) + ": " + std::string(operation.cliHelp);
    }
    return help;
}

// The run's questions answered from the options. The table-of-contents page is answered once;
// asked again (the answer was refused) it is answered "" so that the run cannot loop. Messages
// are not printed: the outcome of the run says the same, and main reports it. Warnings are,
// unless quiet.
class CliQuestions final : public batch::RunQuestions {
public:
    CliQuestions(std::string input, std::string tocPage, std::string linkText, bool quiet)
        : m_input(std::move(input)), m_tocPage(std::move(tocPage)), m_linkText(std::move(linkText)),
          m_quiet(quiet)
    {
    }

    std::string tocPage() override { return m_tocAsked++ == 0 ? m_tocPage : std::string(); }
    std::string linkText() override { return m_linkText; }
    // A warning about the document goes to stderr and the run goes on: a script has nobody to
    // ask, and the warning names the file it concerns.
    bool proceedDespite(const std::string& warning) override
    {
        if (!m_quiet) {
            failOn(m_input, "warning: " + warning);
        }
        return true;
    }
    void message(const std::string&) override {}

private:
    std::string m_input;
    std::string m_tocPage;
    std::string m_linkText;
    bool m_quiet;
    int m_tocAsked = 0;
};

// "-" as INPUT reads standard input, as -o writes standard output, as qpdf takes them.
std::string standardStreamFor(const std::string& path, const char* stream)
{
    return path == "-" ? stream : path;
}

// Whether path names what stdout writes to (-o /dev/stdout, a pipe, the file stdout was sent
// to); the summary then goes to stderr, so that it does not end up in the PDF.
bool isStandardOutput(const std::string& path)
{
    struct stat out {};
    struct stat target {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &target) == 0 &&
           out.st_dev == target.st_dev && out.st_ino == target.st_ino;
}

// Why the command line was refused, as "--option: reason". An argument the parser did not expect
// is told first, whatever else it then found missing: "tessarn-batch --bogus" names an unknown
// option, not a missing INPUT.
std::string usageMessage(const CLI::App& app, const CLI::ParseError& error)
{
    const std::vector<std::string> extras = app.remaining();
    for (const std::string& extra : extras) {
        if (extra.size() > 1 && extra[0] == '-') {
            return extra.substr(0, extra.find('=')) + ": unknown option";
        }
    }
    const std::string text = error.what();
    const auto split = [&text](const std::string& between) {
        const std::size_t at = text.find(between);
        if (at == std::string::npos) {
            return std::pair{text, std::string()};
        }
        return std::pair{text.substr(0, at), text.substr(at + between.size())};
    };
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
        return extras.front() + ": unexpected argument";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        text.find(" is required") != std::string::npos) {
        return split(" is required").first + ": is required";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        const auto [option, other] = split(" excludes ");
        return option + ": cannot be given with " + other;
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        const auto [option, other] = split(" requires ");
        return option + ": needs " + other;
    }
    return text; // the option's own checks already say "--option: reason"
}

// Unit conversions at the resolution the options give for "pixels".
batch::Placement::ConverterFactory converterAt(int dpi)
{
    return [dpi] {
        return std::make_unique<units::ScaleNumeric>(
            std::make_shared<units::FixedResolution>(dpi, dpi));
    };
}

// Opens INPUT, saying on stderr why it failed, that the viewer could not show it, or (unless
// quiet) that it was repaired, in one line; verbose lists what qpdf repaired after it, a line
// each. Returns whether the document is open.
bool openInput(batch::Session& session, const std::string& input, const Options& options)
{
    const batch::OpenResult opened = session.open(input);
    if (!opened.opened) {
        failOn(input, opened.error);
        return false;
    }
    if (!opened.error.empty()) {
        failOn(input, opened.error);
    }
    if (!opened.warnings.empty() && !options.quiet) {
        failOn(input, batch::repairedMessage(session.record().FileName, opened.warnings.size(),
                                             options.verbose ? "" : "--verbose lists them"));
        if (options.verbose) {
            for (const std::string& warning : opened.warnings) {
                failOn(input, "repaired: " + warning);
            }
        }
    }
    return true;
}

// The window's inputs as the options give them, From and To defaulting to the operation's first
// page and the document's last.
batch::RunInputs runInputs(const Options& options, const batch::Operation& operation,
                           std::int16_t pageCount)
{
    batch::RunInputs inputs;
    inputs.operation = operation.row();
    inputs.fromToSelected = true;
    inputs.fromText = options.from.value_or(std::to_string(operation.firstPage));
    inputs.toText = options.to.value_or(std::to_string(pageCount));
    if (options.pages) {
        inputs.fromToSelected = false;
        inputs.pagesText = *options.pages;
    }
    inputs.xAmountText = options.xAmount;
    inputs.yAmountText = options.yAmount;
    // The option values were checked by the parser, so every lookup finds its row.
    inputs.xUnits = batch::unitChoice(options.xUnits).value_or(batch::ListChoice{});
    inputs.yUnits = batch::unitChoice(options.yUnits).value_or(batch::ListChoice{});
    inputs.xDirection = batch::xDirectionChoice(options.xFrom).value_or(batch::ListChoice{});
    inputs.yDirection = batch::yDirectionChoice(options.yFrom).value_or(batch::ListChoice{});
    inputs.options = cli::runOptions(options.text);
    inputs.names = {"--from", "--to", "--pages", "--x", "--y", "give --from "};
    return inputs;
}

// The page numbers a page-numbers run of options gives a document of pageCount pages; nullopt
// for the other operations and for a range that holds none of its pages.
std::optional<cli::NumberSpan> numbersOf(const Options& options, const batch::Operation& operation,
                                         long pageCount)
{
    if (operation.id != batch::BatchOperation::InsertPageNumbers) {
        return std::nullopt;
    }
    const long from = options.from ? std::stol(*options.from) : operation.firstPage;
    const long to = options.to ? std::stol(*options.to) : pageCount;
    return cli::numberSpan(cli::runOptions(options.text).numbering, pageCount, from, to,
                           options.pages);
}

// The run with the bar on stderr when it is a terminal (and not quiet) and the questions
// answered from the options.
batch::RunOutcome addFields(batch::Session& session, const batch::RunInputs& inputs,
                            const Options& options)
{
    cli::CliReporter reporter(!options.quiet && isatty(STDERR_FILENO) == 1, stderr);
    batch::Progress progress(reporter, "", 0, 100, 0);
    CliQuestions questions(options.input, options.tocPage, options.linkText, options.quiet);
    const batch::RunOutcome outcome = session.run(inputs, progress, questions);
    reporter.finishProgress();
    return outcome;
}

// Says on stderr why a run did not complete, and returns the exit status; 0 when it completed.
// Each message names the input first, so that a script running over many files can tell which
// one failed.
int reportOutcome(const batch::RunOutcome& outcome, const std::string& input)
{
    switch (outcome.result) {
    case batch::RunResult::Completed:
        return 0;
    case batch::RunResult::ChecksFailed:
        // Nothing was added and nothing is written.
        failOn(input, outcome.message);
        return kBadUsage;
    case batch::RunResult::ViewFailed:
        failOn(input, std::string(batch::kViewFailedMessage) + " " + outcome.message);
        return kFailed;
    case batch::RunResult::Failed:
        failOn(input, outcome.message);
        return kFailed;
    case batch::RunResult::Stopped:
    case batch::RunResult::Declined: // never: every warning is answered by going on
    case batch::RunResult::NoDocument:
        break;
    }
    failOn(input, "the run stopped before it began");
    return kFailed;
}

// Writes OUTPUT; the exit status, saying why on stderr when the save failed.
int saveOutput(batch::Session& session, const std::string& input, const std::string& output)
{
    const batch::SaveResult saved = session.save(output);
    if (!saved.saved) {
        failOn(input, saved.error);
        return kFailed;
    }
    return 0;
}

// The engine and the session over it, for one document.
struct Job {
    explicit Job(int dpi) : session(factory, converterAt(dpi)) {}
    engine::QpdfObjectFactory factory;
    batch::Session session;
};

// What becomes of the document's objects once its output is saved.
enum class Teardown {
    // Freed before run() returns: a worker goes on to its next document.
    Free,
    // Left to the process's exit, which follows at once. Freeing qpdf's objects one by one
    // took a quarter of a 10,000-page run (perf), and the system takes the whole heap back in
    // one go. The output is complete, flushed and in place by then (AtomicSave), so nothing is
    // lost. Builds with sanitizers free them all the same, so that their leak check sees who
    // owns what.
    AtExit,
};

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

// facts, when given, learns the page count and the fields added, for the many-documents form.
int run(const Options& options, cli::DocumentFacts* facts = nullptr,
        Teardown teardown = Teardown::Free)
{
    const Clock::time_point started = Clock::now();
    const bool outputIsStdout = isStandardOutput(options.output);
    // The parser let through only the names of operations.
    const batch::Operation& operation = batch::operationNamed(options.operation);

    auto job = std::make_unique<Job>(options.dpi);
    batch::Session& session = job->session;
    if (!openInput(session, options.input, options)) {
        return kFailed;
    }
    const Clock::time_point opened = Clock::now();
    const std::int16_t pageCount = session.record().PageCount;
    if (facts != nullptr) {
        facts->pages = pageCount;
    }
    // A document without pages has no TOC page either: the run's checks say it has no pages.
    if (operation.asksLinkQuestions && pageCount > 0 &&
        !batch::tocPageAnswer(options.tocPage, pageCount)) {
        failOn(options.input, "Err: Check TOC Page: " + batch::tocPageRefusal(pageCount));
        session.closeWithoutAsking();
        return kBadUsage;
    }

    const batch::RunOutcome outcome =
        addFields(session, runInputs(options, operation, pageCount), options);
    if (facts != nullptr) {
        facts->fields = outcome.fieldsAdded;
        if (outcome.result == batch::RunResult::Completed) {
            if (const auto numbers = numbersOf(options, operation, pageCount)) {
                facts->firstNumber = numbers->first;
                facts->lastNumber = numbers->last;
            }
        }
    }
    int status = reportOutcome(outcome, options.input);
    const Clock::time_point added = Clock::now();
    if (status == 0) {
        status = saveOutput(session, options.input, options.output);
    }
    const Clock::time_point saved = Clock::now();
#ifndef TESSARN_SANITIZE
    if (status == 0 && teardown == Teardown::AtExit) {
        // Deliberately never freed: see Teardown::AtExit.
        static_cast<void>(job.release());
    } else {
        session.closeWithoutAsking();
    }
#else
    static_cast<void>(teardown);
    session.closeWithoutAsking();
#endif
    // A failed save removed its own temporary file and left the output as it was; nothing else
    // is removed here, so that a file another process put at the output meanwhile stays.
    if (status != 0) {
        return status;
    }
    if (!options.quiet) {
        (outputIsStdout ? std::cerr : std::cout)
            << "added " << outcome.fieldsAdded
            << (outcome.fieldsAdded == 1 ? " field to " : " fields to ")
            << batch::printable(options.output) << '\n';
    }
    if (options.timing) {
        std::cerr << "tessarn-batch: " << batch::printable(options.input) << ": opened in "
                  << cli::secondsText(secondsBetween(started, opened)) << " s, fields added in "
                  << cli::secondsText(secondsBetween(opened, added)) << " s, saved in "
                  << cli::secondsText(secondsBetween(added, saved)) << " s\n";
    }
    return 0;
}

// The numbers of a batch that --across-documents numbers as one: each input's first number, and
// the pages of them all.
struct AcrossDocuments {
    std::map<std::string, long long> starts;
    long long pages = 0;
};

// Fixed from the page counts before any document is changed, so that the order in which the
// workers finish never changes a number: each document starts one past the last number of the
// one before it, the first at --start or its own first page. A document that cannot be opened
// counts no pages (its own run then fails and says why).
AcrossDocuments acrossDocuments(const Options& options, const std::vector<std::string>& inputs)
{
    const batch::Operation& operation = batch::operationNamed(options.operation);
    AcrossDocuments across;
    std::optional<long long> next = options.text.start;
    for (const std::string& input : inputs) {
        long pageCount = 0;
        {
            Job job(options.dpi);
            if (job.session.open(input).opened) {
                pageCount = job.session.record().PageCount;
            }
            job.session.closeWithoutAsking();
        }
        across.pages += pageCount;
        Options one = options;
        one.text.start = next;
        const std::optional<cli::NumberSpan> numbers = numbersOf(one, operation, pageCount);
        if (!next) {
            next = numbers ? numbers->first : 1;
            one.text.start = next;
        }
        across.starts[input] = *next;
        if (const auto span = numbersOf(one, operation, pageCount)) {
            next = span->last + 1;
        }
    }
    return across;
}

// text in lower case, as the report gives the names of units and edges.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The settings of the run as the JSON report lists them: the operation and where the fields go.
// Page numbers are plain digits by now (the parser rewrote them); units and edges are given in
// lower case, whatever case they were typed in.
std::vector<cli::ReportOption> reportOptions(const Options& options)
{
    using Value = cli::ReportOption::Value;
    const auto page = [](const std::optional<std::string>& text) {
        return text ? Value(std::stoll(*text)) : Value(nullptr);
    };
    return {
        {"operation", options.operation},
        {"from", page(options.from)},
        {"to", page(options.to)},
        {"pages", options.pages ? Value(*options.pages) : Value(nullptr)},
        {"x", options.xAmount},
        {"xUnits", lowered(options.xUnits)},
        {"xFrom", lowered(options.xFrom)},
        {"y", options.yAmount},
        {"yUnits", lowered(options.yUnits)},
        {"yFrom", lowered(options.yFrom)},
        {"tocPage", options.tocPage},
        {"linkText", options.linkText},
        {"dpi", static_cast<long long>(options.dpi)},
        {"format", options.text.format},
        {"start", options.text.start ? Value(*options.text.start) : Value(nullptr)},
        {"total", options.text.total ? Value(*options.text.total) : Value(nullptr)},
        {"acrossDocuments", options.text.acrossDocuments},
        {"textSize", options.text.textSize ? Value(static_cast<long long>(*options.text.textSize))
                                           : Value(nullptr)},
        {"textColour", options.text.textColourText ? Value(*options.text.textColourText)
                                                   : Value(nullptr)},
        {"font", options.text.font.empty() ? Value(nullptr) : Value(options.text.font)},
        {"flatten", options.text.flatten},
        {"linkAction", lowered(options.text.linkAction)},
    };
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Adds form fields to a range of pages of a PDF: page numbers (\"Page 3 of 12\"), "
                 "a button that jumps to a table-of-contents page, or a button that prints the "
                 "page it is on.\n\nExit status: 0 on success; 2 for bad usage or inputs that "
                 "fail the checks; 1 when the document cannot be opened, changed or saved. A "
                 "failure leaves the output as it was.",
                 "tessarn-batch"};
    app.formatter(std::make_shared<cli::HelpFormatter>(cli::helpWidth()));
    app.set_version_flag("--version", std::string("tessarn-batch ") + tessarn::kVersion,
                         "Print the version and exit");
    CLI::Option* quiet =
        app.add_flag("-q,--quiet", options.quiet,
                     "Print only errors: no progress bar, no warnings, no summary; over many "
                     "documents, only the lines of those that failed");
    app.add_flag("-v,--verbose", options.verbose,
                 "Print on standard error how long each document took (for one INPUT: its "
                 "opening, its fields and its save)")
        ->excludes(quiet);

    // One INPUT with -o, or the many-documents form (cli/ManyDocuments.h).
    cli::ManyOptions many;
    CLI::Option* input = app.add_option("INPUT", many.inputs,
                                        "The PDFs to read (- for standard input): one with -o, "
                                        "or several with --output-dir; an input is never changed "
                                        "unless it is also its output")
                             ->required();
    CLI::Option* output =
        app.add_option("-o,--output", options.output,
                       "Where to write the result of one INPUT; may be INPUT itself. A file is "
                       "replaced only once the new one is complete (through a symbolic link, "
                       "the file it points to); a pipe or device is written straight into, and "
                       "- or /dev/stdout (/dev/fd/N) into that descriptor where it stands, "
                       "never replacing the file it has open")
            ->type_name("OUTPUT")
            ->required();
    cli::addManyOptions(app, many, input, output);
    app.add_option("--operation", options.operation, "What to add (required). " + operationHelp())
        ->type_name("OPERATION")
        ->required()
        ->check(CLI::IsMember(operationNames()));
    CLI::Option* fromOption =
        app.add_option_function<std::string>(
               "--from", [&options](const std::string& text) { options.from = text; },
               "First page of the range, 1-based (default 1, or 2 for main-link)")
            ->type_name("PAGE")
            ->transform(pageNumber());
    CLI::Option* toOption =
        app.add_option_function<std::string>(
               "--to", [&options](const std::string& text) { options.to = text; },
               "Last page of the range, 1-based (default the last page)")
            ->type_name("PAGE")
            ->transform(pageNumber());
    app.add_option_function<std::string>(
           "--pages", [&options](const std::string& text) { options.pages = text; },
           "The pages instead of --from and --to: page numbers and ranges, 1-based, between "
           "commas (\"1,3,5-9\"), in any order; each page gets one field, in ascending order")
        ->type_name("LIST")
        ->excludes(fromOption)
        ->excludes(toOption);

    const std::vector<std::string> units = unitNames();
    app.add_option("--x", options.xAmount,
                   "Horizontal distance of the field from the --x-from edge")
        ->type_name("AMOUNT")
        ->capture_default_str()
        ->check(amount());
    app.add_option("--x-units", options.xUnits,
                   "Unit of --x: twips, points, pixels, characters, inches, millimeters, "
                   "centimeters or himetric, in any case")
        ->type_name("UNIT")
        ->capture_default_str()
        ->transform(CLI::IsMember(units, CLI::ignore_case));
    app.add_option("--x-from", options.xFrom,
                   "Edge --x is measured from: left, right or center, which ignores --x")
        ->type_name("EDGE")
        ->capture_default_str()
        ->transform(CLI::IsMember({"left", "right", "center"}, CLI::ignore_case));
    app.add_option("--y", options.yAmount, "Vertical distance of the field from the --y-from edge")
        ->type_name("AMOUNT")
        ->capture_default_str()
        ->check(amount());
    app.add_option("--y-units", options.yUnits, "Unit of --y, as --x-units")
        ->type_name("UNIT")
        ->capture_default_str()
        ->transform(CLI::IsMember(units, CLI::ignore_case));
    app.add_option("--y-from", options.yFrom,
                   "Edge --y is measured from: top, bottom or center, which ignores --y")
        ->type_name("EDGE")
        ->capture_default_str()
        ->transform(CLI::IsMember({"top", "bottom", "center"}, CLI::ignore_case));
    app.add_option("--toc-page", options.tocPage,
                   "main-link: the 0-based page the buttons go to, from 0 to the page count - 1")
        ->type_name("INDEX")
        ->capture_default_str();
    app.add_option("--link-text", options.linkText,
                   "main-link: the caption of the buttons; empty gives Main")
        ->type_name("CAPTION")
        ->capture_default_str();
    app.add_option("--dpi", options.dpi, "Pixels per inch, for amounts in pixels, from 1 to 100000")
        ->type_name("N")
        ->capture_default_str()
        ->transform(wholeNumber(1, 100000, "is below 1", "is beyond 100000"));
    cli::addRunOptions(app, options.text);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error); // --help, --version
        }
        fail(usageMessage(app, error));
        std::cerr << "Run with --help for more information.\n";
        return kBadUsage;
    }
    for (std::string& path : many.inputs) {
        path = standardStreamFor(path, "/dev/stdin");
    }
    options.output = standardStreamFor(options.output, "/dev/stdout");
    // Options that the operation cannot take, refused before anything is read or written.
    if (const auto refusal =
            cli::optionRefusal(batch::operationNamed(options.operation), options.text)) {
        std::cerr << batch::printable(*refusal) << "\nRun with --help for more information.\n";
        return kBadUsage;
    }

    // Several documents: each runs the single-document path below in a worker process. Its
    // stderr becomes the document's message in the report, so it keeps its warnings whatever
    // -q says; this process decides what reaches the terminal.
    if (cli::wantsManyDocuments(many, options.output)) {
        many.quiet = options.quiet;
        many.verbose = options.verbose;
        AcrossDocuments across;
        if (options.text.acrossDocuments) {
            many.beforeDocuments = [&](const std::vector<std::string>& inputs) {
                across = acrossDocuments(options, inputs);
            };
        }
        return cli::runManyDocuments(
            many, options.output, reportOptions(options),
            [&options, &across](const std::string& input, const std::string& output,
                                cli::DocumentFacts& facts) {
                Options one = options;
                one.input = input;
                one.output = output;
                one.quiet = false;
                one.timing = false;
                if (options.text.acrossDocuments) {
                    one.text.start = across.starts[input];
                    one.text.total = options.text.total.value_or(across.pages);
                }
                return run(one, &facts);
            });
    }
    options.input = many.inputs.front();
    options.timing = options.verbose;

    try {
        return run(options, nullptr, Teardown::AtExit);
    } catch (const std::exception& error) {
        // Nothing here is expected to throw past the batch core; say so rather than abort.
        failOn(options.input, error.what());
        return kFailed;
    }
}
