// The semidefinite part of one System: the matrix constraints written with
// "AsMatrix" (SdpMatrix), the flat list of their lower-triangle elements,
// and the coefficient entries (matrix, variable, row, column, value) that
// each derivative evaluation of the AD engine rebuilds. With the dual
// matrix known it also collects the extended Hessian and hands it to the
// work store as nexh, xhrow, xhcol, xhval.
#pragma once
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "graph/elem_value.h"
#include "runtime/block.h"

class PGExpr;
class ShowDataRecord;

// One symmetric matrix constraint after its build: entries at (row,
// column) positions of the matrix's own numbering, each with the
// expression that computes it. funcNo (the index) is -1 until the
// constraint is entered.
class SdpMatrix : public SdpMatrixRef {
public:
    SdpMatrix() = default;
    SdpMatrix(const SdpMatrix&) = delete;
    SdpMatrix& operator=(const SdpMatrix&) = delete;

    int getIndex() const { return funcNo; }
    void setIndex(int f) { funcNo = f; }
    double getRhs() const { return rhs; }
    void setRhs(double v) { rhs = v; }
    PGExpr* getTopNode() const { return topNode; }
    void setTopNode(PGExpr* e) { topNode = e; }
    int getDimension() const { return dimension; }
    int entryCount() const { return static_cast<int>(exprs.size()); }
    PGExpr* entryExpr(int k) const { return exprs[k]; }
    int entryRow(int k) const { return rowPos[k]; }
    int entryCol(int k) const { return colPos[k]; }

    // One entry of the matrix expression: the tuple's first half is the row
    // index element, its second half the column one. An odd tuple stops.
    void addEntry(const ElemValue& tuple, PGExpr* e);
    // Numbers the distinct index elements in their sort order, keeps one
    // entry per position (i, j) = (j, i) (the one added last), adds a named
    // constant 0.0 for every missing diagonal position and hands the kept
    // expressions out in entry order; answers their count.
    int build(Block<PGExpr*>& out);
    // Diagnostic print (the AD engine's dump).
    void print(int a, int b) const;
    // Each entry as one row of a display: the prefix's, the row element's
    // and the column element's components as index cells, the value of the
    // entry's expression as the row's value cell.
    void showData(const ElemValue& prefix, int& pos, int& row, ShowDataRecord& rec) const;

    // The dimension of the build; diagonal-entry slots start at -1.
    void setDimension(int d);
    // Keeps entry (r, c) with its expression (a build step); the diagonal
    // entry of r is recorded when r == c.
    void placeEntry(int r, int c, PGExpr* e);

    // Appends the matrix's elements at base b; count gets their number.
    void setupElems(int b, int& count, std::vector<int>& rows, std::vector<int>& cols, std::vector<int>& order,
                    std::vector<double>& constants, std::vector<const char*>& names);
    // Takes each element's constant and degree, subtracts rhs on the
    // diagonal and writes the constants back.
    void spreadConstants(std::vector<double>& constants, const std::vector<int>& degrees);

private:
    int dimension = 0;
    PGExpr* topNode = nullptr;
    std::vector<PGExpr*> exprs;
    std::vector<int> rowPos, colPos;
    std::vector<double> constants;
    std::vector<int> degrees;
    std::vector<int> elemNo;
    std::vector<int> diagEntry;
    double rhs = 0.0;
    // Index elements of the entries (before the build: as added).
    std::vector<ElemValue> rowElems, colElems;
};

// Registers the matrix (its top node set) with the current system's
// semidefinite data, made on first use; answers its serial number.
int sdp_data_intern_matrix(SdpMatrix* m);

class SDPData : public ADSdpData {
public:
    SDPData() = default;
    ~SDPData() override;
    SDPData(const SDPData&) = delete;
    SDPData& operator=(const SDPData&) = delete;

    // Registration (owned) and lookup by top node.
    int addMatrix(SdpMatrix* m);
    SdpMatrix* findMatrix(PGExpr* top) const;
    // Solver variable i (0-based) is fixed at the value.
    void setFixedValue(int i, double value) { fixedValues[i] = value; }
    // Solver variable i fixed after the entries were built: its entries go
    // into the constants of their elements (value times coefficient) and
    // leave the entry list. Only for affine data (0 where an element has
    // degree 2 or more, or no entries were built yet); 1 when folded.
    int foldFixedValue(int i, double value);
    bool folded(int i) const { return foldedVars.count(i) != 0; }

    // The AD engine's side.
    void setupStr(int nExpr) override;
    int getLenstr() override { return lenstr; }
    int getStrOrder(int i) override;
    void set_aConst(int i, double constant, int degree) override;
    void spreadConstants() override;
    void evalElements(const double* nodeValues) override;
    void initEvalWork(int second) override;
    void storeXh(int second) override;
    void addXhTerms(int nVar, int j, int entry, double tangent) override;
    void addXhEntry(int row, int column, double value) override;
    void zmapClear() override;
    double zmapGet(int entry) override;
    const char* matrixPositionText(int position, int nVar) override;

    // Sizes: entered matrices, elements, entries (-1 before the first rebuild).
    int getNmat() const { return nmat; }
    int getNgelem() const { return ngelem; }
    double getMatRhs(int i) const;
    // The function (constraint) number of entered matrix i.
    int getMatFunction(int i) const;
    void get_Name_Val_Type(int i, const char** name, double* value, const char** degreeWord) const;
    int hasEntry(int var) const { return present.count(var) != 0; }

    // Solver-side copies; each count is checked against the stored one.
    void getDegree(int nelm, int* degrees) const;
    void getElems(int nme, int* rows, int* cols, double* vals) const;
    void getVElems(int nelm, int* rows, int* cols, double* vals) const;
    void getVind(int nme, int* vind) const;
    void getEVal(int nelm, double* vals) const;
    // Each element's constant part (fixed variables' terms included), as
    // the linear methods' constant entries hold it.
    void getConstants(int nelm, double* vals) const;
    void getVal(int nme, double* vals) const;
    void matSizeAndHeader(int nblk, int* dims, int* heads) const;
    void matSizeAndHeader(int nblk, int* dims, int* heads, int* elemHeads) const;

    // Switch of the nonlinear methods (no constant entries); rebuilds the
    // entry list of `data` when it changes after a first rebuild.
    static void setNonlinearMode(int on, SDPData* data);
    static int nonlinearMode();

private:
    void rebuild(int withDual);
    void appendEntry(int m, int var, int row, int col, double value);

    std::vector<SdpMatrix*> registered;
    std::map<PGExpr*, int> serialByTop;
    std::vector<SdpMatrix*> entered;
    int nmat = 0;
    std::map<int, int> present;

    int lenstr = 0;
    std::vector<int> elemStart, elemMatrix, elemRow, elemCol, order, degree;
    std::vector<double> elemValue, constant, shift;
    std::vector<const char*> elemName;

    int ngelem = -1, savedNgelem = -1;
    std::vector<int> savedCounts;
    std::vector<int> entMatrix, entVar, entRow, entCol;
    std::vector<double> entValue;
    std::vector<int> sortedPos, sortedEntry, entCount, entStart;
    int collecting = 0;

    std::map<int, double> fixedValues;
    std::set<int> foldedVars;  // fixed by foldFixedValue
    std::map<int, std::vector<int>> elemsByFunction;
    int hessianItems = 0;
    std::map<std::pair<int, int>, double> extendedHessian;
    // The registered work-store arrays of the extended Hessian.
    int nexh = 0;
    int* xhrow = nullptr;
    int* xhcol = nullptr;
    double* xhval = nullptr;
};
