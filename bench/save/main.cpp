// SPDX-License-Identifier: Apache-2.0
// tessarn-save-bench: the command line's job (one operation over every page, placed .25 inch
// from the left and bottom edges) through the same batch core and engine, with the save forced
// to one kind, so that the benchmark can time the full save and the incremental update apart.
//
//     tessarn-save-bench full|incremental page-numbers|main-link|print-link INPUT OUTPUT
//
// Exit status 0 when the fields were added and saved, 1 otherwise.

#include "batch/Operation.h"
#include "batch/RunInputs.h"
#include "batch/Session.h"
#include "engine/qpdf/QpdfObjectFactory.h"
#include "units/ScaleNumeric.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Shows nothing of the run's progress.
class QuietView : public batch::ProgressView {
public:
    void showStatus(const std::string&) override {}
    void showProgress(float, float, float) override {}
};

// Answers the main link's questions as the command line's defaults do.
class DefaultAnswers : public batch::RunQuestions {
public:
    std::string tocPage() override { return "0"; }
    std::string linkText() override { return "Main"; }
    bool proceedDespite(const std::string&) override { return true; }
    void message(const std::string& text) override { std::cerr << text << '\n'; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || (std::string(argv[1]) != "full" && std::string(argv[1]) != "incremental")) {
        std::cerr << "usage: tessarn-save-bench full|incremental OPERATION INPUT OUTPUT\n";
        return 1;
    }
    const bool incremental = std::string(argv[1]) == "incremental";
    const batch::Operation* operation = nullptr;
    try {
        operation = &batch::operationNamed(argv[2]);
    } catch (const std::invalid_argument& error) {
        std::cerr << "tessarn-save-bench: " << error.what() << '\n';
        return 1;
    }

    engine::QpdfObjectFactory factory;
    factory.setIncrementalSaves(incremental);
    batch::Session session(factory, [] {
        return std::make_unique<units::ScaleNumeric>(
            std::make_shared<units::FixedResolution>(units::FixedResolution::DefaultPixelsPerInch,
                                                     units::FixedResolution::DefaultPixelsPerInch));
    });
    const batch::OpenResult opened = session.open(argv[3]);
    if (!opened.opened) {
        std::cerr << opened.error << '\n';
        return 1;
    }
    batch::RunInputs inputs;
    inputs.operation = operation->row();
    inputs.fromToSelected = true;
    inputs.fromText = "1"; // every page, as the benchmark runs the command line
    inputs.toText = std::to_string(session.record().PageCount);
    inputs.xAmountText = ".25";
    inputs.yAmountText = ".25";
    inputs.xUnits = batch::unitChoice("inches").value_or(batch::ListChoice{});
    inputs.yUnits = batch::unitChoice("inches").value_or(batch::ListChoice{});
    inputs.xDirection = batch::xDirectionChoice("left").value_or(batch::ListChoice{});
    inputs.yDirection = batch::yDirectionChoice("bottom").value_or(batch::ListChoice{});

    QuietView view;
    batch::Progress progress(view, "", 0, 0, 0);
    DefaultAnswers answers;
    const batch::RunOutcome outcome = session.run(inputs, progress, answers);
    if (outcome.result != batch::RunResult::Completed) {
        std::cerr << outcome.message << '\n';
        return 1;
    }
    const batch::SaveResult saved = session.save(argv[4]);
    session.closeWithoutAsking();
    if (!saved.saved) {
        std::cerr << saved.error << '\n';
        return 1;
    }
    return 0;
}
