/*
 * Collects the solver's parameters by laying one source over another: defaults, the caller's
 * block, the file that block names, the parameter text held in memory, and last the caller's own
 * size and sense. The two tables describe the command language as strings; zzgpia interprets them
 * and writes straight into the shared arrays intary, relary, dblary and chrary. A failing source
 * ends the run with 0 and leaves what was already stored in the arrays. reset_parameter_state puts
 * the global state back to its start values.
 */
#include "front/param_read.h"

#include "front/param_reader.h"
#include "front/settings_file.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/param_arrays.h"
#include "kelvo/progress_text.h"
#include "runtime/global_objects.h"
#include "runtime/run_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The first field is the command word; zzcdst runs the fields after it in order. The row number
// also picks the row of kItems, so both tables must keep the same order and length. For dense,
// parm stores the named items and then val puts 1 at position 10 of intary.
const char* const kSections[kPrmSections] = {
    "begin,none,begin",
    "end,none,end",
    "minim,(val,i,1,0)",
    "maxim,(val,i,1,1)",
    "scal,(pval,n,2,on=1,off=0)",
    "clean,(pval,n,3,on=1,off=0)",
    "free,(pval,n,4,on=1,off=0)",
    "para,parm",
    "crit,parm",
    "mps,parm",
    "dense,parm,(val,i,10,1)",
    "linear,parm",
    "out,parm",
    // No word for code 22: it names no method.
    "meth,(pval,n,23,line=0,trust=1,bfgs=2,simplex=3,higher=4,asqp=5,lbfgs=6,lsqp=7,tsqp=8,"
    "wcsp=9,global=10,rcpsp=11,marvek=12,lipm=13,tipm=14,lepm=15,tepm=16,range=17,lsdp=18,"
    "csdp=19,qnsdp=20,trsdp=21,auto=-10)",
    "size,parm",
    "data,parm",
    "deri,parm",
    "branch,parm",
    "cross,(pval,n,74,on=1,off=0)",
    "simplex,parm",
    "sqp,parm",
    "sdp,parm",
};

// An item is a name, a type, a position from 1 in the array that type chooses, and then word=value
// pairs for n or an optional least value for i. So type=gs under linear stores 5 at intary
// position 43, and maxitn takes -1 but refuses -2. Names match as prefixes and the longest wins,
// which lets eps and eps0 stand in one row. crit and branch both store maxtim at position 67, so
// the later command wins.
const char* const kItems[kPrmSections] = {
    "", "", "", "", "", "", "",
    // para
    "(Mzu,d,1),(Mzl,d,2),(Mmu,d,3),(Mtol,d,4),(ipmtyp,n,90,fxs=0,fxzsw=1,external=2),(exrho,d,112),"
    "(hessian,n,29,newton=0,bfgs=1,dbfgs=2,limited=3),(beta,d,5),(gamma,d,6),(Mmu0,d,23),"
    "(delcs,d,31),(delcl,d,32),(delr0,d,33),(delrs,d,34),(delrl,d,35),(rhofac,d,36),(dnu,d,37),"
    "(betaq,d,38),(mkmax,i,76),(d,d,39),(theta0,d,101),(modth,n,75,yes=1,no=0),"
    "(vmethod,n,24,lp=0,lev=1),(dmethod,n,25,normal=0,extended=1,qn=2,fullqn=3),"
    "(ngstep,n,26,on=0,off=1),(vmixm,n,27,fact=0,linear=1),(ysteps,n,28,on=1,off=0),(gqalp,d,30),"
    "(rhomin,d,40),(rho0,d,41),(iis,n,87,on=1,off=0),(Muupd,n,45,scal=0,orig=1),(Mu0,d,42),"
    "(gnmax,d,43),(epsjog,d,44),(fccorr,d,100),(rankdefectcon,n,47,del=0,dev=1),"
    "(deviationmag,d,49),(rankdefecthes,n,48,dis=0,add=1),(additionval,d,27),(nyu,d,121),"
    "(tipm_stepruleA,i,94),(tipm_stepruleB,i,95)",
    // crit
    "(eps,d,11),(eps0,d,12),(rhotol,d,46),(epsfs,d,48),(epsint,d,18),(maxred,i,20),(maxitn,i,9,-1),"
    "(aln,d,17),(epsscl,d,92),(maxtim,i,67),(lgmax,i,46),(epsivr,d,20)",
    // mps
    "(name,c,1),(path,c,11),(fnfil,c,5),(sche,c,17),(maxrow,i,5),(maxcol,i,6),(maxelm,i,8),"
    "(rhs,c,6),(bou,c,7),(ran,c,8),(obj,c,9),(qpf,c,15),(inif,c,16),(for,n,35,st=0,ge=1),"
    "(phase,i,58)",
    // dense
    "(nonz,i,11),(column,i,7),(eps,d,13),(maxit,i,12)",
    // linear (type has no chlp: the sparse solver has no such type, so the word is refused here)
    "(epsm,d,15),(epsadd,d,19),(rmrate,d,25),(u,d,26),(scal,n,31,xsqrt=2,on=1,off=0),(dcmax,d,45),"
    "(sch,n,14,cho=0,mul=1),(type,n,43,gen=0,pos=1,plain=2,lp=3,gs=5),(beta,d,28),"
    "(gap,d,29),(mxcgit,i,77),(drnummin,i,65),(drratemin,d,21),(epitr,d,102),"
    "(drcommonratemin,d,22),(dump,i,44),(epmitr,d,103),(facin,d,51),(facrs,d,52),(strin,d,53),"
    "(strrs,d,54),(stkin,d,55),(stkrs,d,56),(dnain,d,57),(dnlsin,d,58),(dnpmin,d,59),(dmgin,d,60),"
    "(dmgrs,d,61),(alpr,d,62),(epsscl,d,63),(nsc1,i,71),(nsc2,i,72),(gssca,n,73,on=1,off=0)",
    // out
    "(mode,n,15,sil=0,norm=1,ver=2,deb=3),(name,c,10),(nsort,i,32),(res,n,16,off=0,on=1),"
    "(sol,n,17,off=0,on=1),(tim,n,18,off=0,on=1),(rep,n,19,off=0,on=1),(sys,n,36,off=0,on=1)",
    // meth
    "",
    // size
    "(maxint,i,21),(maxdou,i,22),(mxsint,i,41),(mxsdou,i,42),(namx,i,51),(mamx,i,52),(neamx,i,53),"
    "(ngmx,i,54),(nfgmx,i,55),(mxiwk,i,56),(mxdwk,i,57),(neqmx,i,59)",
    // data
    "(name,c,19),(path,c,20)",
    // deri
    "(lev,i,30),(del,d,47)",
    // branch
    "(out,n,61,sil=0,norm=1,ver=2,deb=3,trace=4),(bra,n,62,fir=0,difmax=1,hmax=2,hyb=3),(p,i,63),"
    "(maxnod,i,64),(add,d,9),(cut,d,10),(quick,n,66,off=0,on=1),(maxtim,i,67),"
    "(mipfeasout,n,86,on=1,off=0),(maxintsol,i,78),(maxmem,i,88),(gaptol,d,110),(ipmdepth,i,89),"
    "(search_numerator,i,91),(search_denominator,i,92),(cutlimit,i,93),(glsmeth,i,109),"
    "(glspsl,i,110),(glsdmin,i,111),(gftmod,i,113),(gfttol,d,122),(gradius,d,111),"
    "(gdvcrit,d,124),(gremake,i,114),(gelmod,i,115),(ghesmod,i,116),(gsqrt,i,117),"
    "(glstmax,d,125),(glsrmax,d,123),(gls1rmax,d,126)",
    // cross
    "",
    // simplex
    "(mxmodprm,n,85,num=0,rate=1),(mxmoddul,n,84,num=0,rate=1),(mxprm,i,83),(rtprm,i,81),"
    "(mxdul,i,82),(rtdul,i,80),(told,d,93),(tolx,d,94),(reinvfreq,i,79),(ubstep,d,104)",
    // sqp
    "(diagval,d,105),(omega,d,107),(fbfgs,n,106,off=0,on=1),(dumpsp,n,108,off=0,on=1)",
    // sdp
    "(merit,n,118,primaldual=0,primal=1)",
};

// Borrowed, not owned: the caller's block must stay alive while library_prm() is in use.
kelvoPrm* g_library_prm = nullptr;

// The buffer has a fixed length and no terminator is looked for, so trailing blanks are cut here;
// a blank buffer gives an empty string.
std::string name_from_buffer() {
    std::size_t n = kNameBufferLen;
    while (n > 0 && name_buffer[n - 1] == ' ') --n;
    return std::string(name_buffer, n);
}

// Outcome of one source: 0 good; otherwise its message is printed.
bool source_ok(int result) {
    if (result == 0) return true;
    if (result == 10) put_message(stdout, "<<PARAMETER 2>> Parameter file is empty.\n");
    else if (result == 20) put_message(stdout, "<<PARAMETER 1>> Syntax error in parameter file.\n");
    else put_message(stdout, "<<PARAMETER 4>> Internal error [nupmfl].\n");
    return false;
}

}  // namespace

void prmKeywordTable(const char* const** sections, const char* const** items) {
    *sections = kSections;
    *items = kItems;
}

kelvoPrm* library_prm() { return g_library_prm; }

int read_parameter_source(int mode) {
    const char* const* sections;
    const char* const* items;
    prmKeywordTable(&sections, &items);
    std::string fileName = name_from_buffer();
    FILE* in = nullptr;
    // Declared outside the block because the stream from fmemopen reads this buffer until the last
    // fclose.
    std::string text;
    if (mode == kParameterFile) {
        in = std::fopen(fileName.c_str(), "r");
        if (in == nullptr) return 30;
        // Read whole first, so that a directory or an input without end (a
        // device) stops with its place rather than reading as empty or on
        // for ever.
        read_settings_file(in, fileName.c_str(), &text);
        std::fclose(in);
        in = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(&text[0], text.size(), "r");
        if (in == nullptr) return 30;
    }
    // The lengths go along because the reader checks each position against them before it stores.
    ParamTargets t{intary, kIntaryLen, relary, kRelaryLen, dblary, kDblaryLen,
                   &chrary[0][0], kChraryCells, kChrCellLen};
    int status = 0;
    // A colon parts the command word from its argument, a line ending in one of =,: goes on in the
    // next line, and * starts a comment. A null stream makes the reader take the memory text.
    zzgpia(&status, in, sections, items, kPrmSections, ":", "=,:", '*', t);
    std::fflush(stdout);
    if (in != nullptr) std::fclose(in);
    if (status == kReaderEmpty) return 10;
    return status != 0 ? 20 : 0;
}

int read_parameters(kelvoPrm* prm, const int* nVariables, const int* nFunctions, const int* maximise) {
    double eps = 2.220446049250313e-16, tiny = 2.2250738585072014e-308;
    double epsfs = 100.0 * std::sqrt(eps);
    set_machine_constants(&eps, &tiny, &epsfs);
    set_parameter_defaults();

    // Set before the first step that can fail, so library_prm() gives this block even when 0 is
    // returned.
    g_library_prm = prm;
    if (prm != nullptr) {
        if (prm_to_library(prm, intary, dblary) != 0) return 0;

        if (prm->parameterFile != nullptr) {
            const char* name = prm->parameterFile;
            std::string notice = std::string("<reading parameter file: ") + name + ">\n";
            put_message(stdout, notice.c_str());
            std::size_t len = std::strlen(name);
            int result = 30;  // a name longer than the buffer cannot be opened as given
            if (len <= static_cast<std::size_t>(kNameBufferLen)) {
                int n = static_cast<int>(len);
                set_name_buffer(&n, name);
                result = read_parameter_source(kParameterFile);
            }
            if (!source_ok(result)) return 0;
        }
    }

    // Read after the file, so the text overrides it, and read even when no block was given.
    if (parameter_text_placed()) {
        put_message(stdout, "<reading parameter from Parameter \"kelvo.prm\" >\n");
        if (!source_ok(read_parameter_source(kParameterMemory))) return 0;
    }

    // Written last, so they override the mps items maxcol (position 6) and maxrow (position 5) and
    // the minim or maxim command (position 1).
    if (nVariables != nullptr) intary[6 - 1] = *nVariables;
    if (nFunctions != nullptr) intary[5 - 1] = *nFunctions;
    if (maximise != nullptr) intary[1 - 1] = *maximise;
    return 1;
}

// The parameter block takes its defaults at every start-up.
TALVIK_BIND_PROGRAM_GLOBAL(ProgramGlobal::KelvoPrm, reset_parameter_state, nullptr)

void reset_parameter_state() {
    g_kelvoPrm = kelvoPrm();
    reset_parameter_arrays();
    dense_partition_strategy = 0;
    pc_select_a1_global = 2.0;
    pc_select_a2_global = 1.0;
    g_library_prm = nullptr;
    // Trace switches outlive a single reading; without this, a zzflag line from an earlier run
    // would still be in force.
    zz_reset_trace();
    clear_progress_text();
}
