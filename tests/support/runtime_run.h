// A started runtime (as main starts it) with a listener that keeps the
// status records it receives.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/progress.h"
#include "runtime/runtime_root.h"

// Starts the runtime before each test and ends it afterwards, with a listener attached that stores
// each status record for the test to read and ignores name lists and finish texts.
class StatusLog : public KelvoAuxOutputListener {
public:
    void writeNameList(int, const char*, const char*, const char*, const char*) override {}
    void writeStatus(const StatusRecord& status) override { records.push_back(status); }
    void finish(const char*) override {}
    std::vector<StatusRecord> records;
};

class RuntimeRun : public testing::Test {
protected:
    void SetUp() override {
        talvik_start_root();
        set_aux_output_listener(&log_);
        set_message_language(MessageLanguage::Japanese);
    }
    void TearDown() override {
        // The runtime was given a pointer into this fixture, so it is cleared while log_ still
        // exists.
        set_aux_output_listener(nullptr);
        set_expansion_output(0);
        talvik_end_root();
    }
    StatusLog log_;
};
