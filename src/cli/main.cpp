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
};

// Every message goes out through printable(): file names, link texts and option values in it
// come from outside and may hold control characters.
void fail(const std::string& text)
{
    std::cerr << "tessarn-batch: " << batch::printable(text) << '\n';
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
    CliQuestions(std::string tocPage, std::string linkText)
        : m_tocPage(std::move(tocPage)), m_linkText(std::move(linkText))
    {
    }

    std::string tocPage() override { return m_tocAsked++ == 0 ? m_tocPage : std::string(); }
    std::string linkText() override { return m_linkText; }
    // A warning about the document goes to stderr and the run goes on: a script has nobody to
    // ask, and the warning names the file it concerns.
    bool proceedDespite(const std::string& warning) override
    {
        std::cerr << "tessarn-batch: warning: " << batch::printable(warning) << '\n';
        return true;
    }
    void message(const std::string&) override {}

private:
    std::string m_tocPage;
    std::string m_linkText;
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

// Unit conversions at the resolution the options give for "pixels".
batch::Placement::ConverterFactory converterAt(int dpi)
{
    return [dpi] {
        return std::make_unique<units::ScaleNumeric>(
            std::make_shared<units::FixedResolution>(dpi, dpi));
    };
}

// Opens INPUT, saying on stderr why it failed, that the viewer could not show it, or what was
// repaired. Returns whether the document is open.
bool openInput(batch::Session& session, const std::string& input)
{
    const batch::OpenResult opened = session.open(input);
    if (!opened.opened) {
        fail(opened.error);
        return false;
    }
    if (!opened.error.empty()) {
        fail(opened.error);
    }
    if (!opened.warnings.empty()) {
        std::string repaired = input + " was damaged and has been repaired:";
        for (std::size_t i = 0; i < opened.warnings.size(); ++i) {
            repaired += (i == 0 ? " " : "; ") + opened.warnings[i];
        }
        fail(repaired);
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
    return inputs;
}

// The run with the bar on stderr when it is a terminal and the questions answered from the
// options.
batch::RunOutcome addFields(batch::Session& session, const batch::RunInputs& inputs,
                            const Options& options)
{
    cli::CliReporter reporter(isatty(STDERR_FILENO) == 1, stderr);
    batch::Progress progress(reporter, "", 0, 100, 0);
    CliQuestions questions(options.tocPage, options.linkText);
    const batch::RunOutcome outcome = session.run(inputs, progress, questions);
    reporter.finishProgress();
    return outcome;
}

// Says on stderr why a run did not complete, and returns the exit status; 0 when it completed.
int reportOutcome(const batch::RunOutcome& outcome, const std::string& input,
                  const std::string& fileName)
{
    switch (outcome.result) {
    case batch::RunResult::Completed:
        return 0;
    case batch::RunResult::ChecksFailed:
        // Nothing was added and nothing is written.
        std::cerr << batch::printable(outcome.message) << '\n';
        return kBadUsage;
    case batch::RunResult::ViewFailed:
        fail(std::string(batch::kViewFailedMessage) + " " + outcome.message);
        return kFailed;
    case batch::RunResult::Failed:
        // The batch core's message names the page; the file is named too unless it already is,
        // so that a script running over many files can tell which one failed.
        if (outcome.message.find(fileName) == std::string::npos) {
            std::cerr << batch::printable(input) << ": ";
        }
        std::cerr << batch::printable(outcome.message) << '\n';
        return kFailed;
    case batch::RunResult::Stopped:
    case batch::RunResult::Declined: // never: every warning is answered by going on
    case batch::RunResult::NoDocument:
        break;
    }
    fail("the run stopped before it began");
    return kFailed;
}

// Writes OUTPUT; the exit status, saying why on stderr when the save failed.
int saveOutput(batch::Session& session, const std::string& output)
{
    const batch::SaveResult saved = session.save(output);
    if (!saved.saved) {
        fail(saved.error);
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
    if (!openInput(session, options.input)) {
        return kFailed;
    }
    const std::int16_t pageCount = session.record().PageCount;
    if (facts != nullptr) {
        facts->pages = pageCount;
    }
    if (operation.asksLinkQuestions && !batch::tocPageAnswer(options.tocPage, pageCount)) {
        std::cerr << "Err: Check TOC Page: " << batch::printable(batch::tocPageRefusal(pageCount))
                  << '\n';
        session.closeWithoutAsking();
        return kBadUsage;
    }

    const batch::RunOutcome outcome =
        addFields(session, runInputs(options, operation, pageCount), options);
    if (facts != nullptr) {
        facts->fields = outcome.fieldsAdded;
    }
    int status = reportOutcome(outcome, options.input, session.record().FileName);
    if (status == 0) {
        status = saveOutput(session, options.output);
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

    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return batch::printable(error.what()) + "\nRun with --help for more information.\n";
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : kBadUsage;
    }
    for (std::string& path : many.inputs) {
        path = standardStreamFor(path, "/dev/stdin");
    }
    options.output = standardStreamFor(options.output, "/dev/stdout");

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
        fail(error.what());
        return kFailed;
    }
}
