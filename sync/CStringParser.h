#pragma once
// The line splitter of every reply and data file, the simpler one-delimiter splitter, the
// map helpers that turn split lines into column maps, and the line readers for text held
// in memory.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/CParseOptions.h"

using QRTStringArray = std::vector<std::string>;
using QRTStringMap = std::map<std::string, std::string>;
// Map whose values are separate objects (the pointer map of the original design).
using QRTStringPtrMap = std::map<std::string, std::unique_ptr<std::string>>;

// The fields of the last Parse. One allocation per parse holds the field pointers followed
// by the field texts. Not copyable; belongs to one thread.
class CStringParser {
public:
    CStringParser() = default;
    virtual ~CStringParser();
    CStringParser(const CStringParser&) = delete;
    CStringParser& operator=(const CStringParser&) = delete;

    // Replaces the previous result by the fields of `text`; returns their number. A null
    // text leaves the parser empty (0). When memory runs out: 0, empty, errno = ENOMEM.
    int Parse(const char* text, const CParseOptions& options);
    int Parse(const std::string& text, const CParseOptions& options) {
        return Parse(text.c_str(), options);
    }

    int GetCount() const { return count_; }
    // Field `index` (0 ... count-1); index == count gives null; others give null too.
    const char* GetAt(int index) const;
    // All fields as strings.
    QRTStringArray ToArray() const;
    void Empty();

private:
    char* buffer_ = nullptr;
    char** fields_ = nullptr;
    int count_ = 0;
};

// Splits at `delimiter` with '"' as quoter ("" inside quotes is one quote). A text without
// the delimiter gives an empty array.
QRTStringArray QRTStringSeparatedBy(const std::string& text, char delimiter);
// The same split into `out`, whose strings are reused (a reply's lines then cost no
// allocation once the fields have grown); returns the field count, out.size().
size_t QRTStringSplitInto(std::string_view text, char delimiter, QRTStringArray& out);

namespace velkparse {
// The first quote or delimiter at or after p, else end.
const char* NextQuoteOrDelimiter(const char* p, const char* end, char delimiter);
}  // namespace velkparse

// The same split into strings of the caller's: `fieldAt(i)` gives the string for field i,
// which the split clears and fills. Returns the field count, 0 for a text without the
// delimiter (its bytes may then still have been written into field 0).
template <class FieldAt>
size_t QRTStringSplitWith(std::string_view text, char delimiter, FieldAt&& fieldAt) {
    size_t count = 0;
    auto nextField = [&]() -> std::string& {
        std::string& field = fieldAt(count++);
        field.clear();
        return field;
    };
    std::string* field = &nextField();
    bool inQuotes = false;
    bool sawDelimiter = false;
    const char* p = text.data();
    const char* const end = p + text.size();
    // Plain bytes are copied as runs, not one by one.
    const char* run = p;
    while ((p = velkparse::NextQuoteOrDelimiter(p, end, delimiter)) < end) {
        const char c = *p;
        if (c == '"') {
            field->append(run, static_cast<size_t>(p - run));
            if (inQuotes && p + 1 < end && p[1] == '"') {
                field->push_back('"');
                p += 2;
            } else {
                inQuotes = !inQuotes;
                ++p;
            }
            run = p;
        } else if (c == delimiter && !inQuotes) {
            field->append(run, static_cast<size_t>(p - run));
            field = &nextField();
            sawDelimiter = true;
            run = ++p;
        } else {
            ++p;
        }
    }
    field->append(run, static_cast<size_t>(end - run));
    return sawDelimiter ? count : 0;
}

// "\"text\"", or empty for an empty text.
std::string QuoteString(const std::string& text);

// Without a column map: "0" -> field 0, "1" -> field 1, ... With one (index text -> column
// name): column name -> field; a map whose size differs from the field count gives an
// empty map.
QRTStringMap QRTStringMapFromParser(const QRTStringMap* columns, const QRTStringArray& fields);
QRTStringPtrMap QRTMapFromParser(const QRTStringMap* columns, const QRTStringArray& fields);

// Replaces, position by position, the first matching prefix from the null-terminated list
// `from` by the text of the same index in `to`; always moves on by one character.
std::string QRTStringEscape(const std::string& text, const char* const* from,
                            const char* const* to);
// 1 when the null-terminated list holds `value` exactly, else 0 (also for null input).
int QRTStrPtrContainsValue(const char* const* list, const char* value);
// Copies the arguments into `out` up to the first null argument, then stores a null.
void QRTMakePtrObj(const char** out, ...);
// Walks the map and prints nothing (a hook for debugging).
void QRTPrintMap(const QRTStringMap* map);

// A read position over bytes held in memory (not owned), in place of the memory file.
class CMemFile {
public:
    CMemFile() = default;
    CMemFile(const char* data, size_t length) : data_(data), length_(length) {}
    explicit CMemFile(const std::string& text) : data_(text.data()), length_(text.size()) {}

    size_t GetLength() const { return length_; }
    size_t GetPosition() const { return position_; }
    void SeekToBegin() { position_ = 0; }
    void Seek(size_t position) { position_ = position < length_ ? position : length_; }
    bool AtEnd() const { return position_ >= length_; }
    // The next byte (0-255) or -1 at the end.
    int ReadByte() { return position_ < length_ ? static_cast<unsigned char>(data_[position_++]) : -1; }

private:
    const char* data_ = nullptr;
    size_t length_ = 0;
    size_t position_ = 0;
};

// One line from the current position: a carriage return is never stored and ends the line
// (bytes after it are dropped up to the next line feed, which is consumed); a line feed not
// after a carriage return is kept in the line; the end of the data ends the line.
std::string ReadLine(CMemFile& file);
// The same rule over any byte source: nextByte returns 0-255, or -1 at the end.
std::string ReadLineFromSource(const std::function<int()>& nextByte);

// Up to `length` bytes and at most 1023 characters from the start of `buffer`, without
// carriage returns and line feeds, stopping before the first line feed.
std::string ReadLineFromBuffer(const char* buffer, unsigned length);
