// SPDX-License-Identifier: Apache-2.0
#include "cli/JsonReport.h"

#include "files/AtomicSave.h"
#include "tessarn/Version.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace cli {

namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0 when it does not start with
// one: overlong forms, surrogates and code points beyond U+10FFFF are not valid.
std::size_t utf8SequenceLength(std::string_view text)
{
    // Bytes are compared as unsigned, since a plain char may be negative from 0x80 up. The first
    // byte is read before any size check, so text must not be empty; the loop in jsonString sees
    // to that.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // 0xC0 and 0xC1 are left out as leads because they could only begin overlong forms of
        // ASCII.
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong form, so after E0 the second byte starts at A0; ED A0 80
        // would be the surrogate U+D800, so after ED it ends at 9F.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first code point that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last there is.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of text gives 0 and nothing is
    // read past it.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

const char* statusName(const ReportEntry& entry)
{
    // stopped is tested first because a stopped document may also carry a nonzero exitStatus,
    // which would show it as failed. Statuses 1 and 2 both read "failed"; the exitStatus member
    // tells them apart.
    return entry.stopped ? "stopped" : entry.exitStatus == 0 ? "ok" : "failed";
}

std::string jsonValue(const ReportOption& option)
{
    struct Writer {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool value) const { return value ? "true" : "false"; }
        std::string operator()(long long value) const { return std::to_string(value); }
        std::string operator()(const std::string& value) const { return jsonString(value); }
    };
    return std::visit(Writer{}, option.value);
}

} // namespace

std::string secondsText(double seconds)
{
    char buffer[32];
    // to_chars writes no terminating NUL, so the string is cut at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds < 0 ? 0 : seconds,
                                      std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        const unsigned char c = static_cast<unsigned char>(text[0]);
        if (length == 0) {
            out += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string jsonReport(const std::vector<ReportOption>& options,
                       const std::vector<ReportEntry>& entries)
{
    int ok = 0;
    int stopped = 0;
    int worst = 0;
    std::string out = "{\n  \"format\": " + std::to_string(kReportFormat) + ",";
    out += "\n  \"version\": " + jsonString(tessarn::kVersion) + ",";
    out += "\n  \"options\": {";
    for (std::size_t i = 0; i < options.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(options[i].name) + ": " + jsonValue(options[i]);
    }
    out += "},\n  \"documents\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ReportEntry& entry = entries[i];
        // Each entry counts as ok, stopped or neither, never as two of them, so the subtraction
        // that gives "failed" below cannot wrap around.
        ok += entry.exitStatus == 0 && !entry.stopped ? 1 : 0;
        stopped += entry.stopped ? 1 : 0;
        worst = std::max(worst, entry.exitStatus);
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"input\": " + jsonString(entry.input);
        out += ", \"output\": " + jsonString(entry.output);
        out += ", \"status\": " + jsonString(statusName(entry));
        out += ", \"exitStatus\": " + std::to_string(entry.exitStatus);
        out +=
            ", \"pages\": " + (entry.pages < 0 ? std::string("null") : std::to_string(entry.pages));
        out += ", \"fields\": " + std::to_string(entry.fields);
        auto number = [](long long value) {
            return value < 0 ? std::string("null") : std::to_string(value);
        };
        out += ", \"firstNumber\": " + number(entry.firstNumber);
        out += ", \"lastNumber\": " + number(entry.lastNumber);
        out += ", \"seconds\": " + secondsText(entry.seconds);
        out += ", \"message\": " + jsonString(entry.message) + "}";
    }
    out += entries.empty() ? "]" : "\n  ]";
    // The totals follow the documents because the loop above adds them up while it writes the
    // entries.
    out += ",\n  \"documentCount\": " + std::to_string(entries.size());
    out += ",\n  \"ok\": " + std::to_string(ok);
    out += ",\n  \"failed\": " + std::to_string(entries.size() - ok - stopped);
    out += ",\n  \"stopped\": " + std::to_string(stopped);
    out += ",\n  \"exitStatus\": " + std::to_string(worst) + "\n}\n";
    return out;
}

void writeJsonReport(const std::string& path, const std::vector<ReportOption>& options,
                     const std::vector<ReportEntry>& entries)
{
    // The whole text is built before the save begins, and commit comes last, so an exception on
    // the way leaves without committing.
    const std::string text = jsonReport(options, entries);
    files::AtomicSave save(path);
    save.write(text.data(), text.size());
    save.commit();
}

} // namespace cli
