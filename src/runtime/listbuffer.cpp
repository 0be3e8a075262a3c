/*
 * Reports misuse of an object pool: each function writes one message naming the pool to MsgStream
 * and then calls fatal_exit(). Sizes and positions arrive as plain values, so nothing here depends
 * on the pool's element type.
 */
#include "runtime/listbuffer.h"

#include "runtime/msg.h"

void listbuffer_get_size_error(const char* pool, std::size_t size, std::size_t tsize) {
    MsgStream << "ListBuffer<T>::get()" << pool << " " << "Impossible. size(" << static_cast<unsigned long>(size)
              << ") != sizeof(T)(" << static_cast<unsigned long>(tsize) << ")\n";
    fatal_exit();
}

void listbuffer_put_size_error(const char* pool, std::size_t size, std::size_t tsize) {
    MsgStream << "ListBuffer<" << pool << ">::put()" << "Impossible. size(" << static_cast<unsigned long>(size)
              << ") != sizeof(T)(" << static_cast<unsigned long>(tsize) << ")\n";
    fatal_exit();
}

// The pair printed is chunk index, then offset, so chunk 2 and offset 64 read as "(2,64)".
void listbuffer_dead_error(const char* pool, std::int64_t chunk, std::int64_t offset) {
    MsgStream << "ListBuffer<" << pool << ">::put() This Object" << "(" << static_cast<long>(chunk) << ","
              << static_cast<long>(offset) << ")" << " is already dead.\n";
    fatal_exit();
}

void listbuffer_chunk_error(const char* pool) {
    MsgStream << "ListBuffer<" << pool << "> objects per chunk must be positive\n";
    fatal_exit();
}
