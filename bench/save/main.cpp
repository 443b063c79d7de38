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
#include "engine/QpdfObjectFactory.h"
#include "units/ScaleNumeric.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Answers the main link's prompts as the command line's defaults do and shows nothing.
class QuietReporter : public batch::RunReporter {
public:
    void setStatus(const std::string&) override {}
    void setProgressRange(float minimum, float maximum) override
    {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    void setProgressValue(float value) override { m_value = value; }
    float progressMinimum() const override { return m_minimum; }
    float progressMaximum() const override { return m_maximum; }
    float progressValue() const override { return m_value; }
    std::string inputBox(const std::string& prompt, const std::string&, const std::string&) override
    {
        return prompt == batch::kTocPrompt ? "0" : "Main";
    }
    void message(const std::string& text) override { std::cerr << text << '\n'; }

private:
    float m_minimum = 0;
    float m_maximum = 0;
    float m_value = 0;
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

    QuietReporter reporter;
    const batch::RunOutcome outcome = session.run(inputs, reporter);
    if (outcome.result != batch::RunResult::Completed) {
        std::cerr << outcome.message << '\n';
        return 1;
    }
    const batch::SaveResult saved = session.save(argv[4]);
    session.closeDocument();
    if (!saved.saved) {
        std::cerr << saved.error << '\n';
        return 1;
    }
    return 0;
}
