// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the engine knows of a field it added: everything its widget and appearance are written
// from, by FieldWriter, whenever they are written.

#include "engine/document/PageGeometry.h"
#include "engine/text/Appearance.h"
#include "engine/text/CaptionFonts.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace engine {

// Field flags of the forms interface's three flag operations, and the push button's.
namespace fieldFlags {
constexpr int ReadOnly = 1;         // Ff bit 1
constexpr int Required = 2;         // Ff bit 2
constexpr int NoExport = 4;         // Ff bit 3
constexpr int PushButton = 1 << 16; // Ff bit 17
} // namespace fieldFlags

struct FieldState {
    std::string fullName;
    bool button = false;
    // A text drawn into its page's content (Stamper) rather than a field: no widget, no form.
    bool stamp = false;
    // The kid: field and widget in one dictionary. While direct is set qpdf holds an empty
    // dictionary under its number, and an incremental save writes the widget from this state
    // (FieldWriter.h); otherwise the object holds what FieldWriter wrote, parsed.
    QPDFObjectHandle widget;
    bool direct = false;
    QPDFObjectHandle parent;      // /Parent: the group it is a kid of; null under /Fields
    std::array<double, 4> rect{}; // /Rect, in the page's space
    int pageIndex = 0;
    // /P: the page of pageIndex, whose /Annots lists the widget. pdf.js looks each field's page
    // up from it, and without it searches every page's /Annots for each field (bench/STRUCTURE.md).
    QPDFObjGen page;
    PageGeometry geometry;
    double width = 0;         // as displayed, in the page's units
    double height = 0;        // as displayed, in the page's units
    bool hasValue = false;    // SetValue gave it a /V
    std::string valueUtf8;    // as the caller gave it, for /V
    std::string valueWinAnsi; // as the appearance draws it
    int quadding = 0;
    double fontSize = 10;
    Colour textColour{Colour::Space::Gray, {0, 0, 0, 0}};
    Colour borderColour;
    int flags = 0; // fieldFlags::ReadOnly, Required, NoExport
    // N, D, R, for /MK /CA, /AC, /RC and the appearances; null for a face given no caption.
    // Shared with every field that shows the same text.
    std::array<std::shared_ptr<const Caption>, 3> captions;
    // A text field's value drawn in an embedded font (FormEditor::embeddedValue); null when
    // Helvetica draws valueWinAnsi.
    std::shared_ptr<const Caption> embeddedValue;
    std::optional<std::string> upScript;                  // /A: its JavaScript, UTF-8
    std::optional<QPDFObjGen> upGoTo; // /A instead: a GoTo action to this page, /Fit
    std::map<std::string, std::string> additionalScripts; // /AA: "/D", "/Fo", ... -> JavaScript
    std::string highlight;                                // /H: "/N", "/I", "/P", "/O"; "" none

    // What the last flush decided, from which the widget's entries are written.
    std::string da;                        // /DA
    QPDFObjectHandle sharedCaptions;       // /MK when it holds captions: shared
    std::array<QPDFObjGen, 3> appearances; // /AP /N, /D, /R; object 0 when absent
    // A text field's own /AP /N stream, and while direct its content (qpdf holds nothing there).
    QPDFObjGen ownAppearance;
    AppearanceStream ownContent;
    bool replaced = false; // a later AddField of the same name took its place
    bool pending = false;  // changed since its entries were last written
};

// Sets the state's displayed width and height and its /Rect in the page's space from corners as
// displayed, in either order, through the page's visible box, rotation and user unit (the
// state's geometry). Returns why the field cannot be placed there ("its corners lie beyond
// ..."), or nullopt when it is placed.
std::optional<std::string> placeField(FieldState& state, double x1, double y1, double x2,
                                      double y2);

} // namespace engine
