// Helpers shared by the Marvek engine tests.
#pragma once

#include <tuple>
#include <vector>

#include "marvek/marvek_impl.h"

using Pieces = std::vector<std::tuple<int, int, int>>;

// The pieces of a chain from `first` on, as (from, to, value).
inline Pieces piecesFrom(const MarvekImpl::IntervalImpl* p) {
    Pieces out;
    for (; p; p = p->next) out.emplace_back(p->from, p->to, p->value);
    return out;
}

inline Pieces pieces(const DiscreteFunction& f) { return piecesFrom(f.first); }
