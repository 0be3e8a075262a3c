// Maps over declared sets: definitions from element-valued data over an
// index area, the keys and values added to the domain and range sets, the
// lookups through the map operator, and the stops.
#include "declared_set_support.h"
#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "graph/map_entity.h"
#include "graph/plain_area_cond.h"
#include "model/data_front.h"
#include "support/stops.h"

namespace {

using setalg::ev;
using setalg::set1;

class Maps : public dset::DeclaredSets {
protected:
    void SetUp() override {
        dset::DeclaredSets::SetUp();
        create_ef_singletons();
    }
    void TearDown() override {
        dataObjects().clear();
        delete_ef_singletons();
        dset::DeclaredSets::TearDown();
    }
    ConstExprNode* data(const char* text) {
        dataObjects().clear();
        read_data_text(text);
        return new ConstExprNode(*dataObjects().at(0));
    }
    // A map from D to R defined by the data over i in the index set.
    MapEntity* defined(SetNode* D, SetNode* R, ConstSetNode* indexSet, const char* text) {
        MapEntity* m = make_map_entity("m", D, R);
        ElemNameNode* i = elem("i", indexSet);
        m->EntryFromAsElement(new IndexArea(i), new ExprArc(data(text), i));
        return m;
    }
    static std::string lookup(MapEntity* m, const char* key, int cn = 0) {
        ElemValue out;
        m->eval(out, cn, ev({key}), nullptr, 0);
        return setalg::elem_text(out);
    }
};

TEST_F(Maps, ThreeTuplesWithTwoDistinctValuesFillTheRangeSet) {
    SetNameNode* D = valued("D", {"a", "b", "c"});
    SetNameNode* R = valued("R", {"1"});
    MapEntity* m = defined(D, R, set1({"a", "b", "c"}), "m = [a] 1 [b] 2 [c] 1 ;");
    ASSERT_EQ(m->definitionCount(), 1);
    EXPECT_EQ(m->definition(0)->getnElem(), 3);
    EXPECT_EQ(dset::value_of(R), "(1) (2)");  // 2 was missing, 1 is not repeated
    EXPECT_EQ(dset::value_of(D), "(a) (b) (c)");
    EXPECT_EQ(lookup(m, "a"), "1");
    EXPECT_EQ(lookup(m, "b"), "2");
    EXPECT_EQ(lookup(m, "c"), "1");

    // Through the map operator.
    MapEFElem op(m);
    ElemValue out;
    op.eval(out, ev({"b"}), nullptr, 0);
    EXPECT_EQ(setalg::elem_text(out), "2");
    EXPECT_EQ(op.getDim(0, nullptr), 1);
}

TEST_F(Maps, MissingKeysAreAddedToTheDomainAndLaterDefinitionsAppend) {
    SetNameNode* D = valued("D", {"a"});
    SetNameNode* R = valued("R", {"x", "y"});
    MapEntity* m = defined(D, R, set1({"a", "b"}), "m = [a] \"x\" [b] \"y\" ;");
    EXPECT_EQ(dset::value_of(D), "(a) (b)");
    EXPECT_EQ(dset::value_of(R), "(x) (y)");
    EXPECT_EQ(lookup(m, "b"), "y");
    ElemNameNode* j = elem("j", set1({"a"}));
    m->EntryFromAsElement(new IndexArea(j), new ExprArc(data("n = [a] \"y\" ;"), j));
    EXPECT_EQ(m->definitionCount(), 2);
    EXPECT_EQ(lookup(m, "a", 1), "y");
    EXPECT_EQ(lookup(m, "a", 0), "x");
}

TEST_F(Maps, Stops) {
    SetNameNode* D = valued("D", {"a", "b"});
    SetNameNode* R = valued("R", {"1", "2"});
    MapEntity* m = defined(D, R, set1({"a"}), "m = [a] 1 ;");
    EXPECT_STOPS(lookup(m, "a", 1),
                 "<<TALVIK 73>> (.|\n)*MapEntity::eval\\(\\) cn is out of range\\.\n \\(cn = 1, nCont = 1\\)\n");
    // A key without a value stops instead of answering an earlier value.
    EXPECT_STOPS(lookup(m, "b"), "<<TALVIK 73>> (.|\n)*key \\[b\\] of map m has no value");
    EXPECT_STOPS(defined(D, R, set1({"a"}), "m = [a] \"1,2\" ;"),
                 "MapEntity::EntryFromAsElement: dim!=1\\.\n");
    EXPECT_STOPS(new MapEntity("m", new SetArc(D, nullptr), new SetArc(R, nullptr), 1),
                 "talvik: << Map with index is not yet implemented\\. >> \n");
}

}  // namespace
