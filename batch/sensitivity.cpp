// sensitivity.cpp: the linear fits of a run's results on its draws, by
// Householder QR (well conditioned: the columns are standardised).
#include "batch/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "batch/summary.h"
#include "flight/text.h"

namespace tavro::batch {

namespace {

// A result whose key starts with this is a draw, not a result; the rest of the key names the input
// in the fit.
const std::string INPUT_PREFIX = "inputs.";
// A column whose part left after the earlier ones is below this, against
// its own length, depends on them: no fit.
constexpr double RANK_TOLERANCE = 1e-10;
constexpr double SHOWN_SHARE = 0.01;   // 1: inputs below this share are summed in the text
constexpr double PERCENT = 100.0;      // %/1

// Divides by the count, so an empty vector gives NaN; each caller passes at least two values.
double mean_of(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// The sample standard deviation (n - 1) about mean m.
double sd_of(const std::vector<double> &v, double m) {
    // Needs at least two values: with one, the divisor is zero.
    double ss = 0;
    for (double x : v) ss += (x - m) * (x - m);
    return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

// Each flight's value of key (NaN where it has none), flights 0 .. s.flights - 1.
std::vector<double> by_flight(const RunSummary &s, const std::string &key) {
    // flight_of gives, for each stored value, the flight it came from: values {5, 7} at flights
    // {0, 2} of 3 give {5, NaN, 7}.
    std::vector<double> out(s.flights, std::numeric_limits<double>::quiet_NaN());
    const auto v = s.values.find(key);
    const auto f = s.flight_of.find(key);
    if (v == s.values.end() || f == s.flight_of.end()) return out;
    for (size_t i = 0; i < v->second.size() && i < f->second.size(); i++) out[f->second[i]] = v->second[i];
    return out;
}

}  // namespace

bool fit_linear(const std::vector<std::vector<double>> &z, const std::vector<double> &y, std::vector<double> &b,
                double &r2) {
    const size_t n = y.size(), p = z.size();
    // One row for the intercept, one for each coefficient and one left for the residual: three
    // columns need five flights.
    if (n < p + 2) return false;
    // The columns and y about their means: the intercept is then y's mean.
    std::vector<std::vector<double>> a(p);
    for (size_t j = 0; j < p; j++) {
        if (z[j].size() != n) return false;
        const double m = mean_of(z[j]);
        for (double x : z[j]) a[j].push_back(x - m);
    }
    std::vector<double> r(n);
    const double ym = mean_of(y);
    double ss_tot = 0;
    for (size_t i = 0; i < n; i++) {
        r[i] = y[i] - ym;
        ss_tot += r[i] * r[i];
    }
    // The negated test also rejects a NaN sum, and a zero sum means y is constant, so R2 would
    // divide by zero.
    if (!(ss_tot > 0) || !std::isfinite(ss_tot)) return false;
    // Householder: a = Q R, r becomes Q^T (y - mean).
    std::vector<double> diag(p);
    for (size_t k = 0; k < p; k++) {
        // norm is the column's length from row k down, which is what is left after the earlier
        // reflections; full is its whole length, and the rank test is scaled against it.
        double norm = 0, full = 0;
        for (size_t i = k; i < n; i++) norm += a[k][i] * a[k][i];
        for (size_t i = 0; i < n; i++) full += a[k][i] * a[k][i];
        norm = std::sqrt(norm);
        if (!(norm > RANK_TOLERANCE * std::sqrt(full))) return false;
        // Alpha takes the sign opposite to a[k][k], so v[0] = a[k][k] - alpha adds magnitudes
        // instead of cancelling them.
        const double alpha = a[k][k] > 0 ? -norm : norm;
        std::vector<double> v(a[k].begin() + static_cast<long>(k), a[k].end());
        v[0] -= alpha;
        double vv = 0;
        for (double x : v) vv += x * x;
        // Applies the reflection I - 2 v v^T / (v^T v) to rows k and below of col, and leaves the
        // rows above k as they are.
        auto reflect = [&](std::vector<double> &col) {
            double d = 0;
            for (size_t i = k; i < n; i++) d += v[i - k] * col[i];
            const double f = 2 * d / vv;
            for (size_t i = k; i < n; i++) col[i] -= f * v[i - k];
        };
        for (size_t j = k; j < p; j++) reflect(a[j]);
        reflect(r);
        // Reflecting column k itself has made a[k][k] equal to alpha and its lower rows zero, so
        // a[j][k] for j >= k is now row k of R.
        diag[k] = a[k][k];
    }
    b.assign(p, 0);
    // Back substitution on R, from the last coefficient up; the loop tests k-- > 0 so that an
    // unsigned k stops after 0.
    for (size_t k = p; k-- > 0;) {
        double s = r[k];
        for (size_t j = k + 1; j < p; j++) s -= a[j][k] * b[j];
        b[k] = s / diag[k];
    }
    double ss_res = 0;
    // Q^T keeps lengths, so the rows of r past p, which no column reaches, hold the whole
    // residual.
    for (size_t i = p; i < n; i++) ss_res += r[i] * r[i];
    r2 = 1 - ss_res / ss_tot;
    return true;
}

std::vector<Sensitivity> sensitivity_of(const RunSummary &s) {
    std::vector<std::string> inputs;
    std::vector<std::vector<double>> drawn;  // each input's value by flight
    for (const Stats &r : s.results)
        if (r.key.rfind(INPUT_PREFIX, 0) == 0) {
            inputs.push_back(r.key.substr(INPUT_PREFIX.size()));
            drawn.push_back(by_flight(s, r.key));
        }
    std::vector<Sensitivity> out;
    if (inputs.empty()) return out;
    for (const Stats &r : s.results) {
        if (r.key.rfind(INPUT_PREFIX, 0) == 0) continue;
        const std::vector<double> result = by_flight(s, r.key);
        // The flights with the result and every draw.
        std::vector<size_t> rows;
        // Keeps only the flights where the result and every input are finite, so each column has
        // the same rows as y.
        for (size_t f = 0; f < s.flights; f++) {
            bool whole = std::isfinite(result[f]);
            for (size_t j = 0; whole && j < drawn.size(); j++) whole = std::isfinite(drawn[j][f]);
            if (whole) rows.push_back(f);
        }
        // At least three rows, so the standard deviation below has a divisor of two or more.
        if (rows.size() < 3) continue;
        // The inputs that vary over those flights, standardised.
        std::vector<std::vector<double>> z;
        std::vector<size_t> used;
        for (size_t j = 0; j < drawn.size(); j++) {
            std::vector<double> col;
            for (size_t f : rows) col.push_back(drawn[j][f]);
            const double m = mean_of(col), sd = sd_of(col, m);
            // An input that is constant over these flights is dropped; used maps each column of z
            // back to its index in inputs.
            if (!(sd > 0)) continue;
            for (double &x : col) x = (x - m) / sd;
            z.push_back(std::move(col));
            used.push_back(j);
        }
        std::vector<double> y;
        for (size_t f : rows) y.push_back(result[f]);
        std::vector<double> b;
        Sensitivity sens;
        // A result whose fit fails, or that has no varying input, gets no entry.
        if (z.empty() || !fit_linear(z, y, b, sens.r2)) continue;
        sens.result = r.key;
        sens.n = rows.size();
        double sum_b2 = 0;
        for (double x : b) sum_b2 += x * x;
        for (size_t k = 0; k < used.size(); k++)
            sens.inputs.push_back(InputShare{inputs[used[k]], b[k], sum_b2 > 0 ? b[k] * b[k] / sum_b2 : 0});
        out.push_back(std::move(sens));
    }
    return out;
}

std::string sensitivity_text(const RunSummary &s) {
    if (s.sensitivity.empty()) return "";
    std::string out = "\nSensitivity: each result fitted on the standardised draws by linear least squares; R2 is the "
                      "share of its variance the fit explains, and each input's share is of that explained variance "
                      "(inputs of 1 % or more, the rest summed)\n";
    for (const Sensitivity &r : s.sensitivity) {
        std::vector<InputShare> by_share = r.inputs;
        // The sort is stable, so inputs of equal share keep the inputs' order.
        std::stable_sort(by_share.begin(), by_share.end(),
                         [](const InputShare &a, const InputShare &b) { return a.share > b.share; });
        std::string line = fmt("  %-40s R2 %.4f, n %zu:", r.result.c_str(), r.r2, r.n);
        double rest = 0;
        bool first = true;
        for (const InputShare &in : by_share) {
            // Shares under 0.01 are summed into the others: shares of 0.004 and 0.003 print as the
            // others 0.7 %.
            if (in.share < SHOWN_SHARE) {
                rest += in.share;
                continue;
            }
            line += fmt("%s %s %.1f %%", first ? "" : ",", in.input.c_str(), PERCENT * in.share);
            first = false;
        }
        if (rest > 0) line += fmt("%s the others %.1f %%", first ? "" : ",", PERCENT * rest);
        out += line + "\n";
    }
    return out;
}

Json sensitivity_json(const RunSummary &s) {
    Json list = Json::array();
    for (const Sensitivity &r : s.sensitivity) {
        Json inputs = Json::array();
        for (const InputShare &in : r.inputs)
            inputs.push_back(Json{{"input", in.input}, {"coefficient", in.coefficient}, {"share", in.share}});
        list.push_back(Json{{"result", r.result}, {"n", r.n}, {"r2", r.r2}, {"inputs", inputs}});
    }
    return list;
}

}  // namespace tavro::batch
