// SPDX-License-Identifier: Apache-2.0
#include "engine/document/DocumentRules.h"

#include "units/Numbers.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

namespace engine {

namespace {

// Field trees deeper than this are damage (or a loop through objects not seen before).
constexpr int kMaxFieldDepth = 100;

// Bits count from 1, as in the PDF permission tables, so bit 4 is shifted down by 3 places. /P is
// a signed number and often negative; the cast to unsigned makes the shift bring in zeros. With p
// = -44 the low byte is 11010100, so bits 4 and 6 are both clear.
bool bitSet(int p, int bit)
{
    return (static_cast<unsigned>(p) >> (bit - 1)) & 1U;
}

// The type is tested before the name is read, so a missing or wrongly typed entry simply compares
// as different. The name is given with its slash, as qpdf returns it.
bool nameIs(QPDFObjectHandle object, const std::string& name)
{
    return object.isName() && object.getName() == name;
}

// The dot added to the listed name keeps the match on whole name parts: "form" covers "form.city"
// but not "formula". rfind with position 0 looks for the prefix at the start only.
bool namedOrParentOf(const std::string& fullName, const std::string& listed)
{
    return fullName == listed || fullName.rfind(listed + ".", 0) == 0;
}

// One field of the form's tree as the walk meets it.
struct FieldNode {
    mutable QPDFObjectHandle object; // qpdf's readers are not const
    std::string fullName;
    bool hasOwnName = false; // /T of its own: a field, not only a widget of its parent
    // True when no kid has a /T of its own. Kids that are only widgets leave the field terminal.
    bool terminal = false;
    std::string type; // /FT, inherited, with its slash
};

// Visits every node of /AcroForm /Fields in tree order, parents before their kids. A kid
// without /T is a widget of its parent and carries the parent's name. Loops and damaged
// entries are skipped.
void walkFields(QPDF& qpdf, const std::function<void(const FieldNode&)>& visit)
{
    auto form = qpdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary() || !form.getKey("/Fields").isArray()) {
        return;
    }
    // Only indirect objects can be recorded here, since a direct object has no number to know it
    // by; for those the depth limit alone ends the walk.
    std::set<QPDFObjGen> seen;
    std::function<void(QPDFObjectHandle, const std::string&, const std::string&, int)> walk =
        [&](QPDFObjectHandle node, const std::string& parentName, const std::string& parentType,
            int depth) {
            if (!node.isDictionary() || depth > kMaxFieldDepth) {
                return;
            }
            // An object listed twice is visited once, under the name and type of the parent that
            // reached it first.
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) {
                return;
            }
            FieldNode field;
            field.object = node;
            auto t = node.getKey("/T");
            field.hasOwnName = t.isString();
            // Under the parent "form", a node with /T "city" becomes "form.city", and a widget
            // without /T stays "form". A top node has no parent name, so no leading dot is added.
            field.fullName = !field.hasOwnName    ? parentName
                             : parentName.empty() ? t.getUTF8Value()
                                                  : parentName + "." + t.getUTF8Value();
            auto ft = node.getKey("/FT");
            field.type = ft.isName() ? ft.getName() : parentType;
            auto kids = node.getKey("/Kids");
            // The kids are looked at before the visit, because the visitor needs to know whether
            // the node is terminal. A single kid with a /T is enough to make the node a parent.
            bool fieldKids = false;
            if (kids.isArray()) {
                for (auto& kid : kids.aitems()) {
                    fieldKids = fieldKids || (kid.isDictionary() && kid.getKey("/T").isString());
                }
            }
            field.terminal = !fieldKids;
            visit(field);
            if (kids.isArray()) {
                for (auto& kid : kids.aitems()) {
                    walk(kid, field.fullName, field.type, depth + 1);
                }
            }
        };
    // An exception from a damaged node is not caught here: it ends the walk and reaches the
    // caller's tolerant(), after earlier nodes have already been visited.
    for (auto& top : form.getKey("/Fields").aitems()) {
        walk(top, "", "", 0);
    }
}

// A lock from a /FieldMDP transform's parameters or a /Lock dictionary. An action that cannot
// be read locks every field: a signature's lock is never taken lighter than it may be.
FieldLock readLock(QPDFObjectHandle params, const std::string& signatureField)
{
    // A new FieldLock starts with the action All, so only the two narrower actions need a branch
    // below; a missing or unknown /Action leaves All in place. Both callers check that params is a
    // dictionary before they call.
    FieldLock lock;
    lock.signatureField = signatureField;
    auto action = params.getKey("/Action");
    if (nameIs(action, "/Include")) {
        lock.action = FieldLock::Action::Include;
    } else if (nameIs(action, "/Exclude")) {
        lock.action = FieldLock::Action::Exclude;
    }
    auto fields = params.getKey("/Fields");
    if (fields.isArray()) {
        for (auto& name : fields.aitems()) {
            if (name.isString()) {
                lock.fields.push_back(name.getUTF8Value());
            }
        }
    }
    return lock;
}

// The /TransformParams of the given method's entry among a signature's /Reference entries;
// null when there is none. Each step checks its type: reading a key of something that is not
// a dictionary would add a warning to the document, which the engine takes for damage.
QPDFObjectHandle transformParams(QPDFObjectHandle signature, const std::string& method)
{
    auto references = signature.getKey("/Reference");
    if (references.isArray()) {
        for (auto& reference : references.aitems()) {
            // The tests run left to right, so keys are read only once the entry is known to be a
            // dictionary. An entry of the right method without a parameter dictionary is passed
            // over, and a later one may still match.
            if (reference.isDictionary() && nameIs(reference.getKey("/TransformMethod"), method) &&
                reference.getKey("/TransformParams").isDictionary()) {
                return reference.getKey("/TransformParams");
            }
        }
    }
    return QPDFObjectHandle::newNull();
}

// The value of prefix:name in XMP, written as an attribute (prefix:name="value") or as an
// element (<prefix:name>value</prefix:name>); nullopt when absent.
std::optional<std::string> xmpProperty(const std::string& xmp, const std::string& prefix,
                                       const std::string& name)
{
    // This is a text search, not an XML parse: each place where the qualified name occurs is tried
    // as an element or an attribute until one gives a value. Searching on from at + 1 guarantees
    // progress after a place that does not fit.
    const std::string qualified = prefix + ":" + name;
    for (std::size_t at = xmp.find(qualified); at != std::string::npos;
         at = xmp.find(qualified, at + 1)) {
        std::size_t i = at + qualified.size();
        // Only an opening tag has "<" right before the prefix. In a closing tag such as
        // "</pdfaid:part>" a slash stands there, so it is tried as an attribute and dropped for
        // want of "=".
        const bool element = at > 0 && xmp[at - 1] == '<';
        if (element) {
            while (i < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[i]))) {
                ++i;
            }
            if (i < xmp.size() && xmp[i] == '>') {
                // The value runs up to the next "<". Surrounding white space stays in it, so
                // callers trim.
                const std::size_t end = xmp.find('<', i + 1);
                if (end != std::string::npos) {
                    return xmp.substr(i + 1, end - i - 1);
                }
            }
            continue;
        }
        while (i < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[i]))) {
            ++i;
        }
        // Requiring "=" here also rejects longer names that merely begin the same way: in
        // pdfaid:partner="2" the next character after "pdfaid:part" is "n".
        if (i >= xmp.size() || xmp[i] != '=') {
            continue;
        }
        ++i;
        while (i < xmp.size() && std::isspace(static_cast<unsigned char>(xmp[i]))) {
            ++i;
        }
        if (i < xmp.size() && (xmp[i] == '"' || xmp[i] == '\'')) {
            // The search is for the same kind of quote that opened the value, so the other kind
            // may occur inside it.
            const std::size_t end = xmp.find(xmp[i], i + 1);
            if (end != std::string::npos) {
                return xmp.substr(i + 1, end - i - 1);
            }
        }
    }
    return std::nullopt;
}

// The prefixes the XMP binds to the PDF/A identification schema's namespace
// (xmlns:prefix="http://www.aiim.org/pdfa/ns/id/"): "pdfaid" as most writers name it, but any
// other name binds it as well.
std::vector<std::string> pdfaPrefixes(const std::string& xmp)
{
    static const std::string uri = "http://www.aiim.org/pdfa/ns/id/";
    std::vector<std::string> prefixes;
    // The URI counts only as a whole quoted value, with the same quote character on both sides; a
    // longer URI that begins with it is skipped. The bounds are tested first, as the match may sit
    // at either end of the text.
    for (std::size_t at = xmp.find(uri); at != std::string::npos; at = xmp.find(uri, at + 1)) {
        // Back from the opening quote over "=", the prefix and "xmlns:".
        if (at == 0 || (xmp[at - 1] != '"' && xmp[at - 1] != '\'') ||
            at + uri.size() >= xmp.size() || xmp[at + uri.size()] != xmp[at - 1]) {
            continue;
        }
        // From here i marks the end of the text still to be read backwards: the character looked
        // at is always xmp[i - 1], which is why each loop first checks i > 0.
        std::size_t i = at - 1;
        while (i > 0 && std::isspace(static_cast<unsigned char>(xmp[i - 1]))) {
            --i;
        }
        if (i == 0 || xmp[i - 1] != '=') {
            continue;
        }
        --i;
        while (i > 0 && std::isspace(static_cast<unsigned char>(xmp[i - 1]))) {
            --i;
        }
        const std::size_t end = i;
        while (i > 0 && xmp[i - 1] != ':' && !std::isspace(static_cast<unsigned char>(xmp[i - 1]))) {
            --i;
        }
        // i is now the first character of the prefix and end is one past its last. For
        // xmlns:pdfaid="..." the six characters before i are "xmlns:" and "pdfaid" is kept. A
        // default declaration, xmlns="...", has no prefix and is dropped.
        if (i < 6 || xmp.compare(i - 6, 6, "xmlns:") != 0 || i == end) {
            continue;
        }
        prefixes.push_back(xmp.substr(i, end - i));
    }
    return prefixes;
}

// The PDF/A claim of the catalog's XMP metadata: its part and conformance under a prefix bound
// to the identification schema's namespace.
std::optional<PdfaClaim> readPdfaClaim(QPDF& qpdf)
{
    auto metadata = qpdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream()) {
        return std::nullopt;
    }
    // The generalized level undoes the general-purpose filters such as Flate. Where the stream
    // cannot be decoded qpdf throws, and tolerant() in readDocumentRules turns that into no claim.
    auto buffer = metadata.getStreamData(qpdf_dl_generalized);
    const std::string xmp(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    std::string prefix;
    std::optional<std::string> part;
    for (const std::string& bound : pdfaPrefixes(xmp)) {
        // The first bound prefix that has a part is kept, so that the conformance below is read
        // under the same prefix and the two values are not mixed from different bindings.
        if ((part = xmpProperty(xmp, bound, "part"))) {
            prefix = bound;
            break;
        }
    }
    if (!part) {
        return std::nullopt;
    }
    const std::string digits(units::trimmed(*part, units::kWhiteSpace));
    // These tests come before std::stoi, which would throw on text without digits and read "2x" as
    // 2. Two digits at most also rule out an overflow. Thus " 2 " gives 2, while "2b" or "123"
    // gives no claim.
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    PdfaClaim claim;
    claim.part = std::stoi(digits);
    if (claim.part < 1) {
        return std::nullopt;
    }
    // A missing conformance does not void the claim; it is kept as an empty text. The std::string
    // is built within this statement, while the value_or temporary still lives.
    claim.conformance = std::string(
        units::trimmed(xmpProperty(xmp, prefix, "conformance").value_or(""), units::kWhiteSpace));
    return claim;
}

// Runs read and gives its result, or fallback when damage made qpdf throw.
template <typename T, typename Read> T tolerant(Read read, T fallback)
{
    // Only the return value is replaced on failure. What read has already written through its
    // captures stays, which callers that fill rules or a list of names rely on: entries found
    // before the damage are kept.
    try {
        return read();
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The phrases are quoted in permissionRefusal after "its permissions lack", so they must read well
// there. The switch has no default, which lets a compiler warn when a permission is added without
// a phrase.
std::string permissionName(Permission permission)
{
    switch (permission) {
    case Permission::Modify:
        return "modify the document";
    case Permission::Annotate:
        return "add or change annotations and form fields";
    }
    return "?";
}

} // namespace

// With Include and the list "a.b", the fields "a.b" and "a.b.c" are covered as listed and "a" as
// their parent, but "a.c" is not. An empty list covers nothing under Include and everything under
// Exclude.
bool FieldLock::covers(const std::string& fullName) const
{
    auto listed = [&] {
        return std::any_of(fields.begin(), fields.end(), [&](const std::string& name) {
            return namedOrParentOf(fullName, name);
        });
    };
    switch (action) {
    case Action::All:
        return true;
    case Action::Include:
        // Replacing a parent replaces its kids too: a parent of a listed field is covered.
        return listed() || std::any_of(fields.begin(), fields.end(), [&](const std::string& name) {
                   return name.rfind(fullName + ".", 0) == 0;
               });
    // With "a" excluded, "a" and "a.b" are free and "b" is locked. Excluding only "a.b" leaves its
    // parent "a" locked, since listed() looks from a name up to its parents, not down to its kids.
    case Action::Exclude:
        return !listed();
    }
    // Reached only by a value outside the enumeration, which is taken as locked.
    return true;
}

// Without a conformance the label ends at the part: part 4 alone gives "PDF/A-4".
std::string PdfaClaim::label() const
{
    return "PDF/A-" + std::to_string(part) + conformance;
}

bool DocumentRules::forbidsStreams() const
{
    if (pdfa && pdfa->part == 1) {
        return true;
    }
    // Compared as prefixes because the claim carries a letter and a year: "PDF/X-1a:2001" begins
    // with "PDF/X-1", while "PDF/X-4" matches none of the three.
    for (const char* older : {"PDF/X-1", "PDF/X-2", "PDF/X-3"}) {
        if (pdfx.rfind(older, 0) == 0) {
            return true;
        }
    }
    return false;
}

int pdfVersionNumber(std::string_view version)
{
    if (!version.empty() && version.front() == '/') {
        version.remove_prefix(1);
    }
    // The length is tested first so that the three indexes exist. One digit on each side is
    // required, so "1.10" gives 0, and versions compare correctly as plain numbers: "/1.5" gives
    // 15 and "2.0" gives 20.
    if (version.size() != 3 || version[1] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[0])) ||
        !std::isdigit(static_cast<unsigned char>(version[2]))) {
        return 0;
    }
    return (version[0] - '0') * 10 + (version[2] - '0');
}

// The first covering lock wins, in the order readDocumentRules stored them, and it decides which
// text lockedFieldRefusal gives. The pointer leads into locks and is valid only while this object
// lives and that vector is not changed.
const FieldLock* DocumentRules::lockOn(const std::string& fullName) const
{
    for (const FieldLock& lock : locks) {
        if (lock.covers(fullName)) {
            return &lock;
        }
    }
    return nullptr;
}

// From the certification on, each group of entries is read under its own tolerant(), so damage in
// one does not stop the others from being read.
DocumentRules readDocumentRules(QPDF& qpdf)
{
    DocumentRules rules;
    int r = 0;
    int p = 0;
    if (qpdf.isEncrypted(r, p)) {
        rules.encrypted = true;
        rules.permissions = p;
        // Read from /P itself: qpdf's allowModifyForm() tests bit 9 (filling existing fields),
        // which says nothing about creating new ones.
        if (!bitSet(p, 4)) {
            rules.missingForNewFields.push_back(Permission::Modify);
        }
        // Tested apart from bit 4, as a document may lack either right or both.
        // refusalBeforeChange drops this one again when only page content is drawn.
        if (!bitSet(p, 6)) {
            rules.missingForNewFields.push_back(Permission::Annotate);
        }
    }

    rules.certification = tolerant<std::optional<int>>(
        [&]() -> std::optional<int> {
            auto perms = qpdf.getRoot().getKey("/Perms");
            auto signature =
                perms.isDictionary() ? perms.getKey("/DocMDP") : QPDFObjectHandle::newNull();
            if (!signature.isDictionary()) {
                return std::nullopt;
            }
            // /P is 2 when absent; a value out of range is read as 2 as well.
            auto params = transformParams(signature, "/DocMDP");
            // Without parameters, level becomes the null object itself, fails the integer test
            // below and ends at the default of 2. The range is checked on the wide value before it
            // is narrowed to int.
            auto level = params.isDictionary() ? params.getKey("/P") : params;
            if (level.isInteger() && level.getIntValue() >= 1 && level.getIntValue() <= 3) {
                return static_cast<int>(level.getIntValue());
            }
            return 2;
        },
        std::nullopt);

    // The bool result is not used: the lambda writes straight into rules, and tolerant() is there
    // to stop an exception. If reading /XFA throws, appendOnly keeps the value already set.
    tolerant<bool>(
        [&] {
            auto form = qpdf.getRoot().getKey("/AcroForm");
            if (form.isDictionary()) {
                auto flags = form.getKey("/SigFlags");
                rules.appendOnly = flags.isInteger() && (flags.getIntValue() & 2) != 0;
                rules.xfa = form.getKey("/XFA").isArray() || form.getKey("/XFA").isStream();
            }
            return true;
        },
        false);

    tolerant<bool>(
        [&] {
            std::set<std::string> names;
            walkFields(qpdf, [&](const FieldNode& field) {
                // A signature field's kids without /T arrive here too, as terminal nodes with
                // their parent's name and inherited type. A parent with named kids is passed over
                // even when it carries /FT /Sig.
                if (!field.terminal || field.type != "/Sig") {
                    return;
                }
                auto signature = field.object.getKey("/V");
                // The name is recorded only once a signature is found, because && stops before the
                // insert otherwise. An unsigned node therefore does not block a signed one of the
                // same name, and two signed nodes of one name count once.
                if (!signature.isDictionary() || !names.insert(field.fullName).second) {
                    return;
                }
                rules.signatureFields.push_back(field.fullName);
                // The own lock is an ordinary Include lock on one name, so covers() extends it to
                // the field's parents and kids. It is stored before the declared lock, so that
                // lockOn meets it first for this signature.
                FieldLock own;
                own.action = FieldLock::Action::Include;
                own.fields = {field.fullName};
                own.signatureField = field.fullName;
                own.own = true;
                rules.locks.push_back(own);
                auto fieldMdp = transformParams(signature, "/FieldMDP");
                if (fieldMdp.isDictionary()) {
                    rules.locks.push_back(readLock(fieldMdp, field.fullName));
                } else if (field.object.getKey("/Lock").isDictionary()) {
                    rules.locks.push_back(readLock(field.object.getKey("/Lock"), field.fullName));
                }
            });
            return true;
        },
        false);

    rules.pdfa =
        tolerant<std::optional<PdfaClaim>>([&] { return readPdfaClaim(qpdf); }, std::nullopt);
    rules.version = tolerant<int>(
        [&] {
            const int header = pdfVersionNumber(qpdf.getPDFVersion());
            auto catalog = qpdf.getRoot().getKey("/Version");
            // The larger number is the later version: a 1.4 header with a catalog /Version of /1.7
            // gives 17. An unreadable version counts as 0 and so loses to a readable one.
            return std::max(header, catalog.isName() ? pdfVersionNumber(catalog.getName()) : 0);
        },
        0);
    rules.pdfx = tolerant<std::string>(
        [&] {
            auto info = qpdf.getTrailer().getKey("/Info");
            auto claim =
                info.isDictionary() ? info.getKey("/GTS_PDFXVersion") : QPDFObjectHandle::newNull();
            return claim.isString() ? claim.getUTF8Value() : std::string();
        },
        std::string());
    return rules;
}

std::vector<std::string> lockedFieldNames(QPDF& qpdf, const DocumentRules& rules)
{
    std::vector<std::string> names;
    std::set<std::string> seen; // a lock on every field of a large form: no search per field
    tolerant<bool>(
        [&] {
            walkFields(qpdf, [&](const FieldNode& field) {
                // Widgets carry their parent's name and are left out by hasOwnName. The insert
                // comes last, so only locked names enter the set, and a name used by two fields is
                // listed once.
                if (field.hasOwnName && rules.lockOn(field.fullName) &&
                    seen.insert(field.fullName).second) {
                    names.push_back(field.fullName);
                }
            });
            return true;
        },
        false);
    return names;
}

std::string permissionRefusal(const std::string& fileName, const std::vector<Permission>& missing,
                              ChangeKind kind)
{
    // With both permissions missing this becomes "modify the document" and "add or change
    // annotations and form fields", each in quotes. The number of entries also picks "it" or
    // "them" at the end of the sentence.
    std::string lacked;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        lacked += (i == 0 ? "" : " and ") + quoted(permissionName(missing[i]));
    }
    return fileName +
           (kind == ChangeKind::Fields ? " does not allow adding form fields"
                                       : " does not allow drawing into its pages") +
           ": its permissions lack " + lacked +
           ", so it was left unchanged. Ask its owner for a copy that allows " +
           (missing.size() == 1 ? "it." : "them.");
}

std::string certificationRefusal(const std::string& fileName)
{
    return fileName + " is certified by its author: adding fields would invalidate the "
                      "certification, so it was left unchanged.";
}

std::string rewriteRefusal(const std::string& fileName, bool damaged)
{
    // Both openings stop just before " could only be saved", so they must keep "it" as their last
    // word.
    return fileName + (damaged ? " is signed but damaged: it" : " is signed, and it") +
           " could only be saved by rewriting it whole, which would invalidate its signatures, "
           "so it was left unchanged.";
}

std::string lockedFieldRefusal(const std::string& fileName, const std::string& fieldName,
                               const FieldLock& lock)
{
    // The names are compared as well because an own lock also covers parents and kids. If
    // "form.sig" holds the signature and "form" would be replaced, the lock is the own one but
    // "form" holds no signature itself, so the general text below is used.
    if (lock.own && lock.signatureField == fieldName) {
        return fileName + " holds a signature in the field " + quoted(fieldName) +
               ": replacing that field would remove the signature, so the document was left "
               "unchanged. Choose pages or an operation whose fields have other names.";
    }
    return fileName + " has the field " + quoted(fieldName) + " locked by the signature in " +
           quoted(lock.signatureField) +
           ": changing it would invalidate the signature, so the document was left unchanged. "
           "Choose pages or an operation whose fields have other names.";
}

std::string objectNumbersRefusal(const std::string& fileName, long long highest)
{
    return fileName +
           " has no object numbers left for new fields: its objects are numbered up to " +
           std::to_string(highest) +
           ", and 2147483647 is the highest number a PDF object can have, so it was left "
           "unchanged. A copy rewritten by qpdf (qpdf " +
           fileName + " copy.pdf) has its objects numbered from 1 and takes the fields.";
}

std::optional<std::string> refusalBeforeChange(const std::string& fileName,
                                               const DocumentRules& rules, bool wholeRewriteOnly,
                                               ChangeKind kind)
{
    // A copy, since the erase below must not change the rules, which are consulted again for later
    // runs. Page content needs no annotation right, so a document that lacks only Annotate can
    // pass this test.
    std::vector<Permission> missing = rules.missingForNewFields;
    if (kind == ChangeKind::PageContent) {
        std::erase(missing, Permission::Annotate);
    }
    if (!missing.empty()) {
        return permissionRefusal(fileName, missing, kind);
    }
    // The order matters: isSigned() is true for a certified document too, so certification is
    // tested first to give its own text. Signed documents that come past this point are signed but
    // not certified.
    if (rules.certification) {
        return certificationRefusal(fileName);
    }
    if (kind == ChangeKind::PageContent && rules.isSigned()) {
        // A field may be added under an approval signature; a change to what the pages show is
        // what the signature vouches against, and validators report it.
        return fileName + " is signed: drawing into its pages would change what its signatures "
                          "vouch for, so it was left unchanged. Number it before it is signed, "
                          "or add page numbers as form fields (without --flatten).";
    }
    // A signature alone does not stop added fields, as an update can be appended to the signed
    // bytes. Only when the file must be rewritten whole is the run refused here.
    if (rules.isSigned() && wholeRewriteOnly) {
        return rewriteRefusal(fileName);
    }
    return std::nullopt;
}

std::vector<std::string> ruleWarnings(const std::string& fileName, const DocumentRules& rules,
                                      const OperationContent& content)
{
    std::vector<std::string> warnings;
    if (rules.pdfa && (content.javaScript || content.unembeddedFonts)) {
        // The outer condition guarantees that at least one of the two applies, so the last branch
        // can only mean fonts.
        std::string forbidden = content.javaScript && content.unembeddedFonts
                                    ? "JavaScript actions and fonts that are not embedded"
                                : content.javaScript ? "JavaScript actions"
                                                     : "fonts that are not embedded";
        warnings.push_back(fileName + " claims " + rules.pdfa->label() +
                           " conformance, which forbids " + forbidden +
                           ": with the new fields that claim would be false.");
    }
    // Independent of the PDF/A warning: a document with both problems gets both texts, PDF/A
    // first.
    if (rules.xfa) {
        warnings.push_back(fileName + " holds an XFA form: viewers that show the XFA form do not "
                                      "show the new fields. The XFA form is kept as it is.");
    }
    return warnings;
}

} // namespace engine
