#pragma once

#include "engine/EngineError.h"

#include <exception>
#include <string>

namespace engine {

// Runs f and lets only automation::Error out: anything else qpdf or the standard library throws
// becomes an EngineError that starts with context ("cannot add the field Page.3 to report.pdf").
template <class F> auto guarded(const std::string& context, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const automation::Error&) {
        throw;
    } catch (const std::exception& e) {
        throw EngineError(context + ": " + e.what());
    }
}

} // namespace engine
