// SPDX-License-Identifier: Apache-2.0
// Reads a PDF with pdf.js, as Firefox's viewer does, and prints as JSON what it finds:
//   fields: every field of getFieldObjects() with its type, page and rectangle;
//   values: what each field holds, a text field its value and a button the script of its
//           action ({"Page.0": "Page 1 of 3", "Main.1": "this.pageNum=0;"});
//   glyphs: per page, the Unicode text pdf.js gives each glyph that the page and its field
//           appearances show, in drawing order.
// An encrypted file is opened with password, or without one as a viewer opens it before asking
// (the empty user password).
// Usage: node pdfjs_fields.js <node_modules folder> <file.pdf> [password]
"use strict";
const fs = require("fs");
const path = require("path");

// pdf.js says on the console what it cannot do in Node (no canvas to render with): to stderr,
// so that stdout holds the JSON alone.
console.log = console.warn = (...args) => process.stderr.write(args.join(" ") + "\n");
const pdfjs = require(path.join(process.argv[2], "pdfjs-dist/legacy/build/pdf.js"));

(async () => {
    const data = new Uint8Array(fs.readFileSync(process.argv[3]));
    const options = { data, verbosity: 0, disableFontFace: true };
    if (process.argv.length > 4) {
        options.password = process.argv[4];
    }
    const doc = await pdfjs.getDocument(options).promise;
    const result = { fields: [], values: {}, glyphs: [] };
    for (const [name, objects] of Object.entries((await doc.getFieldObjects()) || {})) {
        for (const field of objects) {
            if (field.type) {
                result.fields.push({ name, type: field.type, page: field.page, rect: field.rect });
            }
            if (field.type === "text" && field.value) {
                result.values[name] = field.value;
            } else if (field.type === "button" && field.actions) {
                result.values[name] = Object.values(field.actions).flat().join("\n");
            }
        }
    }
    for (let number = 1; number <= doc.numPages; ++number) {
        const page = await doc.getPage(number);
        const list = await page.getOperatorList({ annotationMode: pdfjs.AnnotationMode.ENABLE });
        const glyphs = [];
        list.fnArray.forEach((op, i) => {
            if (op === pdfjs.OPS.showText) {
                for (const glyph of list.argsArray[i][0]) {
                    if (glyph && typeof glyph === "object" && glyph.unicode !== undefined) {
                        glyphs.push(glyph.unicode);
                    }
                }
            }
        });
        result.glyphs.push(glyphs);
    }
    process.stdout.write(JSON.stringify(result));
})().catch((error) => {
    process.stderr.write(String(error) + "\n");
    process.exit(1);
});
