// SPDX-License-Identifier: Apache-2.0
#pragma once

// The objects many of our fields share, each made once per distinct content: a button face's
// appearance stream, found by what it is built from before it is built (the buttons of a run
// share their size, caption and colours, and building each face only to find it among the shared
// ones was a third of writing a button), and a /MK dictionary per distinct set of captions (a
// caption is written once, not once a field).

#include "engine/document/HeldDocument.h"
#include "engine/forms/FieldState.h"
#include "engine/forms/FontResources.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <string>
#include <tuple>

namespace engine {

class SharedAppearances {
public:
    // Both must outlive this object.
    SharedAppearances(HeldDocument& document, FontResources& fonts);

    // A button face's appearance stream for request, whose text or glyphs are those of caption.
    QPDFObjGen buttonFace(const AppearanceRequest& request, const Caption* caption);
    // The /MK object holding state's captions (and its border colour and rotation).
    QPDFObjectHandle captions(const FieldState& state);

    // A new appearance stream object drawing content, not shared.
    QPDFObjectHandle newStream(const AppearanceStream& content);

private:
    HeldDocument& m_document;
    FontResources& m_fonts;
    using FaceInputs =
        std::tuple<const Caption*, double, double, int, double, Colour::Space,
                   std::array<double, 4>, Colour::Space, std::array<double, 4>, std::string>;
    std::map<FaceInputs, QPDFObjGen> m_faces;             // by what they are built from
    std::map<std::string, QPDFObjGen> m_streams;          // by their content, box and matrix
    std::map<std::string, QPDFObjectHandle> m_captionSets; // by their PDF text
};

} // namespace engine
