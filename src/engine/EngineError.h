#pragma once

#include "automation/Error.h"

#include <string>

namespace engine {

// The engine's failures. Every qpdf exception is caught inside the engine and turned into one of
// these, with a message that names the file or the field.
class EngineError : public automation::Error {
public:
    explicit EngineError(const std::string& message) : automation::Error(message) {}
};

} // namespace engine
