// SPDX-License-Identifier: Apache-2.0
#pragma once

// The text of an object that an update writes, in PDF syntax, without resolving anything the
// object refers to.
//
// qpdf's own unparse leaves out every dictionary entry whose value is null, and to know that it
// resolves each reference: writing a changed page then parsed its content stream's dictionary
// and its resources, only to test them for null (16.5 % of a 10,000-page page-number run,
// perf). Here a reference is written as a reference. That differs from qpdf's text only for a
// reference to an object the file does not have, which every reader takes as null either way.

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace engine {

// object in PDF syntax, as qpdf's unparseResolved() writes it, except that the objects it refers
// to are neither resolved nor tested: "<< /Contents 5 0 R /Type /Page >>". object itself is
// written as its value even when it is indirect; a stream is written as its dictionary. A direct
// null in a dictionary is left out, as qpdf leaves it out.
std::string unparseUnresolved(QPDFObjectHandle object);

// Appends the same text to out.
void appendUnresolved(std::string& out, QPDFObjectHandle object);

} // namespace engine
