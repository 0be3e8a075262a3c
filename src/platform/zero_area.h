// Areas that start as zero. Large areas are fresh pages of their own from
// the system (an anonymous mapping): the system hands them out as zero, so
// only the pages the caller writes are cleared and counted. Small areas come
// from the heap. Growing keeps the contents and the new part starts as zero.
#pragma once
#include <cstddef>

namespace platform {

// An area of `bytes` zero bytes (0 is allowed), aligned for any scalar type;
// none when the memory cannot be had.
void* zero_area_alloc(std::size_t bytes);
// Changes the size of an area of zero_area_alloc (none: a new area). The
// contents up to the smaller size are kept and a grown part starts as zero.
// None when the memory cannot be had; the area is then left as it was.
void* zero_area_resize(void* p, std::size_t bytes);
// Gives an area back (none is fine).
void zero_area_free(void* p);
// The size of the area as last asked for.
std::size_t zero_area_size(const void* p);
// True when the area has pages of its own rather than heap memory.
bool zero_area_is_mapped(const void* p);

// Areas of at least this many bytes get pages of their own. The default is
// 1 MB; under AddressSanitizer every area comes from the heap so that the
// sanitizer sees its bounds. Changing it affects only later allocations.
std::size_t zero_area_threshold();
void set_zero_area_threshold(std::size_t bytes);

// Brings in the whole pages inside [p, p + bytes) ahead of use, in one call
// rather than one fault per page, for memory the caller is about to write
// whole (a fresh chunk it fills, a tail it clears). The contents do not
// change. Does nothing for fewer than two whole pages, or where the system
// cannot do it.
void populate_pages(void* p, std::size_t bytes);

}  // namespace platform
