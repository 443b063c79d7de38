#include "cli/ManyDocuments.h"

#include "batch/Printable.h"
#include "cli/CliReporter.h"
#include "cli/DocumentWorkers.h"
#include "cli/InputList.h"
#include "cli/JsonReport.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Bad usage found before any document is touched.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Document {
    std::string input;
    std::string output;
};

// The processors this process may run on (a taskset or a container's cpuset counts), at least 1.
unsigned coreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

// What a run said on stderr about input, as one line: its lines joined by "; ", each without
// the program's name and the input in front (the result line names the input); "" when it said
// nothing.
std::string messageLine(std::string_view said, const std::string& input)
{
    constexpr std::string_view prefix = "tessarn-batch: ";
    const std::string document = batch::printable(input) + ": ";
    std::string message;
    while (!said.empty()) {
        const std::size_t end = said.find('\n');
        std::string_view line = said.substr(0, end);
        said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
        if (line.substr(0, prefix.size()) == prefix) {
            line.remove_prefix(prefix.size());
        }
        if (line.substr(0, document.size()) == document) {
            line.remove_prefix(document.size());
        }
        if (line.empty()) {
            continue;
        }
        message += message.empty() ? "" : "; ";
        message += line;
    }
    return message;
}

// Why a document failed, for its result line and the report.
std::string reasonLine(std::string_view said, const std::string& input)
{
    const std::string reason = messageLine(said, input);
    return reason.empty() ? std::string("the run failed without saying why") : reason;
}

std::string counted(int count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string resultLine(const Document& document, const WorkerResult& result)
{
    if (result.exitStatus != 0) {
        return "failed  " + batch::printable(document.input) + "  " +
               batch::printable(reasonLine(result.message, document.input));
    }
    return "ok  " + batch::printable(document.input) + "  " + counted(result.pages, "page") + "  " +
           counted(result.fields, "field") + "  -> " + batch::printable(document.output);
}

// A key that is the same for two spellings of one path ("out/a.pdf", "./out/../out/a.pdf").
std::string pathKey(const std::string& path)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

// pathKey for a folder, the same with or without a trailing "/".
std::string folderKey(const std::string& path)
{
    std::string key = pathKey(path);
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec;
}

// The documents to run and where each is written; throws UsageError for anything that would go
// wrong for reasons of the command line rather than of a document.
std::vector<Document> planDocuments(const ManyOptions& options, const std::string& output)
{
    const bool single = options.inputs.size() == 1 && !options.inputsFrom && !options.outputDir;
    if (!output.empty() && !single) {
        throw UsageError("-o/--output names the output of a single INPUT; several documents "
                         "need --output-dir DIR, or --in-place to change the inputs themselves");
    }
    // The workers' standard output is not this process's, and the lines go there.
    std::error_code ignored;
    if (!output.empty() &&
        (fs::is_fifo(output, ignored) || fs::is_character_file(output, ignored))) {
        throw UsageError("-o " + batch::printable(output) +
                         " is a pipe or a device; with --report, -o names a file");
    }
    if (output.empty() && !options.outputDir && !options.inPlace) {
        throw UsageError("without -o, the documents need --output-dir DIR, or --in-place to "
                         "change the inputs themselves");
    }
    if (options.outputDir && fs::exists(*options.outputDir, ignored) &&
        !fs::is_directory(*options.outputDir, ignored)) {
        throw UsageError("--output-dir " + batch::printable(*options.outputDir) +
                         " is not a folder");
    }
    // The report may go into the output folder that the run is about to make.
    if (options.report) {
        std::error_code ec;
        const fs::path folder = fs::path(*options.report).parent_path();
        const bool madeByTheRun = options.outputDir && !folder.empty() &&
                                  folderKey(folder) == folderKey(*options.outputDir);
        if (!madeByTheRun && !fs::is_directory(folder.empty() ? fs::path(".") : folder, ec)) {
            throw UsageError("--report: the folder of " + *options.report + " does not exist");
        }
    }

    std::vector<std::string> inputs = options.inputs;
    if (options.inputsFrom) {
        try {
            const std::vector<std::string> listed =
                readInputList(*options.inputsFrom, options.nulSeparated ? '\0' : '\n');
            inputs.insert(inputs.end(), listed.begin(), listed.end());
        } catch (const std::runtime_error& error) {
            throw UsageError(error.what());
        }
    }

    std::vector<Document> documents;
    std::map<std::string, std::string> written; // output key -> the input that writes it
    for (const std::string& input : inputs) {
        std::string target = output;
        if (options.outputDir) {
            const fs::path name = fs::path(input).filename();
            if (name.empty() || name == "." || name == "..") {
                throw UsageError(batch::printable(input) + " names a folder, not a document");
            }
            target = (fs::path(*options.outputDir) / name).string();
        } else if (target.empty()) {
            target = input; // --in-place
        }
        // An output named with -o may be its input, as in the single form; a derived one only
        // with --in-place.
        if (!options.inPlace && output.empty() && sameFile(input, target)) {
            throw UsageError(batch::printable(input) +
                             " would be written over itself; add --in-place to change the "
                             "inputs themselves");
        }
        // Outputs in one folder collide only by file name; a path is resolved (a few system calls
        // per document, which add up over a long list) only where it is the output itself.
        const std::string key =
            options.outputDir ? fs::path(target).filename().string() : pathKey(target);
        const auto [where, added] = written.emplace(key, input);
        if (!added) {
            throw UsageError(batch::printable(where->second) + " and " + batch::printable(input) +
                             " would both be written to " + batch::printable(target));
        }
        documents.push_back({input, target});
    }
    // The report is written last, over whatever has its name: never over a document of the run.
    if (options.report) {
        const std::string reportKey = pathKey(*options.report);
        for (const Document& document : documents) {
            for (const std::string& path : {document.input, document.output}) {
                if (pathKey(path) == reportKey || sameFile(*options.report, path)) {
                    throw UsageError("--report " + batch::printable(*options.report) +
                                     " would be written over " + batch::printable(path) +
                                     ", a document of the run; name another file");
                }
            }
        }
    }
    return documents;
}

} // namespace

void addManyOptions(CLI::App& app, ManyOptions& options, CLI::Option* input, CLI::Option* output)
{
    // Option callbacks run before the parser checks for required options, so these lift the
    // requirements in time.
    const auto outputsElsewhere = [output] { output->required(false); };
    input->each([outputsElsewhere, count = 0](const std::string&) mutable {
        if (++count > 1) {
            outputsElsewhere();
        }
    });
    app.add_option_function<std::string>(
           "--output-dir",
           [&options, outputsElsewhere](const std::string& dir) {
               options.outputDir = dir;
               outputsElsewhere();
           },
           "With several INPUTs: the folder each output is written to, under its input's file "
           "name, made with its parents when it does not exist. An output that would be its "
           "input needs --in-place")
        ->type_name("DIR");
    app.add_flag_callback(
        "--in-place",
        [&options, outputsElsewhere] {
            options.inPlace = true;
            outputsElsewhere();
        },
        "Allow outputs that are their inputs; without --output-dir, each INPUT is changed in "
        "place (each write is atomic)");
    CLI::Option* from =
        app.add_option_function<std::string>(
               "--inputs-from",
               [&options, input, outputsElsewhere](const std::string& list) {
                   options.inputsFrom = list;
                   input->required(false);
                   outputsElsewhere();
               },
               "Read input paths from FILE, or from standard input for -, one path a line")
            ->type_name("FILE");
    app.add_flag("-0,--null", options.nulSeparated,
                 "--inputs-from: the paths end with NUL bytes, as find -print0 writes them")
        ->needs(from);
    app.add_option("-j,--jobs", options.jobs,
                   "Documents processed at a time, from 1 to 4096, each in a process of its own "
                   "(default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
    app.add_option_function<std::string>(
           "--report",
           [&options, outputsElsewhere](const std::string& path) {
               options.report = path;
               outputsElsewhere();
           },
           "Write a JSON report to FILE: per document its input, output, status, pages, "
           "fields, seconds and message")
        ->type_name("FILE");
    app.footer("Several documents: tessarn-batch [OPTIONS] INPUT... --output-dir DIR, or "
               "--inputs-from FILE|- [-0]. Each document is one atomic save, and one that fails "
               "does not stop the others. Standard output gets a line per document (ok or "
               "failed, the input, its pages and fields or the reason) and a summary; the exit "
               "status is the worst of the documents' (2 over 1 over 0).\n");
}

bool wantsManyDocuments(const ManyOptions& options, const std::string& output)
{
    return options.inputs.size() > 1 || options.inputsFrom || options.outputDir || options.report ||
           (options.inPlace && output.empty());
}

int runManyDocuments(const ManyOptions& options, const std::string& output,
                     const std::vector<ReportOption>& runOptions, const DocumentRun& runOne)
{
    std::vector<Document> documents;
    try {
        documents = planDocuments(options, output);
    } catch (const UsageError& error) {
        std::cerr << "tessarn-batch: " << batch::printable(error.what()) << '\n';
        return kBadUsage;
    }
    if (options.outputDir) {
        std::error_code ec;
        fs::create_directories(*options.outputDir, ec);
        if (ec) {
            std::cerr << "tessarn-batch: cannot make the folder "
                      << batch::printable(*options.outputDir) << ": " << ec.message() << '\n';
            return kFailed;
        }
    }

    if (options.beforeDocuments) {
        std::vector<std::string> inputs;
        for (const Document& document : documents) {
            inputs.push_back(document.input);
        }
        options.beforeDocuments(inputs);
    }
    const std::size_t count = documents.size();
    const unsigned jobs = options.jobs > 0 ? options.jobs : coreCount();
    CliReporter reporter(!options.quiet && isatty(STDERR_FILENO) == 1, stderr);
    const bool interactive = isatty(STDOUT_FILENO) == 1;
    std::vector<std::optional<WorkerResult>> results(count);
    std::size_t finished = 0;
    std::size_t printed = 0; // lines go out in the order of the inputs

    const auto work = [&documents, &runOne](std::size_t index) {
        DocumentFacts facts;
        WorkerResult result;
        result.exitStatus =
            std::clamp(runOne(documents[index].input, documents[index].output, facts), 0, 2);
        result.pages = facts.pages;
        result.fields = facts.fields;
        result.firstNumber = facts.firstNumber;
        result.lastNumber = facts.lastNumber;
        return result;
    };
    const auto done = [&](std::size_t index, WorkerResult result) {
        reporter.clearProgress();
        if (result.exitStatus == 0 && !result.message.empty() && !options.quiet) {
            std::cerr << result.message; // a repaired file, said as the single form says it
        }
        if (options.verbose) {
            std::cerr << "tessarn-batch: " << batch::printable(documents[index].input) << ": "
                      << secondsText(result.seconds) << " s\n";
        }
        results[index] = std::move(result);
        for (; printed < count && results[printed]; ++printed) {
            if (!options.quiet || results[printed]->exitStatus != 0) {
                std::cout << resultLine(documents[printed], *results[printed]) << '\n';
            }
        }
        if (interactive) {
            std::cout.flush(); // a pipe or a file takes the lines in blocks, as stdio buffers them
        }
        reporter.showProgress(0, static_cast<float>(count), static_cast<float>(++finished));
    };
    runInWorkers(count, jobs, work, done);
    reporter.finishProgress();

    int worst = 0;
    int ok = 0;
    std::vector<ReportEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const WorkerResult& result = *results[i];
        worst = std::max(worst, result.exitStatus);
        ok += result.exitStatus == 0 ? 1 : 0;
        entries.push_back({documents[i].input, documents[i].output, result.exitStatus, result.pages,
                           result.fields, result.seconds,
                           result.exitStatus == 0
                               ? messageLine(result.message, documents[i].input)
                               : reasonLine(result.message, documents[i].input),
                           result.firstNumber, result.lastNumber});
    }
    if (!options.quiet) {
        std::cout << counted(static_cast<int>(count), "document") << ": " << ok << " ok, "
                  << count - ok << " failed" << std::endl;
    }

    if (options.report) {
        std::vector<ReportOption> reported = runOptions;
        const auto optional = [](const std::optional<std::string>& value) -> ReportOption::Value {
            return value ? ReportOption::Value(*value) : ReportOption::Value(nullptr);
        };
        reported.push_back({"outputDir", optional(options.outputDir)});
        reported.push_back({"inPlace", options.inPlace});
        reported.push_back({"jobs", static_cast<long long>(jobs)});
        try {
            writeJsonReport(*options.report, reported, entries);
        } catch (const std::exception& error) {
            std::cerr << "tessarn-batch: " << batch::printable(error.what()) << '\n';
            worst = std::max(worst, kFailed);
        }
    }
    return worst;
}

} // namespace cli
