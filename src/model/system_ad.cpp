// The accessors that read the module's engine. Engine variable numbers are
// translated into solver numbers through adToSolver; nothing here allocates
// per call.
#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/pg.h"
#include "model/sdp_data.h"
#include "model/system.h"
#include "model/system_seams.h"
#include "runtime/msg.h"

namespace {

// The module as the engine sees it.
class SystemEngineHost : public ADHost {
public:
    explicit SystemEngineHost(System* m) : m_(m) {}
    // Answers 4 when f is out of range, the seam is unbound or the function has no bound. It is
    // the same kind expand() gives a variable's record before any bound row is merged into it.
    int funcBoundKind(int f) override {
        const ModelSeams& s = model_seams();
        if (f < 0 || f >= m_->funcTableCount || !s.bound_kind || !m_->funcBounds[f]) return 4;
        return s.bound_kind(m_->funcBounds[f]);
    }
    // Asks the equations in module order and stops at the first one that claims function f.
    bool funcSource(int f, int& line, ElemValue& tuple) override {
        line = -1;
        const ModelSeams& s = model_seams();
        if (!s.equation_function_source) return false;
        for (int i = 0; i < m_->equationCount; ++i)
            if (s.equation_function_source(m_->equations[i], f, &line, &tuple)) return true;
        // A failed lookup gets the address of line, so -1 is set again to keep a leftover value
        // from the caller. The tuple is not reset and means something only when true is returned.
        line = -1;
        return false;
    }
    ADSdpData* sdpData() override { return m_->getSDPData(); }

private:
    System* m_;
};

[[noreturn]] void system_error(const char* operation) {
    MsgStream << "SYSTEM error in System::" << operation << "()!\n";
    fatal_exit();
}

}  // namespace

// The module owns the host through adHost, and the engine only borrows the same pointer. Pair each
// attach with one detach, after the engine's last use of its host, because detaching leaves
// ad->host unchanged.
void attach_engine_host(System* m) {
    m->adHost = new SystemEngineHost(m);
    m->ad->host = m->adHost;
}

void detach_engine_host(System* m) {
    delete m->adHost;
    m->adHost = nullptr;
}

int System::NumFuncs() const { return ad->NumFuncs(); }

const char* System::getFuncName(int i) const { return ad->getFuncName(i); }

// The engine gets the translation table itself and fills the list, so adToSolver must already be
// numbered by expand().
void System::getFuncVarList(int i, Block<int>& list, int& count) const {
    ad->collectFuncVars(i, count, list, adToSolver.data);
}

double System::getFuncVal(int i) const { return ad->getFuncVal(i); }

// A solve without an objective carries index -1, so a negative index yields 0 here and never
// reaches the engine.
double System::evalQuadraticPart(int i) { return i < 0 ? 0.0 : ad->evalQuadraticPart(i); }
double System::evalLinearPart(int i) { return i < 0 ? 0.0 : ad->evalLinearPart(i); }

int System::getNumGradElems() { return ad->getNumGradElems(); }
int System::getNumLinearElems() { return ad->getNumLinearElems(); }
int System::getNumQuadElems() { return ad->getNumQuadElems(); }
int System::getNumHessElems() { return ad->getNumHessElems(); }

void System::updateFuncValues() { ad->updateFuncValues(); }
const double* System::evalGradient(int i) { return ad->evalGradient(i); }
void System::evalAllFuncs() { ad->evalAllFuncs(); }

// y needs one entry per engine function; a different length ends the run before ghAD sees the
// array.
void System::evalHessLagrangian(int m, const double* y) {
    if (m != ad->NumFuncs()) {
        MsgStream << "ghAD:Dimension of y differs from M() \n";
        MsgStream << " m   = " << m << "\n";
        MsgStream << " NumFuncs() = " << ad->NumFuncs() << "\n";
        fatal_exit();
    }
    ad->ghAD(m, y);
}

// The caller's three arrays must hold getNumGradElems() entries. Function numbers stay the
// engine's own; only variables are translated.
int System::getGradElems(int* funcs, int* vars, double* vals) {
    const int n = ad->getNumGradElems();
    int written = 0;
    for (int k = 0; k < n; ++k) {
        int f = 0, j = 0;
        double v = 0.0;
        ad->getGradElem(k, f, j, v);
        funcs[k] = f;
        // A negative engine number passes through unchanged, whereas getLinearElems turns every
        // negative one into -1.
        vars[k] = j < 0 ? j : solverNumberOf(j);
        vals[k] = v;
        ++written;
    }
    if (written != n) system_error("getGradElems");
    return n;
}

// Gives positions and values when the engine has no ready pattern. Otherwise it gives positions
// only, with zeros as values, so callers must not read the values as derivatives.
void System::getGradElemList(std::vector<int>& funcs, std::vector<int>& vars, std::vector<double>& vals) {
    if (!ad->gradPattern(funcs, vars)) {
        const int n = ad->getNumGradElems();
        funcs.resize(static_cast<size_t>(n));
        vars.resize(static_cast<size_t>(n));
        vals.resize(static_cast<size_t>(n));
        if (n > 0) getGradElems(funcs.data(), vars.data(), vals.data());
        return;
    }
    for (int& j : vars) j = solverNumberOf(j);
    vals.assign(vars.size(), 0.0);
}

void System::getLinearElems(int* funcs, int* vars, double* vals) {
    const int n = ad->getNumLinearElems();
    for (int k = 0; k < n; ++k) {
        int f = 0, j = 0;
        double v = 0.0;
        ad->getLinearElem(k, f, j, v);
        funcs[k] = f;
        vars[k] = j < 0 ? -1 : solverNumberOf(j);
        vals[k] = v;
    }
}

// The engine first fills the arrays with its own numbers, which are then translated in place. Each
// entry must be translated exactly once, and pairs are not put in triangle order.
void System::getQuadElems(int* funcs, int* var1, int* var2, double* vals) {
    ad->getQuadElems(funcs, var1, var2, vals);
    const int n = ad->getNumQuadElems();
    for (int k = 0; k < n; ++k) {
        var1[k] = solverNumberOf(var1[k]);
        var2[k] = solverNumberOf(var2[k]);
    }
}

int System::getHessElems(int* rows, int* cols, double* vals) {
    const int n = ad->getNumHessElems();
    const int nv = solverVariableCount;
    int written = 0;
    for (int k = 0; k < n; ++k) {
        int r = 0, c = 0;
        double v = 0.0;
        ad->getHessElem(k, r, c, v);
        r = solverNumberOf(r);
        c = solverNumberOf(c);
        if (r < 0 || c < 0 || r >= nv || c >= nv) continue;
        // Keeps the lower triangle. Solver numbering can reverse a pair: engine (5, 2) mapped to
        // solver (1, 4) is stored as row 4, column 1.
        if (r < c) {
            const int t = r;
            r = c;
            c = t;
        }
        rows[written] = r;
        cols[written] = c;
        vals[written] = v;
        ++written;
    }
    // Every element of the engine belongs to a variable of the solve.
    if (written != n) system_error("getHessElems");
    return n;
}

// Any mode but 1 only lets the engine count. Mode 1 appends from *count onward and may end with
// fewer elements than were counted, since some are dropped below.
void System::getFuncHessElems(int mode, const int* mask, int* count, int* funcs, int* rows, int* cols,
                              double* vals) {
    if (mode != 1) {
        ad->funcHessians(0, mask, count, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    const int start = *count;
    int end = start;
    // Which index array the engine takes first does not matter, because each pair is put into
    // lower-triangle order below.
    ad->funcHessians(1, mask, &end, funcs, cols, rows, vals);
    const int nv = solverVariableCount;
    int k = start;
    // Compacts in place: k never passes e, so no unread element is overwritten. With start 10, end
    // 14 and one zero value, *count becomes 13. Unlike getHessElems, a dropped element is no
    // error.
    for (int e = start; e < end; ++e) {
        int r = solverNumberOf(rows[e]);
        int c = solverNumberOf(cols[e]);
        if (r < 0 || c < 0 || r >= nv || c >= nv || vals[e] == 0.0) continue;
        if (r < c) {
            const int t = r;
            r = c;
            c = t;
        }
        funcs[k] = funcs[e];
        rows[k] = r;
        cols[k] = c;
        vals[k] = vals[e];
        ++k;
    }
    *count = k;
}

// Stored kinds 0 and 3 are returned as they are. For others the engine's present degree decides,
// so a function stored as 2 whose degree is now 2 answers 1.
int System::getFuncDegreeClass(int i) const {
    const int k = funcKinds[i];
    if (k == 0 || k == 3) return k;
    const int d = ad->degree(i, false);
    return d < 2 ? 0 : d == 2 ? 1 : 2;
}
