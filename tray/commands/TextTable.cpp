/*
 * Prints in two passes over the stored rows: the first finds each column's widest cell, the second
 * pads to it. Lengths are counted in UTF-8 characters, not bytes, so accented text stays aligned.
 */
#include "tray/commands/TextTable.h"

#include <algorithm>

size_t VelkTextTable::Width(const std::string& text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: "é" is two bytes but adds 1.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string VelkTextTable::Clip(const std::string& text, size_t max) {
    // Below 4 there is no room for a character and the dots, so the text is returned whole.
    if (max < 4 || Width(text) <= max) return text;
    size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of a character, so none is split; a max of 10 keeps 7
            // characters and the dots.
            if (chars == max - 3) break;
            ++chars;
        }
    }
    return text.substr(0, i) + "...";
}

void VelkTextTable::Print(std::ostream& out) const {
    std::vector<size_t> widths;
    for (const auto& row : rows_) {
        // Rows may differ in length; the longest sets the number of columns.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    }
    for (const auto& row : rows_) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) line += "  ";
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - Width(row[c]), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
}
