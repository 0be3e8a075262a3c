// The engine's evaluation state after setup: serials, lazy-evaluation
// marks, local derivatives, closures, the gradient and Hessian element
// lists and their work vectors. All arrays are indexed by the unified
// index unless said otherwise; everything is allocated when a structure is
// built and reused by every later evaluation.
#pragma once
#include <cstdint>

#include "runtime/block.h"

struct ADEvalData {
    // Serials of the derived results (-1 = never computed).
    int localGradSerial = -1;
    int gradSerial = -1;
    int localHessSerial = -1;
    int hessSerial = -1;

    // Lazy mode: evaluation marks (total + nPGDouble; 1 = evaluated) and the
    // touched list.
    bool lazy = false;
    Block<unsigned char> marks;
    Block<int> touched;
    int nTouched = 0;
    // While set, on-demand evaluation keeps each node's previous value here.
    double* saveOld = nullptr;

    // Local gradients: entries lgStart[u] .. lgStart[u] + nSons(u) - 1 of lg.
    Block<std::int64_t> lgStart;
    Block<double> lg;
    // Local Hessians: nSons(u)^2 entries from lhStart[u], -1 for none.
    Block<std::int64_t> lhStart;
    Block<double> lh;
    int maxHessSquare = 0;

    // Forward tangents and the closure lengths.
    Block<double> tangent;
    int forwardLen = 0;
    int forwardRoots = 0;
    int reverseLen = 0;
    int reverseVars = 0;

    // The sorted closures of every variable, kept from the structure builds
    // while they fit the cache limit; the current lists point into them or
    // into the engine's closure vectors.
    Block<int> fwdCache;
    Block<std::int64_t> fwdStart;
    Block<int> fwdRoots;
    bool fwdCached = false;
    Block<int> revCache;
    Block<std::int64_t> revStart;
    Block<int> revVars;
    bool revCached = false;
    const int* fwdList = nullptr;
    const int* revList = nullptr;

    // Work vectors: pairs (son position, son index) and a second argument work.
    Block<int> pairPos;
    Block<int> pairIdx;
    Block<double> work2;
    Block<int> hessPattern;
    Block<int> hessPatternWork;
    Block<double> hessWork;

    // Gradient elements.
    Block<int> gradFunc;
    Block<int> gradVar;
    Block<double> gradVal;

    // Hessian: start roots, structural marks, adjoints and elements.
    Block<int> startRoot;
    Block<double> startCoef;
    Block<int> structMarks;
    Block<double> adj1;
    Block<double> adj2;
    Block<int> hessRow;
    Block<double> hessVal;
    Block<int> colStart;

    // After-setup constancy and degree memos per fixed-variable setting.
    Block<int> constMemo[2];
    Block<int> degreeMemo[2];

    // evalGradient: dense gradient of one function (nVar + nFunc doubles)
    // and its reverse adjoints.
    Block<double> denseGrad;
    Block<int> denseSet;
    Block<double> gradWork;
    int nDenseSet = 0;

    // Sort stamp of the stamp sweep (the stamp vector is the engine's).
    int sortStampValue = -1;
    // Scratch of the start-root levels and of funcHessians' buckets.
    Block<int> levelA;
    Block<int> levelB;
    Block<long long> bucketKeys;
};
