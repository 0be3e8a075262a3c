// The node engine of the global optimiser: the problem as a graph of operator
// nodes with bound triples, the links to the problem's variables, the
// objective and the linear relaxation; the operator code table and the
// operand layout of the operator families.
#pragma once
#include <memory>

#include "simplex/sx_containers.h"
#include "simplex/sx_vec.h"

class MipDat;
class SxAD;
struct SxParam;

// Name of an operator code ("?" for codes without a name and outside 0..74).
const char* OperatorNameTable(int code);
int isUnaryOperator(int code);
int isSelectOperator(int code);
// Code 2 with an even exponent n.
int isEvenIntegerPower(int code, int n);

class GlobalNodeEngine {
public:
    explicit GlobalNodeEngine(MipDat* mip);
    ~GlobalNodeEngine();
    GlobalNodeEngine(const GlobalNodeEngine&) = delete;
    GlobalNodeEngine& operator=(const GlobalNodeEngine&) = delete;

    // Copies the graph, roots, variable links and family tables of `src`
    // (not values, marks, relaxation data); shares its simplex object.
    void copyFrom(const GlobalNodeEngine& src);
    // 0: the primary triple is current; any other value: the second one.
    void selectBoundSet(int set);
    // Takes ownership of a simplex object; copies share it, and the last
    // holder frees it.
    void adoptSimplex(SxAD* sx);
    // Test hook: simplex objects freed by engines so far.
    static long ownedSimplexFrees();

    int nodeCount() const { return opcode_.count; }
    int isBilinearNode(int node) const;
    // Operand nodes of a node: a pointer into the family storage (valid until
    // the storage changes) and the count; 0 and null for none.
    void getOperands(int node, int& count, const int*& operands) const;
    // The four vectors of a selection or two-argument family and its arity;
    // nothing written for other codes.
    void operatorAuxArrays(int code, const SxVec<int>*& nodes, const SxVec<int>*& args,
                           const SxVec<double>*& coef, const SxVec<double>*& offset,
                           int& arity) const;
    void selectOperands(int node, int& x0, int& x1) const;
    void selectArguments(int node, int& x0, double& c0, double& d0, int& x1, double& c1,
                         double& d1) const;
    void junctionArgument(int node, int j, int& x, double& c, double& d) const;
    // 1 when c0*x0 + d0 >= 0 at the current values, else 2.
    int junctionBranch(int node) const;
    // Value and derivative of the node's operator at x; result code as the
    // evaluation library (-9: no derivative, outputs untouched).
    int evalWithDerivative(int node, double x, double& value, double& derivative) const;

    // ---- status word and bound limit ----
    // Status of the simplex object back to 4; counts "cancel".
    int resetStatus();
    // Marks the node's LP infeasible; returns -1.
    int markInfeasible();
    int isInfeasible() const;
    // 1 (with a counted finding and the LP marked infeasible) when a lower
    // bound v or an upper bound v passes the bound limit.
    int checkBoundLimitLower(double v);
    int checkBoundLimitUpper(double v);

    // ---- continuous setters on a triple: 1 changed, 0 not, -1 empty ----
    int raiseLower(int& code, double& lower, double& upper, double v);
    int lowerUpper(int& code, double& lower, double& upper, double v);
    int raiseLowerTol(int& code, double& lower, double& upper, double v);
    int lowerUpperTol(int& code, double& lower, double& upper, double v);

    // ---- integer setters and setters for either kind ----
    int raiseIntLower(int& code, double& lower, double& upper, int k);
    int lowerIntUpper(int& code, double& lower, double& upper, int k);
    int roundToIntBounds(int& code, double& lower, double& upper, double a, double b);
    // Fixes at k; a triple fixed elsewhere is infeasible, one fixed at k is
    // unchanged.
    int fixInt(int& code, double& lower, double& upper, int k);
    int fixToValue(int& code, double& lower, double& upper, double x);
    int raiseLowerAny(int& code, double& lower, double& upper, double v);
    int lowerUpperAny(int& code, double& lower, double& upper, double v);
    int restrictAny(int& code, double& lower, double& upper, double a, double b);

    // ---- bound records applied to a target triple (outward rounded) ----
    int roundBoundsInward(int& code, double& lower, double& upper);
    int intersectRecord(int& code, double& lower, double& upper, int rc, double a, double b);
    // Target within c*[a, b].
    int intersectScaledRecord(int& code, double& lower, double& upper, int rc, double a,
                              double b, double c);
    // Target within c*[a, b] + d.
    int intersectAffineRecord(int& code, double& lower, double& upper, int rc, double a,
                              double b, double c, double d);
    // Target within ([a, b] - d)/c.
    int intersectInverseAffine(int& code, double& lower, double& upper, int rc, double a,
                               double b, double c, double d);
    // y = c*x + d, both ways.
    int propagateAffine(int& yc, double& yl, double& yu, int& xc, double& xl, double& xu,
                        double c, double d);

    // Clips missing or far bounds to [-blTolx_, blTolx_] (counted as
    // "\bound"); returns the number of clips, or -1 after a bound-limit
    // finding.
    int clipToBoundLimit(int& code, double& lower, double& upper);

    // ---- node basics ----
    int isNode(int k) const { return (k >= 0 && k < opcode_.count) ? 1 : 0; }
    int operandCount(int node) const;
    // Sign of x with a dead band of twice tolxDiv_.
    int signByDivTol(double x) const;
    // x lies tolxDiv_ inside the present bounds, within the bound limit, and
    // (two-sided) not too close to one end relative to the other.
    int isDivisionPoint(int code, double lower, double upper, double x) const;
    // Use counts: users_ column `node` lists its users with counts.
    // addUse returns the count's storage; removeUse returns the count left,
    // or -1 when the user is not listed.
    int* addUse(int node, int user);
    int removeUse(int node, int user);
    void addUsesOfOperands(int node);
    void removeUsesOfOperands(int node);
    // Folds a chain of code-65 nodes ending at a fixed node into coefficient
    // and constant; returns the links walked (plus 1 when it ended fixed).
    int resolveSingleChain(int& node, double& coef, double& constant) const;
    // Primary triple of the node: code 0 with the other bound := this one.
    void fixAtLower(int node);
    void fixAtUpper(int node);

    // 1. Owner links.
    MipDat* mip_ = nullptr;
    const SxParam* sxParam_ = nullptr;
    SxAD* sx_ = nullptr;
    int ownsSx_ = 0;
    std::shared_ptr<SxAD> sxHold_;  // set while sx_ is engine-owned (shared by copies)
    // 2. Problem variables.
    int nVar_ = 0;
    SxVec<int> varNode_;
    SxVec<double> varScale_, varShift_;
    SxVec<int> intVarList_;
    int intVarListBuilt_ = 0;
    // 3. Objective.
    int objNode_ = -9;
    double objScale_ = 1.0, objConst_ = 0.0;
    double objRowScale_ = 1.0, objRowConst_ = 0.0;
    SxVec<int> objChain_;
    // 4. Roots.
    SxVec<int> rowNode_;
    SxVec<int> nodeRow_;
    // 5. Per-node arrays.
    SxVec<int> nodeVar_;
    SxVec<int> nodeCol_;
    SxVec<int> colNode_;
    SxVec<int> opcode_;
    SxVec<int> sign_;
    SxVec<int> boundClass_;
    SxVec<double> lower_, upper_;
    SxVec<int> opSlot_;
    SxColMatrix<int> users_;
    SxVec<int> hasValue_;
    SxVec<int> altBoundClass_;
    SxVec<int> mark_;
    SxVec<double> value_;
    SxVec<double> altLower_, altUpper_;
    SxVec<int>* curBoundClass_ = nullptr;
    SxVec<double>* curLower_ = nullptr;
    SxVec<double>* curUpper_ = nullptr;
    int changed_ = 0;
    int boundSet_ = 0;
    // 6. Operator-family storage.
    SxVec<int> freeNodes_;
    SxVec<int> contVarNodes_, intVarNodes_, viaNodes_;
    SxVec<int> s1Node_, s1Arg_;
    SxVec<double> s1Coef_, s1Offset_;
    SxVec<int> unNode_, unArg_;
    SxVec<double> unArgCoef_, unArgOffset_, unCoef_;
    SxVec<int> unIntParam_;
    SxVec<double> unRealParam_;
    SxVec<int> sumNode_;
    SxVec<double> sumConst_;
    SxColMatrix<double> sumTerms_;
    SxVec<int> bilNode_;
    SxVec<double> bilCoef_;
    SxColPattern bilArgs_;
    SxVec<int> jn2Node_, jn2Args_;
    SxVec<double> jn2Coef_, jn2Offset_;
    SxVec<int> jn2State_;
    SxVec<int> divNode_, divArgs_;
    SxVec<double> divCoef_;
    SxVec<int> prdNode_;
    SxVec<double> prdCoef_;
    SxColMatrix<int> prdFactors_;
    SxVec<int> powNode_, powArgs_;
    SxVec<double> powArgCoef_, powArgOffset_;
    SxVec<int> minNode_, minArgs_;
    SxVec<double> minArgCoef_, minArgOffset_;
    SxVec<int> maxNode_, maxArgs_;
    SxVec<double> maxArgCoef_, maxArgOffset_;
    // 7. Node lists and counts of the later passes.
    SxVec<int> signedNodes_;
    SxVec<int> nlCount_;
    SxVec<int> objFixSums_;
    int nSelectNodes_ = 0;
    int nNlCol_ = 0;
    SxVec<int> nlColIndex_;
    SxVec<int> brCountA_, brCountB_, brCountC_;
    SxVec<double> brSum_;
    // 8. Linear relaxation.
    int nRow_ = 0, nCol_ = 0, nRelEntries_ = 0, nColAux_ = 0, nBilinear_ = 0;
    SxVec<int> convexTerms_, convexTerms2_;
    SxVec<int> convexMark_, convexMark2_;
    SxVec<int> relRow_, relCol_;
    SxVec<double> relVal_;
    SxVec<int> qRow_, qCol_;
    SxVec<double> qVal_;
    SxVec<int> linObjCol_;
    SxVec<double> linObjVal_;
    double qObjConst_ = 0.0;
    int nColSubst_ = 0;
    SxVec<int> colSubst_;
    SxVec<double> colSubstFactor_;
};
