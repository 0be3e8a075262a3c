// Text reports of the rcpsp engine on standard output: the incumbent report
// and the data report (with generated or with the model's names).
#include <cstdlib>
#include <cstring>
#include <functional>

#include "sched/rcpsp.h"

namespace {

using Namer = std::function<std::string(const std::string&)>;

// Mode terms do not get here, because print_constraints prints them in its own branch first; the
// default therefore stands for processing time terms.
const char* term_text(int kind) {
    switch (kind) {
    case RCPSP_TERM_START: return "start time of";
    case RCPSP_TERM_COMPLETION: return "completion time of";
    default: return "processing time of";
    }
}

// The caller prints "=" straight after this text, so a negative sense gives "<=", a positive one
// ">=" and 0 a plain "=".
const char* sense_text(int sense) { return sense < 0 ? "<" : sense > 0 ? ">" : ""; }

// The stored mode is an index into activityModes, which must be resolved to a mode before its name
// can be read. Index 0 means that no mode is set; such an activity gets dashes and no times.
void print_solution_lines(const RcpspData& d, const RcpspSolution& s) {
    for (int a = 1; a <= d.numActivities(); ++a) {
        const char* name = d.activities[a].name.c_str();
        int am = s.mode[a];
        if (!am) {
            std::printf("%s (---):\n", name);
            continue;
        }
        std::printf("%s (%s): ", name, d.modes[d.activityModes[am].mode].name.c_str());
        std::printf("%d --> %d\n", s.start[a], s.completion[a]);
    }
}

// The head and tail entries of a profile only bound its segment list, so the walk starts after the
// head and stops at the tail without printing either.
void print_resource_usage(const RcpspData& d, const RcpspSolution& s) {
    for (int r = 1; r <= d.numResources(); ++r) {
        const RcpspProfile& p = s.profiles[r];
        std::printf("%s:\n", d.resources[r].name.c_str());
        for (int x = s.segs[p.head].next; x != p.tail; x = s.segs[x].next) {
            const RcpspProfileSegment& g = s.segs[x];
            std::printf("\t(%d,%d] %d: ", g.from, g.to, g.remaining);
            if (g.lockedBy) std::printf("(locked by %s) ", d.activities[g.lockedBy].name.c_str());
            // From the latest completion on, no users are listed. The check comes after the
            // interval has been printed, so the first such segment still shows its remaining
            // capacity before it ends the list.
            if (g.from >= p.latestCompletion) {
                std::printf("\n");
                break;
            }
            // Users are chained through links by index. A negative index ends the chain, since 0
            // is a valid link here, unlike in the activity list.
            for (int64_t k = g.users; k >= 0; k = s.links[k].next)
                std::printf("%s ", d.activities[s.links[k].activity].name.c_str());
            std::printf("\n");
        }
        std::printf("\n");
    }
}

// Follows next from the first entry until the 0 that ends the list. A cluster with a single member
// gets both marks on its one line.
void print_order(const RcpspData& d, const RcpspSolution& s) {
    for (int x = s.first; x; x = s.next[x]) {
        int g = d.activities[x].group;
        std::printf("%s ", d.activities[x].name.c_str());
        if (s.groupFirst[g] == x) std::printf("--- first of cluster %d ", g);
        if (s.groupLast[g] == x) std::printf("--- last of cluster %d", g);
        std::printf("\n");
    }
}

// Name of mode m, "DummyMode" for the dummy mode when `dummy` is set.
std::string mode_name(const RcpspData& d, int m, const Namer& name, bool dummy) {
    const std::string& raw = d.modes[m].name;
    // The test is on the generated name, before translation, so it does not depend on what the
    // model calls its modes.
    if (dummy && raw == "m-1") return "DummyMode";
    return name(raw);
}

// With `named` set, due dates, initial modes and the dummy mode's name are added. Precedence lists
// hold indices into d.precedences, and modes are reached through activityModes.
void print_activities(const RcpspData& d, const Namer& name, bool named,
                      const std::vector<std::string>* initialModes) {
    std::printf("********** activity **********\n");
    for (int a = 1; a <= d.numActivities(); ++a) {
        const RcpspActivity& act = d.activities[a];
        std::printf("%s:\n", name(act.name).c_str());
        if (named) {
            if (act.dueDate == RCPSP_NO_DUE_DATE)
                std::printf("\tduedate = inf\n");
            else
                std::printf("\tduedate = %d\n", act.dueDate);
            // The table is indexed by activity number and may be null or shorter than the number
            // of activities; an empty entry means that there is nothing to print.
            if (initialModes && static_cast<size_t>(a) < initialModes->size() && !(*initialModes)[a].empty())
                std::printf("\tinitial mode = %s\n", (*initialModes)[a].c_str());
        }
        for (int am : act.modes) {
            const RcpspMode& m = d.modes[d.activityModes[am].mode];
            std::printf("\t%s: time = %d, color = %d\n", mode_name(d, m.number, name, named).c_str(), m.time, 0);
            for (const RcpspRequirement& q : m.requirements) {
                std::printf("\t\t%s:\n", name(d.resources[q.resource].name).c_str());
                for (const RcpspPiece& pc : q.pieces) std::printf("\t\t\t(%3d,%3d]... %3d\n", pc.from, pc.to, pc.amount);
            }
        }
        std::printf("\n");
        // Under rule 3 the activity has no free choice of mode: it follows the one of
        // ruleActivity.
        if (act.modeRule == 3)
            std::printf("\tmode: identical to the mode of %s\n\n", name(d.activities[act.ruleActivity].name).c_str());
        // One printer serves both lists: `pred` selects which end of the relation is the other
        // activity.
        auto relations = [&](const std::vector<int>& list, bool pred) {
            for (int p : list) {
                const RcpspPrecedence& q = d.precedences[p];
                int other = pred ? q.predecessor : q.successor;
                // An immediate relation is labelled as such even when both ends share a cluster,
                // because that test comes first.
                const char* note = q.kind == RCPSP_IMMEDIATE                    ? " (immediate)"
                                   : d.activities[other].group == act.group ? " (in the same cluster)"
                                                                              : "";
                std::printf("\t\t%s%s\n", name(d.activities[other].name).c_str(), note);
            }
            std::printf("\n");
        };
        std::printf("\t%d predecessor(s):\n", static_cast<int>(act.predecessors.size()));
        relations(act.predecessors, true);
        std::printf("\t%d successor(s):\n", static_cast<int>(act.successors.size()));
        relations(act.successors, false);
    }
}

void print_resources(const RcpspData& d, const Namer& name) {
    std::printf("\n********** resource **********\n");
    for (int r = 1; r <= d.numResources(); ++r) {
        const RcpspResource& res = d.resources[r];
        std::printf("%s:\n", name(res.name).c_str());
        for (int u : res.users) std::printf("\t%s\n", name(d.activities[u].name).c_str());
        for (const RcpspCapacity& c : res.segments) {
            std::printf("\t(%3d,%3d]... ", c.from, c.to);
            // RCPSP_INF is a marker in both columns: as an amount it means no limit, as a weight
            // it means that the capacity is hard. A capacity of 4 with weight 10 prints as "  4/
            // 10".
            if (c.amount == RCPSP_INF)
                std::printf("inf/");
            else
                std::printf("%3d/", c.amount);
            if (c.weight == RCPSP_INF)
                std::printf("hard\n");
            else
                std::printf(" %3d\n", c.weight);
        }
        std::printf("\n");
    }
}

// An immediate relation is tied to a resource, a standard one to a time lag, so each kind has its
// own layout. In the named report the label is built from the two translated names, for instance
// "A<B", instead of the relation's own name.
void print_precedences(const RcpspData& d, const Namer& name, bool named) {
    std::printf("\n********** precedence **********\n");
    for (int p = 1; p <= d.numPrecedences(); ++p) {
        const RcpspPrecedence& q = d.precedences[p];
        std::string a = name(d.activities[q.predecessor].name), b = name(d.activities[q.successor].name);
        if (q.kind == RCPSP_IMMEDIATE) {
            std::string r = name(d.resources[q.resource].name);
            if (named)
                std::printf("%s<<%s: (%s) %s --> %s (on %s)\n", a.c_str(), b.c_str(), "IMMEDIATE", a.c_str(), b.c_str(),
                            r.c_str());
            else
                std::printf("%s: (%s) %s --> %s (on %s)\n", q.name.c_str(), "IMMEDIATE", a.c_str(), b.c_str(), r.c_str());
        } else if (named) {
            std::printf("%s<%s: (%s) %s --(timelag: %d)--> %s\n", a.c_str(), b.c_str(), "STANDARD", a.c_str(), q.lag,
                        b.c_str());
        } else {
            std::printf("%s: (%s) %s --(timelag: %d)--> %s\n", q.name.c_str(), "STANDARD", a.c_str(), q.lag, b.c_str());
        }
    }
}

void print_constraints(const RcpspData& d, const Namer& name, bool named) {
    std::printf("\n********** constraint **********\n");
    for (int c = 1; c <= d.numConstraints(); ++c) {
        const RcpspConstraint& k = d.constraints[c];
        // The constraint with exactly this name is left out of the named report only; the plain
        // report lists it.
        if (named && k.name == "minSpanAct") continue;
        std::printf("%s: weight = %d (type: %s)\n", k.name.c_str(), k.weight, "linear");
        for (const RcpspTerm& t : k.terms) {
            std::string act = name(d.activities[t.activity].name);
            if (t.kind == RCPSP_TERM_MODE) {
                // The temporary string behind c_str() lives until the whole printf call has
                // finished, so the pointer stays valid while it is printed. A term without a mode
                // prints an empty name.
                std::printf("\t%+d * (%s's mode = %s)\n", t.coefficient, act.c_str(),
                            t.mode ? mode_name(d, t.mode, name, named).c_str() : "");
                continue;
            }
            std::printf("\t%+d * (%s %s)", t.coefficient, term_text(t.kind), act.c_str());
            // A time term may be tied to a mode; it is then printed as a product with that
            // condition.
            if (t.mode)
                std::printf(" * (%s's mode = %s)\n", act.c_str(), mode_name(d, t.mode, name, named).c_str());
            else
                std::printf("\n");
        }
        std::printf("\t%s= %d\n", sense_text(k.sense), k.rhs);
    }
}

// "a12" with a table of model names -> the model's name of number 12.
std::string model_name(const std::string& raw, const std::vector<std::string>& a, const std::vector<std::string>& m,
                       const std::vector<std::string>& r) {
    // A prefix letter without a number cannot be looked up and is returned as it stands.
    if (raw.size() < 2) return raw;
    const std::vector<std::string>* table = raw[0] == 'a' ? &a : raw[0] == 'm' ? &m : raw[0] == 'r' ? &r : nullptr;
    if (!table) return raw;
    char* end = nullptr;
    long k = std::strtol(raw.c_str() + 1, &end, 10);
    // The whole rest of the name must be a number inside the table. "a12" needs at least 13
    // entries; "m-1" gives a negative number and "a1x" leaves text over, so both come back
    // unchanged.
    if (*end != '\0' || k < 0 || static_cast<size_t>(k) >= table->size()) return raw;
    return (*table)[static_cast<size_t>(k)];
}

}  // namespace

// The words are handled in order, and the first null or empty one ends the report, even if others
// follow it.
void rcpsp_print_solution(const RcpspData& d, const RcpspSolution& s, const std::vector<const char*>& words) {
    for (const char* w : words) {
        if (!w || !*w) break;
        if (!std::strcmp(w, "solution"))
            print_solution_lines(d, s);
        else if (!std::strcmp(w, "penalty"))
            std::printf("penalty = %lld\n", static_cast<long long>(s.penalty));
        else if (!std::strcmp(w, "resource"))
            print_resource_usage(d, s);
        else if (!std::strcmp(w, "order"))
            print_order(d, s);
        else if (!std::strcmp(w, "best")) {
            std::printf("# iteration = %d/%d\n", s.iteration, s.comparedIteration);
            std::printf("# cpu time = %.2f/%.2f[sec]\n", s.time, s.comparedTime);
        } else {
            // A word that is no keyword is echoed, which lets the caller mix in its own text and
            // line breaks. fputs keeps a percent sign in it from being read as a format.
            std::fputs(w, stdout);
        }
    }
    std::fflush(stdout);
}

void rcpsp_print_data(const RcpspData& d) {
    Namer same = [](const std::string& s) { return s; };
    print_activities(d, same, false, nullptr);
    print_resources(d, same);
    print_precedences(d, same, false);
    print_constraints(d, same, false);
    std::fflush(stdout);
}

void rcpsp_print_data_named(const RcpspData& d, const std::vector<std::string>& activityNames,
                            const std::vector<std::string>& modeNames, const std::vector<std::string>& resourceNames,
                            bool tardiness, bool makespan, const std::vector<std::string>& initialModes,
                            const std::vector<int>& initialOrder) {
    // The lambda holds references to the name tables, so it must not be kept beyond this call.
    Namer name = [&](const std::string& s) { return model_name(s, activityNames, modeNames, resourceNames); };
    std::printf("\n");
    print_activities(d, name, true, &initialModes);
    print_resources(d, name);
    print_precedences(d, name, true);
    std::printf("\n********** objective **********\n");
    if (tardiness) std::printf("tardiness:\n");
    if (makespan) std::printf("comepletionTime:\n");
    print_constraints(d, name, true);
    std::printf("********** order **********\n");
    // The numbers are turned back into generated names so that model_name applies its range check:
    // 3 becomes "a3" and then entry 3 of activityNames, while a number past the table prints as
    // "a" and the number.
    for (size_t k = 0; k < initialOrder.size(); ++k)
        std::printf("[%d] = %s\n", static_cast<int>(k),
                    model_name("a" + std::to_string(initialOrder[k]), activityNames, modeNames, resourceNames).c_str());
    std::printf("\n");
    std::fflush(stdout);
}
