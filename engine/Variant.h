#pragma once
// The value of an engine property: empty, 32-bit or 64-bit integer, local date-time, or text.
// Text is UTF-8 (the engine side is Unicode; the 8-bit system text is converted at the
// boundary, see CRecordConverter). Types keep COM's VARTYPE numbers.
#include <cstdint>
#include <string>

namespace engine {

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_I8 = 20,
    VT_UI8 = 21,
};

// A local date and time; second 0..59.
struct DateValue {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool IsValid() const;  // a real calendar date and time of day
    friend bool operator==(const DateValue& a, const DateValue& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second;
    }
    friend bool operator!=(const DateValue& a, const DateValue& b) { return !(a == b); }
};

class Variant {
public:
    Variant() = default;
    static Variant Int(int32_t v);
    static Variant Int64(int64_t v);
    static Variant UInt64(uint64_t v);
    static Variant Date(const DateValue& v);
    static Variant String(std::string utf8);

    VarType type() const { return type_; }
    bool empty() const { return type_ == VT_EMPTY; }
    void Clear() { *this = Variant(); }

    // Conversions in the manner of VariantChangeType; false when the value does not convert.
    // Int32: from I4, from I8/UI8 in range, from a text that is a whole decimal number.
    bool ToInt32(int32_t* out) const;
    // Int64: from I4, I8, UI8 up to INT64_MAX, decimal text.
    bool ToInt64(int64_t* out) const;
    // Text: a text as it is; integers in decimal; a date as "YYYY-MM-DD HH:MM:SS".
    bool ToString(std::string* out) const;
    // Date: only from a date value.
    bool ToDate(DateValue* out) const;

    // The 8-byte payload as a COM VARIANT holds it (I4 sign-extended; 0 for text, date, empty).
    uint64_t Payload() const;

    // Direct access; the value is meaningless for another type.
    int64_t integer() const { return int_; }
    const DateValue& date() const { return date_; }
    const std::string& text() const { return text_; }

    // Same type and same value (two empty values are equal).
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

private:
    VarType type_ = VT_EMPTY;
    int64_t int_ = 0;  // I4, I8; UI8 stored bit for bit
    DateValue date_;
    std::string text_;
};

}  // namespace engine
