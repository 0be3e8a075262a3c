// The semidefinite block structure over a small hand-made entry list: the
// pointer table and packed form, the non-empty pairs, the export through
// the work store, the refresh through the position map and the scale
// factor, the dump, and the ordered insertion of the problem listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipm/sdp_prep.h"
#include "ipm/sdp_scale.h"
#include "ipm/work_store_fixture.h"
#include "prep/eval_core.h"

namespace {

// Two blocks in the sorted order of the model side (per block by variable,
// constants last):
//   block 1 (dim 2): v1 (1,1) 1.0;  v3 (2,2) 1.0;  v0 (1,1) -0.5;  v0 (2,2) -0.5
//   block 2 (dim 1): v2 (1,1) 3.0;  v0 (1,1) 4.0
// Elements: block 1 (1,1) (2,1) (2,2), block 2 (1,1).
struct Fake {
    std::vector<int> vind{1, 3, 0, 0, 2, 0};
    std::vector<int> row{1, 2, 1, 2, 1, 1};
    std::vector<int> col{1, 2, 1, 2, 1, 1};
    std::vector<double> val{1.0, 1.0, -0.5, -0.5, 3.0, 4.0};
    std::vector<int> adim{2, 1}, ahead{1, 5, 7}, xhead{1, 4, 5};
    std::vector<int> xrow{1, 2, 2, 1}, xcol{1, 1, 2, 1}, deg{1, 0, 1, 1};
    std::vector<double> xval{0.5, 0.0, 0.5, 7.0};
    // What the next evaluation gives.
    std::vector<double> nextValues{10.0, 30.0, -5.0, -6.0, 20.0, 40.0};
};
Fake* fake = nullptr;

void bind(Fake& f) {
    fake = &f;
    SdpDataEntries& e = sdp_data_entries();
    e.sizes = [](int* nblk, int* lenx, int* lena) {
        *nblk = 2;
        *lenx = 4;
        *lena = 6;
    };
    e.vind = [](int* v) { std::copy(fake->vind.begin(), fake->vind.end(), v); };
    e.header = [](int* d, int* h) {
        std::copy(fake->adim.begin(), fake->adim.end(), d);
        std::copy(fake->ahead.begin(), fake->ahead.end(), h);
    };
    e.elems = [](int* r, int* c, double* v) {
        std::copy(fake->row.begin(), fake->row.end(), r);
        std::copy(fake->col.begin(), fake->col.end(), c);
        std::copy(fake->val.begin(), fake->val.end(), v);
    };
    e.values = [](double* xv, double* av) {
        std::copy(fake->xval.begin(), fake->xval.end(), xv);
        std::copy(fake->nextValues.begin(), fake->nextValues.end(), av);
    };
    e.headers = [](int* d, int* xh, int* ah) {
        std::copy(fake->adim.begin(), fake->adim.end(), d);
        std::copy(fake->xhead.begin(), fake->xhead.end(), xh);
        std::copy(fake->ahead.begin(), fake->ahead.end(), ah);
    };
    e.velems = [](int* r, int* c, double* v) {
        std::copy(fake->xrow.begin(), fake->xrow.end(), r);
        std::copy(fake->xcol.begin(), fake->xcol.end(), c);
        std::copy(fake->xval.begin(), fake->xval.end(), v);
    };
    e.degrees = [](int* d) { std::copy(fake->deg.begin(), fake->deg.end(), d); };
    e.has_entry = [](int v) { return v >= 1 && v <= 3 ? 1 : 0; };
}

class SdpPrep : public ::testing::Test {
protected:
    void SetUp() override {
        sdpprep_reset();
        sclxx_reset_factor();
        bind(data);
    }
    void TearDown() override {
        sdp_data_entries_reset();
        sdpprep_reset();
        sclxx_reset_factor();
    }
    // Set-up as preprocessing runs it; solver variables 1..3 are the
    // entry list's variables 3, 1, 2.
    int setUpStructure() {
        sdpprep_setup_blocks(3);
        sdpprep_load_elems();
        sdpprep_init_tables(3, 3, list);
        return sdpprep_count_nonempty(3);
    }
    Fake data;
    const int list[3] = {3, 1, 2};
};

TEST_F(SdpPrep, NoDataIsEmpty) {
    // The model side's entries without a System, then no entries at all.
    sdp_data_entries_reset();
    int n0 = -1, x0 = -1, a0 = -1;
    sdpdata_get_sizes(&n0, &x0, &a0);
    EXPECT_EQ(n0 + x0 + a0, 0);
    EXPECT_EQ(sdpdata_has_entry(1), 0);
    sdp_data_entries() = SdpDataEntries();
    int nblk = -1, lenx = -1, lena = -1;
    sdpdata_get_sizes(&nblk, &lenx, &lena);
    EXPECT_EQ(nblk, 0);
    EXPECT_EQ(lenx, 0);
    EXPECT_EQ(lena, 0);
    EXPECT_EQ(sdpdata_has_entry(1), 0);
    sdpprep_setup_blocks(2);
    sdpprep_load_elems();
    sdpprep_init_tables(2, 2, list);
    EXPECT_EQ(sdpprep_count_nonempty(2), 0);
    EXPECT_EQ(sdpprep_full_size(), 0);
}

TEST_F(SdpPrep, PackedFormBySolverVariable) {
    EXPECT_EQ(setUpStructure(), 3);
    EXPECT_EQ(sdpprep_full_size(), 5);
    std::vector<int> anz(3), ahz(3);
    sdpprep_list_nonempty(3, anz.data());
    sdpprep_nonempty_pointers(3, ahz.data());
    // Block 1 uses solver variables 1 (v3) and 2 (v1); block 2 variable 3 (v2).
    EXPECT_EQ(anz, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ahz, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(blocksize_sq_sum(ahz.data(), 2), 5);

    ipm_test::WorkStore ws;
    std::vector<int>& arow = ws.ia("arow", std::vector<int>(6));
    std::vector<int>& acol = ws.ia("acol", std::vector<int>(6));
    std::vector<double>& aval = ws.da("aval", std::vector<double>(6));
    std::vector<int>& amat = ws.ia("amat", std::vector<int>(9));
    ws.i("nblk", 2);
    std::vector<int>& adim = ws.ia("adim", std::vector<int>(2));
    std::vector<int>& ahead = ws.ia("ahead", std::vector<int>(3));
    ws.i("n", 3);
    ws.i("nnzero", 3);
    std::vector<int>& ahzero = ws.ia("ahzero", std::vector<int>(3));
    ws.ia("anzero", anz);
    ws.i("isnlsdp", 0);
    ws.i("xlen", 4);
    std::vector<int>& xrow = ws.ia("xrow", std::vector<int>(4, -1));
    ws.ia("xcol", std::vector<int>(4, -1));
    ws.da("xval", std::vector<double>(4));
    ws.ia("xhead", std::vector<int>(3, -1));
    EXPECT_EQ(sdpprep_copy_entry(), 0);

    // Variable 2 (v2) is absent from block 1 and variables 1, 2 from
    // block 2: empty slots; the last block ends at alen + 1.
    EXPECT_EQ(amat, (std::vector<int>{1, 2, 3, 3, 5, 5, 5, 6, 7}));
    EXPECT_EQ(arow, (std::vector<int>{2, 1, 1, 2, 1, 1}));
    EXPECT_EQ(acol, (std::vector<int>{2, 1, 1, 2, 1, 1}));
    EXPECT_EQ(aval, (std::vector<double>{1.0, 1.0, -0.5, -0.5, 3.0, 4.0}));
    EXPECT_EQ(adim, (std::vector<int>{2, 1}));
    EXPECT_EQ(ahead, (std::vector<int>{1, 5, 7}));
    EXPECT_EQ(ahzero, (std::vector<int>{1, 3, 4}));
    // The linear methods take no elements.
    EXPECT_EQ(xrow, (std::vector<int>(4, -1)));
}

TEST_F(SdpPrep, NonlinearMethodsTakeTheElements) {
    setUpStructure();
    std::vector<int> xrow(4), xcol(4), xhead(3), adim(2), ahead(3);
    std::vector<double> xval(4);
    sdpprep_export_elems(1, 4, xrow.data(), xcol.data(), xval.data(), xhead.data(), adim.data(), 2, ahead.data());
    EXPECT_EQ(xrow, data.xrow);
    EXPECT_EQ(xcol, data.xcol);
    EXPECT_EQ(xval, data.xval);
    EXPECT_EQ(xhead, data.xhead);
    EXPECT_EQ(ahead, data.ahead);
}

TEST_F(SdpPrep, RefreshGoesThroughThePositionMapAndTheScaleFactor) {
    setUpStructure();
    ipm_test::WorkStore ws;
    std::vector<int> arow(6), acol(6), amatOut(9), adim(2), ahead(3), ahzero(3), anzero(3);
    std::vector<double>& aval = ws.da("aval", std::vector<double>(6));
    std::vector<int>& amat = ws.ia("amat", std::vector<int>(9));
    sdpprep_export_blocks(arow.data(), acol.data(), aval.data(), amat.data(), 2, adim.data(), ahead.data(), 3, 3,
                          ahzero.data(), anzero.data());
    ws.i("n", 3);
    ws.i("nblk", 2);
    ws.i("alen", 6);
    ws.i("xlen", 4);
    const int* mgx = ws.i("mgx", 5);
    ws.i("maxint", 64);
    ws.i("maxdou", 64);
    ws.ia("iw", std::vector<int>(64));
    ws.da("dw", std::vector<double>(64));
    std::vector<double>& xval = ws.da("xval", std::vector<double>(4));
    ws.da("x", std::vector<double>{1.0, 2.0, 3.0});
    // No model here: the evaluation core takes the stamp as current and the
    // fake gives the values of the new point.
    const int32_t savedStamp = eval_core.mgfnx;
    eval_core.mgfnx = -10;

    // Scaling by 1 changes nothing.
    sclxx(1.0);
    EXPECT_EQ(aval, (std::vector<double>{1.0, 1.0, -0.5, -0.5, 3.0, 4.0}));
    EXPECT_EQ(sdpprep_refresh_entry(), 0);
    // Packed position i takes sorted value position map[i] = {1, 0, 2, 3, 4, 5}.
    EXPECT_EQ(aval, (std::vector<double>{30.0, 10.0, -5.0, -6.0, 20.0, 40.0}));
    EXPECT_EQ(xval, data.xval);
    EXPECT_EQ(*mgx, 5);  // the point's stamp survives the evaluation at x

    // With factor 2 the variable coefficients are halved, constants kept;
    // a refresh loads unscaled values and scales them again.
    sclxx(2.0);
    EXPECT_EQ(aval, (std::vector<double>{15.0, 5.0, -5.0, -6.0, 10.0, 40.0}));
    data.nextValues = {2.0, 4.0, -1.0, -1.0, 8.0, 1.0};
    EXPECT_EQ(sdpprep_refresh_entry(), 0);
    EXPECT_EQ(aval, (std::vector<double>{2.0, 1.0, -1.0, -1.0, 4.0, 1.0}));
    sdpprep_free_values();
    eval_core.mgfnx = savedStamp;
}

TEST_F(SdpPrep, DumpListsElementsAndEntriesPerBlock) {
    testing::internal::CaptureStdout();
    sdpcnf();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("nblk = "), std::string::npos) << out;
    EXPECT_NE(out.find("block#"), std::string::npos) << out;
    EXPECT_NE(out.find("sdpcnf: ELEM     2    1      0.0000000000D+00 deg = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sdpcnf: ELEM     1    1      7.0000000000D+00 deg = 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sdpcnf: GRAD     1    1    1      1.0000000000D+00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sdpcnf: GRAD     0    1    1     -5.0000000000D-01\n"), std::string::npos) << out;
    // Block 2 starts after block 1's three elements and four entries.
    const std::size_t second = out.find("block#", out.find("block#") + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_GT(out.find("sdpcnf: GRAD     2    1    1      3.0000000000D+00"), second);
}

TEST(SdpInsertSorted, KeepsTheLargestValuesDescending) {
    double values[3] = {};
    int indexes[3] = {};
    int count = 0;
    const double in[] = {2.0, 5.0, 1.0, 5.0, 7.0, 0.5};
    for (int k = 0; k < 6; ++k) sdp_insert_sorted(in[k], k + 1, 3, &count, values, indexes);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{7.0, 5.0, 5.0}));
    // Of equal values the earlier stays in front.
    EXPECT_EQ(std::vector<int>(indexes, indexes + 3), (std::vector<int>{5, 2, 4}));
}

TEST(SdpBlockSizes, SizesBeyondTheWorkStoreStop) {
    const int p[3] = {1, 40001, 80001};
    EXPECT_EQ(blocksize_sq_sum(p, 1), 40000 * 40000);
    EXPECT_EXIT(blocksize_sq_sum(p, 2), ::testing::ExitedWithCode(1), "exceeds the work store's 32-bit items");
}

}  // namespace
