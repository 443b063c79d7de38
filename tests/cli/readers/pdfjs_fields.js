// Reads a PDF with pdf.js, as Firefox's viewer does, and prints as JSON what it finds:
//   fields: every field of getFieldObjects() with its type, page and rectangle;
//   glyphs: per page, the Unicode text pdf.js gives each glyph that the page and its field
//           appearances show, in drawing order.
// Usage: node pdfjs_fields.js <node_modules folder> <file.pdf>
"use strict";
const fs = require("fs");
const path = require("path");

// pdf.js says on the console what it cannot do in Node (no canvas to render with): to stderr,
// so that stdout holds the JSON alone.
console.log = console.warn = (...args) => process.stderr.write(args.join(" ") + "\n");
const pdfjs = require(path.join(process.argv[2], "pdfjs-dist/legacy/build/pdf.js"));

(async () => {
    const data = new Uint8Array(fs.readFileSync(process.argv[3]));
    const doc = await pdfjs.getDocument({ data, verbosity: 0, disableFontFace: true }).promise;
    const result = { fields: [], glyphs: [] };
    for (const [name, objects] of Object.entries((await doc.getFieldObjects()) || {})) {
        for (const field of objects) {
            if (field.type) {
                result.fields.push({ name, type: field.type, page: field.page, rect: field.rect });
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
