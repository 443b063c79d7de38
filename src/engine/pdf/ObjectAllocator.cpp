#include "engine/pdf/ObjectAllocator.h"

#include <utility>

namespace engine {

QPDFObjectHandle ObjectAllocator::newObject(QPDFObjectHandle direct)
{
    if (m_qpdfStreams) {
        return m_qpdf.makeIndirectObject(direct); // qpdf numbers cheaply from now on
    }
    const QPDFObjGen og(m_next++, 0);
    m_qpdf.replaceObject(og, direct);
    return m_qpdf.getObject(og);
}

QPDFObjGen ObjectAllocator::reserve()
{
    if (m_qpdfStreams) {
        return newObject(QPDFObjectHandle::newDictionary()).getObjGen();
    }
    return QPDFObjGen(m_next++, 0);
}

QPDFObjectHandle ObjectAllocator::newStream(QPDFObjectHandle dict, std::string data)
{
    if (m_qpdfStreams) {
        auto stream = m_qpdf.newStream();
        rewriteStream(stream, dict, std::move(data));
        return stream;
    }
    auto object = newObject(dict);
    m_streamData[object.getObjGen()] = std::move(data);
    return object;
}

void ObjectAllocator::rewriteStream(QPDFObjectHandle stream, QPDFObjectHandle dict,
                                    std::string data)
{
    if (auto held = m_streamData.find(stream.getObjGen()); held != m_streamData.end()) {
        m_qpdf.replaceObject(stream.getObjGen(), dict);
        held->second = std::move(data);
        return;
    }
    auto target = stream.getDict();
    for (const auto& key : dict.getKeys()) {
        target.replaceKey(key, dict.getKey(key));
    }
    stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

void ObjectAllocator::startAt(int first)
{
    // Past any object qpdf made itself while reading (a page tree's direct kid becomes an object
    // of its own): from here on every new object is numbered here, until materializeStreams.
    m_next = first;
    while (!m_qpdf.getObject(m_next, 0).isNull()) {
        ++m_next;
    }
}

void ObjectAllocator::holdStream(QPDFObjGen og, QPDFObjectHandle dict, std::string data)
{
    m_qpdf.replaceObject(og, dict);
    if (m_qpdfStreams) {
        makeQpdfStream(og, data);
    } else {
        m_streamData[og] = std::move(data);
    }
}

void ObjectAllocator::makeQpdfStream(QPDFObjGen og, const std::string& data)
{
    // The stream is made under a new number, then swapped with the dictionary that stood for it,
    // so that every reference reaches it.
    auto dict = m_qpdf.getObject(og);
    auto stream = m_qpdf.newStream(data);
    auto target = stream.getDict();
    for (const auto& key : dict.getKeys()) {
        if (key != "/Length") {
            target.replaceKey(key, dict.getKey(key));
        }
    }
    const QPDFObjGen made = stream.getObjGen();
    m_qpdf.swapObjects(og, made);
    m_qpdf.replaceObject(made, QPDFObjectHandle::newNull());
}

void ObjectAllocator::materializeStreams()
{
    m_qpdfStreams = true;
    for (auto& [og, data] : m_streamData) {
        makeQpdfStream(og, data);
    }
    m_streamData.clear();
}

int ObjectAllocator::highestNumber() const
{
    // Asking qpdf for its count is cheap only once it has resolved every object.
    int highest = m_qpdfStreams ? static_cast<int>(m_qpdf.getObjectCount()) : m_next - 1;
    while (!m_qpdf.getObject(highest + 1, 0).isNull()) {
        ++highest;
    }
    return highest;
}

} // namespace engine
