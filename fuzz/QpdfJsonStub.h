// SPDX-License-Identifier: Apache-2.0
#pragma once

// Forced into every file of the fuzz build (clang): clang 14 to 16 with libstdc++ 12 in C++20
// instantiate the constexpr destructor of std::vector<JSON> inside qpdf 11's <qpdf/JSON.hh>
// while JSON is still incomplete, and reject the header that g++ accepts. Nothing in this
// project uses qpdf's JSON; the qpdf headers we include only name it in declarations, for which
// an incomplete type is enough. So the real header is skipped and the type declared.
#define JSON_HH
class JSON;
