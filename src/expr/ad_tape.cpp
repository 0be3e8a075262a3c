/*
 * Answers queries about one entry of a set-up tape straight from the engine's arrays; an index
 * that is no operation node gets opcode 75, no operands and null lists.
 */
#include "expr/ad_tape.h"

#include "expr/ad.h"
#include "expr/ef.h"

int adVarCount(const AD& ad) { return ad.nVar; }
int adNodeCount(const AD& ad) { return ad.nVar + ad.nExpr; }
int adConstantBase(const AD& ad) { return ad.nFunc; }

int adOpcode(const AD& ad, int i) {
    if (i < ad.nVar || i >= ad.nVar + ad.nExpr) return 75;
    EF* ef = ad.rec.ef[i - ad.nVar];
    return ef ? ef->operatorCode() : 75;
}

int adOperandCount(const AD& ad, int i) {
    if (i < ad.nVar || i >= ad.nVar + ad.nExpr) return 0;
    return ad.rec.nSons[i];
}
const int* adOperands(const AD& ad, int i) { return adOperandCount(ad, i) ? ad.rec.sonIndex[i] : nullptr; }
const int* adOperandSlots(const AD& ad, int i) { return adOperandCount(ad, i) ? ad.rec.sonPos[i] : nullptr; }
const double* adCoefficients(const AD& ad, int i) {
    return adOperandCount(ad, i) ? ad.rec.sonCoef[i] : nullptr;
}

// With nVar = 3 and nExpr = 4, index 8 reads constants[1]; a negative index or one past the last
// constant gives 0.0.
double adValue(const AD& ad, int i) {
    const int total = ad.nVar + ad.nExpr;
    if (i >= total) {
        const int k = i - total;
        return k < ad.nPGDouble ? ad.constants[k] : 0.0;
    }
    return i >= 0 ? ad.values[i] : 0.0;
}
