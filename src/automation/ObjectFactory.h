#pragma once

#include <memory>

namespace automation {

class Viewer;
class DocumentView;
class Document;
class Forms;

// Creates the automation objects, one new object per call. Creation can fail: each method then
// throws automation::Error saying why.
class ObjectFactory {
public:
    ObjectFactory() = default;
    virtual ~ObjectFactory() = default;
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    virtual std::shared_ptr<Viewer> createViewer() = 0;             // "AcroExch.App"
    virtual std::shared_ptr<DocumentView> createDocumentView() = 0; // "AcroExch.AVDoc"
    virtual std::shared_ptr<Document> createDocument() = 0;         // "AcroExch.PDDoc"
    virtual std::shared_ptr<Forms> createForms() = 0;               // "AFormAut.App"
};

} // namespace automation
