// The exact l1 penalty merit of the SQP methods: its value, its linear,
// elastic and quadratic models, the curvature along a step, and the
// penalty weights that follow the subproblem's multiplier estimates. The
// trust-region and line-search methods keep their step data here too.
#pragma once
#include <cstdint>
#include <vector>

struct SqpProblem;
struct SqpSubproblem;

struct SqpWeight {
    double w;
    int32_t keep;
};

struct SqpMerit {
    SqpMerit(const SqpProblem& p, double weightLimit);

    // Evaluates the functions at the current point and returns the merit.
    double merit(SqpProblem& p);
    // F_now := merit.
    double computeCurrentMerit(SqpProblem& p);
    // Linear model at step d (ncolQP columns) less F_now.
    double modelChange(SqpProblem& p, const SqpSubproblem& sp, const double* d);
    // J d over the subproblem's normal columns (m rows).
    std::vector<double> jacobianTimes(const SqpSubproblem& sp, const double* d) const;
    // Linear model at the subproblem's solution; the elastic form counts the
    // two constraint sums a second time.
    double linearModel(SqpProblem& p, const SqpSubproblem& sp);
    double elasticLinearModel(SqpProblem& p, const SqpSubproblem& sp);
    // d'Hd over the variable part with the Lagrangian Hessian list.
    double curvature(const SqpProblem& p, const double* d) const;
    double quadraticModelChange(SqpProblem& p, const SqpSubproblem& sp, const double* d);

    void updateWeights(const SqpSubproblem& sp);
    void updateAllWeights(const SqpSubproblem& sp);
    void updateElasticWeights(const SqpSubproblem& sp);
    // One record of an ordinary family, respectively an elastic weight.
    void updateWeight(SqpWeight& r, double y) const;
    void updateElasticWeight(SqpWeight& r, double y) const;
    // The largest ordinary weight (at least 0); elastic weights do not count.
    double maxWeight() const;
    bool weightLimitReached() const { return maxWeight() >= weightLimit; }

    int32_t n, nl, nu, nlu, nf;
    int32_t m, me, ml, mu, mlu;
    int32_t ncolQP;
    const int32_t* outputLevel;

    double weightFactor = 1.2;
    double elasticKeepFactor = 5.0;
    double weightFloor = 1e-6;
    double elasticFloor = 100.0;
    double weightLimit;
    double keepFactor = 1.02;
    int32_t keepLimit = 2;

    // Ordinary families.
    std::vector<SqpWeight> eqW;          // me
    std::vector<SqpWeight> ineqW;        // ml+mu+mlu
    std::vector<SqpWeight> varLowerW;    // nl
    std::vector<SqpWeight> varUpperW;    // nu
    std::vector<SqpWeight> varBothW;     // nlu
    std::vector<SqpWeight> slackLowerW;  // ml
    std::vector<SqpWeight> slackUpperW;  // mu
    std::vector<SqpWeight> slackBothW;   // mlu
    // Elastic weights, per lower-side and upper-side elastic variable.
    std::vector<SqpWeight> rhoP;         // me+ml+mlu
    std::vector<SqpWeight> rhoN;         // me+mu+mlu

    double F_now = 0;
    // The slack and variable bound terms of F_now, and of the last merit.
    double boundTerms = 0, lastBoundTerms = 0;

    // Trust-region method.
    // radius := 100 max(|dx|, |dxN|), or 100 |dx| when the Newton step is
    // unusable (norms over the variables).
    void initialRadius(const SqpSubproblem& sp);
    // The multiple t of d (ncolQP columns) within the radius that the
    // quadratic model prefers; t < 0 when d does not descend.
    double stepLength(SqpProblem& p, const SqpSubproblem& sp, const double* d);
    // The fraction of the way from cp towards the Newton point before a
    // step bound blocks; never negative.
    double newtonFraction(const SqpProblem& p, const SqpSubproblem& sp, const double* cp) const;
    // The step: a Cauchy point on the subproblem's solution, moved towards
    // the Newton point while the model decreases enough; sets pred.
    void trustStep(SqpProblem& p, const SqpSubproblem& sp);
    // Moves to the point plus step and sets dF_sk; the point is saved.
    void tryStep(SqpProblem& p);
    // Radius update; 1 keeps the trial, 0 returns to the saved point.
    int acceptStep(SqpProblem& p);
    // 1 asks for a larger G_de; marks the Newton step unusable when its
    // norm is out of all proportion or its solve gave no answer.
    int checkNewtonStep(SqpSubproblem& sp);
    int32_t sdRatio = 0;
    bool trialFailed = false;
    double radius = 1.0;
    double golden;
    std::vector<double> step, trial;     // ncolQP
    double pred = 0, dF_sk = 0;
    double dxNorm = 0, dxNNorm = 0;

    // Line-search method.
    double reductionFactor = 0.45;
    double armijoFactor = 1e-4;
    // Armijo backtracking along the subproblem's solution; the point moves
    // to the accepted trial or to the last one tried (back to the start
    // when that one could not be evaluated), and in elastic mode the
    // elastic variables move by the same step. Nonzero: the merit could
    // not be evaluated at the current point (the entry's code).
    int lineSearch(SqpProblem& p, const SqpSubproblem& sp);
    double alpha = 0;  // the step the last search moved by

private:
    // Fl(d) with its parts; evaluates the functions first.
    double linearModelParts(SqpProblem& p, const SqpSubproblem& sp, const double* d, double* gd, double* ge,
                            double* gi);
    void updateFamily(std::vector<SqpWeight>& fam, const double* duals, int32_t offset);
};
