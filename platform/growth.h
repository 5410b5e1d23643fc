// Growth of the layer's vectors that answers where memory runs out, rather
// than throwing through code that has no way to stop half-way: false, and the
// vector as it was. Try is the one place where std::bad_alloc is caught; a caller
// degrades (its bitmap drawn everywhere, a window sent whole, a send left for
// the next frame). Within the capacity a vector already has, nothing is
// allocated, so a frame in the steady state costs no call into the allocator.
#pragma once

#include <stddef.h>

#include <new>
#include <vector>

namespace layer {

// Runs f, which may allocate (a copy of strings, a whole vector): false where
// that ran out of memory, leaving f's target valid but in no known state.
template <typename F>
bool Try(F f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The reallocation of Room, out of line: a loop that pushes what it made
// room for keeps the code of a plain push_back loop.
template <typename T>
__attribute__((noinline)) bool Grow(std::vector<T>* v, size_t more) {
    const size_t size = v->size();
    if (more > v->max_size() - size) return false;
    // Doubling, as push_back grows, so that a growing log costs few moves.
    size_t want = size + more;
    if (want < 2 * v->capacity() && 2 * v->capacity() <= v->max_size()) want = 2 * v->capacity();
    return Try([v, want] { v->reserve(want); });
}

// Room for `more` elements past the vector's size.
template <typename T>
bool Room(std::vector<T>* v, size_t more) {
    return v->capacity() - v->size() >= more || Grow(v, more);
}

// Capacity for n elements in all (growing as Room does).
template <typename T>
bool Reserve(std::vector<T>* v, size_t n) {
    return n <= v->capacity() || Room(v, n - v->size());
}

template <typename T>
bool Append(std::vector<T>* v, const T& value) {
    if (!Room(v, 1)) return false;
    v->push_back(value);
    return true;
}

template <typename T>
bool AppendRange(std::vector<T>* v, const T* begin, const T* end) {
    if (!Room(v, static_cast<size_t>(end - begin))) return false;
    v->insert(v->end(), begin, end);
    return true;
}

// resize(n), new elements `value`.
template <typename T>
bool Resize(std::vector<T>* v, size_t n, const T& value = T()) {
    if (n > v->size() && !Room(v, n - v->size())) return false;
    v->resize(n, value);
    return true;
}

// assign(n, value).
template <typename T>
bool Assign(std::vector<T>* v, size_t n, const T& value) {
    if (n > v->capacity() && !Room(v, n - v->size())) return false;
    v->assign(n, value);
    return true;
}

}  // namespace layer
