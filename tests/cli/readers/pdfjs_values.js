// Reads a PDF with pdf.js, as Firefox's viewer does, and prints as JSON what each form field
// holds: a text field its value, a button the script of its action. {"Page.0": "Page 1 of 3",
// "Main.1": "this.pageNum=0;"}. An encrypted file is opened with the empty user password, as a
// viewer opens it without asking.
// Usage: node pdfjs_values.js <node_modules folder> <file.pdf>
"use strict";
const fs = require("fs");
const path = require("path");

// pdf.js says on the console what it cannot do in Node (no canvas): to stderr, so that stdout
// holds the JSON alone.
console.log = console.warn = (...args) => process.stderr.write(args.join(" ") + "\n");
const pdfjs = require(path.join(process.argv[2], "pdfjs-dist/legacy/build/pdf.js"));

(async () => {
    const data = new Uint8Array(fs.readFileSync(process.argv[3]));
    const doc = await pdfjs.getDocument({ data, verbosity: 0, disableFontFace: true }).promise;
    const held = {};
    for (const [name, objects] of Object.entries((await doc.getFieldObjects()) || {})) {
        for (const field of objects) {
            if (field.type === "text" && field.value) {
                held[name] = field.value;
            } else if (field.type === "button" && field.actions) {
                held[name] = Object.values(field.actions).flat().join("\n");
            }
        }
    }
    process.stdout.write(JSON.stringify(held));
})().catch((error) => {
    process.stderr.write(String(error) + "\n");
    process.exit(1);
});
