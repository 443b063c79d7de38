// SPDX-License-Identifier: Apache-2.0
#pragma once

// The forms automation interface: adding form fields to the document of a view and giving them
// their look and behaviour. Every operation throws automation::Error when it fails.

#include <memory>
#include <optional>
#include <string>

namespace automation {

class Fields;
class Field;

// The forms server: adds fields to the document of the view opened last.
class Forms {
public:
    Forms() = default;
    virtual ~Forms() = default;
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    // The fields of the document shown in the view that was opened last.
    virtual std::shared_ptr<Fields> GetFields() = 0;
};

// The field collection of one document.
class Fields {
public:
    Fields() = default;
    virtual ~Fields() = default;
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // Adds a field named name ("Page.3": kid "3" of the parent "Page") of type "text" or "button"
    // on the 0-based page; type "stamp" is a text field's look drawn into the page's content
    // instead, which is no field (its name is not kept, nothing of the form changes, and each
    // AddField draws anew) and needs only the document's permission to modify it. x1, y1, x2, y2 are two opposite corners in points, in the page's
    // displayed space (origin at its lower-left corner, y upwards), in either order on each axis.
    // A field of the same name is replaced. Any other type, a bad name or page throws.
    virtual std::shared_ptr<Field> AddField(const std::string& name, const std::string& type,
                                            short page, float x1, float y1, float x2, float y2) = 0;

    // The font family (as fontconfig names it, without regard to case: "DejaVu Sans Mono") in
    // whose regular face every value and caption set from now on, and every text FieldWidthFor
    // and FieldHeightFor measure, is drawn, on every field of the document, whatever collection
    // sets it: embedded as a subset, whatever the script, the characters the family lacks drawn in
    // the installed fonts that have them, as any text WinAnsi cannot encode is. "" restores the
    // default: Helvetica for text WinAnsi encodes, else the installed fonts chosen for it. The
    // values and captions set before keep their fonts. Throws automation::Error, changing
    // nothing, for a family that is not installed or that has no face with TrueType outlines,
    // the message naming it and saying how to list the installed families.
    virtual void SetTextFont(const std::string& family) = 0;

    // The width in points that a field of type ("text" or "button", as AddField takes it) needs
    // to show text on one line at fontSize without clipping it: the text's advance width in the
    // font its appearance draws it in, plus the padding the appearance keeps between the text and
    // the field's sides. A button's caption and a text field's value are drawn in Helvetica when
    // WinAnsi encodes them, otherwise in the installed fonts chosen for them; a value on a
    // document whose fonts must all be embedded always in the embedded fonts chosen for it. The same
    // type, text and size always give the same width, whichever field shows it. Adds nothing to
    // the document. Throws automation::Error, with the message SetButtonCaption would give, for
    // a caption that no button can show: longer than 256 characters, not valid UTF-8, a control
    // character, or a character that no installed font has (a value: as SetValue would refuse
    // it).
    virtual double FieldWidthFor(const std::string& type, const std::string& text,
                                 int fontSize) = 0;

    // The height in points that a field of type needs to show text on one line at fontSize with
    // none of its ink clipped: what the glyphs' outlines (the accents above capitals, descenders,
    // stacked marks) reach above and below the line as the appearance places it, plus the inset
    // of the appearance's clip. Adds nothing to the document; the same type, text and size always
    // give the same height. Throws as FieldWidthFor does.
    virtual double FieldHeightFor(const std::string& type, const std::string& text,
                                  int fontSize) = 0;

    // Why no field named name can be added, whatever its type, page and corners: the document
    // holds a field of that name, or a group the name would go under, that a signature locks.
    // The text is the one AddField's refusal gives (it names the file and the field and says
    // the document was left unchanged); nullopt when nothing the document holds keeps the name
    // from being added. A name AddField refuses for its form alone gives nullopt. Adds nothing
    // to the document; throws when the document is closed.
    virtual std::optional<std::string> AddFieldRefusal(const std::string& name) = 0;

    // Why no field of type ("text" or "button", as AddField takes it) named name can be added:
    // the document holds a field of that name of another kind than AddField makes (a checkbox,
    // a radio button, a choice or signature field; a text field where a button goes, or the
    // reverse), which is the user's own data, and AddField would replace it. The text names the
    // file, the kind and the field and says nothing was changed ("report.pdf already has a
    // checkbox named Page.0; nothing was changed"); AddField refuses such a name with it too.
    // nullopt when the name holds no field or one of that kind, which AddField replaces. Adds
    // nothing to the document; throws when the document is closed.
    virtual std::optional<std::string> AddFieldTypeRefusal(const std::string& name,
                                                           const std::string& type) = 0;
};

// One form field, as AddField returned it.
class Field {
public:
    Field() = default;
    virtual ~Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    virtual void SetValue(const std::string& value) = 0;
    virtual void SetFieldFlag1(int value) = 0;
    virtual void SetFieldFlag2(int value) = 0;
    virtual void SetFieldFlag3(int value) = 0;
    // Border colour: "T" transparent (no border), "G" gray, "RGB", "CMYK"; then four components.
    virtual void SetFieldColour1(const std::string& space, float c1, float c2, float c3,
                                 float c4) = 0;
    // "left", "center" or "right".
    virtual void SetAlignment(const std::string& alignment) = 0;
    // trigger "up" (mouse up); script is JavaScript.
    virtual void SetScriptAction(const std::string& trigger, const std::string& script) = 0;
    // trigger "up": a push button's action goes to the 0-based page, fitted in the window (a
    // GoTo action, which every viewer follows, JavaScript or not); it replaces a script set for
    // the same trigger, as a script replaces it.
    virtual void SetGoToAction(const std::string& trigger, short pageIndex) = 0;
    // Text colour, as SetFieldColour1.
    virtual void SetFieldColour2(const std::string& space, float c1, float c2, float c3,
                                 float c4) = 0;
    // "none", "invert", "push" or "outline".
    virtual void SetHighlight(const std::string& mode) = 0;
    virtual void SetTextSize(int size) = 0;
    // face "N" normal, "D" down, "R" rollover.
    virtual void SetButtonCaption(const std::string& face, const std::string& caption) = 0;
};

} // namespace automation
