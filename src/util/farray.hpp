// Multi-dimensional arrays as the model uses them: column-major (first index fastest),
// a lower bound per dimension (1 unless given), an extent of 0 or less gives an empty array.
//
// Index checks are compiled in when VYK_CHECKED is defined (test and CI builds): an index
// outside its bounds throws ArrayIndexError naming the array, the dimension and the index.
// Release builds index with plain arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/messages.hpp"

namespace vyk {

// One dimension: lower and upper bound. A plain integer n means 1..n.
struct Dim {
    long lo = 1;
    long hi = 0;
    Dim() = default;
    Dim(long n) : lo(1), hi(n) {}  // NOLINT: an extent converts implicitly, as in Fortran
    Dim(long l, long h) : lo(l), hi(h) {}
    long extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

class ArrayIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

[[noreturn]] void array_index_failure(std::string_view name, int dim, long index, long lo, long hi);
[[noreturn]] void array_unallocated_failure(std::string_view name);

// Test seam: while it holds a name, the allocation of the array of that name fails as if the
// memory had run out (the run stops with that array's failure message). Empty: no injection.
inline std::string& injected_allocation_failure() {
    static std::string name;
    return name;
}

template <class T, int R>
class FArray {
    static_assert(R >= 1 && R <= 7, "rank 1 to 7");

public:
    FArray() = default;
    FArray(const FArray&) = delete;
    FArray& operator=(const FArray&) = delete;
    FArray(FArray&&) noexcept = default;
    FArray& operator=(FArray&&) noexcept = default;

    // Creates the array (releasing an earlier one), every element value-initialised
    // (0, false, empty text). A failed allocation ends the run with
    // "Memory allocation problem with " + name.
    template <class... D>
    void allocate(std::string_view name, D... dims) {
        allocate_as(name, name, dims...);
    }

    // The same, for an array whose failure message names another array (failure_name).
    template <class... D>
    void allocate_as(std::string_view name, std::string_view failure_name, D... dims) {
        static_assert(sizeof...(D) == R, "one bound per dimension");
        release();
        name_ = std::string(name);
        const std::string failure = "Memory allocation problem with " + std::string(failure_name);
        std::array<Dim, R> d{Dim(dims)...};
        std::size_t total = 1;
        long stride = 1;
        offset_ = 0;
        bool empty = false;
        for (int k = 0; k < R; ++k) {
            lo_[k] = d[k].lo;
            ext_[k] = d[k].extent();
            if (ext_[k] == 0) empty = true;
            stride_[k] = stride;
            offset_ -= d[k].lo * stride;
            // Guard the size product against overflow: such a request cannot be met.
            if (ext_[k] > 0 && total > (std::size_t(1) << 40) / std::size_t(ext_[k]))
                stop_run(failure);
            total *= std::size_t(ext_[k] > 0 ? ext_[k] : 1);
            stride *= ext_[k] > 0 ? ext_[k] : 1;
        }
        size_ = empty ? 0 : total;
        try {
            if (!injected_allocation_failure().empty() && injected_allocation_failure() == name)
                throw std::bad_alloc();
            const std::size_t n = size_ > 0 ? size_ : 1;
            if constexpr (zero_pages) {
                // Zero-filled by the system: pages that are never written cost no memory.
                void* p = std::calloc(n, sizeof(T));
                if (!p) throw std::bad_alloc();
                data_.reset(static_cast<T*>(p));
            } else {
                data_.reset(new T[n]());
            }
        } catch (const std::bad_alloc&) {
            stop_run(failure);
        }
        allocated_ = true;
    }

    void release() {
        data_.reset();
        allocated_ = false;
        size_ = 0;
        for (int k = 0; k < R; ++k) {
            lo_[k] = 1;
            ext_[k] = 0;
            stride_[k] = 0;
        }
        offset_ = 0;
    }

    bool allocated() const { return allocated_; }
    const std::string& name() const { return name_; }
    std::size_t size() const { return size_; }
    long lbound(int k) const { return lo_[k - 1]; }
    long ubound(int k) const { return lo_[k - 1] + ext_[k - 1] - 1; }
    long extent(int k) const { return ext_[k - 1]; }

    void fill(const T& v) {
        for (std::size_t i = 0; i < size_; ++i) data_[i] = v;
    }

    template <class... I>
    T& operator()(I... idx) {
        return data_[linear(static_cast<long>(idx)...)];
    }
    template <class... I>
    const T& operator()(I... idx) const {
        return data_[linear(static_cast<long>(idx)...)];
    }

    // Contiguous storage, first index fastest; data() + linear offset of an element.
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    // Address of an element: the start of a contiguous column for hot loops.
    template <class... I>
    T* ptr(I... idx) {
        return data_.get() + linear(static_cast<long>(idx)...);
    }

private:
    template <class... I>
    std::size_t linear(I... idx) const {
        static_assert(sizeof...(I) == R, "one index per dimension");
        const long ix[R] = {idx...};
#ifdef VYK_CHECKED
        if (!allocated_) array_unallocated_failure(name_);
        for (int k = 0; k < R; ++k)
            if (ix[k] < lo_[k] || ix[k] >= lo_[k] + ext_[k])
                array_index_failure(name_, k + 1, ix[k], lo_[k], lo_[k] + ext_[k] - 1);
#endif
        long p = offset_;
        for (int k = 0; k < R; ++k) p += ix[k] * stride_[k];
        return static_cast<std::size_t>(p);
    }

    // Numbers and logicals come zero-filled from calloc; other element types are
    // value-initialised by new[].
    static constexpr bool zero_pages = std::is_arithmetic_v<T>;
    struct Storage {
        void operator()(T* p) const noexcept {
            if constexpr (zero_pages)
                std::free(p);
            else
                delete[] p;
        }
    };
    std::unique_ptr<T[], Storage> data_;
    std::string name_;
    std::array<long, R> lo_{};
    std::array<long, R> ext_{};
    std::array<long, R> stride_{};
    long offset_ = 0;
    std::size_t size_ = 0;
    bool allocated_ = false;
};

template <class T> using Array1 = FArray<T, 1>;
template <class T> using Array2 = FArray<T, 2>;
template <class T> using Array3 = FArray<T, 3>;
template <class T> using Array4 = FArray<T, 4>;

}  // namespace vyk
