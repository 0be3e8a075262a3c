// A node engine over a fresh branch-and-bound object and simplex object,
// with a helper that appends nodes with their bound triples.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

struct NodeEngineTest : ::testing::Test {
    MipDat mip;
    IpParam prm;
    SxAD sx;
    std::unique_ptr<GlobalNodeEngine> eng;
    void SetUp() override {
        mip.param_ = &prm;
        mip.sx_ = &sx;
        eng.reset(new GlobalNodeEngine(&mip));
        reset_engine_counters_for_test();
    }
    // A node of the given operator code and slot with the triple (bc, l, u).
    int addNode(int code, int slot, int bc, double l, double u) {
        GlobalNodeEngine& e = *eng;
        e.opcode_.push(code);
        e.opSlot_.push(slot);
        e.boundClass_.push(bc);
        e.lower_.push(l);
        e.upper_.push(u);
        e.nodeCol_.push(-9);
        e.nodeVar_.push(-1);
        e.nodeRow_.push(-1);
        e.sign_.push(-9);
        e.value_.push(0.0);
        return e.opcode_.count - 1;
    }
    int code(int n) const { return eng->boundClass_[n]; }
    double lo(int n) const { return eng->lower_[n]; }
    double up(int n) const { return eng->upper_[n]; }
    void ok() { sx.status_ = 4; }
};
