// SPDX-License-Identifier: Apache-2.0
// The page-number job done with pdf-lib, as a user who picks pdf-lib over Tessarn would write it.
//
//     node pdflib_page_numbers.mjs INPUT OUTPUT
//
// pdf-lib reads the dotted name "Page.<i>" as a kid "<i>" of one parent field "Page", the same
// tree Tessarn builds. Its module is found through NODE_PATH (the bench installs it into the
// build tree). Its time grows with the square of the page count (3.4 s at 1,000 pages, 20 s at
// 3,000, 6.7 minutes at 10,000), so the bench runs it only on documents of up to 1,000 pages.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { PDFDocument, StandardFonts, TextAlignment } = require("pdf-lib");

if (process.argv.length !== 4) {
  console.error("usage: node pdflib_page_numbers.mjs INPUT OUTPUT");
  process.exit(2);
}
const doc = await PDFDocument.load(readFileSync(process.argv[2]), { updateMetadata: false });
const font = await doc.embedFont(StandardFonts.Helvetica);
const form = doc.getForm();
const pages = doc.getPages();
pages.forEach((page, i) => {
  const field = form.createTextField(`Page.${i}`);
  const { width } = page.getSize();
  // The widget first: it carries the default appearance that the font size is written into.
  field.addToPage(page, { x: width - 136, y: 20, width: 100, height: 20, font, borderWidth: 0 });
  field.setAlignment(TextAlignment.Right);
  field.setFontSize(10);
  field.setText(`Page ${i + 1} of ${pages.length}`);
});
writeFileSync(process.argv[3], await doc.save({ useObjectStreams: false }));
