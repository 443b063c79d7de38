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
#include "cli/ManyDocuments.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "tessarn/Version.h"
#include "units/Numbers.h"
#include "units/ScaleNumeric.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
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
    // Lists each problem qpdf repaired, after the line that counts them. No option sets it yet:
    // -v/--verbose is to set it where the options are declared in main().
    bool verbose = false;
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
// are not printed: the outcome of the run says the same, and main reports it. Warnings are.
class CliQuestions final : public batch::RunQuestions {
public:
    CliQuestions(std::string input, std::string tocPage, std::string linkText)
        : m_input(std::move(input)), m_tocPage(std::move(tocPage)), m_linkText(std::move(linkText))
    {
    }

    std::string tocPage() override { return m_tocAsked++ == 0 ? m_tocPage : std::string(); }
    std::string linkText() override { return m_linkText; }
    // A warning about the document goes to stderr and the run goes on: a script has nobody to
    // ask, and the warning names the file it concerns.
    bool proceedDespite(const std::string& warning) override
    {
        failOn(m_input, "warning: " + warning);
        return true;
    }
    void message(const std::string&) override {}

private:
    std::string m_input;
    std::string m_tocPage;
    std::string m_linkText;
    int m_tocAsked = 0;
};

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

// Opens INPUT, saying on stderr why it failed, that the viewer could not show it, or that it
// was repaired, in one line; verbose lists what qpdf repaired after it, a line each. Returns
// whether the document is open.
bool openInput(batch::Session& session, const std::string& input, bool verbose)
{
    const batch::OpenResult opened = session.open(input);
    if (!opened.opened) {
        failOn(input, opened.error);
        return false;
    }
    if (!opened.error.empty()) {
        failOn(input, opened.error);
    }
    if (!opened.warnings.empty()) {
        failOn(input, batch::repairedMessage(session.record().FileName, opened.warnings.size(),
                                             verbose ? "" : "--verbose lists them"));
        if (verbose) {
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
    inputs.names = {"--from", "--to", "--pages", "--x", "--y", "give --from "};
    return inputs;
}

// The run with the bar on stderr when it is a terminal and the questions answered from the
// options.
batch::RunOutcome addFields(batch::Session& session, const batch::RunInputs& inputs,
                            const Options& options)
{
    cli::CliReporter reporter(isatty(STDERR_FILENO) == 1, stderr);
    batch::Progress progress(reporter, "", 0, 100, 0);
    CliQuestions questions(options.input, options.tocPage, options.linkText);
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

// facts, when given, learns the page count and the fields added, for the many-documents form.
int run(const Options& options, cli::DocumentFacts* facts = nullptr,
        Teardown teardown = Teardown::Free)
{
    const bool outputIsStdout = isStandardOutput(options.output);
    // The parser let through only the names of operations.
    const batch::Operation& operation = batch::operationNamed(options.operation);

    auto job = std::make_unique<Job>(options.dpi);
    batch::Session& session = job->session;
    if (!openInput(session, options.input, options.verbose)) {
        return kFailed;
    }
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
    }
    int status = reportOutcome(outcome, options.input);
    if (status == 0) {
        status = saveOutput(session, options.input, options.output);
    }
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
    (outputIsStdout ? std::cerr : std::cout)
        << "added " << outcome.fieldsAdded
        << (outcome.fieldsAdded == 1 ? " field to " : " fields to ")
        << batch::printable(options.output) << '\n';
    return 0;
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
    app.set_version_flag("--version", std::string("tessarn-batch ") + tessarn::kVersion,
                         "Print the version and exit");

    // One INPUT with -o, or the many-documents form (cli/ManyDocuments.h).
    cli::ManyOptions many;
    CLI::Option* input = app.add_option("INPUT", many.inputs,
                                        "The PDFs to read: one with -o, or several with "
                                        "--output-dir; an input is never changed unless it is "
                                        "also its output")
                             ->required();
    CLI::Option* output =
        app.add_option("-o,--output", options.output,
                       "Where to write the result of one INPUT; may be INPUT itself. A file is "
                       "replaced only once the new one is complete (through a symbolic link, "
                       "the file it points to); a pipe or device such as /dev/stdout is written "
                       "straight into")
            ->required();
    cli::addManyOptions(app, many, input, output);
    app.add_option("--operation", options.operation, operationHelp())
        ->required()
        ->check(CLI::IsMember(operationNames()));
    CLI::Option* fromOption =
        app.add_option_function<std::string>(
               "--from", [&options](const std::string& text) { options.from = text; },
               "First page of the range, 1-based (default 1, or 2 for main-link)")
            ->transform(pageNumber());
    CLI::Option* toOption =
        app.add_option_function<std::string>(
               "--to", [&options](const std::string& text) { options.to = text; },
               "Last page of the range, 1-based (default the last page)")
            ->transform(pageNumber());
    app.add_option_function<std::string>(
           "--pages", [&options](const std::string& text) { options.pages = text; },
           "The pages instead of --from and --to: page numbers and ranges, 1-based, between "
           "commas (\"1,3,5-9\"), in any order; each page gets one field, in ascending order")
        ->excludes(fromOption)
        ->excludes(toOption);

    const std::vector<std::string> units = unitNames();
    app.add_option("--x", options.xAmount,
                   "Horizontal distance of the field from the --x-from edge")
        ->capture_default_str()
        ->check(amount());
    app.add_option("--x-units", options.xUnits,
                   "Unit of --x: twips, points, pixels, characters, inches, millimeters, "
                   "centimeters or himetric (any case)")
        ->capture_default_str()
        ->transform(CLI::IsMember(units, CLI::ignore_case));
    app.add_option("--x-from", options.xFrom,
                   "Edge --x is measured from: left, right or center (center ignores --x)")
        ->capture_default_str()
        ->transform(CLI::IsMember({"left", "right", "center"}, CLI::ignore_case));
    app.add_option("--y", options.yAmount, "Vertical distance of the field from the --y-from edge")
        ->capture_default_str()
        ->check(amount());
    app.add_option("--y-units", options.yUnits, "Unit of --y, as --x-units")
        ->capture_default_str()
        ->transform(CLI::IsMember(units, CLI::ignore_case));
    app.add_option("--y-from", options.yFrom,
                   "Edge --y is measured from: top, bottom or center (center ignores --y)")
        ->capture_default_str()
        ->transform(CLI::IsMember({"top", "bottom", "center"}, CLI::ignore_case));
    app.add_option("--toc-page", options.tocPage,
                   "main-link: the 0-based page the buttons go to, from 0 to the page count - 1")
        ->capture_default_str();
    app.add_option("--link-text", options.linkText,
                   "main-link: the caption of the buttons (empty gives Main)")
        ->capture_default_str();
    app.add_option("--dpi", options.dpi, "Pixels per inch, for amounts in pixels")
        ->capture_default_str()
        ->transform(wholeNumber(1, 100000, "is below 1", "is beyond 100000"));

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

    // Several documents: each runs the single-document path below in a worker process.
    if (cli::wantsManyDocuments(many, options.output)) {
        return cli::runManyDocuments(many, options.output,
                                     [&options](const std::string& input, const std::string& output,
                                                cli::DocumentFacts& facts) {
                                         Options one = options;
                                         one.input = input;
                                         one.output = output;
                                         return run(one, &facts);
                                     });
    }
    options.input = many.inputs.front();

    try {
        return run(options, nullptr, Teardown::AtExit);
    } catch (const std::exception& error) {
        // Nothing here is expected to throw past the batch core; say so rather than abort.
        failOn(options.input, error.what());
        return kFailed;
    }
}
