#pragma once
// JSON for the `--json` output of the box commands: one object written as it is built, keys
// and texts escaped (quotes, backslashes, control characters as \u00XX). Texts are UTF-8;
// the system's own ISO-8859-1 texts go through Latin1(), which converts them first.
#include <cstdint>
#include <string>
#include <vector>

class VelkJsonWriter {
public:
    VelkJsonWriter& BeginObject();
    VelkJsonWriter& EndObject();
    VelkJsonWriter& BeginArray();
    VelkJsonWriter& EndArray();
    // The key of the next value inside an object.
    VelkJsonWriter& Key(const std::string& key);
    VelkJsonWriter& String(const std::string& utf8);
    VelkJsonWriter& Latin1(const std::string& latin1);
    VelkJsonWriter& Int(long long value);
    VelkJsonWriter& Bool(bool value);
    VelkJsonWriter& Null();
    // A time as "2027-01-04T20:15:00+01:00" (local time with its offset), null for 0.
    VelkJsonWriter& Time(long long when);

    // The text so far, with a line end once the outermost value is closed.
    const std::string& Text() const { return out_; }

private:
    void beforeValue();
    void quoted(const std::string& utf8);

    std::string out_;
    std::vector<bool> first_;  // per open object or array: no member written yet
    bool afterKey_ = false;
};
