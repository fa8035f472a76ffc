// memcpy, memmove and memset as WebAssembly's bulk memory instructions (memory.copy and
// memory.fill), for the module with SIMD: every browser with SIMD has them, and they run at the
// engine's native speed where the C library's are loops of words in wasm (and its memcpy hands a
// copy of 512 bytes or more over to JavaScript). Linked before the C library, they take its place.
#include <cstddef>

#if !defined(__wasm_bulk_memory__)
#error "built without -mbulk-memory, each of these would call itself"
#endif

extern "C" {

void* memcpy(void* dest, const void* src, std::size_t n) {
    __builtin_memcpy(dest, src, n);
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
    __builtin_memmove(dest, src, n);
    return dest;
}

void* memset(void* dest, int c, std::size_t n) {
    __builtin_memset(dest, c, n);
    return dest;
}

}  // extern "C"
