// SPDX-License-Identifier: Apache-2.0
#include "engine/pdf/ObjectAllocator.h"

#include "engine/pdf/Checked.h"
#include "engine/pdf/EngineError.h"

#include <algorithm>
#include <utility>

namespace engine {

QPDFObjectHandle ObjectAllocator::newObject(QPDFObjectHandle direct)
{
    if (m_qpdfStreams) {
        return m_qpdf.makeIndirectObject(direct); // qpdf numbers cheaply from now on
    }
    const QPDFObjGen og(takeNumber(), 0);
    m_qpdf.replaceObject(og, direct);
    return m_qpdf.getObject(og);
}

QPDFObjGen ObjectAllocator::reserve()
{
    if (m_qpdfStreams) {
        return newObject(QPDFObjectHandle::newDictionary()).getObjGen();
    }
    return QPDFObjGen(takeNumber(), 0);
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

void ObjectAllocator::startAt(long long first)
{
    // Past any object qpdf made itself while reading (a page tree's direct kid becomes an object
    // of its own): from here on every new object is numbered here, until materializeStreams.
    m_next = std::max(first, 1LL);
    while (m_next <= kHighestNumber && !m_qpdf.getObject(static_cast<int>(m_next), 0).isNull()) {
        ++m_next;
    }
}

bool ObjectAllocator::numbersLeft() const
{
    if (m_qpdfStreams) {
        // qpdf numbers past its highest.
        return m_qpdf.getObjectCount() < static_cast<std::size_t>(kHighestNumber);
    }
    return m_next <= kHighestNumber;
}

int ObjectAllocator::takeNumber()
{
    if (m_next > kHighestNumber) {
        throw EngineError(
            "no object numbers are left for new objects: " + std::to_string(kHighestNumber) +
            " is the highest a new object can take. A copy rewritten by qpdf has "
            "its objects numbered from 1.");
    }
    return static_cast<int>(m_next++); // at most kHighestNumber, just checked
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
    // Asking qpdf for its count is cheap only once it has resolved every object. In 64 bits:
    // m_next may lie past the last number an int holds, and the file's objects may reach it.
    constexpr long long last = std::numeric_limits<int>::max();
    long long highest = m_qpdfStreams
                            ? checkedCast<int>(m_qpdf.getObjectCount(), "qpdf's object count")
                            : std::min(m_next - 1, last);
    while (highest < last && !m_qpdf.getObject(static_cast<int>(highest + 1), 0).isNull()) {
        ++highest;
    }
    return static_cast<int>(highest); // at most last
}

} // namespace engine
