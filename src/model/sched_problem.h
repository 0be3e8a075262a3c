// The scheduling-problem object: what a model states with the scheduling
// declarations (activities, resource requirements and capacities, relations,
// mode indicators, fixings, objectives) and what the validation derives from
// them (mode, resource and time sets, one variable list per activity
// attribute, the mode translations, the feature flags).
//
// One object per run, made on first use by scheduling_model(); the run's
// teardown drops it together with the pools its pointers lead into.
#pragma once
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/block.h"

class ConstElemNode;
class ConstSetNode;
class ConstSetNodeGeneral;
class ElemNode;
class ElemValue;
class ExprNode;
class IndexArea;
class PGVar;
class SetNode;
class ArgumentList;

// Variable kinds of the scheduling model (PGVar::kind).
enum SchedVarKind {
    kSchedActivity = 0,
    kSchedStart = 1,
    kSchedEnd = 2,
    kSchedProcess = 3,
    kSchedOrder = 4,
    kSchedIndicator = 5,
    kSchedOrdinary = 6
};

// A due date of this value means none.
constexpr int kNoDueDate = 1073741823;
// The text of the dummy mode, quoted as element texts are.
constexpr const char* kDummyModeText = "DummyMode";

// A growable list with its count (the lists of the problem object).
template <class T>
struct SchedList {
    int count = 0;
    Block<T> items;
    void append(const T& v) {
        items.grow(count + 1);
        items[count++] = v;
    }
    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }
    void clear() {
        count = 0;
        items.resize(0);
    }
};

// One Activity declaration (also sourceActivity and sinkActivity).
struct ActivityDecl {
    std::string name;
    ExprNode* node = nullptr;       // the activity variables
    IndexArea* area = nullptr;      // null: one activity
    ExprNode* start = nullptr;      // startTime
    ExprNode* end = nullptr;        // endTime
    ExprNode* process = nullptr;    // processTime
    ExprNode* order = nullptr;      // position in the processing order
    SetNode* modeSet = nullptr;     // the mode argument
    ElemNode* modeIndex = nullptr;  // its index element (null: none)
    IndexArea* modeArea = nullptr;  // the mode set's index area (null: none)
    const char* modeName = nullptr;
    ExprNode* duedate = nullptr;  // null: no due date
    ElemNode* dueIndex = nullptr;
    IndexArea* dueArea = nullptr;
    const char* dueName = nullptr;
    int special = 0;                           // 1 source, 2 sink
    const ConstElemNode* standsFor = nullptr;  // the job value relations use for it
};

// Role letters of the resource declarations.
enum SchedRole { kRoleMode = 'm', kRoleResource = 'r', kRoleDuration = 'd', kRoleTime = 't' };

// One ResourceRequire or ResourceCapacity declaration.
struct ResourceDecl {
    std::string name;
    int isCapacity = 0;
    ExprNode* node = nullptr;    // the declared expression (kind 8)
    SetNode* modeSet = nullptr;  // ResourceRequire: the mode role's set
    SetNode* resourceSet = nullptr;
    SetNode* timeSet = nullptr;  // ResourceCapacity: the timeStep set
    ExprNode* weight = nullptr;  // ResourceCapacity: null when none
    ElemNode* weightIndex = nullptr;
    int defaultAmount = 0;  // ResourceRequire's default amount
    // 1-based positions of the roles within the index tuples, 0: absent.
    int modePos = 0, resourcePos = 0, durationPos = 0, timePos = 0;
};

// One side of a relation: the activity declaration and the index under
// which the relation refers to it (null: none).
// A side may instead take component `component` (1-based) of the relation
// index's tuple as its activity's index; a value that is not in the
// activity's index then names the source or sink it stands for.
struct RelationSide {
    ActivityDecl* activity = nullptr;
    ElemNode* index = nullptr;
    IndexArea* area = nullptr;
    int component = 0;
};

// A precedence, immediate precedence or modeOrder declaration.
struct RelationDecl {
    RelationSide first, second;
    IndexArea* relationIndex = nullptr;  // walked when both sides are indexed
    std::string file;
    int line = 0;
    ExprNode* third = nullptr;  // lag or resource expression
    ElemNode* thirdIndex = nullptr;
    const char* thirdText = nullptr;  // a text constant
    int* thirdInt = nullptr;          // an int constant
    int thirdIntValue = 0;
};

// One Boolean mode-indicator declaration.
struct ModeIndicatorDecl {
    std::string name;
    ExprNode* node = nullptr;  // the indicator variables
    IndexArea* area = nullptr;
    ExprNode* activity = nullptr;  // the activity it refers to
    ElemNode* activityIndex = nullptr;
    ActivityDecl* activityDecl = nullptr;
    ExprNode* mode = nullptr;  // the mode argument
    ElemNode* modeIndex = nullptr;
};

// Map of tuples of role letters to their values.
using RoleMap = std::map<char, int>;

class Bound;

// The sense and right-hand side(s) of a row from its bound record.
struct RowSense {
    int present = 0;  // 0 for a free record
    int sense = 0;    // -1 at most, 0 equal, 1 at least, 2 range
    int rhs = 0;
    int rhs2 = 0;  // a range's upper side
};

// A product of two variables that the conversion accepts: a mode indicator
// times a time attribute of the same activity.
struct SchedProduct {
    int activity = 0;
    int mode = 0;  // the indicator's mode position (-1 for "DummyMode")
    int code = 0;  // term code of the time variable
};

// Out-places of the candidate step (places 14-16, 53 and 55 of the driver).
struct SchedCandidates {
    int nActivities = 0;
    int* candidateModes = nullptr;
    int* candidateStart = nullptr;
    int* dueDates = nullptr;
    char** activityNames = nullptr;
};

// Mode rows of the requirement profiles (places 1-7 and 54 of the driver).
struct SchedModeRows {
    int nModes = 0;  // values of modeSet
    std::vector<int> modeIds, modeDurations, groupResource, groupAmounts, groupFirstAmount, modeFirstGroup;
    std::vector<std::string> modeNames;
};

// Capacity rows and the horizon (places 8-13 and 56). The weights hold, per
// resource in order, one entry per time unit (-1 hard) or a single -2 for a
// resource without weights.
struct SchedCapacityRows {
    int nResources = 0;
    int horizon = 0;
    std::vector<int> capacityResource, capacityValues, capacityRowStart, capacityWeights;
    std::vector<std::string> resourceNames;
};

// Requirement entries keyed by (mode, resource, offset), capacity entries
// by (resource, time unit); the dummy mode (-1) orders first.
using SchedReqKey = std::array<int, 3>;
using SchedCapKey = std::array<int, 2>;

// Relation pairs (places 19-26 and 58-60): activity numbers, lags
// (kNoLag: none) and the immediate precedences' resource positions.
struct SchedRelations {
    std::vector<int> precedencePred, precedenceSucc, precedenceLag;
    std::vector<int> immediatePred, immediateSucc, immediateResource;
    std::vector<int> modeOrderFirst, modeOrderSecond;
};
constexpr int kNoLag = 0x7fffffff;

// Rows of one term made from variable bounds and soft fixings (places
// 27-33): per row the term's activity, mode and code, the weight (-1 hard),
// the sense and the right-hand side(s) (rhs2 only for a range).
struct SchedFixRows {
    std::vector<int> activity, mode, code, weight, sense, rhs, rhs2;
    void add(int a, int m, int c, int w, int s, int r, int r2 = 0) {
        activity.push_back(a);
        mode.push_back(m);
        code.push_back(c);
        weight.push_back(w);
        sense.push_back(s);
        rhs.push_back(r);
        rhs2.push_back(r2);
    }
    int count() const { return static_cast<int>(activity.size()); }
};

// General rows from the model's linear rows (places 34-44 and 57): the rows
// with terms (their model row, term starts with a closing entry, a flag for
// a mode-indicator term), per term activity, mode, code and coefficient, and
// per model row its sense (kSenseFree for a free row), right-hand sides and
// their start (closing entry). nModelRows counts the extra rows of engine 1.
constexpr int kSenseFree = 3;
struct SchedLinearRows {
    int nModelRows = 0;
    std::vector<int> row, termStart, hasIndicator;
    std::vector<int> termActivity, termMode, termCode, termCoef;
    std::vector<int> sense, rhsStart, rhs;
    int count() const { return static_cast<int>(row.size()); }
};

// Products of a mode indicator and a time term, grouped by model row
// (places 45-51): per such row its model row and the start of its products
// (closing entry), per product coefficient, activity, mode and time code.
struct SchedProductRows {
    std::vector<int> row, start, coef, activity, mode, code;
    int count() const { return static_cast<int>(row.size()); }
};

class kelvoResult;

// Everything the validation hands to an engine (places 1-60 of the
// driver, in groups): requirement profiles (1-7, 54), capacity rows and
// horizon (8-13, 56), candidates (14-16, 53, 55), the objective (17, 18),
// relations (19-26, 58-60), rows of one term (27-33), general rows (34-44,
// 57), products (45-51) and the general rows' weights (52). The caller owns
// it; the candidates' arrays go with freeCandidates.
struct SchedArrays {
    int modeSetCount = 0;  // values of modeSet (the dummy mode's number)
    SchedModeRows modes;
    SchedCapacityRows caps;
    SchedCandidates cands;
    int objectiveActivity = -1;
    int objectiveIntWeight = -1;
    SchedRelations rel;
    SchedFixRows fix;
    SchedLinearRows lin;
    SchedProductRows prod;
    std::vector<int> generalWeights;
};

class System;

class SchedulingProblemData {
public:
    SchedulingProblemData();
    ~SchedulingProblemData();
    SchedulingProblemData(const SchedulingProblemData&) = delete;
    SchedulingProblemData& operator=(const SchedulingProblemData&) = delete;

    // ---- feature flags
    bool hasActivities() const { return activities.count > 0; }
    bool hasResourceRequires() const { return resourceRequires.count > 0; }
    bool hasResourceCapacities() const { return resourceCapacities.count > 0; }
    bool hasTardinessObjective() const { return objectiveVar != nullptr; }
    bool hasSourceActivity() const;
    bool hasSinkActivity() const;
    bool wantsMarvek() const { return marvekFlag; }
    int countPrecedences() const { return precedences.count; }
    int countImmediatePrecedences() const { return immediatePrecedences.count; }

    // ---- run control and files
    void setRunControlRunning();
    void setRunControlPaused();
    const char* getSaveFile() const { return restartFiles ? restartFiles->first.c_str() : nullptr; }
    const char* getLoadFile() const { return restartFiles ? restartFiles->second.c_str() : nullptr; }

    // ---- lookups
    // Position of v in the list of its kind (first name match), -1 when
    // none or for another kind.
    int indexOf(const PGVar* v);
    PGVar* startTimeOf(const PGVar* v);
    PGVar* endTimeOf(const PGVar* v);
    PGVar* processTimeOf(const PGVar* v);
    int findModeByText(const char* text);
    int findModeByNumber(double number);

    // ---- copies handed to the engines
    void copyActivityNames(char*** out);
    static void copyIntList(const SchedList<int>& list, int** out);
    static void copyStringList(const SchedList<char*>& list, char*** out);
    static void freeArray(void** array);
    static void freeStringArray(char*** array, int n);

    // ---- hand-back of a solution
    void storeModes(const int* modes);
    void storeStartTimes(const int* times);
    void storeEndTimes(const int* times);
    void storeProcessTimes(const int* times);
    void setResultValue(int v);
    void storeOrderPositions(const int* positions);
    // Engine modes of the inner activities (-2 where none is given);
    // count = activities - 2, *out null when empty.
    void initialModes(int** out, int* count);

    // ---- activity expansion
    void expandActivities();
    void expandActivity(ActivityDecl* a, SchedList<PGVar*>& vars, SchedList<PGVar*>& starts, SchedList<PGVar*>& ends,
                        SchedList<PGVar*>& processes, SchedList<ConstSetNode*>& modes, SchedList<int>& dues,
                        SchedList<PGVar*>& orders);
    void checkDueDateIndex(const ActivityDecl* a);
    void checkModeIndex(const ActivityDecl* a);
    void bindActivityVariable(PGVar* v);

    // ---- role indexes, mode set and resource set
    // The index area of a resource declaration from its role arguments;
    // fills the role positions of decl (when given).
    static IndexArea* buildRoleIndex(const ArgumentList& args, ResourceDecl* decl);
    void decodeRoles(const ResourceDecl* decl, const ElemValue& tuple, RoleMap& roles);
    static ConstSetNodeGeneral* unionWithoutDummyMode(const SchedList<SetNode*>& sets);
    void buildModeAndResourceSets();
    void recordModeWithoutData(int position) { modesWithoutData.append(position); }
    void warnUnusedModes(int level);
    void checkModesWithoutData(int level);

    // ---- requirement and capacity profiles
    void buildRequirementProfiles(SchedModeRows& out);
    void readRequirements(const ResourceDecl* d, std::map<SchedReqKey, int>& amounts,
                          std::map<SchedReqKey, int>& defaults);
    // Durations and resource counts per mode row; modes without entries go
    // to modesWithoutData.
    void modeDurationsAndCounts(const std::map<SchedReqKey, int>& amounts, std::vector<int>& durations,
                                std::vector<int>& resourceCounts, int nModes);
    static void buildProfileRows(const std::map<SchedReqKey, int>& amounts, const std::map<SchedReqKey, int>& defaults,
                                 const std::vector<int>& resourceCounts, const std::vector<int>& durations,
                                 SchedModeRows& out);
    void buildCapacityProfiles(SchedCapacityRows& out);
    void readCapacities(const ResourceDecl* c, std::map<SchedCapKey, int>& capacities,
                        std::map<SchedCapKey, int>& weights, int& horizon);
    // Every resource gets a row of `horizon` values; units without data hold 0.
    static void buildCapacityRows(const std::map<SchedCapKey, int>& capacities,
                                  const std::map<SchedCapKey, int>& weights, SchedCapacityRows& out);
    // Adds the longest mode duration + 10 units of unlimited capacity.
    static void extendHorizon(SchedCapacityRows& caps, const std::vector<int>& modeDurations);
    // Names of mode numbers: "DummyMode" for -1, else the quoted mode text.
    std::vector<std::string> copyModeNames(const std::vector<int>& modes) const;

    // ---- fixing step (rcpsp route)
    // Activities whose start or completion is fixed hard run in modes of
    // their own (numbered after nModes + 1, replacing their candidates)
    // that use a fixing resource available only at the fixed time.
    void buildFixedModes(SchedModeRows& modes, SchedCapacityRows& caps, SchedCandidates& candidates);

    // Bound rows of the model's variables (none without a system) and the
    // rows of soft fixings; defaultWeight replaces a bound weight of 0.
    void buildFixRows(int engine, System* system, const SchedCandidates& candidates, int defaultWeight,
                      SchedFixRows& out);

    // The model's linear rows as general rows: terms in row order, then
    // every model row's sense and right-hand sides; on engine 1 two hard
    // rows per fixed time relative to the source's completion.
    void buildLinearRows(int engine, System* system, const SchedCandidates& candidates, SchedLinearRows& out);
    // The accepted products of the model's quadratic elements.
    void buildProductRows(System* system, SchedProductRows& out);
    // The finished schedule into the record: per activity its times and
    // mode name, per model row its value, weight (rowWeights[i], 0 when
    // absent, takes the default) and report code, per bounded variable its
    // bound; the names of activities and rows.
    void reportResult(System* system, const std::vector<double>& rowWeights, kelvoResult* r);
    // 0 equality, 1 lower only, 2 upper only, 3 range, 4 free; the
    // objective kinds stop with 317, any other with 243 naming `name`.
    static int reportCode(const Bound& b, const char* name);

    // ---- relations
    // One variable pair per tuple of the relation; false when an activity
    // referenced without index is indexed.
    bool collectActivityPairs(const RelationDecl* r, std::vector<PGVar*>& first, std::vector<PGVar*>& second);
    // Pairs of every relation of the list as activity numbers, refusing a
    // pair on one activity (253) and a pair with its reverse (323).
    void collectRelations(const SchedList<RelationDecl*>& list, std::vector<int>& first, std::vector<int>& second);
    void relationLags(const RelationDecl* r, std::vector<int>& lags);
    void relationResources(const RelationDecl* r, std::vector<ElemValue>& values);
    void buildPrecedences(int engine, SchedRelations& out);
    void buildImmediatePrecedences(SchedRelations& out);
    void buildModeOrders(SchedRelations& out);
    // Progress of the relation steps: the total and the step counter that
    // every relation declaration raises.
    int relationProgressTotal = 0;
    int relationStep = 0;

    // ---- validation
    // Runs the checks and builders in order and fills out (engine 0 rcpsp,
    // 1 due dates; level 0 takes the engine from marvekFlag and leaves out
    // the dummy-mode domains and two warnings). rowWeights: the weight
    // recorded per model row (0 or absent: the default).
    void validate(int engine, int level, const std::vector<double>& rowWeights, SchedArrays& out);
    static void freeArrays(SchedArrays& a);

    // Deletes the derived sets and empties the per-activity and indicator
    // lists (the start of every validation).
    void resetDerivedData();

    // ---- fixings and initial values
    void checkModeFixings();
    // Fixed start or completion times against the horizon H; fractional
    // times are truncated in place.
    void checkFixedTimes(int horizon);
    void addDummyModeDomains();
    // The inner activities in their initial processing order (all or none
    // given); *count activities - 2, or 0 without an order.
    void initialOrder(int** out, int* count);
    // Sorts values ascending over [lo, hi], carrying idx along.
    static void sortByValue(double* values, int* idx, int lo, int hi);
    // Draw over lo..hi of the modelling side's own generator.
    static int modelRandomInt(int lo, int hi);
    static void resetModelRandom();
    static int modelRandomState();
    void checkInitialModes(const int* candidateStart, const int* candidateModes);

    // ---- mode indicators and candidates
    void buildModeIndicators();
    void expandModeIndicator(ModeIndicatorDecl* b, SchedList<PGVar*>& indicators, SchedList<PGVar*>& acts,
                             SchedList<ElemValue*>& modes);
    static ElemValue* modeValueAt(ExprNode* mode, ElemNode* modeIndex);
    void buildModeCandidates(SchedCandidates& out);
    static void freeCandidates(SchedCandidates& c);

    // ---- rows, terms and weights
    // 1 mode indicator, 2 start, 3 completion, 4 processing time, 5 order
    // position, 6 any other variable; an activity variable stops the run.
    static int termCodeOf(const PGVar* v);
    // The row's sense from its bound record and constant part; rowName for
    // the refusal of an unusable record.
    static RowSense rowSense(const Bound& b, double constant, const char* rowName);
    // The product rules: an accepted product fills *out; rowName for 243.
    SchedProduct checkProduct(const PGVar* a, const PGVar* b, const char* rowName);
    // The mode of an indicator in a row: a candidate of its activity (340,
    // unless onlyDummyRule) and, outside modeSet, "DummyMode" (250). The
    // position, -1 for "DummyMode".
    int checkIndicatorMode(int activity, const ElemValue& mode, const int* candidateStart, const int* candidateModes,
                           bool onlyDummyRule);
    void warnZeroCapacities(const SchedCapacityRows& caps, int level);
    void finalChecks(int level, int engine, const SchedArrays& rows);
    void checkRowWeights(int engine, const std::vector<int>& weights);
    void checkObjectiveWeight(int engine, int weight);
    void checkResourceWeights(int engine, const std::vector<int>& weights);
    void checkDueDates(int engine);
    void checkDueDateRestrictions(int engine, const SchedArrays& rows);
    void checkModeOrders(const std::vector<int>& first, const std::vector<int>& second);
    void checkNegativeFixedTimes();

    // ---- declaration lists
    SchedList<ActivityDecl*> activities;
    SchedList<ResourceDecl*> resourceRequires;
    SchedList<ResourceDecl*> resourceCapacities;
    SchedList<ModeIndicatorDecl*> modeIndicatorDecls;
    int nSoftConstraints = 0;
    double objectiveWeight = 1.0;
    ExprNode* resultTarget = nullptr;
    ElemNode* resultTargetIndex = nullptr;
    std::pair<std::string, std::string>* restartFiles = nullptr;
    std::map<std::pair<int, int>, int> modelModeOf;   // (activity, engine mode) -> model mode
    std::map<std::pair<int, int>, int> engineModeOf;  // (activity, model mode) -> engine mode
    ConstSetNodeGeneral* modeSet = nullptr;
    ConstSetNodeGeneral* resourceSet = nullptr;
    ConstSetNodeGeneral* timeSet = nullptr;
    SchedList<PGVar*> activityVars, startVars, endVars, processVars, orderVars;
    SchedList<int> dueDates;
    SchedList<ConstSetNode*> modeSets;
    PGVar* objectiveVar = nullptr;
    ExprNode* objectiveNode = nullptr;  // the scheduling objective's declaration
    int objectiveKind = 0;              // 1 completion time, 2 tardiness
    SchedList<RelationDecl*> precedences, immediatePrecedences, modeOrders;
    SchedList<PGVar*> booleanVars, booleanActivity;
    SchedList<ElemValue*> booleanMode;
    SchedList<int> modesWithoutData;
    bool marvekFlag = false;
    int resultValue = -1;

private:
    SchedList<PGVar*>* listOfKind(int kind);
    // Name -> first position per kind (0..5), built on demand.
    std::unordered_map<std::string, int> nameIndex_[6];
    int indexedCount_[6] = {0, 0, 0, 0, 0, 0};
    const SchedList<PGVar*>* indexedList_[6] = {};
};

// Rows of the current module (0 without one).
int sched_model_row_count();
// The report of the finished schedule on the current module into the
// current result record (rowWeights as for reportResult).
void sched_report_current(const std::vector<double>& rowWeights);

// The object of the run, made on the first call.
SchedulingProblemData* scheduling_model();
// 1 once the object exists.
int scheduling_model_exists();

// The sourceActivity and sinkActivity declarations (null when none).
extern ActivityDecl* g_sourceActivity;
extern ActivityDecl* g_sinkActivity;
