// paged.h: an array of a log's length in bounded memory. A flight log may
// be far longer than the memory a report may take (20 million lines a
// GiB), while the track's smoother runs forward and back over every line
// and the figures are sums in line order. The elements live in blocks; a
// few are held in memory, the rest in an unlinked temporary file in
// $TMPDIR (or /tmp) that goes away with the process. An array that fits in
// its held blocks never makes a file, so a short log reads as from memory.
// Access is by index as in a vector; sequential walks either way cost a
// block's read per BLOCK elements. A reference from [] stays good while no
// more than HELD - 1 other blocks of the same array are touched: enough for
// a line, its neighbours and the first line at once, as the report uses
// them; a loop that keeps an element longer copies it.
#ifndef TAVRO_REPORT_PAGED_H
#define TAVRO_REPORT_PAGED_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "flight/error.h"

namespace tavro::report {

// An unlinked temporary file, open for reading and writing; throws
// tavro::Error (no file, no line) when none can be made.
inline int open_temporary_file() {
    const char *env = std::getenv("TMPDIR");
    const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
#ifdef O_TMPFILE
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // A file system without O_TMPFILE: a fresh name, unlinked at once.
    std::string name = dir + "/tavro-report-XXXXXX";
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) throw Error("", 0, "cannot make a temporary file in " + dir + ": " + strerror(errno));
    unlink(name.c_str());
    return named;
}

template <class T>
class Paged {
    static_assert(std::is_trivially_copyable<T>::value, "the blocks are written to the file as bytes");

public:
    static constexpr size_t BLOCK = 16384;  // elements a block
    static constexpr size_t HELD = 4;       // blocks in memory at once: an element and its neighbours either side stay put

    Paged() = default;
    Paged(size_t n, const T &v) { assign(n, v); }
    Paged(const std::vector<T> &v) {  // NOLINT: a vector converts, as the tests build logs from one
        for (const T &e : v) push_back(e);
    }
    Paged(std::initializer_list<T> v) {
        for (const T &e : v) push_back(e);
    }
    Paged(const Paged &o) { copy_from(o); }
    Paged &operator=(const Paged &o) {
        if (this != &o) {
            clear();
            copy_from(o);
        }
        return *this;
    }
    Paged(Paged &&o) noexcept { take(o); }
    Paged &operator=(Paged &&o) noexcept {
        if (this != &o) {
            close_file();
            take(o);
        }
        return *this;
    }
    ~Paged() { close_file(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void clear() {
        close_file();
        slots_.clear();
        on_file_.clear();
        size_ = 0;
        fill_ = T{};
        tick_ = 0;
    }
    // n elements of value v (T{} for resize), in place of what was held.
    void assign(size_t n, const T &v) {
        clear();
        fill_ = v;
        size_ = n;
        on_file_.assign(blocks(n), false);
    }
    void resize(size_t n) {
        if (n == size_) return;
        std::vector<T> keep;  // only ever grown from empty in this program; kept general and simple
        const size_t old = size_;
        for (size_t i = 0; i < old && i < n; i++) keep.push_back((*this)[i]);
        assign(n, T{});
        for (size_t i = 0; i < keep.size(); i++) (*this)[i] = keep[i];
    }
    void reserve(size_t) {}

    void push_back(const T &v) {
        if (size_ % BLOCK == 0) on_file_.push_back(false);
        size_++;
        (*this)[size_ - 1] = v;
    }

    T &operator[](size_t i) {
        Slot &s = slot(i / BLOCK);
        s.dirty = true;
        return s.data[i % BLOCK];
    }
    const T &operator[](size_t i) const { return const_cast<Paged *>(this)->slot(i / BLOCK).data[i % BLOCK]; }
    T &front() { return (*this)[0]; }
    const T &front() const { return (*this)[0]; }
    T &back() { return (*this)[size_ - 1]; }
    const T &back() const { return (*this)[size_ - 1]; }

    // Read-only iteration, by value: an element's block may leave memory
    // while the loop goes on.
    class const_iterator {
    public:
        const_iterator(const Paged *p, size_t i) : p_(p), i_(i) {}
        T operator*() const { return (*p_)[i_]; }
        const_iterator &operator++() {
            i_++;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return i_ != o.i_; }
        bool operator==(const const_iterator &o) const { return i_ == o.i_; }

    private:
        const Paged *p_;
        size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // Whether the array has gone to its file (for the tests).
    bool spilled() const { return fd_ >= 0; }

private:
    struct Slot {
        size_t block;
        bool dirty;
        unsigned long long used;  // tick of the last access
        std::unique_ptr<T[]> data;
    };

    static size_t blocks(size_t n) { return (n + BLOCK - 1) / BLOCK; }

    Slot &slot(size_t b) {
        if (!slots_.empty() && slots_[last_].block == b) return slots_[last_];
        tick_++;
        for (size_t k = 0; k < slots_.size(); k++) {
            if (slots_[k].block == b) {
                slots_[k].used = tick_;
                last_ = k;
                return slots_[k];
            }
        }
        size_t k = slots_.size();
        if (k < HELD) {
            slots_.push_back({b, false, tick_, std::unique_ptr<T[]>(new T[BLOCK])});
        } else {
            k = 0;  // the block used longest ago goes to the file
            for (size_t j = 1; j < slots_.size(); j++)
                if (slots_[j].used < slots_[k].used) k = j;
            write_out(slots_[k]);
            slots_[k].block = b;
            slots_[k].dirty = false;
            slots_[k].used = tick_;
        }
        read_in(slots_[k]);
        last_ = k;
        return slots_[k];
    }

    void read_in(Slot &s) {
        if (!on_file_[s.block]) {
            for (size_t j = 0; j < BLOCK; j++) s.data[j] = fill_;
            return;
        }
        transfer(s, false);
    }

    void write_out(Slot &s) {
        if (!s.dirty && on_file_[s.block]) return;
        if (fd_ < 0) fd_ = open_temporary_file();
        transfer(s, true);
        on_file_[s.block] = true;
    }

    // The block's bytes to or from its place in the file.
    void transfer(Slot &s, bool write) {
        char *p = reinterpret_cast<char *>(s.data.get());
        size_t left = BLOCK * sizeof(T);
        off_t at = static_cast<off_t>(s.block * BLOCK * sizeof(T));
        while (left > 0) {
            const ssize_t done = write ? pwrite(fd_, p, left, at) : pread(fd_, p, left, at);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0)
                throw Error("", 0, std::string(write ? "cannot write" : "cannot read") +
                                       " the temporary file that holds a long log's lines: " +
                                       (done < 0 ? strerror(errno) : "it ended early"));
            p += done;
            left -= static_cast<size_t>(done);
            at += done;
        }
    }

    void close_file() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    void take(Paged &o) {
        slots_ = std::move(o.slots_);
        on_file_ = std::move(o.on_file_);
        size_ = o.size_;
        fill_ = o.fill_;
        tick_ = o.tick_;
        last_ = o.last_;
        fd_ = o.fd_;
        o.fd_ = -1;
        o.slots_.clear();
        o.on_file_.clear();
        o.size_ = 0;
    }

    void copy_from(const Paged &o) {
        for (size_t i = 0; i < o.size(); i++) push_back(o[i]);
    }

    std::vector<Slot> slots_;
    std::vector<bool> on_file_;  // per block: its bytes are in the file
    size_t size_ = 0;
    T fill_{};                   // the value of an element never written
    unsigned long long tick_ = 0;
    size_t last_ = 0;            // the slot of the last access
    int fd_ = -1;
};

}  // namespace tavro::report

#endif
