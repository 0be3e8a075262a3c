// Three small nonlinear problems with known optima, written as the model
// translator writes a model, each solved once by the automatic choice or by
// the method a "kelvo.prm" names:
//   P21  min 0.01 x1^2 + x2^2 - 100
//        10 x1 - x2 >= 10, 2 <= x1 <= 50, -50 <= x2 <= 50       (-99.96 at (2, 0))
//   P71  min x1 x4 (x1 + x2 + x3) + x3
//        x1 x2 x3 x4 >= 25, sum xi^2 = 40, 1 <= xi <= 5,
//        start (1, 5, 5, 1)                                      (17.0140173)
//   P76  min x1^2 + 0.5 x2^2 + x3^2 + 0.5 x4^2 - x1 x3 + x3 x4 - x1 - 3 x2 + x3 - x4
//        x1 + 2 x2 + x3 + x4 <= 5, 3 x1 + x2 + 2 x3 - x4 <= 4,
//        x2 + 4 x3 >= 1.5, x >= 0                                (-4.6818182)
// The variables are x1 .. x4 (x1, x2 for P21), the objective "f".
#pragma once
#include "model/system_interface.h"
#include "model/variable.h"

class System_smallnlp : public SystemInterface {
public:
    enum Problem { P21 = 21, P71 = 71, P76 = 76 };
    explicit System_smallnlp(int problem);

private:
    void p21(Variable& x1, Variable& x2);
    void four(int problem, Variable& x1, Variable& x2, Variable& x3, Variable& x4);
};
