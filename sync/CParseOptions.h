#pragma once
// How CStringParser splits a line: delimiter, quote and escape characters (0: none) and
// three switches. The five fixed option sets below are what the library's readers use.

class CParseOptions {
public:
    constexpr CParseOptions(char delimiter, char quoter, char escape, bool gather, bool rtrim,
                            bool keepQuote)
        : delimiter_(delimiter), quoter_(quoter), escape_(escape), gather_(gather),
          rtrim_(rtrim), keepQuote_(keepQuote) {}
    constexpr CParseOptions(const CParseOptions&) = default;
    CParseOptions& operator=(const CParseOptions&) = default;

    void SetDelimiter(char c) { delimiter_ = c; }
    void SetQuoter(char c) { quoter_ = c; }
    void SetEscape(char c) { escape_ = c; }
    constexpr char GetDelimiter() const { return delimiter_; }
    constexpr char GetQuoter() const { return quoter_; }
    constexpr char GetEscape() const { return escape_; }
    void NoDelimiter() { delimiter_ = 0; }
    void NoQuoter() { quoter_ = 0; }
    void NoEscape() { escape_ = 0; }
    constexpr bool IsDelimiter(char c) const { return delimiter_ != 0 && c == delimiter_; }
    constexpr bool IsQuoter(char c) const { return quoter_ != 0 && c == quoter_; }
    constexpr bool IsEscape(char c) const { return escape_ != 0 && c == escape_; }

    // A run of delimiters counts as one.
    void SetGather(bool on) { gather_ = on; }
    // A delimiter at the very end opens no further, empty field.
    void SetRTrim(bool on) { rtrim_ = on; }
    // Quoters that open or close a quoted part stay in the field.
    void SetKeepQuote(bool on) { keepQuote_ = on; }
    constexpr bool IsGather() const { return gather_; }
    constexpr bool IsRTrim() const { return rtrim_; }
    constexpr bool IsKeepQuote() const { return keepQuote_; }

private:
    char delimiter_;
    char quoter_;
    char escape_;
    bool gather_;
    bool rtrim_;
    bool keepQuote_;
};

//                                           delim quote escape gather rtrim keepQuote
inline constexpr CParseOptions kSpaceOptions(' ', '"', 0, true, true, false);
inline constexpr CParseOptions kSemicolonOptions(';', '"', 0, false, true, false);
inline constexpr CParseOptions kCommaOptions(',', '"', 0, false, true, false);
inline constexpr CParseOptions kEscapedCommaOptions(',', '"', '\\', false, false, false);
inline constexpr CParseOptions kTabOptions('\t', '"', 0, false, true, false);
