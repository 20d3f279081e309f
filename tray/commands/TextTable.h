#pragma once
// A table for the terminal: UTF-8 cells in columns two blanks apart, each as wide as its
// widest cell (counted in characters), the last column not padded.
#include <ostream>
#include <string>
#include <vector>

class VelkTextTable {
public:
    void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    void Print(std::ostream& out) const;

    // Characters of a UTF-8 text.
    static size_t Width(const std::string& utf8);
    // The text cut to `max` characters, "..." at the end when cut.
    static std::string Clip(const std::string& utf8, size_t max);

private:
    std::vector<std::vector<std::string>> rows_;
};
