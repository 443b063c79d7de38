// SPDX-License-Identifier: Apache-2.0
#include "engine/document/PageGeometry.h"

#include "engine/pdf/EngineError.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace engine {

namespace {

// The value of key in node, or an uninitialized handle when node has none: qpdf gives a missing
// entry a null object with a description made for it, which cost more than the rest of the walk.
QPDFObjectHandle entry(QPDFObjectHandle& node, const std::string& key)
{
    return node.hasKey(key) ? node.getKey(key) : QPDFObjectHandle();
}

bool absent(QPDFObjectHandle value)
{
    return !value.isInitialized() || value.isNull();
}

// Reads a box as four numbers with normalised corners; nullopt when it is not one.
std::optional<std::array<double, 4>> readBox(QPDFObjectHandle box)
{
    if (!box.isInitialized() || !box.isArray() || box.getArrayNItems() != 4) {
        return std::nullopt;
    }
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
        auto item = box.getArrayItem(i);
        if (!item.isNumber()) {
            return std::nullopt;
        }
        v[static_cast<std::size_t>(i)] = item.getNumericValue();
        if (!std::isfinite(v[static_cast<std::size_t>(i)])) {
            return std::nullopt;
        }
    }
    return std::array<double, 4>{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                                 std::max(v[1], v[3])};
}

} // namespace

double PageGeometry::displayedWidth() const
{
    return (quarterTurn() ? ury - lly : urx - llx) * userUnit;
}

double PageGeometry::displayedHeight() const
{
    return (quarterTurn() ? urx - llx : ury - lly) * userUnit;
}

std::pair<double, double> PageGeometry::toPageSpace(double x, double y) const
{
    // Undo the user unit first, then the rotation: the displayed lower-left corner is the
    // visible box's corner that the clockwise rotation brings there.
    x /= userUnit;
    y /= userUnit;
    switch (rotation) {
    case 90:
        return {urx - y, lly + x};
    case 180:
        return {urx - x, ury - y};
    case 270:
        return {llx + y, ury - x};
    default:
        return {llx + x, lly + y};
    }
}

PageGeometryReader::PageGeometryReader(QPDF& qpdf, std::string fileName)
    : m_qpdf(qpdf), m_fileName(std::move(fileName))
{
}

PageGeometry PageGeometryReader::at(int index)
{
    const auto slot = static_cast<std::size_t>(index);
    if (slot < m_read.size() && m_read[slot]) {
        return *m_read[slot];
    }
    const PageGeometry g = read(index);
    if (m_read.size() <= slot) {
        m_read.resize(m_qpdf.getAllPages().size());
    }
    m_read[slot] = g;
    return g;
}

PageGeometryReader::Inherited PageGeometryReader::inheritedOf(QPDFObjectHandle node, int depth)
{
    // What a page inherits is looked up once per inner node of the tree, not once per page. A
    // /Parent chain is followed 100 levels at most, which also ends a loop in a damaged tree.
    // An entry none has stays an uninitialized handle.
    static const std::string mediaBox = "/MediaBox", cropBox = "/CropBox", rotate = "/Rotate",
                             parentKey = "/Parent";
    Inherited found;
    const std::pair<const std::string*, QPDFObjectHandle*> entries[] = {
        {&mediaBox, &found.mediaBox}, {&cropBox, &found.cropBox}, {&rotate, &found.rotate}};
    bool complete = true;
    for (const auto& [key, slot] : entries) {
        *slot = entry(node, *key);
        if (absent(*slot)) {
            *slot = QPDFObjectHandle();
            complete = false;
        }
    }
    if (complete || depth >= 100) {
        return found;
    }
    QPDFObjectHandle parent = entry(node, parentKey);
    if (!parent.isInitialized() || !parent.isDictionary()) {
        return found;
    }
    Inherited above;
    if (parent.isIndirect()) {
        auto cached = m_inherited.find(parent.getObjGen());
        if (cached == m_inherited.end()) {
            cached = m_inherited.emplace(parent.getObjGen(), inheritedOf(parent, depth + 1)).first;
        }
        above = cached->second;
    } else {
        above = inheritedOf(parent, depth + 1);
    }
    for (auto [own, inherited] :
         {std::pair{&found.mediaBox, &above.mediaBox}, std::pair{&found.cropBox, &above.cropBox},
          std::pair{&found.rotate, &above.rotate}}) {
        if (!own->isInitialized()) {
            *own = *inherited;
        }
    }
    return found;
}

PageGeometry PageGeometryReader::read(int index)
{
    QPDFObjectHandle page = m_qpdf.getAllPages().at(static_cast<std::size_t>(index));
    Inherited inherited = inheritedOf(page, 0);
    PageGeometry g;
    // A page without a MediaBox is shown as US Letter, as viewers do.
    QPDFObjectHandle mediaBox = inherited.mediaBox;
    auto readMedia = readBox(mediaBox);
    if (!readMedia && mediaBox.isInitialized()) {
        throw EngineError({"page {pageNumber} of {file} has a damaged MediaBox",
                           m_fileName,
                           {},
                           index,
                           "it must hold four numbers"});
    }
    std::array<double, 4> media = readMedia.value_or(std::array<double, 4>{0, 0, 612, 792});
    std::array<double, 4> visible = media;
    if (auto crop = readBox(inherited.cropBox)) {
        std::array<double, 4> clipped{
            std::max((*crop)[0], media[0]), std::max((*crop)[1], media[1]),
            std::min((*crop)[2], media[2]), std::min((*crop)[3], media[3])};
        // A CropBox that misses the MediaBox entirely is ignored, as viewers ignore it.
        if (clipped[0] < clipped[2] && clipped[1] < clipped[3]) {
            visible = clipped;
        }
    }
    g.llx = visible[0];
    g.lly = visible[1];
    g.urx = visible[2];
    g.ury = visible[3];
    QPDFObjectHandle rotate = inherited.rotate;
    if (rotate.isInitialized() && rotate.isNumber()) {
        long long turns = std::llround(rotate.getNumericValue());
        if (turns % 90 == 0) {
            g.rotation = static_cast<int>(((turns % 360) + 360) % 360);
        }
    }
    static const std::string userUnit = "/UserUnit";
    auto unit = entry(page, userUnit);
    if (unit.isInitialized() && unit.isNumber() && unit.getNumericValue() > 0 &&
        std::isfinite(unit.getNumericValue())) {
        g.userUnit = unit.getNumericValue();
    }
    return g;
}

} // namespace engine
