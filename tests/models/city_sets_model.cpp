/*
 * Declares two sets with an element over each, copies the handles into the members, then solves
 * the requested number of times and ends the model.
 */
#include "models/city_sets_model.h"

#include "model/argument.h"
#include "model/element.h"
#include "model/set.h"
#include "runtime/run_info.h"

namespace {
const char* const kFile = "citysets.tvk";
}

System_citysets::System_citysets(int solves)
    : SystemInterface("citysets"), City(this), i(this), City2(this), j(this) {
    set_source_position(2, kFile);
    Set l_City(ArgumentList(bind(keywords().name, "City")));
    // The member keeps a handle that lasts as long as the model; the local one goes with the
    // constructor.
    City = l_City;
    l_City.entryOutput();

    set_source_position(3, kFile);
    Element l_i(bind(keywords().set, l_City), bind(keywords().name, "i"));
    i = l_i;
    l_i.entryOutput();

    set_source_position(4, kFile);
    Set l_City2(ArgumentList(bind(keywords().name, "City2")));
    City2 = l_City2;
    l_City2.entryOutput();

    set_source_position(5, kFile);
    Element l_j(bind(keywords().set, l_City2), bind(keywords().name, "j"));
    j = l_j;
    l_j.entryOutput();

    // With solves at 0 the model is only declared and ended; otherwise the positions are 7, 8 and
    // so on.
    for (int k = 0; k < solves; ++k) {
        set_source_position(7 + k, kFile);
        SystemInterface::solveDefault();
    }
    end();
}

void run_citysets(int solves) {
    System_citysets* model = new System_citysets(solves);
    delete model;
}
