#include "batch/BatchRun.h"

#include "units/Numbers.h"

#include <cmath>

namespace batch {

std::string errorStatus(const std::string& what)
{
    return "Status: Err: " + what;
}

std::string warningQuestion(const std::string& warning)
{
    return warning + "\n\nAdd the fields anyway?";
}

std::optional<std::string> firstFailingCheck(const RunInputs& inputs)
{
    using units::leadingNumber;
    if (leadingNumber(inputs.toText) < leadingNumber(inputs.fromText)) {
        return "Err: Check Page Number";
    }
    if (leadingNumber(inputs.xAmountText) < 0) {
        return "Err: Check X Amount";
    }
    if (inputs.xUnits.row < 0) {
        return "Err: Check X Units";
    }
    if (inputs.xDirection.row < 0) {
        return "Err: Check X Direction";
    }
    if (leadingNumber(inputs.yAmountText) < 0) {
        return "Err: Check Y Amount";
    }
    if (inputs.yUnits.row < 0) {
        return "Err: Check Y Units";
    }
    if (inputs.yDirection.row < 0) {
        return "Err: Check Y Direction";
    }
    return std::nullopt;
}

bool ValidateInputs(const RunInputs& inputs, Progress& progress)
{
    progress.setStatus("Status: ");
    if (auto failed = firstFailingCheck(inputs)) {
        progress.setStatus("Status: " + *failed);
        return false;
    }
    progress.setStatus("Status: Ready");
    return true;
}

std::optional<std::string> tocPageAnswer(const std::string& answer, long pageCount)
{
    const auto first = answer.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "0";
    }
    double page = 0;
    try {
        page = units::toNumber(answer);
    } catch (const units::ConversionError&) {
        return std::nullopt;
    }
    if (!(page >= 0) || page > static_cast<double>(pageCount) - 1 || page != std::floor(page)) {
        return std::nullopt;
    }
    return std::to_string(static_cast<long>(page));
}

std::string tocPageRefusal(long pageCount)
{
    if (pageCount < 1) {
        return "The document has no pages: leave the TOC page empty to use 0.";
    }
    return "The TOC page must be a whole number from 0 to " + std::to_string(pageCount - 1) +
           " (0 is the first page).";
}

} // namespace batch
