// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a document allows to be done to it, read once from the open document: the permissions
// of its encryption, whether its author certified it, which signatures it holds and which
// fields they lock, whether it claims PDF/A, whether it holds an XFA form. The texts that refuse
// a run or warn about one are composed here too, so that every front end says the same.
//
// Reading never changes the document and never throws for damage: an entry that cannot be read
// counts as absent, except that a signature dictionary whose contents cannot be read still counts
// as a signature (refusing wrongly costs a run, changing a signed document wrongly costs the
// signature).

#include <qpdf/QPDF.hh>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The permissions of an encrypted document that adding form fields needs.
enum class Permission {
    Modify,   // bit 4 of /P: modify the document's contents
    Annotate, // bit 6 of /P: add or change annotations and form fields
};

// The fields that one signature locks: by its /FieldMDP transform, or by its field's /Lock when
// the signature carries no such transform. Every signature also locks its own field (own):
// replacing that field would remove the signature.
struct FieldLock {
    enum class Action { All, Include, Exclude };
    Action action = Action::All;
    std::vector<std::string> fields; // the names the lock lists, as written there
    std::string signatureField;      // full name of the signature field that holds the lock
    bool own = false;                // the lock a signature has on its own field

    // Whether the lock covers the field of this full name: the name or one of its parents is
    // listed (Include), is not listed (Exclude), or any name (All).
    bool covers(const std::string& fullName) const;
};

struct PdfaClaim {
    int part = 0;            // pdfaid:part: 1, 2, 3 or 4
    std::string conformance; // pdfaid:conformance as written ("A", "B", "U"), "" when absent

    // "PDF/A-2B"
    std::string label() const;
};

struct DocumentRules {
    bool encrypted = false;
    int permissions = -1; // /P of the encryption dictionary; -1 (all granted) when unencrypted
    // The permissions adding form fields needs that the document does not grant, in bit order.
    std::vector<Permission> missingForNewFields;

    // /P of the DocMDP transform (1, 2 or 3) when the catalog's /Perms /DocMDP names a
    // signature: the document is certified.
    std::optional<int> certification;
    // Full names of the signature fields that hold a signature, in field tree order.
    std::vector<std::string> signatureFields;
    // Per signature its own lock, then the lock it declares, in the order of signatureFields.
    std::vector<FieldLock> locks;
    // /AcroForm /SigFlags bit 2: the author asks that the file only ever grows by updates.
    bool appendOnly = false;

    std::optional<PdfaClaim> pdfa;
    bool xfa = false; // /AcroForm /XFA holds an XFA form (array of packets or one stream)
    // The PDF version the document declares, as major * 10 + minor (14 for 1.4): the later of its
    // header's and its catalog's /Version; 0 when neither can be read.
    int version = 0;
    // /Info /GTS_PDFXVersion: the PDF/X version it claims ("PDF/X-1a:2001"), "" when none.
    std::string pdfx;

    // Whether any signature would be invalidated by rewriting the file.
    bool isSigned() const { return certification.has_value() || !signatureFields.empty(); }
    // Whether a standard the document claims forbids cross-reference and object streams: PDF/A-1
    // and the PDF/X versions of PDF 1.4 and earlier (X-1a, X-2, X-3) are PDF 1.4 at most.
    bool forbidsStreams() const;
    // The lock that keeps the field of this full name from being replaced, or nullptr. A field
    // that itself holds a signature is locked by that signature.
    const FieldLock* lockOn(const std::string& fullName) const;
};

// Reads the rules of an open document. Never changes it; damage counts as absence (see above).
DocumentRules readDocumentRules(QPDF& qpdf);

// A PDF version as written in a header or a catalog's /Version ("1.4", "/1.5", "2.0"), as
// major * 10 + minor; 0 when it is not one.
int pdfVersionNumber(std::string_view version);

// Full names of every field of the document's form (parents and terminals, in tree order) that
// a lock of rules covers, signature fields included. Damage counts as absence.
std::vector<std::string> lockedFieldNames(QPDF& qpdf, const DocumentRules& rules);

// What an operation would bring into a document, as far as a PDF/A claim is concerned.
struct OperationContent {
    bool javaScript = false;      // JavaScript actions
    bool unembeddedFonts = false; // text in a font that is not embedded (Helvetica)
};

// The texts for refusals and warnings, one place for every front end. fileName is the file's
// name as the user knows it. Refusals end by saying that the document was left unchanged.

// What a run changes: form fields (and their widget annotations), or only the pages' content
// (text drawn into them), which needs no annotation right.
enum class ChangeKind { Fields, PageContent };

// Adding fields (or drawing into the pages) needs permissions the document lacks (missing must
// not be empty).
std::string permissionRefusal(const std::string& fileName, const std::vector<Permission>& missing,
                              ChangeKind kind = ChangeKind::Fields);
// The document is certified: no change keeps the certification valid.
std::string certificationRefusal(const std::string& fileName);
// The document is signed and can only be written whole, which would invalidate its signatures:
// because it is damaged (qpdf repaired it), or for another reason (whole saves were asked for).
std::string rewriteRefusal(const std::string& fileName, bool damaged = true);
// A field of ours would replace fieldName, or be added under it, and lock keeps it as it is.
std::string lockedFieldRefusal(const std::string& fileName, const std::string& fieldName,
                               const FieldLock& lock);
// The document's objects are numbered up to highest, too near the last number an object can
// have to leave numbers for the new fields' objects.
std::string objectNumbersRefusal(const std::string& fileName, long long highest);

// The refusal that applies before anything changes, or nullopt when the run may go on.
// wholeRewriteOnly: the document can only be saved whole (qpdf repaired it).
// kind: what the run changes; drawing into the pages needs the modify permission alone, and is
// refused on a signed document, whose signatures vouch for what its pages show.
std::optional<std::string> refusalBeforeChange(const std::string& fileName,
                                               const DocumentRules& rules, bool wholeRewriteOnly,
                                               ChangeKind kind = ChangeKind::Fields);

// Warnings about a run that would go on but leave a document less than it claims: a PDF/A claim
// the operation's content breaks, an XFA form that hides the new fields. Empty when none applies.
std::vector<std::string> ruleWarnings(const std::string& fileName, const DocumentRules& rules,
                                      const OperationContent& content);

} // namespace engine
