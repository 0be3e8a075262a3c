// The node engine of the global optimiser: the problem as a graph of operator
// nodes with bound triples, the links to the problem's variables, the
// objective and the linear relaxation; the operator code table and the
// operand layout of the operator families.
#pragma once
#include <memory>

#include "sparse/sx_containers.h"
#include "sparse/sx_vec.h"

class MipDat;
class GlobalBuildSource;
class SxAD;
struct BranchAndBoundNode;
struct SxParam;

// Name of an operator code ("?" for codes without a name and outside 0..74).
const char* OperatorNameTable(int code);
int isUnaryOperator(int code);
int isSelectOperator(int code);
// Code 2 with an even exponent n.
int isEvenIntegerPower(int code, int n);
// Sorts the keys ascending (counts follow), adds the counts of equal keys
// into the first of them and drops the keys whose count ends 0.
void mergeCountedKeys(SxVec<int>& keys, SxVec<int>& counts);
// Extends v to n entries of `fill` (a per-node scratch array following the
// node count); capacity grows by half at least.
void coverNodes(SxVec<int>& v, int n, int fill);
// Appends n entries of source (capacity grows to 1.5 times the need).
void appendRange(SxVec<int>& v, int n, const int* source);
void appendRange(SxVec<double>& v, int n, const double* source);
// Drops the negative entries in place, keeping the order.
void removeNegative(SxVec<int>& v);
// n entries, all 0, with room for at least `capacity`.
void assignZeros(SxVec<int>& v, int capacity, int n);
// First index whose entry is not exactly 1 (resp. 0); -1 when none.
int firstEntryNotOne(const SxVec<double>& v);
int firstEntryNotZero(const SxVec<double>& v);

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
    // A bound that passes an opposite side which lies inside the limit is
    // a plain infeasibility: marked, but no limit finding counted.
    // The limit bounds variables only: a side given as SIDE that lies in a
    // node bound array at a term's node is never a finding.
    int checkBoundLimitLower(double v, int code = 4, double upper = 0.0, const double* side = nullptr);
    // Whether SIDE points into a node bound array at a node that is no
    // variable.
    bool termSide(const double* side) const;
    // Set while the setters work on a scaled copy of a node's bounds: the
    // limit applies to what is stored back, not to the copy.
    int limitChecksOff_ = 0;
    // The bound-limit mode in force: 0 when the run needs no search radius
    // (every model variable bounded inside it), else the setting.
    int boundMode() const;
    // Bound-limit findings that marked a node infeasible.
    long radiusFindings_ = 0;
    // Findings whose closing was tested again on the model's own bounds.
    long radiusFindingsJudged_ = 0;
    int checkBoundLimitUpper(double v, int code = 4, double lower = 0.0, const double* side = nullptr);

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
    // x lies tolxDiv_ (times the node's unit) inside the present bounds,
    // within the bound limit, and (two-sided) not too close to one end
    // relative to the other.
    int isDivisionPoint(int code, double lower, double upper, double x, double unit = 1.0) const;
    // A node's unit: its size in the root box where that is below one (a
    // variable in a narrow box, a term in small units), else 1. Division
    // widths and violation tests count in it, so that a model in small
    // units is divided as the same model in units of one.
    double nodeUnit(int node) const;
    void recordNodeUnits();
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

    // ---- strict, tolerant and side setters on a triple ----
    int raiseLowerStrict(int& code, double& lower, double& upper, double v);
    int lowerUpperStrict(int& code, double& lower, double& upper, double v);
    int restrictStrict(int& code, double& lower, double& upper, double a, double b);
    int restrictAbsStrict(int& code, double& lower, double& upper, double c);
    int restrictUnitStrict(int& code, double& lower, double& upper);
    int restrictAbsTol(int& code, double& lower, double& upper, double c);
    int setIntBounds(int& code, double& lower, double& upper, int kl, int ku);
    int raiseLowerCeil(int& code, double& lower, double& upper, double a, int& counter);
    int lowerUpperFloor(int& code, double& lower, double& upper, double b, int& counter);
    int roundToIntBoundsCount(int& code, double& lower, double& upper, double a, double b,
                              int& counter);
    int restrictAbsInt(int& code, double& lower, double& upper, double c);
    int raiseLowerAbove(int& code, double& lower, double& upper, double x);
    int lowerUpperBelow(int& code, double& lower, double& upper, double x);
    int restrictAbsBelow(int& code, double& lower, double& upper, double c);
    int fixIntZero(int& code, double& lower, double& upper);
    int restrictAbsAny(int& code, double& lower, double& upper, double c);
    int restrictToZeroAnd(int& code, double& lower, double& upper, double x);
    int makeNonNegative(int& code, double& lower, double& upper);
    int raiseLowerCount(int& code, double& lower, double& upper, double v, int& counter);
    int lowerUpperCount(int& code, double& lower, double& upper, double v, int& counter);
    int restrictCount(int& code, double& lower, double& upper, double a, double b, int& counter);
    // Fix at f(x) for log, x log x, x^n, x^a, sign(x)|x|^a.
    int fixToLog(int& code, double& lower, double& upper, double x);
    int fixToXLogX(int& code, double& lower, double& upper, double x);
    int fixToIntPower(int& code, double& lower, double& upper, double x, int n);
    int fixToRealPower(int& code, double& lower, double& upper, double x, double a);
    int fixToSignedPower(int& code, double& lower, double& upper, double x, double a);
    // 0 with out := log x, or -1 with the LP marked infeasible.
    int logOrInfeasible(double x, double& out);
    int addLogOrInfeasible(double x, double& sum);
    int positiveSide(int& code, double& lower, double& upper);
    int negativeSide(int& code, double& lower, double& upper);
    int sideOf(int& code, double& lower, double& upper, double x);
    int beyondOne(int& code, double& lower, double& upper);
    int belowMinusOne(int& code, double& lower, double& upper);
    int abovePiHalf(int& code, double& lower, double& upper);
    int belowPiHalf(int& code, double& lower, double& upper);
    int magnitudeAtLeast(int& code, double& lower, double& upper, double r);
    int sideOfAny(int& code, double& lower, double& upper, double x);
    int restrictOpenToZero(int& code, double& lower, double& upper, double x);
    int restrictAbsStrictAny(int& code, double& lower, double& upper, double c);
    int interiorByTolx(int code, double lower, double upper, double x, double unit = 1.0) const;

    // ---- node-indexed setters on the current bound arrays ----
    int fixNodeTo(int node, double x);
    int raiseNodeLower(int node, double v);
    int lowerNodeUpper(int node, double v);
    int restrictNode(int node, double a, double b);
    int makeNodeNonNegative(int node);
    int makeNodeNonPositive(int node);
    // Bound a/b, rounded outward; 0 when the quotient is infinite.
    int raiseNodeLowerRatio(int node, double a, double b);
    int lowerNodeUpperRatio(int node, double a, double b);
    int raiseNodeLowerCount(int node, double v, int& counter);
    int lowerNodeUpperCount(int node, double v, int& counter);
    void readNodeBounds(int& code, double& lower, double& upper, int node) const;
    int nodeSign(int node) const;
    int nodeSignStrict(int node) const;
    int nodeLowerPositive(int node) const;
    int nodeUpperNegative(int node) const;
    int pushFromZeroBySign(int node);

    // ---- variables of a linear row: tightened by the row's slacks ----
    int tightenRowTerms(int n, const int* vars, const double* coefs, double sLow, double sUp,
                        int* codes, double* lowers, double* uppers, int& counter);
    int tightenRowTermsUpper(int n, const int* vars, const double* coefs, double s, int* codes,
                             double* lowers, double* uppers, int& counter);
    int tightenRowTermsLower(int n, const int* vars, const double* coefs, double s, int* codes,
                             double* lowers, double* uppers, int& counter);

    // ---- bound limit ----
    // NODE >= 0: a term's node passes.
    int checkBoundLimit(int code, double lower, double upper, int node = -1);
    int checkBoundLimitList(int n, const int* indices, const int* codes, const double* lowers,
                            const double* uppers);
    // Clips the stored values whatever the code marks present; only an
    // integer code is updated.
    int clipValuesToBoundLimit(int& code, double& lower, double& upper);

    // ---- node-indexed bound records and images ----
    int intersectNodeRecord(int node, int rc, double a, double b);
    int intersectNodeScaled(int node, double c, int rc, double a, double b);
    // Node i within c * node j.
    int intersectNodeByNode(int i, int j, double c);
    // Node i within c * node j + d.
    int affineNodeFromNode(int i, int j, double c, double d);
    // Node i within ([a, b] - d)/c.
    int inverseAffineNodeFromRecord(int i, double c, double d, int rc, double a, double b);
    // Node i within (node j - d)/c.
    int inverseAffineNodeFromNode(int j, int i, double c, double d);
    // Node i within c * node j + d, then (both != 0) j within (i - d)/c.
    int propagateNodeAffine(int i, int j, double c, double d, int both);
    // Apply the setter to the triple, then bound node j by the inverse
    // affine image of the new triple.
    int setThenPropagateFix(int j, double c, double d, int& code, double& lower, double& upper,
                            double x);
    int setThenPropagateLower(int j, double c, double d, int& code, double& lower,
                              double& upper, double v);
    int setThenPropagateUpper(int j, double c, double d, int& code, double& lower,
                              double& upper, double v);
    int setThenPropagateRange(int j, double c, double d, int& code, double& lower,
                              double& upper, double a, double b);
    // The node's triple scaled by 1/c, or c * triple + d.
    void scaledNodeBounds(int& code, double& lower, double& upper, int node, double c) const;
    void affineNodeBounds(int& code, double& lower, double& upper, int node, double c,
                          double d) const;
    void multiplyByNode(int& code, double& lower, double& upper, int node) const;
    void productOfTwoNodes(int& code, double& lower, double& upper, int i, int j) const;
    void productOfPair(int& code, double& lower, double& upper, const int* pair) const;
    void productOfList(int& code, double& lower, double& upper, int n, const int* nodes) const;
    // 1: c * node + d >= 0; 2: < 0; -1 undecided. Mode 0/1: current bounds,
    // else the bounds of the node's LP column.
    int affineImageSign(int mode, int node, double c, double d) const;

    // ---- node tests and family accessors ----
    int isContinuousVariableNode(int node) const;
    int isVariableNode(int node) const;
    int isLeafNode(int node) const;
    int isColumnMarked(int node) const;
    int isUnusedNode(int node) const;
    int isLogOfShifted(int node, int arg, double x) const;
    int isSameBilinear(int node, int count, const int* operands) const;
    int isSameProduct(int node, int count, const int* factors, const int* exponents) const;
    int isTwoOperandBilinear(int node) const;
    int nodeSignKnown(int node) const;
    int isUnitSignNode(int node) const;
    int violatesNodeSign(int node, double x) const;
    int firstFixedOrAbsent(int n, const int* nodes) const;
    int operand(int node, int j) const;
    int unaryOperand(int node) const;
    double outerCoef(int node) const;
    void powerParams(int node, int& n, double& a) const;
    void powerParamsWithCoef(int node, int& n, double& a, double& coef) const;
    void innerAffine(int node, int& arg, double& c, double& d) const;
    void innerAffineWithCoef(int node, double& coef, int& arg, double& c, double& d) const;
    void intPowerTerm(int node, double& coef, int& n, int& arg, double& c, double& d) const;
    void realPowerTerm(int node, double& coef, double& a, int& arg, double& c, double& d) const;
    void expTerm(int node, double& coef, int& arg, double& c) const;
    void productFactors(int node, int& count, const int*& factors) const;
    void productTerm(int node, double& coef, int& count, const int*& factors,
                     const int*& exponents) const;
    void bilinearTerm(int node, double& coef, int& count, const int*& operands) const;
    void bilinearPair(int node, int& first, int& second) const;
    void divisionPair(int node, int& num, int& den) const;
    void divisionTerm(int node, double& coef, int& count, const int*& pair) const;
    void sumOperands(int node, int& count, const int*& operands) const;
    void sumTermsOf(int node, int& count, const int*& operands, const double*& coefs) const;
    void sumTerm(int node, int& count, const int*& operands, const double*& coefs,
                 double& constant) const;
    int junctionOperand(int node, int j) const;
    int firstUserWithOpcode(int node, int code) const;
    int countWithOpcode(int code, int n, const int* nodes) const;
    int firstLiveUser(int node) const;
    int firstLiveUserExcept(int node, int excluded) const;
    // (users, users not marked -8).
    void countLiveUsers(int node, int& users, int& live) const;
    // Counts unmarked users in list order until the count exceeds limit.
    void countLiveUsersUpTo(int node, int limit, int& position, int& count) const;
    int rowOfNode(int node) const;
    void unlinkRow(int row);
    void unlinkNodeRow(int node);
    void substituteVariable(int node, double x);
    void foldFixedNode(int node);
    int isDivisionPointOf(const int* codes, const double* lowers, const double* uppers, int i,
                          double x) const;
    int setBranchCandidate(int var, double x);
    double valueGap(int node) const;
    void clearConvexLists();

    // ---- interval propagation rules: number of changes, -1 infeasible ----
    // y = f(x) both ways for the unary operator op (n: integer exponent of
    // code 2, d: real exponent of 3 and 70); argument changes count w each.
    int propagateUnary(int& nc, double& nl, double& nu, int& ac, double& al, double& au, int op,
                       int n, double d, int w);
    // Fixes the triple at f(x); -1 (marked) when f(x) cannot be computed.
    int fixByOperatorValue(int op, int n, double d, int& code, double& lower, double& upper,
                           double x);
    int propagateSin(int& nc, double& nl, double& nu, int& ac, double& al, double& au);
    int propagateTan(int& nc, double& nl, double& nu, int& ac, double& al, double& au);
    // The natural range of c*f(x) applied to the triple.
    int applyOperatorRange(int& code, double& lower, double& upper, int op, int n, double d,
                           double c);
    int propagateMax(int node, int w);
    int propagateMin(int node, int w);
    int propagateJunctionHull(int node);
    // 1 or 2 when the selector decides the branch over its whole interval,
    // -1 while open; workSet 0 reads the primary bounds, else the current.
    int junctionBranchByBounds(int workSet, int node) const;
    // x*y >= c (c > 0) and x*y <= c (c < 0) on the current bounds.
    int propagateProductAtLeast(int x, int y, double c);
    int propagateProductAtMost(int x, int y, double c);
    int productImage(int node);
    // r = sum a_j x_j + c over the column triples; w != 0 tightens the
    // columns too.
    int propagateLinearRow(int& rc, double& rl, double& ru, int n, const int* cols,
                           const double* a, double c, int* codes, double* lowers, double* uppers,
                           int w);


    // ---- node store: creation, family slots, removal, roots ----
    int newNode();
    int newVariableNode(int boundClass, double lower, double upper);
    // The node's slot, else the lowest free slot (taken), else -1 after
    // appending the node to the list and growing the given operand matrices.
    int acquireSlot(int node, SxVec<int>& list, SxColPattern* m1, SxColPattern* m2,
                    SxColPattern* m3);
    int releaseSlotEntry(int slot, SxVec<int>& list);
    template <class T>
    int releaseSlotEntryAndTrim(int slot, SxVec<int>& list, SxVec<T>& companion) {
        const int n = releaseSlotEntry(slot, list);
        companion.setCount(n);
        return n;
    }
    void releaseSlot(int node);
    void detachNode(int node);
    void clearNodeToVariable(int node);
    void deleteNode(int node);
    int deleteColumnNodes();
    int rebuildRootList();
    // Appends to the row list the chain base of each fixed operand used by
    // this node alone; returns how many (-1 on a contradiction).
    int promoteFixedOperandsToRoots(int node);
    // mark_ := 1 on everything below a root or a node marked -8.
    void reviseRoots(int mode);
    // Objective chain, signed columns, nonlinear column indices, junction
    // states and nonlinear counts for the relaxation.
    void indexNodes();
    // ---- definitions: store the operator, then give the node its bounds ----
    int defineAffine(int node, int operand, double a, double b);
    // c*f(a*x + b) for a unary code other than 65 (n, d: exponents).
    int defineUnary(int node, int op, double c, int x, double a, double b, int n, double d);
    int defineSelect(int node, int code, const int* operands, const double* a,
                     const double* b);
    int defineDivision(int node, double coef, int numerator, int denominator);
    int defineBilinear(int node, double coef, int x, int y);
    int defineBilinearScaled(int node, double coef, int x, int y);
    int defineMultilinear(int node, double coef, int count, const int* operands);
    int defineMonomial(int node, double coef, int count, const int* operands,
                       const int* exponents);
    int defineSum(int node, int count, const int* operands, const double* coefs,
                  double constant);
    int defineSumScaled(int node, double factor, int count, const int* operands,
                        const double* coefs, double constant);
    // ---- linear forms and collections ----
    int canonicalLinear(SxVec<int>& outNodes, SxVec<double>& outCoefs, double& constant,
                        int count, const int* operands, const double* coefs);
    int reduceLinear(int& node, double& coef, double& constant, int count, const int* operands,
                     const double* coefs, double initialConstant);
    void collectNodesOfCode(int code, const SxVec<int>& list, SxVec<int>& out) const;
    void collectVariableLeaves(int node, const int* mark, SxVec<int>& out) const;
    void compactFamilies();

    // ---- shared-term lookup: node >= 0 found, -1 constant, -9 none ----
    int findAffineTerm(int& node, double& coef, int& x, double& a, double& b);
    int findUnaryTerm(int& node, double& coef, int& op, int& n, double& d, int& x, double& a,
                      double& b);
    int findIntPowerTerm(int& node, double& coef, int& op, int& n, double& d, int& x,
                         double& a, double& b, int nest);
    int findRealPowerTerm(int& node, double& coef, int& op, int& n, double& d, int& x,
                          double& a, double& b, int nest);
    int findLogTerm(int& node, double& coef, double& constant, int& x, double& a, double& b);
    int findDivisionTerm(int& node, double& coef, int numerator, int denominator);
    int findSelectTerm(int op, int* args, double* coefs, double* offsets);
    int findProductTerm(int count, const int* factors, const int* exponents);
    int findBilinearTerm(int count, const int* operands);
    int findSumTerm(int& node, double& ratio, int count, const int* operands,
                    const double* coefs);
    int findDuplicateSum(int& node, double& ratio, int sumNode);
    int leastUsedOperand(int count, const int* operands) const;
    int resolveThroughAffine(int node, int& x, double& a, double& b) const;

    // ---- graph queries, signs and scaling ----
    int operatorDepth(int node);
    int dependsOn(int a, int b);
    int anyDependsOn(int count, const int* list, int skipPosition, int b);
    int anyOtherDependsOn(int count, const int* list, int b);
    int countNonlinear(int node);
    int countLiveSelectNodes() const;
    int isOddIntPower(int node) const;
    int isPositiveIntPower(int node) const;
    int monotoneDirection(int node) const;
    int argumentSign(int node) const;
    int argumentSignStrict(int node) const;
    int nodeSignCode(int node);
    int deduceBilinearSign(int node);
    int rescaleNode(int node, double s);
    int coefficientRange(int sumNode, double& minAbs, double& maxAbs) const;
    int normaliseSumOperands(int sumNode);
    int autoScaleVariables();
    // Row above the node: 0 for the objective root, the node's row when > 0,
    // else the first answer of its live users in order; -1 for none.
    int rowAbove(int node);
    // Position among the node's users of the first one through which a row
    // is reached without climbing through min, max or junction users; -1.
    int rowAboveNoSelect(int node);
    // mark_ := 1 on the node and everything below it; a junction decided
    // by its selector's bounds (work set `set`) passes into its branch only.
    void markReachable(int set, int node);
    int clipAllBounds();
    int dominantArgumentSign(int node) const;
    void countOperandSigns(int node, int& unknown, int& known, int& knownExp) const;
    int firstUnknownSign(int count, const int* list) const;
    int sumHasSpecialTerm(int node) const;
    int chooseDivisionCandidate(int count, const int* list, const double* scores) const;
    int chooseVariableToEliminate(int count, const int* list);
    int resolveNodeWithBounds(int node, double a, double b, int& y, double& a2, double& b2);
    void substituteVariableNode(int node, int newNode, double a, double b);
    int columnCandidate(int node);
    int moveRowRoot(int row, int node);
    int hasUnfixedIntegerColumn(const SxAD* sx) const;
    // Node i becomes a variable standing for c * node j (through j's own
    // alias when nodes[j] >= 0).
    void makeScaledAlias(int i, int j, double c, SxVec<int>& nodes, SxVec<double>& coefs);
    // 1 when a row (> 0) is reached from node through live users other than
    // avoid; rootCount gains one per path that meets the objective root.
    int reachesRowAvoiding(int node, int avoid, int& rootCount);
    int reachesRowOnlyThrough(int a, int b);
    // Two entries resolving to the same node (levels >= 2: also through one
    // unary operator); p and q as listed.
    int findResolvedPair(int levels, int count, const int* list, int& p, int& q);
    // Replaces x*y inside every other bilinear node of the list by node.
    int absorbBilinearPair(int node, SxVec<int>& list);

    // ---- node propagation rules, subtree tightening and the convexity test ----
    // Linear-row propagation of a sum node over its terms (mode != 0: the
    // terms are tightened too).
    int propagateSum(int node, int mode);
    // Product (66) or division (6) node from its operands; both ways.
    int propagateProductForward(int node);
    int propagateProduct(int node);
    // w = c*f(a*x + b); backward 0 tightens w only.
    int propagateUnaryNode(int node, int backward);
    int propagateAllBilinear();
    // Integral bounds and an integer code for a continuous triple: bounds
    // moved, or -1 when no integer is left.
    int makeIntegral(int& code, double& lower, double& upper);
    // Fixes objective variables that only the objective uses at their best
    // bound; returns the number of settled terms.
    int fixObjectiveMonotone();
    // Bounds of the node and everything below it, operands first; flag 1
    // asks for the two-way rules. Changes, or -1 when infeasible.
    int tightenSubtree(int node, int flag);
    void addConvexTerm(int node);
    void addExclusiveConvexTerm(int node);
    // Candidates (> 0) of the quadratic objective, 0 none, -1 when the
    // eigenvalue test fails or its matrix cannot be allocated.
    int collectConvexTerms(int mode);
    // Whether the model as built has continuous variables, linear rows and
    // a convex objective (its squares and products pass the eigenvalue
    // test); the convexity lists are left empty.
    bool convexModel();
    // Whether the node is a variable, a constant or a sum of those.
    bool linearNode(int v) const;
    // Whether the ray x + t d (t >= 0) shows the model unbounded: its rows
    // are linear and its objective a sum of linear terms, squares and
    // products of linear terms, so that along the ray the rows are affine
    // and the objective quadratic in t; every row's side holds along d and
    // the objective falls without bound (negative curvature, or none with a
    // falling slope). x and d are problem points; entries of variables
    // that stand for rows are ignored (their rows are checked). The
    // evaluated point is left at x.
    bool showsRecession(const double* x, const double* d);
    void buildQuadraticObjective();
    // Test hooks: rule applications of tightenSubtree so far, and the byte
    // limit of the eigenvalue test's matrix (< 0: none).
    long long tightenRuleCount_ = 0;
    static void setConvexMatrixByteLimit(long long bytes);

    // ---- graph rewriting: substitution, fixing, term constructors, sums ----
    // The edits fold through the users with an explicit work stack (no
    // recursion); an edit asked for while one runs is queued on it and runs
    // where the nested call would have run.
    void substituteNode(int u, int w, double c, double d);
    int fixNode(int u, double value);
    void propagateFixedNode(int u);
    void makePowerTerm(int u, double k, int n, int w, double a, double b);
    int eliminateIfDead(int v);
    int sweepDeadNodes();
    int sweepAndSplitSums();
    // Term constructors: (node, coefficient) with node -1 for a constant
    // (the value then in coef).
    int newAuxNode();
    int variableNodeOf(int j);
    int affineNodeOf(int x, double a, double b, double& coef);
    int unaryNodeOf(int op, int x, double a, double b, double c, int n, double d,
                    double& coef);
    int expNodeOf(int x, double a, double b, double c, double& coef);
    int vlpNodeOf(int x, double a, double b, double c, double& coef);
    int powerNodeOf(int n, int x, double a, double b, double& coef);
    // Fixed factors other than 1 go into coef (0 empties the list); the rest
    // is sorted.
    void splitFixedFactors(double& coef, SxVec<int>& factors);
    // Reduced form of sum coefs*nodes + constant; a form that keeps several
    // terms gets a new sum node (coef 1, constant 0). Returns -9 then, else
    // the number of terms.
    int linearNodeOf(int& node, double& coef, double& constant, int count, const int* nodes,
                     const double* coefs, double initialConstant);
    // Distinct factors with exponent 1 and the coefficient (exponents may be
    // null: all 1).
    void productNormalForm(double& coef, SxVec<int>& factors, SxVec<int>& exponents);
    int productNodeOf(double& coef, int count, const int* factors, const int* exponents);
    void rebuildProduct(int u, double coef, int count, const int* factors, const int* exponents);
    // Operand of a unary node with its inner coefficient and offset,
    // resolved through affine chains (a live operand takes the offset into
    // an affine node); logArgs adds the outer coefficient; powerArgs gives
    // base, exponent and coefficient of a power node.
    void unaryArgs(int node, int& x, double& a, double& b);
    void logArgs(int node, double& coef, int& x, double& a, double& b);
    void powerArgs(int node, int& base, double& exponent, double& coef);
    // log(s*f) as node*coef + constant (node -1: the constant alone).
    void logOfFactor(int f, int s, int& node, double& coef, double& constant);
    // Exp factors and factors of strict sign go into the exponent terms
    // (expNodes, expCoefs, constant) and coef; the rest stay; returns their
    // number, -1 when infeasible.
    int splitExpFactors(int count, const int* factors, SxVec<int>& expNodes,
                        SxVec<double>& expCoefs, double& constant, double& coef,
                        SxVec<int>& remaining);
    int rebuildAllBilinear();
    int rebuildAllProducts();
    // Sums.
    void canonicalSum(int v);
    int sumSplitPass();
    int simplifyLoop();
    void foldFixedNodes();
    void fixAbsPass();
    void junctionPass();
    int normaliseJunctions();
    void sumCanonicalPass();
    void linearSubstitute(int v, int count, const int* nodes, const double* coefs,
                          double constant);
    int freeVariableInEquality();
    int twoTermEqualityPass();
    void sumsUsingNode(int u);
    int singleFunctionRows();
    struct RewriteRun* rewriteRun_ = nullptr;  // the running edit's work stack

    // ==== Rewrite rules: inversion, products with logarithms, composition ====
    // Each returns its number of changes (-1 when infeasible) unless noted.
    int invertUnary(int g);
    // 1 eliminated, 0 skipped, -1 infeasible.
    int invertSum(int v, int x);
    // u := coef * (a*y + b)^p; signedForm != 0 gives sign(t)*|t|^p (code 70).
    void powerTerm(int u, double coef, double p, int y, double a, double b, int signedForm);
    int twoFactorProductRule(int v);
    int foldXLogX(int p);
    int sumTermRule(int v);
    void composePowers();
    // Factors over a shared base merged (powers, abs and sign factors).
    void composeProductPowers(int q);
    int logExpRules();
    int powToExpLog();
    int cscToSin();
    int scaleIntoExp();
    int boundTrigArguments();
    void redundantRows();
    int productRowRules();
    int pairwiseProducts();

    // ==== Node LP, relaxation rows, point evaluation, violations ====
    // -- node LP side --
    // Sets the relaxation's objective (quadratic != 0: the quadratic lists)
    // and solves it; options and the message switch are restored.
    void solveNodeLP(int quadratic);
    // Powers of two for the relaxation about to be loaded: each boxed column
    // by its size, then each row by its largest entry, so that the simplex's
    // absolute tolerances meet entries and values near one whatever the
    // model's units. The matrix copy is scaled here; solveNodeLP scales the
    // bounds, costs and row constants around its solve and scales back.
    void scaleRelaxationLP(int cols, int rows);
    void applyLpScale(int forward);
    // A column's unit for the relaxation: the power of two of its box's size
    // where both bounds are finite and that size lies outside [1/64, 64],
    // else 1. Slopes and entries of relaxation rows are judged in it.
    double columnUnit(int j) const;
    void recordColumnSubstitution(int colJ, int colK, double factor);
    // Copies of the lists with substituted columns replaced.
    void substituteColumns(const SxVec<int>& cols, const SxVec<double>& vals, SxVec<int>& outCols,
                           SxVec<double>& outVals) const;
    void substituteColumnPairs(const SxVec<int>& rows, const SxVec<int>& cols,
                               const SxVec<double>& vals, SxVec<int>& outRows,
                               SxVec<int>& outCols, SxVec<double>& outVals) const;
    void completeSubstitutedValues(SxVec<double>& values) const;
    void boundsFromLP(int toSecondSet, const SxAD* other);
    void boundsToLP(const int* codes, const double* lowers, const double* uppers);
    void snapshotLPBounds(SxAD* copy, int withValues);
    int nudgeSignedColumns();
    int applyBranch(int child);
    int objectiveCutoff(int* code, double* lower, double* upper, double v);
    // -- point side --
    // Values the graph at problem point x: the leaf variables take x, a
    // variable that stands for a node with operands (a row's slack) is
    // computed from them where it can be.
    void pointFromVariables(const double* x);
    // The entries of x of variables standing for valued nodes with operands
    // set to those nodes' values (integer columns keep theirs).
    void variablesFromPoint(double* x) const;
    void pointFromLP();
    // -1 on success, else the node where evaluation failed.
    int evaluateNode(int node);
    int unaryValueAt(int node, double* out, double t) const;
    int firstViolatedRow() const;
    int firstViolatedNode() const;
    // Sum of the magnitudes of a sum node's terms and constant at the
    // evaluated point; -1 when an operand has no value.
    double sumTermSize(int node) const;
    int widenNarrowIntervals(int n, double* lowers, double* uppers) const;
    int objectiveValue(double* out, int fromPoint) const;
    // Sum of the magnitudes of the objective's terms at the evaluated point
    // (constants left out), in the objective's units; the largest term
    // coefficient where every term is 0; -1 where the objective is not an
    // affine image of its row.
    double objectiveTermSize() const;
    double objectiveRowTarget();
    // -- relaxation rows (rows and columns numbered through the counters) --
    void addScaledEquation(int* rowCount, int w, int x, double c);
    void addProductEquation(int* rowCount, int w, int x, double a, double b);
    void addAffineEquation(int* rowCount, int w, int x, double a, double b, double d);
    int addLinkColumnRow(int* rowCount, int* colCount, int w, int x, double alpha, double beta);
    int addLineRow(int* rowCount, int* colCount, int w, int x, double m, double y0, double x0,
                   int sense);
    void addBilinearEnvelope(int* rowCount, int* colCount, int node);
    void addUnaryRelaxation(int* rowCount, int* colCount, int node);
    // -- violation lists and tracing --
    void addViolation(BranchAndBoundNode* rec, int node, double amount) const;
    int collectViolations(int mode, BranchAndBoundNode* rec, int skipExclusive);
    int traceViolation(BranchAndBoundNode* rec);
    int firstFailingEvaluation(const SxVec<int>& nodes);
    int extractTermsOfCode(int code, SxVec<int>& nodes, SxVec<double>& coefs, SxVec<int>& outNodes,
                           SxVec<double>& outCoefs) const;
    void loadNodeBounds(const BranchAndBoundNode* rec);
    void evaluateVariableMap(SxVec<double>& out) const;
    // LP value of a node: its column's primal value, else its lower bound.
    double lpValueOf(int node) const;

    // ==== Node relaxation loop, incumbents, local search, division ====
    void setupNode(BranchAndBoundNode* parent, int k);
    void prepareNodeBounds(int k);
    int tightenToFixpoint(int flag);
    void buildRelaxationLP(int phase);
    // mode: the child index from the tree loop, -1 for a re-solve.
    void solveNodeRelaxation(BranchAndBoundNode* node, int mode);
    void solveAndJudgeNode(BranchAndBoundNode* node, int mode);
    // A node closed after its relaxation: the radius decided it when the
    // relaxation point lies on a stand-in bound (or, with no point, when
    // the box has one).
    void noteRadiusAtClosedNode(bool withPoint);
    // Drops every side at or beyond the radius (the stand-ins) from the
    // current bound set; true when one was dropped.
    bool dropStandInSides();
    // A present lower bound of +inf or upper bound of -inf in the current
    // set: no value fits.
    bool infiniteSide() const;
    // One fixpoint run of tightenToFixpoint.
    int tightenOnce(int flag);
    // Column bounds and values of the simplex object into the record.
    void saveRelaxation(BranchAndBoundNode* node);
    int tryIncumbent(BranchAndBoundNode* node, int source);
    int localSolve(BranchAndBoundNode* node, double* lowers, double* uppers, int start);
    void searchFeasiblePoint(BranchAndBoundNode* node);
    void problemBounds(const BranchAndBoundNode* node, SxVec<int>& codes, SxVec<double>& lowers,
                       SxVec<double>& uppers);
    int nodeHoldsTestPoint(const BranchAndBoundNode* node);
    // -- division choices: results are child counts (0 none, -1 infeasible) --
    void beginDivision(int node);
    void setChildCount(int node, int k);
    int divideIntoSignValues(int node);
    int divideAroundValue(int node, double v);
    int divideBySign(int node);
    // Two children of node cut at t (capped at half the bound limit).
    int divideAt(int node, double t);
    int chooseContinuousSplit(int node);
    int chooseIntegerSplit(int node);
    int chooseScaledIntegerSplit(int node);
    int divideJunctionSelector(int node);
    int chooseProductSplit(int node);
    void addDistinctValue(double v, SxVec<double>& list) const;
    void addArgumentBreakpoint(SxVec<double>& list, double y, double a, double b) const;
    int divideNode();
    int divideByCandidates(const SxVec<int>& nodes, const SxVec<double>& scores);
    // The node's column data in the current record's saved relaxation (else
    // the simplex object, else the node's triple).
    void savedColumn(int node, int& code, double& lower, double& upper, double& value) const;

    // ==== Build from the tape and the prepared problem; phase pipeline ====
    // Rows (0-based constraint rows), columns and values of the linear
    // matrix; failure leaves the simplex status at -1.
    void build(GlobalBuildSource& src, const SxVec<int>& rows, const SxVec<int>& cols,
               const SxVec<double>& values);
    // own != 0: the engine makes its own simplex object first; 0: the base
    // relaxation is loaded into the current one at the end.
    void runPhases(int own);
    int eliminateVariables();
    int eliminateFromRow(int r, int v);
    void reduceSumFamilies();
    int deduceOperandSigns();
    int productsToDivisions();
    int applyNonZeroMark(int w);
    int objectiveSubstitution();
    int mainRuleCycle(int& tightenOnly);

    // ==== Tree search ====
    // 1 when the search should go depth first (the first-search flag).
    int depthFirstPredicate() const;
    int firstSearch_ = 0;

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
    // 9. Node store scratch: lowest possibly free slot per family, the
    // node-to-position map of canonicalLinear (-1 outside a call), visit
    // stamps of the graph walks and the reduced linear form.
    int freeHint_[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SxVec<int> linPos_;
    SxVec<int> visit_;
    int visitEpoch_ = 0;
    SxVec<int> walkStack_;
    SxVec<int> walkValue_;
    SxVec<double> walkCount_;
    SxVec<int> linNodes_;
    SxVec<double> linCoefs_;
    // 10. Scratch of tightenSubtree: visit stamps (two per call: forward,
    // two-way) and the explicit walk stack.
    SxVec<int> tightenStamp_;
    int tightenEpoch_ = 0;
    SxVec<int> tightenStack_;

    // 11. Node LP and point evaluation scratch (reused between calls).
    SxVec<int> evalStack_, evalOps_;
    SxVec<int> substRows_, substCols_;
    SxVec<double> substVals_;
    SxVec<int> substPos_;  // per column: position in the list being copied, -1
    SxVec<int> tracePos_;  // per node: position in a record's violation list, -1
    SxVec<int> pbCodes_;   // problem-variable bounds of the local search
    SxVec<double> pbLower_, pbUpper_;
    SxVec<int> divL_, divX_, divL2_, divV_;  // division work lists and scores
    SxVec<double> divS_, divXS_, divS2_, divW_;
    SxVec<double> divPoints_;
    SxVec<double> nodeUnit_;  // per node, from the root box (empty: not yet)
    // Scales of the loaded relaxation (x = lpColScale_ * x'; row i times
    // lpRowScale_[i]); lpScaled_ 0: none.
    SxVec<double> lpColScale_, lpRowScale_;
    int lpScaled_ = 0;
};

// Test seam: replaces the simplex solve of solveNodeLP (null: the simplex
// object solves); the hook sets the status, objective and primal vector.
void set_node_lp_solve_hook(void (*hook)(SxAD& sx, int quadratic));
// Moves [lower, upper] by whole periods so that lower falls into [0, period)
// (a negative result becomes 0).
void shiftIntoFirstPeriod(double period, double& lower, double& upper);
// Runs the statistics report of the object's global engine, if it has one.
void global_report_if_any(MipDat* mip);
