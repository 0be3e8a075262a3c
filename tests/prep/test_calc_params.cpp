// The calculation parameters: the copies from the parameter arrays, their
// names in the work store, the checked array accessors and the report unit.
#include "prep/calc_params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "front/method_choice.h"
#include "front/param_test_util.h"
#include "io/result_file.h"
#include "kelvo/bb_settings.h"
#include "kelvo/data_pool.h"
#include "prep/adjprm.h"
#include "prep/trace_units.h"

namespace {

using calcprm_table::kRows;

class CalcParams : public ParamTest {
protected:
    void TearDown() override {
        set_output_level(0);
        reset_bb_settings_store();
        const int on = 1;
        set_iis_detect(&on);
        reset_calc_params();
        ParamTest::TearDown();
    }
    DataItem* item(const char* name) { return DataPool::instance()->get(name, "test", __LINE__); }
};

TEST_F(CalcParams, TwoBindingsLeaveOneItemPerNameOnTheSameVariable) {
    DataPool* pool = work_store_instance();
    EXPECT_EQ(pool, DataPool::instance());
    // Stale items under two of the names, of the other type.
    pool->addInt("eps", 99, "test", __LINE__);
    pool->addDouble("free variable process", &dblary[0], "test", __LINE__);
    calprmToDP();
    calprmToDP();

    std::set<std::string> names;
    int ints = 0, doubles = 0;
    for (const calcprm_table::Row& r : kRows) {
        if (!r.name) continue;
        SCOPED_TRACE(r.name);
        names.insert(r.name);
        ASSERT_TRUE(pool->exists(r.name));
        DataItem* it = item(r.name);
        EXPECT_EQ(it->file(), "calprmToDP");
        if (r.isInt) {
            ++ints;
            EXPECT_EQ(it->intPointer(), r.ip);
        } else {
            ++doubles;
            EXPECT_EQ(it->doublePointer(), r.dp);
        }
    }
    EXPECT_EQ(names.size(), 153u);
    EXPECT_EQ(ints, 81);
    EXPECT_EQ(doubles, 72);

    // Names with blanks are one name each; slots and core variables.
    EXPECT_EQ(item("free variable process")->intPointer(), &intary[4 - 1]);
    EXPECT_EQ(item("report file flag")->intPointer(), &intary[16 - 1]);
    EXPECT_EQ(item("epsv")->doublePointer(), &dblary[13 - 1]);
    EXPECT_EQ(item("dmxrt")->doublePointer(), &dblary[110 - 1]);
    EXPECT_EQ(item("eps")->doublePointer(), &calcprm::eps);
    EXPECT_EQ(item("method")->intPointer(), &calcprm::method);
    EXPECT_FALSE(pool->exists("free"));

    // A slot-bound name shows a change of the slot at once, both ways.
    const int k = 32, seven = 7;
    intary_set(&k, &seven);
    EXPECT_EQ(*item("nsort")->intValue(), 7);
    *item("nsort")->intValue() = 11;
    int back = 0;
    intary_get(&k, &back);
    EXPECT_EQ(back, 11);
    // A core variable written through the store.
    *item("itnmax")->intValue() = 321;
    EXPECT_EQ(calcprm::itnmax, 321);
}

TEST_F(CalcParams, ArrayAccessorsCheckTheirIndex) {
    for (int k : {1, 118}) {
        const int v = 40 + k;
        intary_set(&k, &v);
        int got = 0;
        intary_get(&k, &got);
        EXPECT_EQ(got, v);
        EXPECT_EQ(intary[k - 1], v);
    }
    for (int k : {0, 119, -3}) {
        int v = 0;
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                intary_get(&k, &v);
            },
            testing::ExitedWithCode(1), "intary_get: Impossible index = " + std::to_string(k));
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                intary_set(&k, &v);
            },
            testing::ExitedWithCode(1), "intary_set: Impossible index");
    }
}

TEST_F(CalcParams, CopiesTakeTheDefaultsAndTheSettersTheirItems) {
    kelvoPrm prm;
    ASSERT_EQ(read(prm, "begin\nmeth: asqp\ncrit: maxitn = 7, eps0 = 2.5e-5\nlinear: nsc1 = 12\nend\n", nullptr), 1);
    load_run_parameters();
    EXPECT_EQ(calcprm::epsfs, 1.4901161193847656e-06);  // not in the file: the default
    EXPECT_EQ(calcprm::itnmax, 7);
    EXPECT_EQ(calcprm::eps0, 2.5e-5);
    EXPECT_EQ(calcprm::method, 5);
    EXPECT_EQ(calcprm::epslp, 1e-8);
    EXPECT_EQ(calcprm::exrho, 1000.0);
    EXPECT_EQ(calcprm::nrivfq, 50);
    EXPECT_EQ(calcprm::rhomin, 1e-6);
    EXPECT_EQ(calcprm::ibbot, 1);
    EXPECT_EQ(calcprm::emzu, 50.0);
    EXPECT_EQ(calcprm::wc_nsc1, 12);
    EXPECT_EQ(calcprm::wc_dnlsin, 0.1);
    EXPECT_EQ(calcprm::wc_epsscl, 1e-16);
    EXPECT_EQ(calcprm::wc_iis, 1);
    EXPECT_EQ(calcprm::sdpmrt, 0);
    // The block's maxmem marker and gaptol.
    EXPECT_EQ(bb_settings_memory_limit_mb(), -10);
    EXPECT_EQ(bb_settings_gap_tolerance(), -1.0);
    // The store sees the copies.
    EXPECT_EQ(*item("epsfs")->doubleValue(), 1.4901161193847656e-06);

    reset_parameter_state();
    kelvoPrm limits;
    limits.maxmem = 512;
    limits.gaptol = 0.25;
    ASSERT_EQ(read(limits, "begin\nmeth: simplex\nend\n", nullptr), 1);
    load_run_parameters();
    EXPECT_EQ(bb_settings_memory_limit_mb(), 512);
    EXPECT_EQ(bb_settings_gap_tolerance(), 0.25);
    EXPECT_EQ(*item("ipmdpt")->intValue(), 512);
}

TEST_F(CalcParams, MethodItemReadsTheChosenCode) {
    kelvoPrm prm;  // method "auto"
    ASSERT_EQ(read(prm, nullptr, nullptr), 1);
    ASSERT_EQ(I(23), kAutoMethod);
    EXPECT_EQ(choose_method(9), 9);
    load_run_parameters();
    EXPECT_EQ(*item("method")->intValue(), 9);
    EXPECT_EQ(calcprm::itnmax, -1);
    EXPECT_EQ(calcprm::ibbmxt, -1);  // the block's -1 (no limit) is not the marker
}

TEST_F(CalcParams, ReportUnitOpensTheWholeName) {
    const std::string name = dir_ + "/a_report_file_name_longer_than_forty_characters.rep";
    int len = static_cast<int>(name.size());
    set_name_buffer(&len, name.c_str());
    int opened = -1;
    open_report_unit(&opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(report_unit_connected(), 1);
    EXPECT_EQ(unit_write(kReportUnit, "(a)", {ftn_text("report line")}), 0);
    close_report_unit();
    EXPECT_EQ(report_unit_connected(), 0);
    files_.push_back(name);
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "report line\n");

    // A name the runtime cannot hold, or a place that cannot be written.
    const std::string longName = dir_ + "/" + std::string(300, 'r') + ".rep";
    len = static_cast<int>(longName.size());
    set_name_buffer(&len, longName.c_str());
    open_report_unit(&opened);
    EXPECT_EQ(opened, 0);
    const std::string missing = dir_ + "/no/such/dir/x.rep";
    len = static_cast<int>(missing.size());
    set_name_buffer(&len, missing.c_str());
    open_report_unit(&opened);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(report_unit_connected(), 0);
    // The runtime dropped the name of a failed open without releasing it
    // at the next open or close of the unit.
    open_report_unit(&opened);
    close_report_unit();
    EXPECT_EQ(opened, 0);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
