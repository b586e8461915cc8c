// Storage of the exchange-format library: owned lists of the sample tree (1-based, present or
// absent) and the count arrays (1 to 3 indices, lower bound 1).
//
// Creation never throws: a list or an array that cannot be created is reported as false, so
// that the library can answer in QEX_OK and QEX_ERROR. The library checks every index it uses
// against the extents before it indexes; indexing from outside is checked when VYK_CHECKED is
// defined and throws QexIndexError naming the list and the index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vyk {

class QexIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Test seam: while it holds a list's path (as the allocation messages print it), the
// creation of that list fails as if the memory had run out; qex_injected_failure_skip
// creations of that path succeed first. Empty: no injection.
struct QexAllocationInjection {
    std::string path;
    int skip = 0;
};
QexAllocationInjection& qex_injected_allocation_failure();
// True when the creation of the list of this path is to fail now (consumes one skip).
bool qex_injected_failure_due(std::string_view path);

[[noreturn]] void qex_index_failure(std::string_view what, long index, long extent);

// The most entries one list or array may have: far beyond any real file, and small enough
// that a size computation cannot overflow.
inline constexpr long qex_max_list_entries = 1L << 28;

template <class T>
class QexList {
public:
    bool present() const { return present_; }
    long extent() const { return static_cast<long>(items_.size()); }

    // Creates the list with n entries in their empty state, releasing what it held. n of 0
    // or less leaves it absent, unless keep_empty asks for a present list without entries.
    // False when the memory cannot be had (the list is then absent).
    bool create(long n, std::string_view path, bool keep_empty = false) {
        release();
        if (n <= 0 && !keep_empty) return true;
        if (n < 0) n = 0;
        if (n > qex_max_list_entries || qex_injected_failure_due(path)) return false;
        try {
            items_.resize(static_cast<std::size_t>(n));
        } catch (const std::exception&) {
            release();
            return false;
        }
        present_ = true;
        return true;
    }

    void release() {
        std::vector<T>().swap(items_);
        present_ = false;
    }

    bool operator==(const QexList& o) const { return present_ == o.present_ && items_ == o.items_; }

    T& operator()(long i) { return items_[index(i)]; }
    const T& operator()(long i) const { return items_[index(i)]; }
    std::vector<T>& items() { return items_; }
    const std::vector<T>& items() const { return items_; }

private:
    std::size_t index(long i) const {
#ifdef VYK_CHECKED
        if (i < 1 || i > extent()) qex_index_failure("list", i, extent());
#endif
        return static_cast<std::size_t>(i - 1);
    }
    std::vector<T> items_;
    bool present_ = false;
};

// A count array: integers (zero-filled) or texts (blank), extents fixed at creation.
template <class T, int R>
class QexCountArray {
    static_assert(R >= 1 && R <= 3, "one to three indices");

public:
    QexCountArray() = default;
    QexCountArray(const QexCountArray& o) { copy_from(o); }
    QexCountArray& operator=(const QexCountArray& o) {
        if (this != &o) copy_from(o);
        return *this;
    }
    QexCountArray(QexCountArray&&) noexcept = default;
    QexCountArray& operator=(QexCountArray&&) noexcept = default;

    // Creates the array with the given extents (each clamped at zero), releasing the old one.
    // False when it cannot be had; the array is then absent.
    bool allocate(const std::array<long, R>& extents, std::string_view name) {
        release();
        std::size_t total = 1;
        for (int k = 0; k < R; ++k) {
            ext_[k] = extents[k] > 0 ? extents[k] : 0;
            if (ext_[k] > qex_max_list_entries) return fail();
            total *= static_cast<std::size_t>(ext_[k]);
            if (total > static_cast<std::size_t>(qex_max_list_entries)) return fail();
        }
        if (qex_injected_failure_due(name)) return fail();
        size_ = total;
        const std::size_t n = size_ > 0 ? size_ : 1;
        if constexpr (std::is_arithmetic_v<T>) {
            // Zero-filled by the system: pages that are never written cost no memory.
            void* p = std::calloc(n, sizeof(T));
            if (!p) return fail();
            data_.reset(static_cast<T*>(p));
        } else {
            try {
                data_.reset(new T[n]());
            } catch (const std::exception&) {
                return fail();
            }
        }
        allocated_ = true;
        return true;
    }

    void release() {
        data_.reset();
        allocated_ = false;
        size_ = 0;
        ext_.fill(0);
    }

    bool allocated() const { return allocated_; }
    long extent(int k) const { return ext_[k - 1]; }
    bool operator==(const QexCountArray& o) const {
        if (allocated_ != o.allocated_ || ext_ != o.ext_) return false;
        for (std::size_t i = 0; i < size_; ++i)
            if (!(data_[i] == o.data_[i])) return false;
        return true;
    }
    // The first entry (first index fastest), nullptr when absent; for the export layer.
    T* data() { return allocated_ ? data_.get() : nullptr; }
    std::size_t size() const { return size_; }

    // The entry at these indices, or nullptr when the array is absent or an index is
    // outside its extent.
    template <class... I>
    T* find(I... idx) {
        static_assert(sizeof...(I) == R, "one index per dimension");
        const long ix[R] = {static_cast<long>(idx)...};
        if (!allocated_) return nullptr;
        for (int k = 0; k < R; ++k)
            if (ix[k] < 1 || ix[k] > ext_[k]) return nullptr;
        return data_.get() + linear(ix);
    }
    template <class... I>
    bool covers(I... idx) const {
        return const_cast<QexCountArray*>(this)->find(idx...) != nullptr;
    }

    template <class... I>
    T& operator()(I... idx) {
        static_assert(sizeof...(I) == R, "one index per dimension");
        const long ix[R] = {static_cast<long>(idx)...};
#ifdef VYK_CHECKED
        if (!allocated_) qex_index_failure("count array (absent)", ix[0], 0);
        for (int k = 0; k < R; ++k)
            if (ix[k] < 1 || ix[k] > ext_[k]) qex_index_failure("count array", ix[k], ext_[k]);
#endif
        return data_[linear(ix)];
    }
    template <class... I>
    const T& operator()(I... idx) const {
        return const_cast<QexCountArray&>(*this)(idx...);
    }

private:
    bool fail() {
        release();
        return false;
    }
    std::size_t linear(const long* ix) const {
        std::size_t p = 0;
        std::size_t stride = 1;
        for (int k = 0; k < R; ++k) {
            p += static_cast<std::size_t>(ix[k] - 1) * stride;
            stride *= static_cast<std::size_t>(ext_[k]);
        }
        return p;
    }
    void copy_from(const QexCountArray& o) {
        release();
        if (!o.allocated_) return;
        std::array<long, R> e;
        for (int k = 0; k < R; ++k) e[k] = o.ext_[k];
        if (!allocate(e, "")) return;
        for (std::size_t i = 0; i < size_; ++i) data_[i] = o.data_[i];
    }

    struct Storage {
        void operator()(T* p) const noexcept {
            if constexpr (std::is_arithmetic_v<T>)
                std::free(p);
            else
                delete[] p;
        }
    };
    std::unique_ptr<T[], Storage> data_;
    std::array<long, R> ext_{};
    std::size_t size_ = 0;
    bool allocated_ = false;
};

}  // namespace vyk
