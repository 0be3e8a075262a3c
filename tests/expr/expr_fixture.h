// Shared helpers of the program-graph and tape tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <initializer_list>
#include <string>
#include <vector>

#include "expr/ad.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/pg_set.h"
#include "runtime/pool_registry.h"


// Inside a death test: the diagnostics written on standard output go to
// standard error, where the death test matches them.
inline void stdout_to_stderr() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// A name standing for a variable, as declared variables appear in expressions.
inline PGExprName* varName(PGVar* v) {
    PGExprName* n = new PGExprName(v->name);
    n->setDefinition(v);
    return n;
}
// An entity over ready-made arguments (taken over as they are).
inline PGExprEntity* entity(EF* ef, std::initializer_list<Arg*> args) {
    std::vector<Arg*> a(args);
    PGExprEntity* e = new PGExprEntity(ef, static_cast<int>(a.size()), a.data());
    return e;
}
inline PGExprName* named(const char* label, PGExpr* e) {
    PGExprName* n = new PGExprName(label);
    n->setDefinitionPlain(e);
    return n;
}

class ExprTest : public ::testing::Test {
protected:
    void SetUp() override {
        run_pool_creation_sequence();
        create_ef_singletons();
    }
    void TearDown() override {
        wcsp_mode = 0;
        delete_ef_singletons();
        run_pool_deletion_sequence();
    }

    static std::string describeText(PGExpr* e, int level) {
        testing::internal::CaptureStdout();
        pg_writer_column = 0;
        e->describe(level);
        return testing::internal::GetCapturedStdout();
    }
};

// A numeric domain of int elements.
inline ConstSetNodeGeneral* intDomain(std::initializer_list<int> values) {
    ConstSetNodeGeneral* s = new ConstSetNodeGeneral();
    for (int v : values) s->addElem(new ConstElemNodeValue(v));
    return s;
}
