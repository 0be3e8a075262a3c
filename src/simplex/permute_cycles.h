// In-place reordering along the cycles of a permutation: new entry k is the
// old entry perm[k]. `arrays` offers hold(s) (keep entry s aside), move(k,
// src) and put(k) (store the kept entry at k). Visited positions are marked
// in perm while walking; afterwards perm is restored (keepPerm) or made the
// identity.
#pragma once

template <class Arrays>
void permute_cycles(int n, int* perm, Arrays& arrays, bool keepPerm) {
    for (int s = 0; s < n; ++s) {
        if (perm[s] < 0) continue;
        arrays.hold(s);
        int k = s;
        for (;;) {
            const int src = perm[k];
            perm[k] = -1 - src;
            if (src == s) {
                arrays.put(k);
                break;
            }
            arrays.move(k, src);
            k = src;
        }
    }
    for (int k = 0; k < n; ++k) perm[k] = keepPerm ? -1 - perm[k] : k;
}

template <class T>
struct PermutedArray {
    T* a;
    T kept{};
    void hold(int s) { kept = a[s]; }
    void move(int k, int src) { a[k] = a[src]; }
    void put(int k) { a[k] = kept; }
};

template <class A, class B>
struct PermutedPair {
    A first;
    B second;
    void hold(int s) { first.hold(s), second.hold(s); }
    void move(int k, int src) { first.move(k, src), second.move(k, src); }
    void put(int k) { first.put(k), second.put(k); }
};
