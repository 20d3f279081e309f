/*
 * Builds, converts and compares property values. Each factory sets the type tag and the one field
 * that goes with it, int_, date_ or text_, and the conversions choose the field to read by that
 * tag, so tag and field must be set together. The integer types share int_; ToInt32 narrows what
 * ToInt64 delivers, and a conversion that fails leaves its out parameter untouched.
 */
#include "engine/Variant.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

bool ParseDecimal(const std::string& s, int64_t* out) {
    // Blanks around the number are allowed, as VariantChangeType allows them.
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    std::string t = s.substr(b, e - b + 1);
    // strtoll sets errno on overflow but does not clear it on success, so an older error would be
    // taken for one here. The end tests refuse "abc", where no digit was read, and "12x", where
    // something is left over.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || end == t.c_str() || *end != '\0') return false;
    *out = v;
    return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool DateValue::IsValid() const {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes days below; month 0 would read in front of the table.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // February 2024 gives 28 + 1 = 29 days; 1900 is no leap year, so its February stays at 28.
    int dim = days[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    return day <= dim && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
           second <= 59;
}

Variant Variant::Int(int32_t v) {
    Variant r;
    r.type_ = VT_I4;
    r.int_ = v;
    return r;
}

Variant Variant::Int64(int64_t v) {
    Variant r;
    r.type_ = VT_I8;
    r.int_ = v;
    return r;
}

Variant Variant::UInt64(uint64_t v) {
    Variant r;
    r.type_ = VT_UI8;
    r.int_ = static_cast<int64_t>(v);
    return r;
}

Variant Variant::Date(const DateValue& v) {
    Variant r;
    r.type_ = VT_DATE;
    r.date_ = v;
    return r;
}

Variant Variant::String(std::string utf8) {
    Variant r;
    r.type_ = VT_BSTR;
    r.text_ = std::move(utf8);
    return r;
}

bool Variant::ToInt64(int64_t* out) const {
    switch (type_) {
    case VT_I4:
    case VT_I8:
        *out = int_;
        return true;
    case VT_UI8:
        // int_ holds the unsigned bits, so a value above INT64_MAX shows as negative: 2^63 reads
        // as INT64_MIN and is refused.
        if (int_ < 0) return false;
        *out = int_;
        return true;
    case VT_BSTR:
        return ParseDecimal(text_, out);
    default:
        return false;
    }
}

bool Variant::ToInt32(int32_t* out) const {
    int64_t v = 0;
    if (!ToInt64(&v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool Variant::ToString(std::string* out) const {
    char buf[32];
    switch (type_) {
    case VT_BSTR:
        *out = text_;
        return true;
    case VT_I4:
    case VT_I8:
        *out = std::to_string(int_);
        return true;
    case VT_UI8:
        *out = std::to_string(static_cast<uint64_t>(int_));
        return true;
    case VT_DATE:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", date_.year, date_.month,
                      date_.day, date_.hour, date_.minute, date_.second);
        *out = buf;
        return true;
    default:
        return false;
    }
}

bool Variant::ToDate(DateValue* out) const {
    if (type_ != VT_DATE) return false;
    *out = date_;
    return true;
}

uint64_t Variant::Payload() const {
    switch (type_) {
    case VT_I4:
    case VT_I8:
    case VT_UI8:
        return static_cast<uint64_t>(int_);
    default:
        return 0;
    }
}

bool operator==(const Variant& a, const Variant& b) {
    // Nothing is converted for the comparison: Int(5) and Int64(5) differ.
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case VT_EMPTY:
        return true;
    case VT_DATE:
        return a.date_ == b.date_;
    case VT_BSTR:
        return a.text_ == b.text_;
    default:
        return a.int_ == b.int_;
    }
}

}  // namespace engine
