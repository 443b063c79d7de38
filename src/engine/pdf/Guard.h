// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "engine/pdf/EngineError.h"

#include <exception>

namespace engine {

// Runs f and lets only automation::Error out: anything else qpdf or the standard library throws
// becomes an EngineError in context, with the exception's text as its reason ("cannot add the
// field "Page.3" to report.pdf: ...").
template <class F> auto guarded(const EngineError::Parts& context, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const automation::Error&) {
        throw;
    } catch (const std::exception& e) {
        throw EngineError(context, e.what());
    }
}

} // namespace engine
