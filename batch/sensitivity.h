// sensitivity.h: which drawn inputs drive each result of a Monte Carlo run.
// Each result is fitted, by linear least squares, on the standardised draws
// of every input (z = (x - mean) / sd over the flights fitted):
//   y = a + sum_j b_j z_j + residual,
// so that b_j is the result's change for one standard deviation of input j,
// in the result's unit. R2 = 1 - SSres / SStot is the share of the result's
// variance the fit explains, and input j's share of that explained variance
// is b_j^2 / sum_k b_k^2: the draws are independent, so the variance of the
// fit is sum_k b_k^2 but for the sampling noise of their correlations.
// Input j then explains about R2 b_j^2 / sum_k b_k^2 of the result's whole
// variance.
#ifndef TAVRO_BATCH_SENSITIVITY_H
#define TAVRO_BATCH_SENSITIVITY_H

#include <string>
#include <vector>

#include "batch/result_json.h"

namespace tavro::batch {

struct InputShare {
    std::string input;   // the input's key in the lines' inputs ("stage_1_thrust_n")
    double coefficient;  // b: the result's change per standard deviation of the input, in its unit
    double share;        // 1: of the explained variance, b^2 / sum b^2
};

struct Sensitivity {
    std::string result;  // the result's key ("orbit_at_burnout.periapsis_altitude_m")
    size_t n = 0;        // flights fitted: those with the result and every input
    double r2 = 0;       // 1: of the result's variance, explained by the fit
    std::vector<InputShare> inputs;  // every input that varies, in the inputs' order
};

// Least squares of y on the columns of z (each of y's length): the
// coefficients of the fit with an intercept, and its R2. False when it
// cannot be fitted: fewer rows than columns + 2, a column that does not
// vary or depends on the others, a y that does not vary.
bool fit_linear(const std::vector<std::vector<double>> &z, const std::vector<double> &y, std::vector<double> &b,
                double &r2);

struct RunSummary;

// The sensitivity of every result of s that can be fitted, in the order of
// s.results, on the drawn inputs (the results' keys "inputs.*").
std::vector<Sensitivity> sensitivity_of(const RunSummary &s);

// s.sensitivity as summary's text: a line per result, its inputs by share
// (those of at least 1 %, the rest summed); "" when there is none.
std::string sensitivity_text(const RunSummary &s);

// The same as JSON: a list, each {result, n, r2, inputs: [{input,
// coefficient, share}]}.
Json sensitivity_json(const RunSummary &s);

}  // namespace tavro::batch

#endif
