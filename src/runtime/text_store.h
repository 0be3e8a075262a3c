// Storage for names, value texts and small pointer blocks.
//
// Names and value texts are never freed one by one; they live until the
// runtime's buffers are torn down. Pointer blocks hold up to
// kPtrBlockPointers pointers and go back with ptr_block_put.
#pragma once
#include <cstddef>

constexpr int kPtrBlockPointers = 8;

// n bytes for a node name (the name character buffer).
char* alloc_name_chars(std::size_t n);
// n bytes for the text of a Value (the value character buffer).
char* alloc_value_chars(std::size_t n);

// One block of kPtrBlockPointers pointers, and its return.
void** ptr_block_get();
void ptr_block_put(void** block);
