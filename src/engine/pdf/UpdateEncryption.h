// SPDX-License-Identifier: Apache-2.0
#pragma once

// Encrypting what an incremental update of an encrypted document adds: each string and stream
// of an object written in the update is encrypted with the document's own key for that object's
// number and generation, so that a reader decrypts it as it decrypts the original's objects.
// The key is the one qpdf computed when it opened the document; the ciphers are qpdf's crypto
// provider's (RC4, and AES in CBC mode with a random initialisation vector before the data and
// PKCS#5 padding after it). Covers RC4 with 40- to 128-bit keys (V 1, 2 and 4), AES-128 (V 4,
// AESV2) and AES-256 (V 5, AESV3, whose key is used for every object as it is).
//
// What is never encrypted is the caller's to leave out: the /Encrypt dictionary, the trailer's
// /ID, cross-reference streams, a /Metadata stream when /EncryptMetadata is false, and the
// objects inside an object stream (the object stream is encrypted as a stream instead).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <string_view>

namespace engine {

class UpdateEncryption {
public:
    enum class Method { None, Rc4, Aes128, Aes256 };

    // Copies the key and the methods of an open encrypted document (qpdf is not used after).
    // Throws std::runtime_error when the document is not encrypted or uses a method qpdf does
    // not know.
    explicit UpdateEncryption(QPDF& qpdf);

    Method stringMethod() const { return m_strings; }
    Method streamMethod() const { return m_streams; }

    // The bytes of a string of object og as the file holds them (encrypted, not yet written in
    // PDF syntax).
    std::string encryptString(std::string_view plain, QPDFObjGen og) const;
    // The data of a stream of object og as the file holds it between "stream" and "endstream"
    // (after its filters, which the caller has already applied).
    std::string encryptStream(std::string_view data, QPDFObjGen og) const;

    // object in PDF syntax as the body of indirect object og: every string in it encrypted for
    // og and written in hex, every indirect object it refers to written as a reference. object
    // itself is written as its value even when it is indirect; it must not be a stream (its
    // dictionary is written through getDict()). The /Contents of a signature dictionary stays
    // as it is, as signatures require.
    std::string unparse(QPDFObjectHandle object, QPDFObjGen og) const;

private:
    std::string encrypt(std::string_view data, QPDFObjGen og, Method method) const;
    std::string unparseValue(QPDFObjectHandle object, QPDFObjGen og, bool top) const;

    std::string m_key;
    int m_v = 0;
    int m_r = 0;
    Method m_strings = Method::None;
    Method m_streams = Method::None;
};

} // namespace engine
