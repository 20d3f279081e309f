/*
 * Cuts delimited, optionally quoted text into fields, turns field lists into maps and reads single
 * lines from byte sources. CStringParser::Parse runs one splitter twice, first counting and then
 * writing, and keeps the result in a single block that GetAt points into and ToArray copies from.
 * Pointers from GetAt therefore end with the next Parse, Empty or the destructor.
 * QRTStringSplitInto is a separate route that fills the caller's own strings, so they can be
 * reused from line to line. Arrays from either route can go to the map builders, which look up
 * column names by the decimal text of the field index.
 */
#include "sync/CStringParser.h"

#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The splitting rule, run twice: once with a counting sink, once with a writing sink, so
// the second pass knows exactly how much room the fields need.
template <class Sink>
void splitFields(const char* text, size_t length, const CParseOptions& o, Sink& sink) {
    if (length == 0) return;
    const char quoter = o.GetQuoter();
    const char escape = o.GetEscape();
    const char delimiter = o.GetDelimiter();
    const bool hasQuoter = quoter != 0;
    const bool hasEscape = escape != 0;
    const bool hasDelimiter = delimiter != 0;
    const bool keepQuote = o.IsKeepQuote();
    // Characters that need the full rule; all others are copied in runs.
    unsigned char special[256] = {0};
    // One bit per role, so that the mask further down can switch the delimiter off inside quotes.
    if (hasEscape) special[static_cast<unsigned char>(escape)] |= 1;
    if (hasQuoter) special[static_cast<unsigned char>(quoter)] |= 2;
    if (hasDelimiter) special[static_cast<unsigned char>(delimiter)] |= 4;

    size_t pos = 0;
    bool inQuotes = false;
    bool endedByDelimiter = false;
    // An opening quoter at the very start is never kept.
    if (hasQuoter && text[0] == quoter && length > 1) {
        pos = 1;
        inQuotes = true;
    }
    while (pos < length) {
        sink.begin();
        for (;;) {
            size_t k = 0;
            if (hasEscape)
                while (pos < length && text[pos] == escape) {
                    ++k;
                    ++pos;
                }
            bool keep = true;
            if (hasQuoter && pos < length && text[pos] == quoter) {
                // An even number of escapes leaves the quoter active, an odd number makes it a
                // plain character. Either way half of them are written: three backslashes and a
                // quoter give one backslash and the quoter. Escapes before any other character are
                // all kept.
                if (k % 2 == 0) {
                    if (inQuotes && pos + 1 < length && text[pos + 1] == quoter)
                        ++pos;  // a doubled quoter inside quotes: keep the second one
                    else
                        keep = keepQuote;
                    inQuotes = !inQuotes;
                }
                k /= 2;
            }
            if (k) sink.repeat(escape, k);
            if (pos >= length) break;
            if (!inQuotes && hasDelimiter && text[pos] == delimiter) {
                ++pos;
                // Only the run after a field is swallowed, so leading delimiters still give one
                // empty field: " a b" split at blanks gives "", "a" and "b".
                if (o.IsGather())
                    while (pos < length && text[pos] == delimiter) ++pos;
                endedByDelimiter = true;
                break;
            }
            if (keep) sink.put(text[pos]);
            ++pos;
            endedByDelimiter = false;
            // Inside quotes 3 leaves out the delimiter's bit, so delimiters there are copied as
            // plain text; outside, 7 stops at all three kinds.
            const unsigned char mask = inQuotes ? 3 : 7;
            const size_t run = pos;
            while (pos < length && !(special[static_cast<unsigned char>(text[pos])] & mask)) ++pos;
            if (pos > run) sink.run(text + run, pos - run);
        }
        sink.end();
    }
    // "a," ends here with the flag set: without RTrim it gives "a" and "", with RTrim just "a".
    if (endedByDelimiter && !o.IsRTrim()) {
        sink.begin();
        sink.end();
    }
}

// Must count exactly what WriteSink writes, the terminator in end() included, because the block is
// sized from it and the writer checks no bounds.
struct CountSink {
    size_t fields = 0;
    size_t chars = 0;
    void begin() { ++fields; }
    void put(char) { ++chars; }
    void repeat(char, size_t k) { chars += k; }
    void run(const char*, size_t n) { chars += n; }
    void end() { ++chars; }
};

// Each begin() stores the start of a field in the next slot, and `out` moves on through the
// character area.
struct WriteSink {
    char** slot;
    char* out;
    void begin() { *slot++ = out; }
    void put(char c) { *out++ = c; }
    void repeat(char c, size_t k) {
        std::memset(out, c, k);
        out += k;
    }
    void run(const char* from, size_t n) {
        std::memcpy(out, from, n);
        out += n;
    }
    void end() { *out++ = '\0'; }
};

}  // namespace

CStringParser::~CStringParser() { Empty(); }

// The pointer table lies inside buffer_, so one free releases everything; a repeated call does no
// harm.
void CStringParser::Empty() {
    std::free(buffer_);
    buffer_ = nullptr;
    fields_ = nullptr;
    count_ = 0;
}

// The old block is freed first, so `text` must not point into this parser's own fields. Null and
// empty text give 0 fields; a failure also gives 0, but sets errno to ENOMEM.
int CStringParser::Parse(const char* text, const CParseOptions& options) {
    Empty();
    if (!text) return count_;
    const size_t length = std::strlen(text);
    CountSink counter;
    splitFields(text, length, options, counter);
    if (counter.fields == 0) return 0;
    if (counter.fields >= static_cast<size_t>(INT32_MAX)) {
        errno = ENOMEM;
        return 0;
    }
    // Pointer table first, for alignment, then the characters. "a,bc" split at commas needs three
    // pointers, the last one null, and 2 + 3 characters with terminators.
    const size_t pointerBytes = sizeof(char*) * (counter.fields + 1);
    char* block = static_cast<char*>(std::malloc(pointerBytes + counter.chars));
    if (!block) {
        errno = ENOMEM;
        return 0;
    }
    buffer_ = block;
    fields_ = reinterpret_cast<char**>(block);
    WriteSink writer{fields_, block + pointerBytes};
    splitFields(text, length, options, writer);
    *writer.slot = nullptr;
    count_ = static_cast<int>(counter.fields);
    return count_;
}

const char* CStringParser::GetAt(int index) const {
    // An index equal to count_ is allowed and yields the null that closes the table.
    if (!fields_ || index < 0 || index > count_) return nullptr;
    return fields_[index];
}

QRTStringArray CStringParser::ToArray() const {
    QRTStringArray out;
    out.reserve(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) out.emplace_back(fields_[i]);
    return out;
}

QRTStringArray QRTStringSeparatedBy(const std::string& text, char delimiter) {
    QRTStringArray out;
    QRTStringSplitInto(text, delimiter, out);
    return out;
}

namespace velkparse {

// Eight bytes are tried at a time: a reply is mostly plain bytes.
const char* NextQuoteOrDelimiter(const char* p, const char* end, char delimiter) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    const uint64_t quotes = kOnes * static_cast<unsigned char>('"');
    const uint64_t delimiters = kOnes * static_cast<unsigned char>(delimiter);
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        // A matching byte becomes zero, and the subtraction below turns a zero byte into a set
        // high bit.
        const uint64_t a = v ^ quotes;
        const uint64_t b = v ^ delimiters;
        // The lowest byte found is exact (a borrow only marks bytes above a real match).
        const uint64_t found = ((a - kOnes) & ~a & kHighs) | ((b - kOnes) & ~b & kHighs);
        // The lowest set bit gives the byte's position: a match in byte 2 sets bit 23, and 23 >> 3
        // is 2.
        if (found) return p + (__builtin_ctzll(found) >> 3);
        p += 8;
    }
#endif
    while (p < end && *p != '"' && *p != delimiter) ++p;
    return p;
}

}  // namespace velkparse

size_t QRTStringSplitInto(std::string_view text, char delimiter, QRTStringArray& out) {
    // A string is added only when the index equals the current size, so indexes must arrive in
    // order. Adding may move the strings, so references from earlier calls must not be kept.
    const size_t count = QRTStringSplitWith(text, delimiter, [&out](size_t i) -> std::string& {
        if (i == out.size()) out.emplace_back();
        return out[i];
    });
    // Drops what a longer earlier line left behind: 5 strings before and 3 fields now leave 3.
    out.resize(count);
    return count;
}

std::string QuoteString(const std::string& text) {
    if (text.empty()) return std::string();
    return "\"" + text + "\"";
}

namespace {

// With columns {"0": "id", "1": "name"}, the fields "7" and "News" become id = 7 and name = News;
// without columns the keys are "0" and "1". A differing number of columns and fields gives an
// empty map, and a field whose index has no column is skipped.
template <class Map, class MakeValue>
Map mapFromFields(const QRTStringMap* columns, const QRTStringArray& fields, MakeValue make) {
    Map out;
    if (fields.empty() || (columns && columns->size() != fields.size())) return out;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string index = std::to_string(i);
        if (!columns) {
            out[index] = make(fields[i]);
            continue;
        }
        auto name = columns->find(index);
        if (name != columns->end()) out[name->second] = make(fields[i]);
    }
    return out;
}

}  // namespace

QRTStringMap QRTStringMapFromParser(const QRTStringMap* columns, const QRTStringArray& fields) {
    return mapFromFields<QRTStringMap>(columns, fields, [](const std::string& v) { return v; });
}

QRTStringPtrMap QRTMapFromParser(const QRTStringMap* columns, const QRTStringArray& fields) {
    return mapFromFields<QRTStringPtrMap>(
        columns, fields, [](const std::string& v) { return std::make_unique<std::string>(v); });
}

// The pairs are tried in list order at each position and the first hit wins. Written text is not
// searched again: with "+" to "%2B" and " " to "+", "a b+c" becomes "a+b%2Bc". `from` ends with a
// null, and `to` needs an entry for each of its strings.
std::string QRTStringEscape(const std::string& text, const char* const* from,
                            const char* const* to) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        for (size_t j = 0; from && from[j]; ++j) {
            const size_t len = std::strlen(from[j]);
            if (text.compare(i, len, from[j]) == 0 && i + len <= text.size()) {
                if (to && to[j]) out += to[j];
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i]);
    }
    return out;
}

int QRTStrPtrContainsValue(const char* const* list, const char* value) {
    if (!list || !value) return 0;
    for (size_t i = 0; list[i]; ++i)
        if (std::strcmp(list[i], value) == 0) return 1;
    return 0;
}

// Stores the pointers, not copies. The arguments must end with a null char pointer, and `out`
// needs room for one entry more than there are strings.
void QRTMakePtrObj(const char** out, ...) {
    if (!out) return;
    va_list args;
    va_start(args, out);
    size_t i = 0;
    for (const char* p = va_arg(args, const char*); p; p = va_arg(args, const char*)) out[i++] = p;
    out[i] = nullptr;
    va_end(args);
}

void QRTPrintMap(const QRTStringMap* map) {
    if (!map) return;
    for (const auto& entry : *map) (void)entry;
}

// Only a carriage return starts the line end; a lone line feed stays in the line. A negative value
// ends the input, and the text read so far is returned, so an empty result can mean an empty line
// or no more input.
std::string ReadLineFromSource(const std::function<int()>& nextByte) {
    std::string line;
    bool sawReturn = false;
    for (int b = nextByte(); b >= 0; b = nextByte()) {
        if (b == '\r') {
            sawReturn = true;
            continue;
        }
        if (sawReturn) {
            if (b == '\n') break;
            continue;  // dropped until the line feed arrives
        }
        line.push_back(static_cast<char>(b));
    }
    return line;
}

std::string ReadLine(CMemFile& file) {
    // Same rule as ReadLineFromSource, without a call per byte: replies are read this way.
    std::string line;
    bool sawReturn = false;
    for (int b = file.ReadByte(); b >= 0; b = file.ReadByte()) {
        if (b == '\r') {
            sawReturn = true;
            continue;
        }
        if (sawReturn) {
            if (b == '\n') break;
            continue;
        }
        line.push_back(static_cast<char>(b));
    }
    return line;
}

// Unlike the readers above, this one stops at a bare line feed or a zero byte and skips carriage
// returns wherever they stand. At most 1023 characters are kept.
std::string ReadLineFromBuffer(const char* buffer, unsigned length) {
    std::string line;
    if (!buffer) return line;
    for (unsigned i = 0; i < length && line.size() < 1023; ++i) {
        const char c = buffer[i];
        if (c == '\n' || c == '\0') break;
        if (c == '\r') continue;
        line.push_back(c);
    }
    return line;
}
