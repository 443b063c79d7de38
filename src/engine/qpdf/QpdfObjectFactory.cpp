// SPDX-License-Identifier: Apache-2.0
#include "engine/qpdf/QpdfObjectFactory.h"

#include "engine/qpdf/QpdfForms.h"
#include "engine/qpdf/QpdfViewer.h"

namespace engine {

// Hands one ViewerApplication, made here, to every object the factory creates, which is how a
// forms object finds the view that was opened last. Each object receives the shared pointer, so
// the application is not tied to the factory's own lifetime.
QpdfObjectFactory::QpdfObjectFactory(automation::Display* display)
    : m_application(std::make_shared<ViewerApplication>(display))
{
}

QpdfObjectFactory::~QpdfObjectFactory() = default;

std::shared_ptr<automation::Viewer> QpdfObjectFactory::createViewer()
{
    return std::make_shared<QpdfViewer>(m_application);
}

std::shared_ptr<automation::DocumentView> QpdfObjectFactory::createDocumentView()
{
    return std::make_shared<QpdfDocumentView>(m_application);
}

std::shared_ptr<automation::Document> QpdfObjectFactory::createDocument()
{
    return std::make_shared<QpdfDocument>(m_application);
}

std::shared_ptr<automation::Forms> QpdfObjectFactory::createForms()
{
    return std::make_shared<QpdfForms>(m_application);
}

// The setting is stored in the shared application, not in the factory or in single documents.
void QpdfObjectFactory::setIncrementalSaves(bool allowed)
{
    m_application->setIncrementalSaves(allowed);
}

} // namespace engine
