// The one table of the calculation parameters. Every row is one parameter:
//   CI(ident, src, k, pos)   int core variable, bound under its own name,
//                            copied from intary(k) at position pos of the copy
//   CI0(ident)               int core variable, bound, not copied
//   SI(label, "name", k)     the name bound to the slot intary(k)
//   CD / CD0 / SD            the same for doubles (src D: dblary)
//   WI(ident, src, k, pos)   int working copy: copied, bound under no name
//   WD(ident, src, k, pos)   double working copy
// The bound rows come in binding order, ints before doubles; `pos` gives the
// order of the copy (fetch_calc_params). Included by calc_params.h only.
#define CALC_PARAM_TABLE(CI, CI0, SI, CD, CD0, SD, WI, WD)                                   \
    /* ---- 81 int names ---- */                                                             \
    CI(irtdul, I, 80, 89) CI(ibbs, I, 62, 54) CI(ibbp, I, 63, 53) CI(idmeth, I, 25, 39)       \
    CI(ivmixm, I, 27, 31) CI(ipmmst, I, 94, 110) CI(iysup, I, 28, 32) CI(irmeth, I, 47, 5)    \
    CI(irhmth, I, 48, 6) CI0(mndprw) CI0(mkmax) CI(itnmax, I, 9, 1) CI(ngstep, I, 26, 45)     \
    CI(nevmx, I, 20, 3) CI(mip_q, I, 91, 107) CI(method, I, 23, 28) CI(ibbqim, I, 66, 57)     \
    CI(ipmmqv, I, 95, 111) CI0(mxcgit) CI(imxprm, I, 83, 92) CI(mip_p, I, 92, 106)           \
    CI0(idmpsw) CI(irtprm, I, 81, 90) CI(imxdul, I, 82, 91) CI0(nsc1) CI0(nsc2) CI0(igsscl)  \
    CI(lgmax, I, 46, 2) CI(immeth, I, 45, 4) CI(cutlim, I, 93, 109) CI(ibbot, I, 61, 52)     \
    CI(icrsov, I, 74, 63) CI(nrivfq, I, 79, 99) CI(ivmeth, I, 24, 30) CI(mxmisl, I, 78, 100) \
    CI(immdul, I, 84, 93) CI(ipmflg, I, 90, 29) CI(immprm, I, 85, 94)                        \
    CI(isfbfgs, I, 106, 103) CI0(isltyp) CI0(modth) CI0(iscf) CI(ibbmxp, I, 64, 55)          \
    CI(ibbmxt, I, 67, 56) CI(isdumpsp, I, 108, 105) CI(sdpmrt, I, 118, 112)                  \
    SI(ipmdpt, "ipmdpt", 88) SI(ismpot, "ismpot", 86) SI(idlvl, "idlvl", 30)                 \
    SI(ihmeth, "ihmeth", 29) SI(iselmd, "iselmd", 87) SI(scaling, "scaling", 2)              \
    SI(maxmin, "maxmin", 1) SI(cleaning, "cleaning", 3)                                       \
    SI(free_variable_process, "free variable process", 4) SI(nfmax, "nfmax", 5)              \
    SI(mxcol, "mxcol", 6) SI(mxnd, "mxnd", 7) SI(mxelm, "mxelm", 8) SI(dcflag, "dcflag", 10) \
    SI(ndccrt, "ndccrt", 11) SI(mxvit, "mxvit", 12) SI(decomposition, "decomposition", 14)   \
    SI(report_file_flag, "report file flag", 16) SI(answer_file_flag, "answer file flag", 17) \
    SI(timing_file_flag, "timing file flag", 18) SI(debug_file_flag, "debug file flag", 19)  \
    SI(step_reduction, "step reduction", 20) SI(nsort, "nsort", 32)                          \
    SI(mpsfile_change, "mpsfile change", 35) SI(system_output, "system output", 36)          \
    SI(mxsint, "mxsint", 41) SI(mxsdou, "mxsdou", 42) SI(circ51, "circ51", 51)               \
    SI(circ52, "circ52", 52) SI(circ53, "circ53", 53) SI(circ54, "circ54", 54)               \
    SI(circ55, "circ55", 55) SI(circ56, "circ56", 56) SI(circ57, "circ57", 57)               \
    SI(circ58, "circ58", 58)                                                                 \
    /* ---- 72 double names ---- */                                                          \
    CD(gnmax, D, 43, 22) CD(epsqp, D, 88, 9) CD(emzu, D, 1, 21) CD0(stkin) CD(dvmg, D, 49, 26) \
    CD(theta0, D, 101, 67) CD(rhofac, D, 36, 46) CD(emzl, D, 2, 20) CD(addcut, D, 9, 58)      \
    CD(delcs, D, 31, 40) CD(emu0, D, 42, 15) CD0(dprrt) CD(delcl, D, 32, 41) CD0(dnlsin)      \
    CD(d, D, 39, 38) CD(emmu0, D, 23, 14) CD(emmu, D, 3, 13) CD(fccorr, D, 100, 88)           \
    CD0(facrs) CD(epslp, D, 87, 8) CD(rho0, D, 41, 11) CD(epsjog, D, 44, 23)                  \
    CD(tolx, D, 94, 95) CD(delrl, D, 35, 44) CD(delrs, D, 34, 43) CD(told, D, 93, 96)         \
    CD(sqpdv, D, 105, 102) CD(exrho, D, 112, 47) CD0(dnpmin) CD(ubstp, D, 104, 101)           \
    CD0(dcmax) CD(epsint, D, 18, 25) CD(delr0, D, 33, 42) CD0(dprcrt) CD(epsfs, D, 48, 24)    \
    CD(gqalp, D, 30, 65) CD(gamma, D, 6, 17) CD(rhotol, D, 46, 16) CD(cutoff, D, 10, 59)      \
    CD(emtol, D, 4, 12) CD0(strin) CD0(facin) CD(omega, D, 107, 104) CD(dnu, D, 37, 36)       \
    CD0(stkrs) CD0(dmgin) CD0(epmitr) CD0(strrs) CD(betaq, D, 38, 37) CD(eps0, D, 12, 19)     \
    CD0(dnain) CD0(epitr) CD0(epsscl) CD(nyu, D, 121, 108) CD(adval, D, 27, 27)               \
    CD(beta, D, 5, 18) CD0(alpr) CD0(delfd) CD0(dmgrs) CD(eps, D, 11, 7)                      \
    CD(rhomin, D, 40, 10) CD(epsivr, D, 20, 64)                                               \
    SD(dmxrt, "dmxrt", 110) SD(epsv, "epsv", 13) SD(epsalp, "epsalp", 14)                     \
    SD(epsm, "epsm", 15) SD(alncrt, "alncrt", 17) SD(epsadd, "epsadd", 19)                    \
    SD(setdef_scleps, "setdef_scleps", 24) SD(rmrate, "rmrate", 25)                          \
    SD(dpbeta, "dpbeta", 28) SD(dpgap, "dpgap", 29)                                           \
    /* ---- working copies, bound under no name ---- */                                      \
    WI(wc_hessian, I, 29, 33) WI(wc_lev, I, 30, 34) WD(wc_del, D, 47, 35)                     \
    WI(wc_type, I, 43, 48) WI(wc_dump, I, 44, 49) WI(wc_scal, I, 31, 50)                      \
    WD(wc_dcmax, D, 45, 51) WI(wc_drnummin, I, 65, 60) WD(wc_drratemin, D, 21, 61)            \
    WD(wc_drcommonratemin, D, 22, 62) WI(wc_mkmax, I, 76, 66) WI(wc_modth, I, 75, 68)         \
    WI(wc_nsc1, I, 71, 69) WI(wc_nsc2, I, 72, 70) WI(wc_gssca, I, 73, 71)                     \
    WI(wc_mxcgit, I, 77, 72) WD(wc_epitr, D, 102, 73) WD(wc_epmitr, D, 103, 74)               \
    WD(wc_facin, D, 51, 75) WD(wc_facrs, D, 52, 76) WD(wc_strin, D, 53, 77)                   \
    WD(wc_strrs, D, 54, 78) WD(wc_stkin, D, 55, 79) WD(wc_stkrs, D, 56, 80)                   \
    WD(wc_dnain, D, 57, 81) WD(wc_dnlsin, D, 58, 82) WD(wc_dnpmin, D, 59, 83)                 \
    WD(wc_dmgin, D, 60, 84) WD(wc_dmgrs, D, 61, 85) WD(wc_alpr, D, 62, 86)                    \
    WD(wc_epsscl, D, 63, 87) WI(wc_iis, I, 87, 97) WI(wc_mipfeasout, I, 86, 98)
