// SPDX-License-Identifier: Apache-2.0
#pragma once

// Test support over qpdf, for every layer's tests:
//   - fixture makers that write small PDFs with chosen page sizes, rotations, boxes, an existing
//     form, encryption or damage;
//   - a field listing that reopens a written file with qpdf, independently of the engine's code,
//     and describes each terminal field as a reader sees it;
//   - render checks with poppler's pdftoppm and MuPDF's mutool, and qpdf --check.
// Paths are UTF-8 std::strings; every function throws std::runtime_error when it cannot do its
// job (a fixture cannot be written, a tool is missing).

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

using Box = std::array<double, 4>; // llx lly urx ury, as a PDF array

struct Page {
    Box mediaBox{0, 0, 612, 792};
    std::optional<Box> cropBox;
    std::optional<int> rotate; // /Rotate on the page itself
    double userUnit = 0;       // /UserUnit when nonzero
    std::string text;          // a line drawn near the visible box's upper-left; "" for none
};

// A page of the given size with its MediaBox at 0,0 and no text.
Page page(double width, double height, std::optional<int> rotate = std::nullopt);

enum class Encryption {
    None,
    UserPassword,    // needs UserPassword to open
    OwnerRestricted, // opens without a password; forbids changing forms and annotations
    OwnerAllowsAll,  // opens without a password; allows everything
};
constexpr const char* UserPassword = "secret";
constexpr const char* OwnerPassword = "owner";

struct Document {
    std::vector<Page> pages;
    std::optional<int> inheritedRotate;   // /Rotate on the page tree root
    std::optional<Box> inheritedMediaBox; // /MediaBox on the root; pages then carry none
    // An /AcroForm that was there before: a text field "Existing" (value "old") on the first
    // page, a field "Page.0" whose widget is a separate kid without /P, and a /DR whose /Helv
    // is Courier, not Helvetica.
    bool existingForm = false;
    Encryption encryption = Encryption::None;
    bool objectStreams = false;
    // The header's version at least ("1.4"); "" for qpdf's choice: 1.3, or the version that
    // object streams (1.5) or the encryption (1.7) need.
    std::string version;
    // /Info /GTS_PDFXVersion, the PDF/X version the document claims; "" for none.
    std::string pdfxVersion;
};

// Writes doc to path.
void write(const std::string& path, const Document& doc);
// Writes a copy of source with every cross-reference offset wrong, so that qpdf must rebuild
// the table (and warns that it did).
void writeDamaged(const std::string& source, const std::string& target);

// One terminal field of a written file, as a reader sees it (inherited entries resolved).
struct Field {
    std::string name;      // full name, parts joined by dots
    std::string type;      // "text", "button" (push button), "checkbox", "radio", "choice", "other"
    int page = -1;         // 0-based index of the page whose /Annots holds the (first) widget
    int pEntryPage = -1;   // the page its /P names, -1 when none
    Box rect{};            // left, bottom, right, top in displayed points
    int flags = 0;         // /Ff
    std::string value;     // /V as UTF-8
    int quadding = 0;      // /Q
    std::string da;        // /DA
    std::string highlight; // /H without the slash, "" when absent
    std::string border;    // /MK /BC components joined by spaces, "" when absent
    int mkRotation = 0;    // /MK /R
    std::array<std::string, 3> captions; // /MK /CA, /AC, /RC
    std::string script;                  // /A /JS of a JavaScript action
    std::array<bool, 3> appearances{};   // /AP /N, /D, /R present as streams
    std::string additionalScripts;       // /AA entries "D:script E:script", in key order
    int widgets = 0;
};

// Every terminal field of the file's /AcroForm, in tree order.
std::vector<Field> listFields(const std::string& path, const std::string& password = "");
// One line for QCOMPARE: "Page.0 text page 0 [18 18 93 32] ff 0 q 0 v 'Page 1 of 3'".
// Numbers are rounded to two decimals.
std::string describe(const Field& field);
// The number of annotations on each page.
std::vector<int> annotationCounts(const std::string& path);

// Rendering at 72 dpi in gray, so that one pixel is one displayed point.
enum class Renderer { Poppler, MuPdf };
QImage renderPage(const std::string& path, int pageIndex, Renderer renderer);

// Where two renders of the same page differ: pixels inside the given displayed rectangles
// (grown by margin pixels) and outside all of them, and per rectangle the changed pixels and the
// image box they span.
struct InkDifference {
    int inside = 0;
    int outside = 0;
    std::vector<int> insideEach;
    std::vector<QRect> changedEach;
};
InkDifference compareInk(const QImage& before, const QImage& after,
                         const std::vector<Box>& displayedRects, int margin = 2);

// qpdf --check: "" when it exits 0 without warnings, otherwise its output.
std::string qpdfCheck(const std::string& path);

// Documents that are damaged or unusual in one chosen way, for the tests of bad input. Apart
// from its flaw each is a three-page letter-size document without a form.
enum class Flaw {
    Empty,                  // 0 bytes
    NotPdf,                 // a text file named .pdf
    Truncated,              // a valid file cut off in its middle
    WrongXrefOffsets,       // every cross-reference offset wrong (qpdf rebuilds the table)
    PagesLoop,              // a /Pages node among the kids of the root holds the root again
    AnnotsNotArray,         // the first page's /Annots is a number
    AnnotsBrokenReferences, // the first page's /Annots refers to missing and non-dictionary objects
    FieldsNotArray,         // /AcroForm /Fields is a string
    KidsLoop,               // a field "Other" whose kid "Inner" holds "Other" again as its kid
    FieldNamedPage,         // a terminal text field named "Page", where page numbers need a group
    ExistingOurNames,       // fields named "Page.0", "Main.0" and "Print.0" already there
    NeedsPassword,          // encrypted with a user password
    FormsForbidden,         // opens without a password; forbids changing forms and annotations
    TooManyPages,           // 32,768 pages
    PagesUndercounted,      // 32,768 pages, the page tree's root counting 3
    PagesOvercounted,       // the page tree's root counts 100,000 pages of the three
    HugePage,               // the first page is 40,000 points wide
    ShortMediaBox,          // the first page's MediaBox holds three numbers
    TinyUserUnit,           // the first page's /UserUnit is 1e-30: points there are huge
    // An update of its own adds the /Info dictionary under a high number, /Size one past it:
    LastObjectNumber,  // 2147483647, the last number an object can have
    FewObjectNumbers,  // 2147483600: numbers for a few fields left, not for a run over many pages
    HighObjectNumbers, // 2146000000: numbers left for many runs
    SharedAnnots,           // pages 2 and 3 list one /Annots array object, holding a note
    SizeTooLarge,           // the trailer's /Size is 3 past one plus the highest object number
    SizeTooSmall,           // the trailer's /Size is 3 short of it
    SizeFarTooLarge,        // the trailer's /Size is 5,000,000
    CheckboxNamedPage0,     // a checkbox "Page.0" on the first page
    RadioNamedPage0,        // radio buttons "Page.0", one widget on the first page
    ChoiceNamedPage0,       // a combo box "Page.0" on the first page
    SignatureNamedPage0,    // an unsigned signature field "Page.0" on the first page
    NoPages,                // a page tree without pages
};
void writeFlawed(const std::string& path, Flaw flaw);

// The bytes of a PDF file made of the given objects, numbered from 1, with a correct
// cross-reference table; object 1 is the catalog.
std::string rawPdf(const std::vector<std::string>& objects);

} // namespace fixtures
