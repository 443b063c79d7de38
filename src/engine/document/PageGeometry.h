// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the pages of a document are displayed: the visible box, rotation and user unit of each,
// read from qpdf's page dictionaries with their inherited entries.

#include <qpdf/QPDF.hh>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// How a page is displayed: its visible box in the page's own space (corners normalised), its
// rotation (0, 90, 180 or 270, clockwise as displayed) and its user unit.
struct PageGeometry {
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;
    int rotation = 0;
    double userUnit = 1;

    bool quarterTurn() const { return rotation == 90 || rotation == 270; }
    // The size as displayed, in points (user unit applied).
    double displayedWidth() const;
    double displayedHeight() const;
    // Maps a point given in displayed points (origin at the displayed lower-left corner, y
    // upwards) into the page's own space.
    std::pair<double, double> toPageSpace(double x, double y) const;
};

// Reads the geometry of each page of one document once: a run asks for each page's size twice
// and its field's placement once, and nothing in the engine changes a page's boxes, rotation or
// unit.
class PageGeometryReader {
public:
    // fileName names the document in messages. qpdf must outlive the reader.
    PageGeometryReader(QPDF& qpdf, std::string fileName);

    // The geometry of the page at the 0-based index, which the caller has checked to be a page
    // of the document. The visible box is the CropBox clipped to the MediaBox (a CropBox outside
    // it is ignored); a page without a MediaBox is shown as US Letter. Throws EngineError when
    // the MediaBox is there but is not four finite numbers: guessing a size would put a field
    // somewhere the user did not ask for.
    PageGeometry at(int index);

private:
    // The inheritable entries a page's geometry needs, each from the node or its nearest
    // ancestor that has it (not null); an uninitialized handle where none has it.
    struct Inherited {
        QPDFObjectHandle mediaBox;
        QPDFObjectHandle cropBox;
        QPDFObjectHandle rotate;
    };

    PageGeometry read(int index);
    Inherited inheritedOf(QPDFObjectHandle node, int depth);

    QPDF& m_qpdf;
    std::string m_fileName;
    std::vector<std::optional<PageGeometry>> m_read; // by page index
    std::map<QPDFObjGen, Inherited> m_inherited;     // of the page tree's inner nodes
};

} // namespace engine
