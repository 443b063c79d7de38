// SPDX-License-Identifier: Apache-2.0
// Opens a PDF with pdf.js as Firefox's viewer does before it draws any field, and prints how long
// that took: getDocument, getPage(1) with its operator list (what drawing the page computes; Node
// has no canvas to draw on), and getFieldObjects, which the viewer waits for before it shows a
// field. Prints "<seconds> <fields>" on standard output: the wall time from the bytes in memory to
// the field objects (Node's own start and loading pdf.js are not counted) and the number of
// fields pdf.js found. Exits 1 when pdf.js fails.
// Usage: node pdfjs_open.js <node_modules folder> <file.pdf>
"use strict";
const fs = require("fs");
const path = require("path");

// pdf.js says on the console what it cannot do in Node: kept off standard output.
console.log = console.warn = (...args) => process.stderr.write(args.join(" ") + "\n");
const pdfjs = require(path.join(process.argv[2], "pdfjs-dist/legacy/build/pdf.js"));

(async () => {
    const data = new Uint8Array(fs.readFileSync(process.argv[3]));
    const start = process.hrtime.bigint();
    const doc = await pdfjs.getDocument({ data, verbosity: 0, disableFontFace: true }).promise;
    const page = await doc.getPage(1);
    await page.getOperatorList({ annotationMode: pdfjs.AnnotationMode.ENABLE });
    const fields = (await doc.getFieldObjects()) || {};
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    let count = 0;
    for (const objects of Object.values(fields)) {
        count += objects.filter((field) => field.type).length;
    }
    process.stdout.write(`${seconds.toFixed(4)} ${count}\n`);
    await doc.destroy();
})().catch((error) => {
    process.stderr.write(String(error) + "\n");
    process.exit(1);
});
