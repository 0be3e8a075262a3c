// The semidefinite data bound into the model's seams, the result report and
// the problem facts, and the solver-side entries on the current System.
#include "kelvo/result_hooks.h"
#include "model/problem_facts.h"
#include "model/sdp_data.h"
#include "model/sdp_entries.h"
#include "model/system.h"
#include "model/system_seams.h"

namespace {

SDPData* current() {
    System* m = current_system();
    return m ? m->getSDPData() : nullptr;
}

void bind_sdp_model_seams(ModelSeams& s) {
    s.sdp_data_delete = [](SDPData* d) { delete d; };
    s.sdp_find_matrix = [](SDPData* d, PGExpr* e) -> SdpMatrixRef* { return d ? d->findMatrix(e) : nullptr; };
    s.sdp_matrix_set_weight = [](SdpMatrixRef* m, double w) { static_cast<SdpMatrix*>(m)->setRhs(w); };
    s.sdp_set_fixed_value = [](SDPData* d, int i, double v) { d->setFixedValue(i, v); };
}

int bind_sdp_hooks() {
    bind_model_seams(bind_sdp_model_seams);
    problem_facts_seams().sdpdata_get_sizes = sdpdata_model_sizes;
    problem_facts_seams().sdpdata_get_degrees = sdpdata_model_degrees;
    ResultHooks& h = result_hooks();
    h.sdp_matrix_count = [](const SDPData* d) { return d ? d->getNmat() : 0; };
    h.sdp_matrix_rhs = [](const SDPData* d, int k) { return d->getMatRhs(k); };
    h.sdp_element_count = [](const SDPData* d) { return d ? const_cast<SDPData*>(d)->getLenstr() : 0; };
    h.sdp_element = [](const SDPData* d, int k, const char** name, double* value, const char** word) {
        d->get_Name_Val_Type(k, name, value, word);
    };
    return 0;
}

[[maybe_unused]] const int g_sdp_hooks_bound = bind_sdp_hooks();

}  // namespace

void sdpdata_model_sizes(int* nblk, int* lenx, int* lena) {
    SDPData* d = current();
    *nblk = d ? d->getNmat() : 0;
    *lenx = d ? d->getLenstr() : 0;
    *lena = d && d->getNgelem() > 0 ? d->getNgelem() : 0;
}

void sdpdata_model_vind(int* vind) {
    if (SDPData* d = current()) d->getVind(d->getNgelem(), vind);
}

void sdpdata_model_header(int* adim, int* ahead) {
    if (SDPData* d = current()) d->matSizeAndHeader(d->getNmat(), adim, ahead);
}

void sdpdata_model_elems(int* rows, int* cols, double* vals) {
    if (SDPData* d = current()) d->getElems(d->getNgelem(), rows, cols, vals);
}

void sdpdata_model_values(double* xval, double* aval) {
    if (SDPData* d = current()) {
        d->getEVal(d->getLenstr(), xval);
        d->getVal(d->getNgelem(), aval);
    }
}

void sdpdata_model_headers(int* adim, int* xhead, int* ahead) {
    if (SDPData* d = current()) d->matSizeAndHeader(d->getNmat(), adim, ahead, xhead);
}

void sdpdata_model_velems(int* rows, int* cols, double* vals) {
    if (SDPData* d = current()) d->getVElems(d->getLenstr(), rows, cols, vals);
}

void sdpdata_model_degrees(int* degrees) {
    if (SDPData* d = current()) d->getDegree(d->getLenstr(), degrees);
}

int sdpdata_model_has_entry(int var) {
    SDPData* d = current();
    return d ? d->hasEntry(var) : 0;
}

int sdpdata_model_fold_fixed(int var, double value) {
    SDPData* d = current();
    return d && var >= 1 ? d->foldFixedValue(var - 1, value) : 0;
}

int sdpdata_model_folded(int var) {
    SDPData* d = current();
    return d && var >= 1 && d->folded(var - 1) ? 1 : 0;
}

void sdpdata_set_nonlinear_mode(int on) { SDPData::setNonlinearMode(on, current()); }

void sdpdata_model_block_functions(int* funcs) {
    if (SDPData* d = current())
        for (int k = 0; k < d->getNmat(); ++k) funcs[k] = d->getMatFunction(k);
}

void sdpdata_model_constants(double* vals) {
    if (SDPData* d = current()) d->getConstants(d->getLenstr(), vals);
}
