// SPDX-License-Identifier: Apache-2.0
#include "PdfFixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fixtures {

namespace {

// Takes the corners as left, bottom, right, top and writes them in that order without sorting
// them, so a fixture can hold a box whose corners are swapped; readBox() puts them in order again
// on reading.
QPDFObjectHandle boxArray(const Box& box)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(box[0], box[1], box[2], box[3]));
}

// Rounds to hundredths, so that rectangles from different calculations compare equal as text:
// 332.504 gives "332.5". A small negative such as -0.004 rounds to negative zero, which would
// print as "-0"; the test against 0 turns it into "0". The classic locale keeps the decimal point
// a dot, which matters because write() also puts these numbers into page content.
std::string number(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    double rounded = std::round(v * 100) / 100;
    out << (rounded == 0 ? 0.0 : rounded);
    return out.str();
}

// Gives a box with its lower left corner first, whichever two opposite corners the file names:
// [400 720 300 700] becomes 300 700 400 720. Anything but an array of exactly four numbers gives
// nullopt, and the caller chooses what to use instead.
std::optional<Box> readBox(QPDFObjectHandle box)
{
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return std::nullopt;
    }
    Box v{};
    for (int i = 0; i < 4; ++i) {
        if (!box.getArrayItem(i).isNumber()) {
            return std::nullopt;
        }
        v[static_cast<std::size_t>(i)] = box.getArrayItem(i).getNumericValue();
    }
    return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
               std::max(v[1], v[3])};
}

// An attribute of a page, inherited from the page tree when the page does not have it.
QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string& key)
{
    // Climbs from the page through /Parent until a node has the key. The top node has no /Parent,
    // so the next value is null and the loop ends; the limit of 50 steps ends it too when damaged
    // /Parent entries form a circle.
    for (int depth = 0; depth < 50 && page.isDictionary(); ++depth) {
        if (page.hasKey(key)) {
            return page.getKey(key);
        }
        page = page.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// A field entry, inherited from the field's parents.
QPDFObjectHandle fieldEntry(QPDFObjectHandle field, const std::string& key)
{
    // The same climb as inherited(), but through the field hierarchy. A widget kept apart from its
    // field, or a field whose /FT stands on a parent, needs it to find the entry. The nearest node
    // that has the key wins.
    for (int depth = 0; depth < 50 && field.isDictionary(); ++depth) {
        if (field.hasKey(key)) {
            return field.getKey(key);
        }
        field = field.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// Maps a /Rect from the page's own space into displayed points: the inverse of how a viewer
// turns the visible box by /Rotate and scales it by /UserUnit. Written apart from the engine's
// mapping so that a fault there shows up here.
Box toDisplayed(QPDFObjectHandle page, const Box& rect)
{
    // A page with no usable /MediaBox, such as one holding only three numbers, is taken as 612 by
    // 792 points.
    Box media = readBox(inherited(page, "/MediaBox")).value_or(Box{0, 0, 612, 792});
    Box visible = media;
    if (auto crop = readBox(inherited(page, "/CropBox"))) {
        // Only the part of the crop box that lies within the media box can be seen, so the two are
        // intersected. When they do not overlap, the result has no area and the media box stays in
        // force.
        Box c{std::max((*crop)[0], media[0]), std::max((*crop)[1], media[1]),
              std::min((*crop)[2], media[2]), std::min((*crop)[3], media[3])};
        if (c[0] < c[2] && c[1] < c[3]) {
            visible = c;
        }
    }
    int rotate = 0;
    auto r = inherited(page, "/Rotate");
    if (r.isNumber()) {
        // Brings the angle into 0 to 359, because % keeps the sign of a negative number: -90 stays
        // -90, then 360 is added to give 270. 450 becomes 90. An angle that is no multiple of 90
        // falls to the default branch of map and is treated as unrotated.
        rotate = ((static_cast<int>(std::lround(r.getNumericValue())) % 360) + 360) % 360;
    }
    double unit =
        page.getKey("/UserUnit").isNumber() ? page.getKey("/UserUnit").getNumericValue() : 1.0;
    // Turns one point and moves the visible box's corner to the origin, before scaling. With a
    // visible box of 0 0 612 792 and /Rotate 90, the page's corner (0, 0) goes to (0, 612), the
    // top left of a display 792 wide and 612 high.
    auto map = [&](double x, double y) -> std::pair<double, double> {
        switch (rotate) {
        case 90:
            return {y - visible[1], visible[2] - x};
        case 180:
            return {visible[2] - x, visible[3] - y};
        case 270:
            return {visible[3] - y, x - visible[0]};
        default:
            return {x - visible[0], y - visible[1]};
        }
    };
    // Two opposite corners are enough, since quarter turns keep a rectangle's sides parallel to
    // the axes. A turn can swap which corner is lower left, hence the sorting: with the box above,
    // [100 200 150 220] at 90 degrees maps to (200, 512) and (220, 462), giving 200 462 220 512.
    auto [ax, ay] = map(rect[0], rect[1]);
    auto [bx, by] = map(rect[2], rect[3]);
    return Box{std::min(ax, bx) * unit, std::min(ay, by) * unit, std::max(ax, bx) * unit,
               std::max(ay, by) * unit};
}

// Reads /FT and /Ff through the parents, as either may stand above the field. For /Btn, the
// pushbutton flag (65536) is tested before the radio flag (32768), and a button with neither is a
// checkbox. So /Ff 49152, which is 32768 + 16384, gives "radio".
std::string typeOf(QPDFObjectHandle field)
{
    auto ft = fieldEntry(field, "/FT");
    auto ffEntry = fieldEntry(field, "/Ff");
    long long ff = ffEntry.isInteger() ? ffEntry.getIntValue() : 0;
    if (ft.isNameAndEquals("/Tx")) {
        return "text";
    }
    if (ft.isNameAndEquals("/Btn")) {
        return (ff & (1 << 16)) ? "button" : (ff & (1 << 15)) ? "radio" : "checkbox";
    }
    if (ft.isNameAndEquals("/Ch")) {
        return "choice";
    }
    return "other";
}

// PDF allows a script or a long value to be either a string or a stream, so both are read. A
// string is converted to UTF-8, while a stream's decoded bytes are returned as they are. Null and
// other kinds give an empty string, so callers can pass a missing entry.
std::string textOf(QPDFObjectHandle value)
{
    if (value.isString()) {
        return value.getUTF8Value();
    }
    if (value.isStream()) {
        auto data = value.getStreamData();
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return "";
}

// Walks the field tree depth first and appends one Field for each terminal field, in the order the
// file lists them. prefix is the full name of the parent, empty at the top. seen is shared by the
// whole walk, and annotPages must already hold the page of each annotation, as listFields()
// prepares it.
void collect(QPDF& qpdf, QPDFObjectHandle kids, const std::string& prefix, std::vector<Field>& out,
             std::set<QPDFObjGen>& seen, const std::map<QPDFObjGen, int>& annotPages)
{
    if (!kids.isArray()) {
        return;
    }
    for (auto& node : kids.aitems()) {
        // The insertion both tests and marks the node: a field listed twice is reported once, and
        // a /Kids entry leading back to an ancestor ends there instead of recursing forever.
        // Direct objects have no number to remember and are not tracked.
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        if (!node.getKey("/T").isString()) {
            continue; // a widget: handled with its field
        }
        // Partial names are joined with dots, so a kid "0" of the parent "Page" is reported as
        // "Page.0".
        std::string name = prefix.empty() ? node.getKey("/T").getUTF8Value()
                                          : prefix + "." + node.getKey("/T").getUTF8Value();
        std::vector<QPDFObjectHandle> widgets;
        bool terminal = true;
        // Kids with a /T are fields of their own; kids without one are this field's widgets. With
        // no /Kids array, the node is field and widget in one dictionary and stands as its own
        // widget.
        if (node.getKey("/Kids").isArray()) {
            for (auto& kid : node.getKey("/Kids").aitems()) {
                if (kid.isDictionary() && kid.getKey("/T").isString()) {
                    terminal = false;
                } else if (kid.isDictionary()) {
                    widgets.push_back(kid);
                }
            }
        } else {
            widgets.push_back(node);
        }
        // One named kid is enough to make this node a mere parent. It is not reported itself, and
        // the widgets gathered from its unnamed kids are dropped; the recursive call skips those
        // kids for want of a /T.
        if (!terminal) {
            collect(qpdf, node.getKey("/Kids"), name, out, seen, annotPages);
            continue;
        }
        Field f;
        f.name = name;
        f.type = typeOf(node);
        auto ff = fieldEntry(node, "/Ff");
        f.flags = ff.isInteger() ? ff.getIntValueAsInt() : 0;
        f.value = textOf(fieldEntry(node, "/V"));
        auto q = fieldEntry(node, "/Q");
        f.quadding = q.isInteger() ? q.getIntValueAsInt() : 0;
        f.da = textOf(fieldEntry(node, "/DA"));
        f.widgets = static_cast<int>(widgets.size());
        // Page, rectangle, captions, scripts and appearances are taken from the first widget
        // alone; f.widgets tells whether there are more. A field with an empty /Kids array keeps
        // the defaults of Field here.
        if (!widgets.empty()) {
            auto w = widgets.front();
            if (w.isIndirect()) {
                // f.page is the page whose /Annots lists the widget, which is what makes it appear
                // there. The widget's own /P is looked up separately as pEntryPage, so that a test
                // can notice when the two disagree.
                auto found = annotPages.find(w.getObjGen());
                f.page = found == annotPages.end() ? -1 : found->second;
            }
            auto p = w.getKey("/P");
            if (p.isIndirect()) {
                // findPage() throws when /P refers to something that is not a page of the
                // document; that is reported as -1 rather than ending the listing.
                try {
                    f.pEntryPage = qpdf.findPage(p.getObjGen());
                } catch (const std::exception&) {
                    f.pEntryPage = -1;
                }
            }
            // The page is needed for its box, rotation and unit. The page that lists the widget is
            // preferred, and /P is used only when none does.
            auto page = f.page >= 0 ? qpdf.getAllPages().at(static_cast<std::size_t>(f.page)) : p;
            if (auto rect = readBox(w.getKey("/Rect"))) {
                f.rect = toDisplayed(page, *rect);
            }
            if (w.getKey("/H").isName()) {
                // Drops the slash that getName() includes, so /N is stored as "N".
                f.highlight = w.getKey("/H").getName().substr(1);
            }
            auto mk = w.getKey("/MK");
            if (mk.isDictionary()) {
                if (mk.getKey("/BC").isArray()) {
                    for (auto& c : mk.getKey("/BC").aitems()) {
                        // Joins the colour components with blanks: black in RGB becomes "0 0 0".
                        // An empty /BC array, which means a transparent border, leaves the text
                        // empty, as a missing /BC does.
                        f.border += (f.border.empty() ? "" : " ") + number(c.getNumericValue());
                    }
                }
                if (mk.getKey("/R").isInteger()) {
                    f.mkRotation = mk.getKey("/R").getIntValueAsInt();
                }
                // The order is fixed, because describe() prints the captions by index: normal,
                // pressed, then mouse over.
                f.captions = {textOf(mk.getKey("/CA")), textOf(mk.getKey("/AC")),
                              textOf(mk.getKey("/RC"))};
            }
            auto a = w.getKey("/A");
            if (a.isDictionary() && a.getKey("/S").isNameAndEquals("/JavaScript")) {
                f.script = textOf(a.getKey("/JS"));
            }
            auto aa = w.getKey("/AA");
            if (aa.isDictionary()) {
                // getKeys() returns a sorted set, so the text does not depend on the order in the
                // file. Each trigger gives its key without the slash, a colon and its script, with
                // a blank between entries.
                for (const auto& key : aa.getKeys()) {
                    f.additionalScripts += (f.additionalScripts.empty() ? "" : " ") +
                                           key.substr(1) + ":" +
                                           textOf(aa.getKey(key).getKey("/JS"));
                }
            }
            auto ap = w.getKey("/AP");
            if (ap.isDictionary()) {
                // Only a stream counts as an appearance. A checkbox's /N is usually a dictionary
                // of states and therefore reads as false.
                f.appearances = {ap.getKey("/N").isStream(), ap.getKey("/D").isStream(),
                                 ap.getKey("/R").isStream()};
            }
        }
        out.push_back(f);
    }
}

// Runs a program to its end and returns what it wrote. Errors and normal output are merged, so
// that the text can go straight into a failure message. A crash is turned into exit code -1, which
// callers testing for anything but 0 treat as a failure. A program that cannot be started throws.
std::string run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        throw std::runtime_error("cannot start " + program.toStdString());
    }
    process.waitForFinished(120000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll().toStdString();
}

} // namespace

// With no rotate given, write() leaves /Rotate out of the page altogether, which differs from
// writing 0: the page then inherits doc.inheritedRotate.
Page page(double width, double height, std::optional<int> rotate)
{
    Page p;
    p.mediaBox = {0, 0, width, height};
    p.rotate = rotate;
    return p;
}

// Builds the whole document in memory, first the page tree, then the optional form and /Info, and
// writes it once at the end. The page tree is put together by hand instead of through qpdf's page
// functions, so /Parent, /Kids and /Count must be kept in step here.
void write(const std::string& path, const Document& doc)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    auto font = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    auto root = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] >>"));
    if (doc.inheritedRotate) {
        root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*doc.inheritedRotate));
    }
    if (doc.inheritedMediaBox) {
        root.replaceKey("/MediaBox", boxArray(*doc.inheritedMediaBox));
    }
    std::vector<QPDFObjectHandle> pages;
    int n = 0;
    for (const Page& wanted : doc.pages) {
        ++n;
        auto page = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", root);
        // When the page tree holds the box, the pages get none, so a reader must climb to the
        // parent to find it. The mediaBox of each wanted page is then ignored.
        if (!doc.inheritedMediaBox) {
            page.replaceKey("/MediaBox", boxArray(wanted.mediaBox));
        }
        if (wanted.cropBox) {
            page.replaceKey("/CropBox", boxArray(*wanted.cropBox));
        }
        if (wanted.rotate) {
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*wanted.rotate));
        }
        // Zero or less means no /UserUnit at all, which a viewer reads as 1.
        if (wanted.userUnit > 0) {
            page.replaceKey("/UserUnit", QPDFObjectHandle::newReal(wanted.userUnit, 3));
        }
        // Repeats the inheritance for placing the text, whose baseline starts 10 points from the
        // left edge and 20 below the top of the visible box: "10 772 Td" on an uncropped 612 by
        // 792 page. The min and max allow for boxes with swapped corners.
        Box media = doc.inheritedMediaBox.value_or(wanted.mediaBox);
        Box visible = wanted.cropBox.value_or(media);
        const std::string& text = wanted.text;
        std::string content;
        if (!text.empty()) {
            // The text goes unescaped into a PDF string, so a caller must escape backslashes and
            // unbalanced parentheses itself.
            content = "BT /F1 12 Tf " + number(std::min(visible[0], visible[2]) + 10) + " " +
                      number(std::max(visible[1], visible[3]) - 20) + " Td (" + text + ") Tj ET\n";
        }
        page.replaceKey("/Contents", qpdf.newStream(content));
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        // getKey() gives a handle to the same array, not a copy, so appending here changes the
        // page tree. The form below is filled in the same way.
        root.getKey("/Kids").appendItem(page);
        pages.push_back(page);
    }
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    // Takes the place of the page tree that emptyPDF() made.
    qpdf.getRoot().replaceKey("/Pages", root);

    // Adds two text fields to the first page, in the two shapes that collect() tells apart:
    // "Existing" is field and widget in one dictionary, while "Page.0" has a parent, a field and a
    // separate widget. A document without pages gets no form, as there is nowhere to put the
    // widgets.
    if (doc.existingForm && !pages.empty()) {
        auto courier = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
        // One appearance, which draws nothing, is shared by both widgets. A viewer that uses it as
        // it stands shows no text for either value.
        auto appearance = qpdf.newStream("q Q\n");
        appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 20]"));
        appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        auto existing = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /T (Existing) /FT /Tx /V (old) /DA (/Helv 10 Tf 0 g) /Type /Annot "
            "/Subtype /Widget /Rect [300 700 400 720] /F 4 >>"));
        existing.replaceKey("/P", pages[0]);
        existing.replaceKey("/AP", QPDFObjectHandle::newDictionary());
        existing.getKey("/AP").replaceKey("/N", appearance);
        auto parent = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /T (Page) /Kids [] >>"));
        auto field = qpdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /T (0) /FT /Tx /V (old page) /Kids [] >>"));
        field.replaceKey("/Parent", parent);
        parent.getKey("/Kids").appendItem(field);
        // This widget has no /P, unlike the one above, so its page can be found only through the
        // page's /Annots.
        auto widget = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /Rect [300 650 400 670] /F 4 >>"));
        widget.replaceKey("/Parent", field);
        widget.replaceKey("/AP", QPDFObjectHandle::newDictionary());
        widget.getKey("/AP").replaceKey("/N", appearance);
        field.getKey("/Kids").appendItem(widget);
        auto annots = QPDFObjectHandle::newArray();
        annots.appendItem(existing);
        annots.appendItem(widget);
        pages[0].replaceKey("/Annots", annots);
        auto form = QPDFObjectHandle::parse("<< /Fields [] /DA (/Helv 0 Tf 0 g) >>");
        form.getKey("/Fields").appendItem(existing);
        form.getKey("/Fields").appendItem(parent);
        auto fonts = QPDFObjectHandle::newDictionary();
        // The resource name /Helv stands for Courier in this form. Text set through the form's own
        // /DR therefore comes out in Courier, and replacing this entry would change how the
        // existing fields look.
        fonts.replaceKey("/Helv", courier);
        auto dr = QPDFObjectHandle::newDictionary();
        dr.replaceKey("/Font", fonts);
        form.replaceKey("/DR", dr);
        qpdf.getRoot().replaceKey("/AcroForm", qpdf.makeIndirectObject(form));
    }

    if (!doc.pdfxVersion.empty()) {
        auto info = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/GTS_PDFXVersion", QPDFObjectHandle::newString(doc.pdfxVersion));
        qpdf.getTrailer().replaceKey("/Info", info);
    }

    QPDFWriter writer(qpdf, path.c_str());
    // Gives the file a fixed /ID instead of one that changes from run to run.
    writer.setStaticID(true);
    if (!doc.version.empty()) {
        // This is a lower limit: the writer raises the version when a feature in use, such as
        // object streams or the encryption below, needs a later one.
        writer.setMinimumPDFVersion(doc.version);
    }
    if (doc.objectStreams) {
        writer.setObjectStreamMode(qpdf_o_generate);
    }
    switch (doc.encryption) {
    case Encryption::None:
        break;
    case Encryption::UserPassword:
        // The file cannot be opened without a password. All permissions are granted, so the
        // password is the only hurdle.
        writer.setR6EncryptionParameters(UserPassword, OwnerPassword, true, true, true, true, true,
                                         true, qpdf_r3p_full, true);
        break;
    case Encryption::OwnerRestricted:
        // An empty user password lets the file open without asking. Accessibility, extraction and
        // page assembly are allowed, while annotating, form filling and other changes are denied;
        // printing stays allowed.
        writer.setR6EncryptionParameters("", OwnerPassword, true, true, true, false, false, false,
                                         qpdf_r3p_full, true);
        break;
    case Encryption::OwnerAllowsAll:
        writer.setR6EncryptionParameters("", OwnerPassword, true, true, true, true, true, true,
                                         qpdf_r3p_full, true);
        break;
    }
    writer.write();
}

// Leaves the header line first, so the file is still recognised as a PDF, but the cross-reference
// table and startxref keep their old numbers and point too early. A reader has to find the objects
// by searching. A source that cannot be opened or has no newline throws.
void writeDamaged(const std::string& source, const std::string& target)
{
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto firstLine = bytes.find('\n');
    if (!in || firstLine == std::string::npos) {
        throw std::runtime_error("cannot read " + source);
    }
    // Bytes inserted after the header move every object away from its recorded offset.
    bytes.insert(firstLine + 1, "% these bytes move every object off its offset\n");
    std::ofstream out(target, std::ios::binary);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + target);
    }
}

// Works in two passes: first it records on which page each annotation is listed, then it walks
// /AcroForm with that table. A file without a form gives an empty list.
std::vector<Field> listFields(const std::string& path, const std::string& password)
{
    QPDF qpdf;
    // Keeps qpdf's warnings about damaged fixtures out of the test output; errors are still
    // thrown.
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str(), password.empty() ? nullptr : password.c_str());
    std::map<QPDFObjGen, int> annotPages;
    auto pages = qpdf.getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto annots = pages[i].getKey("/Annots");
        if (annots.isArray()) {
            for (auto& a : annots.aitems()) {
                if (a.isIndirect()) {
                    // emplace() keeps the first entry, so an annotation listed by several pages
                    // counts as being on the earliest. Direct annotations have no number to look
                    // up and are left out.
                    annotPages.emplace(a.getObjGen(), static_cast<int>(i));
                }
            }
        }
    }
    std::vector<Field> fields;
    std::set<QPDFObjGen> seen;
    auto form = qpdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
        collect(qpdf, form.getKey("/Fields"), "", fields, seen, annotPages);
    }
    return fields;
}

// One line for comparing a field in a test, for example "Page.0 text page 0 [93 32 111 50] ff 1 q
// 0 v 'Page 1 of 3'". The rectangle is in displayed points and the page is 0-based. Types other
// than text and button end after the flags.
std::string describe(const Field& f)
{
    std::string line = f.name + " " + f.type + " page " + std::to_string(f.page) + " [" +
                       number(f.rect[0]) + " " + number(f.rect[1]) + " " + number(f.rect[2]) + " " +
                       number(f.rect[3]) + "] ff " + std::to_string(f.flags);
    if (f.type == "text") {
        line += " q " + std::to_string(f.quadding) + " v '" + f.value + "'";
    }
    if (f.type == "button") {
        line += " captions '" + f.captions[0] + "' '" + f.captions[1] + "' '" + f.captions[2] +
                "' script '" + f.script + "'";
    }
    return line;
}

// Gives one number for each page, in page order. A page whose /Annots is missing or not an array
// counts 0, so the positions still match the pages.
std::vector<int> annotationCounts(const std::string& path)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(path.c_str());
    std::vector<int> counts;
    for (auto page : qpdf.getAllPages()) {
        auto annots = page.getKey("/Annots");
        counts.push_back(annots.isArray() ? annots.getArrayNItems() : 0);
    }
    return counts;
}

// Renders at 72 dots per inch, so that one pixel is one point; compareInk() relies on this to lay
// displayed rectangles over the image. The result is 8-bit grey, one byte for each pixel, as
// compareInk() reads it. The temporary folder goes away on return, after the image has been
// loaded.
QImage renderPage(const std::string& path, int pageIndex, Renderer renderer)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        throw std::runtime_error("cannot make a folder for rendering");
    }
    const QString out = dir.filePath("page.png");
    // Both programs count pages from 1, while pageIndex counts from 0.
    const QString number = QString::number(pageIndex + 1);
    int exitCode = 0;
    std::string output;
    if (renderer == Renderer::Poppler) {
        // pdftoppm adds ".png" to the name it is given, and -singlefile keeps it from adding a
        // page number, so "page" ends up as the file in out. mutool is given the complete name
        // instead.
        output = run("pdftoppm",
                     {"-r", "72", "-f", number, "-l", number, "-gray", "-cropbox", "-singlefile",
                      "-png", QString::fromStdString(path), dir.filePath("page")},
                     &exitCode);
    } else {
        output = run("mutool",
                     {"draw", "-q", "-r", "72", "-c", "gray", "-o", out,
                      QString::fromStdString(path), number},
                     &exitCode);
    }
    QImage image(out);
    // The image is tested as well as the exit code, since a program may report success without
    // leaving a readable file.
    if (exitCode != 0 || image.isNull()) {
        throw std::runtime_error("rendering " + path + " failed: " + output);
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// Counts the pixels that differ clearly between two renders and sorts them into those within the
// given rectangles, widened by margin, and those elsewhere. Both images must be 8-bit grey, as
// renderPage() returns them, and of one size; otherwise the rows could not be compared byte by
// byte.
InkDifference compareInk(const QImage& before, const QImage& after,
                         const std::vector<Box>& displayedRects, int margin)
{
    if (before.size() != after.size()) {
        throw std::runtime_error("the two renders differ in size");
    }
    const int height = after.height();
    std::vector<QRect> areas;
    // Rounds outwards, so that a pixel only partly covered belongs to the area. In an image 792
    // high with margin 2, [93 32 111 50] covers columns 91 to 113 and rows 740 to 762, both ends
    // included, as QRect takes two corner points.
    for (const Box& r : displayedRects) {
        // Displayed points, y up, into image rows, y down.
        areas.push_back(QRect(QPoint(static_cast<int>(std::floor(r[0])) - margin,
                                     height - static_cast<int>(std::ceil(r[3])) - margin),
                              QPoint(static_cast<int>(std::ceil(r[2])) + margin,
                                     height - static_cast<int>(std::floor(r[1])) + margin)));
    }
    InkDifference result;
    result.insideEach.assign(areas.size(), 0);
    result.changedEach.assign(areas.size(), QRect());
    for (int y = 0; y < height; ++y) {
        const uchar* a = before.constScanLine(y);
        const uchar* b = after.constScanLine(y);
        for (int x = 0; x < after.width(); ++x) {
            // Grey runs from 0 to 255, and a difference below 64 is ignored, so slight changes in
            // the smoothing of edges do not count as ink. 63 is skipped, 64 counts.
            if (std::abs(int(a[x]) - int(b[x])) < 64) {
                continue;
            }
            bool inside = false;
            for (std::size_t i = 0; i < areas.size(); ++i) {
                if (areas[i].contains(x, y)) {
                    inside = true;
                    ++result.insideEach[i];
                    // Grows the bounding rectangle of the changes in this area. It starts as a
                    // null QRect, and uniting that with a pixel gives just the pixel.
                    result.changedEach[i] = result.changedEach[i].united(QRect(x, y, 1, 1));
                }
            }
            // A pixel in two overlapping areas counts in both entries of insideEach but only once
            // here, so the entries can add up to more than inside.
            ++(inside ? result.inside : result.outside);
        }
    }
    return result;
}

// An empty result means that qpdf found nothing wrong. Warnings count as a problem even when the
// exit code is 0. If the check fails without a word, the exit code is put into text, because an
// empty string would read as success.
std::string qpdfCheck(const std::string& path)
{
    int exitCode = 0;
    std::string output = run("qpdf", {"--check", QString::fromStdString(path)}, &exitCode);
    if (exitCode == 0 && output.find("WARNING") == std::string::npos) {
        return "";
    }
    return output.empty() ? "qpdf --check exited with " + std::to_string(exitCode) : output;
}

// Builds a file from object bodies: objects[0] becomes object 1, which must be the catalog because
// the trailer names it as /Root. The bodies are not examined, so they may be as broken as a test
// wants, while the table around them stays exact.
std::string rawPdf(const std::vector<std::string>& objects)
{
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset must be taken before the object is appended, as it is the position of the
        // object's first byte.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table starts with the free entry 0, so both its count and /Size are one more than the
    // number of objects: six objects give 7.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[24];
        // The format demands exactly 20 bytes for each entry, because readers compute an entry's
        // position; the blank before the newline makes up the twentieth. With the closing null
        // that is 21, which fits line.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

namespace {

// Binary mode keeps each newline a single byte on every platform; otherwise the offsets that
// rawPdf() computed would no longer match the file.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Three letter-size pages as objects 2 (the root of the page tree) to 6 (the shared content).
// catalogExtra goes into the catalog, firstPageExtra into the first page, and extra objects
// follow from number 7.
std::string threePages(const std::string& catalogExtra, const std::string& firstPageExtra,
                       const std::vector<std::string>& extra,
                       const std::string& kids = "3 0 R 4 0 R 5 0 R",
                       const std::string& firstMediaBox = "[0 0 612 792]")
{
    // The order fixes the object numbers that callers use in their references: the first page is 3
    // and extra[0] is 7. Inserting an object here would shift them all. /Count stays 3 whatever
    // kids holds.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + firstMediaBox +
            " /Contents 6 0 R /Resources << >> " + firstPageExtra + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << >> >>",
        "<< /Length 0 >>\nstream\n\nendstream",
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return rawPdf(objects);
}

// threePages' document with an update that adds its /Info dictionary as object number: a
// section listing that object alone, and a trailer whose /Size is one past it.
std::string withInfoNumbered(long long number)
{
    std::string out = threePages("", "", {});
    // 10 is the length of "startxref" and its newline, so keyword is where the number starts. That
    // number, the position of the first table, becomes /Prev below and lets a reader still find
    // objects 1 to 6.
    const std::size_t keyword = out.rfind("startxref\n") + 10;
    const std::string prev = out.substr(keyword, out.find('\n', keyword) - keyword);
    const std::string id = std::to_string(number);
    char entry[24];
    // Formatted before the new object is appended, while out.size() is still the position where it
    // will begin.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
    out += id + " 0 obj\n<< /Title (numbered high) >>\nendobj\n";
    const std::size_t xref = out.size();
    // The arithmetic is done in long long, since one past 2147483647 does not fit a 32-bit int.
    out += "xref\n" + id + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(number + 1) +
           " /Root 1 0 R /Info " + id + " 0 R /Prev " + prev + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

// Each case writes one complete file to path and returns. Most start from threePages(), whose
// object numbers their references depend on: 3 is the first page, and added objects begin at 7.
void writeFlawed(const std::string& path, Flaw flaw)
{
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /P 3 0 R";
    switch (flaw) {
    case Flaw::Empty:
        writeBytes(path, "");
        return;
    case Flaw::NotPdf:
        writeBytes(path, "Minutes of the meeting\n\nNothing of a PDF here.\n");
        return;
    case Flaw::Truncated: {
        // Writes a complete document, reads it back and keeps the first half of its bytes, which
        // cuts off the trailer at the end. The input is closed before the same path is written
        // again.
        Document doc;
        doc.pages = {page(612, 792), page(612, 792), page(612, 792)};
        doc.pages[0].text = "Page 1";
        write(path, doc);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        writeBytes(path, bytes.substr(0, bytes.size() / 2));
        return;
    }
    case Flaw::WrongXrefOffsets:
        // The undamaged file goes to a neighbouring name first, because writeDamaged() works from
        // one file to another; it is removed afterwards.
        writeBytes(path + ".intact", threePages("", "", {}));
        writeDamaged(path + ".intact", path);
        std::remove((path + ".intact").c_str());
        return;
    case Flaw::PagesLoop:
        // Object 7 is a page tree node between the real pages whose only kid is the root, object
        // 2. Walking the tree without remembering visited nodes would never end.
        writeBytes(path,
                   threePages("", "", {"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"},
                              "3 0 R 7 0 R 4 0 R 5 0 R"));
        return;
    case Flaw::AnnotsNotArray:
        writeBytes(path, threePages("", "/Annots 42", {}));
        return;
    case Flaw::AnnotsBrokenReferences:
        // Three entries of different kinds: object 99 does not exist and so reads as null, 7 is
        // the number 12, and 8 is a proper note. Code going through the array meets the good one
        // last.
        writeBytes(path, threePages("", "/Annots [99 0 R 7 0 R 8 0 R]",
                                    {"12", "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] "
                                           "/Contents (a note) /P 3 0 R >>"}));
        return;
    case Flaw::FieldsNotArray:
        writeBytes(path, threePages("/AcroForm << /Fields (none) >>", "", {}));
        return;
    case Flaw::KidsLoop:
        // Fields 7 and 8 are each other's kids. collect() visits 7, then 8, then finds 7 in seen
        // and stops. Since each has a named kid, neither is terminal and listFields() returns
        // nothing.
        writeBytes(path, threePages("/AcroForm << /Fields [7 0 R] >>", "/Annots [8 0 R]",
                                    {"<< /T (Other) /FT /Tx /Kids [8 0 R] >>",
                                     "<< /T (Inner) /Parent 7 0 R /Kids [7 0 R] " + widget +
                                         " /Rect [300 700 400 720] >>"}));
        return;
    case Flaw::FieldNamedPage:
        // Here "Page" is itself a text field with a value and a widget, not a parent of numbered
        // kids as in the other fixtures that use this name.
        writeBytes(path, threePages("/AcroForm << /Fields [7 0 R] >>", "/Annots [7 0 R]",
                                    {"<< /T (Page) /FT /Tx /V (a value) " + widget +
                                     " /Rect [300 700 400 720] >>"}));
        return;
    case Flaw::ExistingOurNames: {
        std::vector<std::string> extra;
        std::string fields;
        std::string annots;
        // Each group takes two numbers, parent then kid: Page 7 and 8, Main 9 and 10, Print 11 and
        // 12. The two push_back calls must keep that order, or the references would point to the
        // wrong objects.
        int n = 7;
        for (const char* group : {"Page", "Main", "Print"}) {
            const int parent = n++;
            const int kid = n++;
            extra.push_back("<< /T (" + std::string(group) + ") /Kids [" + std::to_string(kid) +
                            " 0 R] >>");
            // The group is compared as a std::string, since comparing two char pointers would
            // compare addresses. "Page" gets a text field, the other two pushbuttons, by flag
            // 65536.
            extra.push_back("<< /T (0) /Parent " + std::to_string(parent) + " 0 R /FT " +
                            (group == std::string("Page") ? "/Tx /V (old)" : "/Btn /Ff 65536") +
                            " " + widget + " /Rect [300 " + std::to_string(600 + 30 * kid) +
                            " 400 " + std::to_string(620 + 30 * kid) + "] >>");
            fields += std::to_string(parent) + " 0 R ";
            annots += std::to_string(kid) + " 0 R ";
        }
        writeBytes(path, threePages("/AcroForm << /Fields [" + fields + "] >>",
                                    "/Annots [" + annots + "]", extra));
        return;
    }
    case Flaw::NeedsPassword:
    case Flaw::FormsForbidden: {
        Document doc;
        doc.pages = {page(612, 792), page(612, 792), page(612, 792)};
        doc.encryption =
            flaw == Flaw::NeedsPassword ? Encryption::UserPassword : Encryption::OwnerRestricted;
        write(path, doc);
        return;
    }
    case Flaw::TooManyPages:
    case Flaw::PagesUndercounted:
    case Flaw::PagesOvercounted: {
        // count is how many pages the file really has, declared what /Count claims. They agree for
        // TooManyPages (32768), while the others give 32768 pages declared as 3, and 3 pages
        // declared as 100000.
        const int count = flaw == Flaw::PagesOvercounted ? 3 : 32768;
        const int declared = flaw == Flaw::TooManyPages        ? count
                             : flaw == Flaw::PagesUndercounted ? 3
                                                               : 100000;
        // The empty second body holds the place of object 2 until the list of kids is complete.
        // The pages follow the shared content stream, object 3, so page i is object i + 4.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                            "<< /Length 0 >>\nstream\n\nendstream"};
        std::string kids;
        kids.reserve(count * 9);
        for (int i = 0; i < count; ++i) {
            objects.push_back("<< /Type /Page /Parent 2 0 R /Contents 3 0 R >>");
            kids += std::to_string(i + 4) + " 0 R ";
        }
        objects[1] = "<< /Type /Pages /MediaBox [0 0 612 792] /Resources << >> /Count " +
                     std::to_string(declared) + " /Kids [" + kids + "] >>";
        writeBytes(path, rawPdf(objects));
        return;
    }
    case Flaw::HugePage:
        writeBytes(path, threePages("", "", {}, "3 0 R 4 0 R 5 0 R", "[0 0 40000 792]"));
        return;
    case Flaw::ShortMediaBox:
        // With three numbers the box is unusable, and the page tree offers none to inherit;
        // toDisplayed() falls back to 612 by 792.
        writeBytes(path, threePages("", "", {}, "3 0 R 4 0 R 5 0 R", "[0 0 612]"));
        return;
    case Flaw::TinyUserUnit:
        // PDF numbers have no exponent: 1e-30 written out.
        writeBytes(path, threePages("", "/UserUnit 0." + std::string(29, '0') + "1", {}));
        return;
    case Flaw::LastObjectNumber:
        // The largest value of a signed 32-bit int, so no higher object number can be given out
        // within that type. The next two cases leave 47 and 1483647 numbers above theirs.
        writeBytes(path, withInfoNumbered(2147483647));
        return;
    case Flaw::FewObjectNumbers:
        writeBytes(path, withInfoNumbered(2147483600));
        return;
    case Flaw::HighObjectNumbers:
        writeBytes(path, withInfoNumbered(2146000000));
        return;
    case Flaw::SharedAnnots: {
        // The second and third pages refer to the same /Annots array, object 7. Appending to it in
        // place for one page would make the addition appear on the other too.
        const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                                 "6 0 R /Resources << >>";
        writeBytes(path,
                   rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page + " >>",
                           page + " /Annots 7 0 R >>", page + " /Annots 7 0 R >>",
                           "<< /Length 0 >>\nstream\n\nendstream", "[8 0 R]",
                           "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents "
                           "(a note) >>"}));
        return;
    }
    case Flaw::SizeTooLarge:
    case Flaw::SizeTooSmall:
    case Flaw::SizeFarTooLarge: {
        std::string bytes = threePages("", "", {});
        const std::string size = "/Size 7 ";
        // threePages() without extras has six objects, hence /Size 7. Searching from the end finds
        // the trailer, which lies behind every recorded offset, so the replacement may change the
        // length without making the table wrong. 10 claims more objects than there are, 4 leaves
        // out objects that exist.
        const std::size_t at = bytes.rfind(size);
        bytes.replace(at, size.size(),
                      flaw == Flaw::SizeTooLarge   ? "/Size 10 "
                      : flaw == Flaw::SizeTooSmall ? "/Size 4 "
                                                   : "/Size 5000000 ");
        writeBytes(path, bytes);
        return;
    }
    case Flaw::CheckboxNamedPage0:
    case Flaw::RadioNamedPage0:
    case Flaw::ChoiceNamedPage0:
    case Flaw::SignatureNamedPage0: {
        const std::string rect = " /Rect [300 700 320 720]";
        std::vector<std::string> extra = {"<< /T (Page) /Kids [8 0 R] >>"};
        // In all four cases object 7 is the parent "Page" and object 8 its kid "0", so the full
        // name is "Page.0"; only the type of field 8 differs. The default branch is the signature
        // field.
        switch (flaw) {
        case Flaw::CheckboxNamedPage0:
            extra.push_back("<< /T (0) /Parent 7 0 R /FT /Btn /V /Off /AS /Off " + widget + rect +
                            " >>");
            break;
        case Flaw::RadioNamedPage0:
            // The field holds the flags; its widget is a kid of its own.
            extra.push_back("<< /T (0) /Parent 7 0 R /FT /Btn /Ff 49152 /V /Off /Kids [9 0 R] >>");
            extra.push_back("<< /Parent 8 0 R /AS /Off " + widget + rect + " >>");
            break;
        case Flaw::ChoiceNamedPage0:
            extra.push_back(
                "<< /T (0) /Parent 7 0 R /FT /Ch /Ff 131072 /Opt [(one) (two)] /V (one) " + widget +
                rect + " >>");
            break;
        default:
            extra.push_back("<< /T (0) /Parent 7 0 R /FT /Sig " + widget + rect + " >>");
            break;
        }
        // /Annots must list widgets: for the radio button that is the separate object 9, for the
        // others the field itself.
        const std::string annots = flaw == Flaw::RadioNamedPage0 ? "9 0 R" : "8 0 R";
        writeBytes(
            path, threePages("/AcroForm << /Fields [7 0 R] >>", "/Annots [" + annots + "]", extra));
        return;
    }
    case Flaw::NoPages:
        writeBytes(path, rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [] /Count 0 >>"}));
        return;
    }
}

} // namespace fixtures
