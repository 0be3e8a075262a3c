// A source of random draws: the model's distribution keyword holds one and a
// random constant of an expression draws from it.
#pragma once

class Distribution {
public:
    virtual ~Distribution() = default;
    virtual double draw() = 0;
    virtual int kindCode() const = 0;
    // The model's name for a draw.
    double sample() { return draw(); }
};
