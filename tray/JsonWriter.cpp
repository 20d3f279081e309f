#include "tray/JsonWriter.h"

#include <cstdio>
#include <ctime>

#include "prefs/Latin1Text.h"

void VelkJsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

void VelkJsonWriter::quoted(const std::string& text) {
    out_ += '"';
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out_ += esc;
                } else {
                    out_ += ch;
                }
        }
    }
    out_ += '"';
}

VelkJsonWriter& VelkJsonWriter::BeginObject() {
    beforeValue();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

VelkJsonWriter& VelkJsonWriter::EndObject() {
    out_ += '}';
    first_.pop_back();
    if (first_.empty()) out_ += '\n';
    return *this;
}

VelkJsonWriter& VelkJsonWriter::BeginArray() {
    beforeValue();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

VelkJsonWriter& VelkJsonWriter::EndArray() {
    out_ += ']';
    first_.pop_back();
    if (first_.empty()) out_ += '\n';
    return *this;
}

VelkJsonWriter& VelkJsonWriter::Key(const std::string& key) {
    beforeValue();
    quoted(key);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

VelkJsonWriter& VelkJsonWriter::String(const std::string& utf8) {
    beforeValue();
    quoted(utf8);
    return *this;
}

VelkJsonWriter& VelkJsonWriter::Latin1(const std::string& latin1) { return String(VelkLatin1ToUtf8(latin1)); }

VelkJsonWriter& VelkJsonWriter::Int(long long value) {
    beforeValue();
    out_ += std::to_string(value);
    return *this;
}

VelkJsonWriter& VelkJsonWriter::Bool(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

VelkJsonWriter& VelkJsonWriter::Null() {
    beforeValue();
    out_ += "null";
    return *this;
}

VelkJsonWriter& VelkJsonWriter::Time(long long when) {
    if (when == 0) return Null();
    const time_t t = static_cast<time_t>(when);
    struct tm local;
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long off = local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", local.tm_gmtoff < 0 ? '-' : '+', static_cast<int>(off / 3600 % 100),
                  static_cast<int>(off % 3600 / 60));
    return String(std::string(text) + zone);
}
