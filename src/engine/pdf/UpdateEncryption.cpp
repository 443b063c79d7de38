// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/UpdateEncryption.h"

#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QUtil.hh>

#include <array>
#include <stdexcept>

namespace engine {

namespace {

constexpr std::size_t kBlock = QPDFCryptoImpl::rijndael_buf_size;

UpdateEncryption::Method methodOf(QPDF::encryption_method_e method)
{
    switch (method) {
    case QPDF::e_none:
        return UpdateEncryption::Method::None;
    case QPDF::e_rc4:
        return UpdateEncryption::Method::Rc4;
    case QPDF::e_aes:
        return UpdateEncryption::Method::Aes128;
    case QPDF::e_aesv3:
        return UpdateEncryption::Method::Aes256;
    case QPDF::e_unknown:
        break;
    }
    throw std::runtime_error("the document is encrypted with a method that cannot be written");
}

const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string rc4(std::string_view data, const std::string& key)
{
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->RC4_init(bytes(key), static_cast<int>(key.size()));
    std::string out(data.size(), '\0');
    crypto->RC4_process(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                        reinterpret_cast<unsigned char*>(out.data()));
    crypto->RC4_finalize();
    return out;
}

// AES in CBC mode as encrypted PDF objects hold it: a random initialisation vector, then the
// data padded to whole blocks with n bytes of value n (a whole block when it fits exactly).
std::string aes(std::string_view data, const std::string& key)
{
    std::array<unsigned char, kBlock> iv{};
    QUtil::initializeWithRandomBytes(iv.data(), iv.size());
    std::string out(reinterpret_cast<const char*>(iv.data()), iv.size());
    std::string padded(data);
    const std::size_t pad = kBlock - padded.size() % kBlock;
    padded.append(pad, static_cast<char>(pad));
    out.reserve(out.size() + padded.size());

    // The provider chains the blocks through this buffer, which it may keep and change.
    std::array<unsigned char, kBlock> chain = iv;
    auto crypto = QPDFCryptoProvider::getImpl();
    crypto->rijndael_init(true, bytes(key), key.size(), true, chain.data());
    std::array<unsigned char, kBlock> in{};
    std::array<unsigned char, kBlock> cipher{};
    for (std::size_t at = 0; at < padded.size(); at += kBlock) {
        padded.copy(reinterpret_cast<char*>(in.data()), kBlock, at);
        crypto->rijndael_process(in.data(), cipher.data());
        out.append(reinterpret_cast<const char*>(cipher.data()), cipher.size());
    }
    crypto->rijndael_finalize();
    return out;
}

bool isSignatureDictionary(QPDFObjectHandle dict)
{
    auto type = dict.getKey("/Type");
    return (type.isName() && (type.getName() == "/Sig" || type.getName() == "/DocTimeStamp")) ||
           (dict.getKey("/ByteRange").isArray() && dict.getKey("/Contents").isString());
}

std::string hexString(const std::string& raw)
{
    return "<" + QUtil::hex_encode(raw) + ">";
}

} // namespace

UpdateEncryption::UpdateEncryption(QPDF& qpdf)
{
    int p = 0;
    QPDF::encryption_method_e streams = QPDF::e_none;
    QPDF::encryption_method_e strings = QPDF::e_none;
    QPDF::encryption_method_e files = QPDF::e_none;
    if (!qpdf.isEncrypted(m_r, p, m_v, streams, strings, files)) {
        throw std::runtime_error("the document is not encrypted");
    }
    // qpdf reports methods from crypt filters, which exist from V 4 on; before, everything is
    // RC4.
    m_streams = m_v < 4 ? Method::Rc4 : methodOf(streams);
    m_strings = m_v < 4 ? Method::Rc4 : methodOf(strings);
    m_key = qpdf.getEncryptionKey();
    if (m_key.empty()) {
        throw std::runtime_error("the document's key is not known");
    }
}

std::string UpdateEncryption::encrypt(std::string_view data, QPDFObjGen og, Method method) const
{
    switch (method) {
    case Method::None:
        return std::string(data);
    case Method::Rc4:
        return rc4(data, QPDF::compute_data_key(m_key, og.getObj(), og.getGen(), false, m_v, m_r));
    case Method::Aes128:
    case Method::Aes256:
        // From V 5 on the key is the document's own for every object, below it each object's
        // own, whichever AES the crypt filter names: as qpdf reads the document's objects, and
        // as a V 4 document whose filter says /AESV3 holds them.
        return aes(data, QPDF::compute_data_key(m_key, og.getObj(), og.getGen(), true, m_v, m_r));
    }
    throw std::runtime_error("unknown encryption method");
}

std::string UpdateEncryption::encryptString(std::string_view plain, QPDFObjGen og) const
{
    return encrypt(plain, og, m_strings);
}

std::string UpdateEncryption::encryptStream(std::string_view data, QPDFObjGen og) const
{
    return encrypt(data, og, m_streams);
}

std::string UpdateEncryption::unparse(QPDFObjectHandle object, QPDFObjGen og) const
{
    if (object.isStream()) {
        throw std::logic_error("UpdateEncryption::unparse takes a stream's dictionary");
    }
    return unparseValue(object, og, true);
}

std::string UpdateEncryption::unparseValue(QPDFObjectHandle object, QPDFObjGen og, bool top) const
{
    if (!top && object.isIndirect()) {
        return object.unparse(); // "n g R"
    }
    if (object.isString()) {
        return hexString(encryptString(object.getStringValue(), og));
    }
    if (object.isArray()) {
        std::string out = "[";
        for (auto& item : object.aitems()) {
            out += " " + unparseValue(item, og, false);
        }
        return out + " ]";
    }
    if (object.isDictionary()) {
        const bool signature = isSignatureDictionary(object);
        std::string out = "<<";
        // The entries as they are: getKeys() would resolve every reference to leave out the
        // null ones (see ObjectText.h); a direct null is left out, as qpdf leaves it out.
        for (auto& [key, value] : object.getDictAsMap()) {
            if (!value.isIndirect() && value.isNull()) {
                continue;
            }
            out += " " + QPDFObjectHandle::newName(key).unparse() + " " +
                   (signature && key == "/Contents" && value.isString()
                        ? hexString(value.getStringValue())
                        : unparseValue(value, og, false));
        }
        return out + " >>";
    }
    return object.unparse();
}

} // namespace engine
