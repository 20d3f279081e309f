#pragma once
// A growing byte buffer for the long texts of a sync run (a store as read, the entries a merge
// writes). A long buffer is mapped memory that asks for huge pages and grows by remapping, so
// it is never copied as it grows; on this kind of machine faulting in a few megabytes page by
// page costs more than building the text in them. Short buffers are plain heap memory.
//
// Threads: none of its own; one owner at a time.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class GuidexTextBuffer {
public:
    GuidexTextBuffer() = default;
    ~GuidexTextBuffer() { release(); }
    GuidexTextBuffer(const GuidexTextBuffer&) = delete;
    GuidexTextBuffer& operator=(const GuidexTextBuffer&) = delete;
    GuidexTextBuffer(GuidexTextBuffer&& other) noexcept { take(other); }
    GuidexTextBuffer& operator=(GuidexTextBuffer&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::string_view view() const { return std::string_view(data_, size_); }
    std::string str() const { return std::string(data_, size_); }

    // Keeps the memory for the next text.
    void clear() { size_ = 0; }
    // Gives the memory back.
    void release();
    void reserve(size_t bytes) {
        if (bytes > capacity_) grow(bytes);
    }

    void append(const char* text, size_t n) {
        if (n > capacity_ - size_) grow(size_ + n);
        if (n) std::memcpy(data_ + size_, text, n);
        size_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = c;
    }
    GuidexTextBuffer& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    GuidexTextBuffer& operator+=(char c) {
        push_back(c);
        return *this;
    }

    // Room for `n` more bytes at the end, to be written directly and then taken by commit().
    char* room(size_t n) {
        if (n > capacity_ - size_) grow(size_ + n);
        return data_ + size_;
    }
    void commit(size_t n) { size_ += n; }
    // Drops the end from `n` on.
    void truncate(size_t n) {
        if (n < size_) size_ = n;
    }

private:
    void grow(size_t needed);
    void take(GuidexTextBuffer& other) {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.mapped_ = false;
    }

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;
};
