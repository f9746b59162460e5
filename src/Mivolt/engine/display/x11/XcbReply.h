#pragma once

#include <cstdlib>
#include <memory>

// xcb hands out replies, events and errors in malloc'd memory the caller frees.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;
