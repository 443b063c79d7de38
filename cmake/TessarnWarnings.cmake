# SPDX-License-Identifier: Apache-2.0
# tessarn_strict_warnings(<target>)
# Compiles <target>'s own sources with the warnings qpdf builds itself with: implicit conversions
# that change a value or its sign, and C-style casts. A file offset, a length or an object number
# that is narrowed or changes sign without a word is where a damaged file turns into a wrong
# write, so each such conversion is spelt out: checkedCast where the value comes from a file or
# can overflow, static_cast where it provably fits. PRIVATE: what links the target, and its
# headers compiled elsewhere, are not affected. Headers of qpdf, HarfBuzz and Qt are under
# /usr/include, system headers, and raise nothing.
function(tessarn_strict_warnings target)
    target_compile_options(${target} PRIVATE
        -Wconversion -Wsign-conversion -Wold-style-cast -Wshadow)
endfunction()
