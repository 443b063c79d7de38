// SPDX-License-Identifier: Apache-2.0
#include "engine/forms/Stamper.h"

#include "engine/forms/FieldWriter.h"

#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace engine {

namespace {

// A direct copy of dict's entries (empty when it is none): the page's resources and their
// /XObject entry change only in such a copy, so that an object other pages share stays as it is.
QPDFObjectHandle copyOf(QPDFObjectHandle dict)
{
    return dict.isDictionary() ? dict.shallowCopy() : QPDFObjectHandle::newDictionary();
}

// The matrix that draws an XObject of box and matrix into rect: the box as the matrix turns it,
// fitted into the rectangle, as a viewer places a widget's appearance.
QPDFMatrix fitted(const AppearanceStream& content, const std::array<double, 4>& rect)
{
    const auto& b = content.bbox;
    const auto& m = content.matrix;
    const QPDFMatrix matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    const QPDFObjectHandle::Rectangle turned =
        matrix.transformRectangle(QPDFObjectHandle::Rectangle(b[0], b[1], b[2], b[3]));
    QPDFMatrix fit;
    fit.translate(rect[0], rect[1]);
    const double width = turned.urx - turned.llx;
    const double height = turned.ury - turned.lly;
    fit.scale(width > 0 ? (rect[2] - rect[0]) / width : 1,
              height > 0 ? (rect[3] - rect[1]) / height : 1);
    fit.translate(-turned.llx, -turned.lly);
    return fit;
}

} // namespace

Stamper::Stamper(HeldDocument& document) : m_document(document) {}

QPDFObjectHandle Stamper::begin()
{
    if (!m_begin.isInitialized()) {
        m_begin = m_document.objects().newStream(QPDFObjectHandle::newDictionary(), "q\n");
    }
    return m_begin;
}

void Stamper::draw(const FieldState& state, const AppearanceStream& content, QPDFObjGen resources)
{
    QPDF& qpdf = m_document.qpdf();
    QPDFObjectHandle dict = appearanceDictionary(qpdf, content, resources);
    if (auto drawn = m_drawings.find(&state); drawn != m_drawings.end()) {
        m_document.objects().rewriteStream(qpdf.getObject(drawn->second), dict, content.content);
        return;
    }
    QPDFObjectHandle xobject = m_document.objects().newStream(dict, content.content);
    m_drawings.emplace(&state, xobject.getObjGen());

    QPDFObjectHandle page = m_document.page(state.pageIndex);
    m_document.changed(page);
    QPDFObjectHandle pageResources =
        copyOf(QPDFPageObjectHelper(page).getAttribute("/Resources", false));
    QPDFObjectHandle xobjects = copyOf(pageResources.getKey("/XObject"));
    pageResources.replaceKey("/XObject", xobjects);
    int next = 1;
    const std::string name = pageResources.getUniqueResourceName("/TsnStamp", next);
    xobjects.replaceKey(name, xobject);
    page.replaceKey("/Resources", pageResources);

    // The page's own content first, closed in its own q ... Q, then the text.
    const bool wrap = m_wrapped.insert(state.pageIndex).second;
    const std::string drawing = std::string(wrap ? "Q\n" : "") + "q\n" +
                                fitted(content, state.rect).unparse() + " cm\n" + name +
                                " Do\nQ\n";
    QPDFObjectHandle stamp =
        m_document.objects().newStream(QPDFObjectHandle::newDictionary(), drawing);
    QPDFObjectHandle contents = QPDFObjectHandle::newArray();
    if (wrap) {
        contents.appendItem(begin());
    }
    QPDFObjectHandle existing = page.getKey("/Contents");
    if (existing.isArray()) {
        for (QPDFObjectHandle item : existing.aitems()) {
            contents.appendItem(item);
        }
    } else if (existing.isStream()) {
        contents.appendItem(existing);
    }
    contents.appendItem(stamp);
    page.replaceKey("/Contents", contents);
}

} // namespace engine
