// The two message catalogues as tables of text templates.
//
// A template is UTF-8 text printed as it stands, except for directives
// introduced by "$" ("$$" prints one "$"):
//   ${a1} ${a2} ${a3}      the argument as a text
//   ${a2[0]} ${n[0]} ...   element k of the argument as an array of ints
//   ${a2[0]+2}             that element plus 2
//   ${a3.0} ${a3.1}        element k of the argument as an array of texts
//   ${int a3}              the argument itself as a pointer-wide integer
//   ${dbl a2}              the double the argument points to, as "%g"
//   ${dim a2}              the dimension of the index area the argument is
//   ${set a1 brief} ${set a2 full} ${elem a2} ${cond a1}
//                          the model object shown on MsgStream
//   ${stream} ... ${end}   pieces written on MsgStream only
//   ${if C} ... ${end}     pieces written only when C holds
// A condition C is a comma-separated list of tests that must all hold; a
// test may list alternatives separated by "|". Tests:
//   aK name | aK noname    the name test (not empty, not one blank)
//   aK empty | aK nonempty the length of the text (a null text is empty)
//   aK null | aK notnull   the pointer itself
//   a2 == a3 | a2 != a3    the two texts compared
//   aK[i] OP v             an int element against a number; OP is one of
//                          ==, !=, <, <=, >, >=
#pragma once
#include <cstddef>

struct MessageText {
    int first;  // the numbers first..last share the text
    int last;
    const char* text;
};

extern const MessageText kMessageTextsJa[];
extern const std::size_t kMessageTextsJaCount;
extern const MessageText kMessageTextsEn[];
extern const std::size_t kMessageTextsEnCount;

// True when the template's directives and conditions are well formed and its
// groups are balanced.
bool message_template_well_formed(const char* text);
