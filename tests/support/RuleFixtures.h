// SPDX-License-Identifier: Apache-2.0
#pragma once

// Fixture makers for documents that limit what may be done to them: encrypted with chosen
// permissions, signed (approval signatures through poppler's pdfsig, certification and field
// locks signed by hand with openssl), signed and then damaged, claiming PDF/A, holding an XFA
// form. Each maker writes one new file into the given folder and returns its path; the name is
// made from the source's and the maker's arguments, so that two different fixtures never share
// a file. Paths are UTF-8 std::strings; every function throws std::runtime_error when it cannot
// do its job (a tool is missing or fails, a source cannot be read).
//
// The makers compose: signedCopy(signer, dir, encrypted(dir, plain(dir), Cipher::Aes256)) is a
// signed encrypted document.

#include <string>
#include <vector>

namespace fixtures::rules {

// A self-signed certificate with its private key, and an NSS database that holds both and
// trusts the certificate, as pdfsig needs them.
struct Signer {
    std::string nssDir;      // as pdfsig's -nssdir takes it: "sql:<folder>"
    std::string nick;        // the certificate's nickname in the database
    std::string certificate; // path of the certificate, PEM
    std::string key;         // path of the private key, PEM, without a password
};
// Makes the certificate (openssl req) and the database (certutil, pk12util) in folder/signer.
Signer makeSigner(const std::string& folder);

// Three letter-size pages reading "Page 1" to "Page 3". With existingForm, the form of
// fixtures::Document::existingForm: a text field "Existing" and a field "Page" with the kid "0".
std::string plain(const std::string& folder, bool existingForm = false);

// How a document is encrypted: the revision of the security handler and the cipher.
enum class Cipher {
    Rc4_40,    // R 2, V 1
    Rc4_128,   // R 3, V 2
    Rc4_128V4, // R 4, V 4, RC4 through a crypt filter
    Aes128,    // R 4, V 4, AESV2
    Aes256R5,  // R 5, V 5, AESV3 (the deprecated revision)
    Aes256,    // R 6, V 5, AESV3
};
// The cipher's short name as file names and test rows show it ("rc4-40", "aes-256").
std::string cipherName(Cipher cipher);

// The permissions that concern changing a document; every other permission is granted.
struct Permissions {
    bool modify = true;    // bit 4: modify the document's contents
    bool annotate = true;  // bit 6: add or change annotations and fill or create form fields
    bool fillForms = true; // bit 9: fill existing form fields (revision 3 and later only)
};
// Who may open the document: anybody (empty user password), or only with this password.
// The owner password is always fixtures::OwnerPassword.
std::string encrypted(const std::string& folder, const std::string& source, Cipher cipher,
                      Permissions permissions = {}, const std::string& userPassword = "");
// The /P entry of an encrypted file, read back by qpdf; throws when the file is not encrypted.
int permissionsEntry(const std::string& path, const std::string& password = "");

// source with a new approval signature in a new signature field fieldName, signed by pdfsig
// as an incremental update. An encrypted source is opened with the owner password.
std::string signedCopy(const Signer& signer, const std::string& folder, const std::string& source,
                       const std::string& fieldName = "Approval");

// source certified by its author: a signature in the new field "Author" that the catalog's
// /Perms /DocMDP names, whose /Reference holds the DocMDP transform with /P p (1, 2 or 3).
// source must not be encrypted.
std::string certified(const Signer& signer, const std::string& folder, const std::string& source,
                      int p);

// A field lock: the /Action (All, Include or Exclude, without the slash) and its /Fields.
struct FieldLock {
    std::string action;
    std::vector<std::string> fields;
};
// source with an approval signature in the new field "Approval" that locks fields: the lock
// stands as the field's /Lock and as the FieldMDP transform of the signature's /Reference.
// source must not be encrypted.
std::string locked(const Signer& signer, const std::string& folder, const std::string& source,
                   const FieldLock& lock);

// source with an update appended whose startxref points nowhere: qpdf must rebuild the
// cross-reference table to read it, while every byte before it (and so any signature's byte
// range) stays as it was.
std::string withLostUpdate(const std::string& folder, const std::string& source);

// How the XMP metadata writes the PDF/A identification: as attributes of rdf:Description
// (pdfaid:part="2") or as elements (<pdfaid:part>2</pdfaid:part>).
enum class XmpForm { Attributes, Elements };
// The namespace of the PDF/A identification schema.
inline constexpr const char* kPdfaNamespace = "http://www.aiim.org/pdfa/ns/id/";
// source with catalog /Metadata claiming PDF/A-<part><conformance>, its properties written under
// prefix bound to the namespace uri. source must not be encrypted.
std::string claimingPdfA(const std::string& folder, const std::string& source, int part,
                         const std::string& conformance, XmpForm form = XmpForm::Attributes,
                         const std::string& prefix = "pdfaid",
                         const std::string& uri = kPdfaNamespace);

// How /AcroForm /XFA holds the XFA form: an array of packet names and streams, or one stream.
enum class XfaForm { Array, Stream };
// source with an XFA form in its /AcroForm (made when there is none). source must not be
// encrypted.
std::string withXfa(const std::string& folder, const std::string& source, XfaForm form);

// source with a text field at the top of its form whose own /T is name, dots and all, as some
// writers name a field instead of giving it a parent ("Page.2" with no field "Page"); its widget
// is on the 0-based page. source must not be encrypted.
std::string withFieldNamed(const std::string& folder, const std::string& source,
                           const std::string& name, int pageIndex);

// What pdfsig says of each signature of path, in order: the text after "Signature Validation: "
// ("Signature is Valid." when it holds). An encrypted file is opened with the owner password.
std::vector<std::string> signatureVerdicts(const Signer& signer, const std::string& path);

} // namespace fixtures::rules
