// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "automation/Error.h"

#include <optional>
#include <string>

namespace engine {

// The engine's failures. Every qpdf exception is caught inside the engine and turned into one of
// these. As qpdf's QPDFExc carries its file, object and offset, an EngineError carries its parts
// as fields, and what() is composed from them in one place (compose), so that every message
// names the file, the page and the field the same way.
class EngineError : public automation::Error {
public:
    struct Parts {
        // What failed, as the message says it, with {file}, {field}, {page} (the 0-based index)
        // and {pageNumber} (1-based) where those parts go: "cannot add the field {field} to
        // {file}", "{file} is empty". Empty when the reason alone is the message.
        std::string action{};
        std::string file{};         // a document's file name, or the path a save writes to
        std::string field{};        // a field's full name (quoted where {field} stands)
        std::optional<long> page{}; // a 0-based page index
        std::string reason{};       // why, after ": "; empty when the action says it all
    };

    // A failure told by its reason alone.
    explicit EngineError(const std::string& reason);
    explicit EngineError(Parts parts);
    // A failure in the given context (its reason ignored) for reason.
    EngineError(Parts context, std::string reason);

    const Parts& parts() const { return m_parts; }
    const std::string& action() const { return m_parts.action; }
    const std::string& file() const { return m_parts.file; }
    const std::string& field() const { return m_parts.field; }
    const std::optional<long>& page() const { return m_parts.page; }
    const std::string& reason() const { return m_parts.reason; }

    // Whether this failure is already told in context: the same action on the same field and
    // file.
    bool isIn(const Parts& context) const;

    // The message of parts: the action with its parts in place, then ": " and the reason. Only
    // the action's placeholders are filled in; the parts' own text is taken as it is.
    static std::string compose(const Parts& parts);

private:
    Parts m_parts;
};

} // namespace engine
