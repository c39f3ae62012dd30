// track.cpp: the time step and the position of every line of a flight log,
// and what follows from them: the flight-path angle, the acceleration an
// accelerometer on board reads, the distance along the surface.
#include "report/track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "driver/constants.h"
#include "flight/orbit.h"
#include "flight/units.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"

namespace tavro::report {

namespace {

constexpr double PRINT_STEP = 0.1;                  // s, m, m/s: the log's one decimal
constexpr double SQRT_12 = 3.4641016151377544;      // 1: a rounding spread evenly over one unit has sigma 1/sqrt(12)
constexpr double PRINT_SIGMA = PRINT_STEP / SQRT_12;  // s, m, m/s: standard deviation of the printing's rounding
constexpr double FLOAT_HALF_ULP = 0x1p-24;          // 1: a single-precision store rounds by at most this part of the value
constexpr int FLOAT_MANT_BITS = 24;                 // bits of a single-precision mantissa
constexpr double STEP_SIGMAS = 5;       // 1: the step read from the motion is bounded at this many standard deviations
constexpr double FOLLOW_SIGMAS = 8;     // 1: a line further than this from the predicted position does not follow
constexpr double FOLLOW_SLACK = 1.0;    // m: added to that bound, for the models' own rounding
constexpr double DECIDE_SIGMAS = 3;     // 1: roots this far apart in their own noise are two different places
constexpr double VACUUM_RATIO = 1e-10;  // 1: below this density ratio (above some 150 km) drag and lift are lost in the log's rounding
constexpr double GRAVITY_SIGMA = 1e-6;  // m/s2: the model's gravity as rebuilt here, from a position known to metres
constexpr double GRAVITY_REL = 1e-7;    // 1: relative error of that gravity
constexpr double METRES_SHOWN_MAX = 10000;  // m: longer distances are given in km in a message
constexpr int DECIMALS_MIN = 1;
constexpr int DECIMALS_MAX = 6;
const double LAUNCH_THETA = TRUE_PI / 2;  // rad: the launch point lies on Oz

double sq(double v) { return v * v; }

// The spacing of single-precision numbers around v (m): the unit of the
// model's rounding when it stores v.
double float_ulp(double v) {
    if (!(std::fabs(v) > 0) || !std::isfinite(v)) return 0;
    int e = 0;
    std::frexp(v, &e);  // |v| = f * 2^e, 0.5 <= f < 1
    return std::ldexp(1.0, e - FLOAT_MANT_BITS);
}

// The step read from the motion: the model moves x by speedx * dt every
// step, so dt is the least-squares slope of the x increments over the
// logged speeds, each increment weighed by its precision (the printing, and
// the model's single-precision store of x, coarse far from the Earth).
// Returns false where the vehicle does not move along Ox.
bool step_from_motion(const LogRows &rows, double *step, double *sigma) {
    const size_t n = rows.size();
    if (n < 3) return false;
    Paged<double> w(n, 0);  // 1/m2
    double sxv = 0, svv = 0;
    for (size_t i = 1; i < n; i++) {
        const double var = (sq(float_ulp(rows[i].x)) + sq(float_ulp(rows[i - 1].x))) / 12 + 2 * sq(PRINT_SIGMA);
        w[i] = 1 / var;
        sxv += w[i] * (rows[i].x - rows[i - 1].x) * rows[i].vx;
        svv += w[i] * sq(rows[i].vx);
    }
    if (!(svv > 0) || !std::isfinite(svv) || !std::isfinite(sxv)) return false;
    const double k = sxv / svv;
    double res = 0;
    for (size_t i = 1; i < n; i++) res += w[i] * sq(rows[i].x - rows[i - 1].x - k * rows[i].vx);
    const double s = std::sqrt(res / static_cast<double>(n - 2) / svv);
    if (!(k > 0) || !std::isfinite(k) || !std::isfinite(s)) return false;
    *step = k;
    *sigma = s;
    return true;
}

// Variance (m2) of the root sqrt(r2 - x2) from the printing of x and of the
// altitude, and from the model's rounding of the altitude when it stored it.
double root_variance(const LogRow &r, double rad, double y2) {
    const double var_r = sq(PRINT_SIGMA) + sq(float_ulp(r.alt) / SQRT_12);
    const double var_x = sq(PRINT_SIGMA);
    const double var_y2 = sq(rad) * var_r + sq(r.x) * var_x;  // m4, of y2 / 2
    // Near y = 0 the linear spread is unbounded; there it is about the
    // square root of that of y2.
    return var_y2 / std::max(y2, std::sqrt(var_y2));
}

// A distance for a message: metres below 10 km, kilometres above.
std::string distance_text(double m) {
    char buf[64];
    if (std::fabs(m) < METRES_SHOWN_MAX)
        snprintf(buf, sizeof buf, "%.0f m", m);
    else
        snprintf(buf, sizeof buf, "%.1f km", m / M_PER_KM);
    return buf;
}

// The velocity (tr.vx, tr.vz) with the log's printing smoothed away. The
// model steps v_i = v_(i-1) + a_i * dt, and the log prints a_i and v_i to
// 0.1 each; a Kalman filter run forward and back (Rauch-Tung-Striebel) over
// those steps finds the velocity that fits both. In an unpowered flight
// above the air the acceleration is the model's gravity alone, which the
// rebuilt position gives far more closely than its printing, and the step
// is taken as the model takes it, in single precision: there the velocity
// comes out some ten times closer than printed.
void smooth_velocity(const LogRows &rows, Track *tr) {
    const size_t n = rows.size();
    tr->vx.resize(n);
    tr->vz.resize(n);
    for (size_t i = 0; i < n; i++) {
        tr->vx[i] = rows[i].vx;
        tr->vz[i] = rows[i].vz;
    }
    const TimeStep &ts = tr->time_step;
    if (n < 2 || !ts.known) return;
    const double dt = ts.step;
    const float dt_f = static_cast<float>(dt);                   // s: as the model holds it
    const double var_step = sq(ts.uncertainty / STEP_SIGMAS);    // s2
    const double rel_step = ts.uncertainty / STEP_SIGMAS / dt + GRAVITY_REL;  // 1: relative error of a rebuilt increment
    // The last line whose mass differs from the line before: after it no
    // engine burns.
    size_t last_change = 0;
    for (size_t i = 1; i < n; i++)
        if (rows[i].mass != rows[i - 1].mass) last_change = i;

    // Per line, the acceleration of the step that ends there, and whether it
    // is the model's gravity alone, rebuilt to single precision.
    Paged<float> gax(n, 0), gaz(n, 0);
    Paged<bool> exact(n, false);
    for (size_t i = last_change + 1; i < n; i++) {
        const LogRow &r = rows[i];
        const LogRow &p = rows[i - 1];
        const double prad = p.alt + R_EARTH;  // m
        if (!(prad > 0) || !(density_ratio(static_cast<float>(p.alt)) < VACUUM_RATIO)) continue;
        // dyn's weight term: the gravity of the last altitude along the
        // last polar angle, each stored in single precision.
        const float g = static_cast<float>(gm() / sq(prad));                 // m/s2
        const float teta = static_cast<float>(std::atan2(tr->y[i - 1], p.x));  // rad
        const float ax = static_cast<float>(-static_cast<double>(g) * std::cos(static_cast<double>(teta)));
        const float az = static_cast<float>(-static_cast<double>(g) * std::sin(static_cast<double>(teta)));
        if (std::fabs(ax - r.ax) <= PRINT_STEP / 2 + GRAVITY_SIGMA && std::fabs(az - r.az) <= PRINT_STEP / 2 + GRAVITY_SIGMA) {
            gax[i] = ax;
            gaz[i] = az;
            exact[i] = true;
        }
    }

    const double var_meas = sq(PRINT_SIGMA);  // (m/s)2
    for (int c = 0; c < 2; c++) {
        Paged<double> &v = c == 0 ? tr->vx : tr->vz;
        Paged<double> dv(n, 0), q(n, 0);  // m/s, (m/s)2: per step, the change and its variance
        Paged<double> p(n, 0);             // (m/s)2: variance of the forward estimate
        p[0] = var_meas;
        for (size_t i = 1; i < n; i++) {
            const double a_log = c == 0 ? rows[i].ax : rows[i].az;  // m/s2
            const double ulp = float_ulp(v[i - 1]);                  // m/s
            if (exact[i]) {
                // The model's own store: the increment rounds onto the
                // velocity's grid, the same way on every step of a slow
                // change. It may round otherwise only when the rebuilt
                // increment lies within its own error of a rounding edge.
                const float a = c == 0 ? gax[i] : gaz[i];
                const float v0 = static_cast<float>(v[i - 1]);
                const float v1 = static_cast<float>(static_cast<double>(v0) + static_cast<double>(a) * dt_f);
                dv[i] = static_cast<double>(v1) - static_cast<double>(v0);
                q[i] = std::fabs(dv[i]) * rel_step * ulp + sq(a) * var_step;
            } else {
                dv[i] = a_log * dt;
                q[i] = sq(PRINT_SIGMA * dt) + sq(a_log) * var_step + sq(ulp / SQRT_12);
            }
            const double pred = v[i - 1] + dv[i];
            const double p_pred = p[i - 1] + q[i];
            const double k = p_pred / (p_pred + var_meas);
            v[i] = pred + k * (v[i] - pred);
            p[i] = (1 - k) * p_pred;
        }
        for (size_t i = n - 1; i-- > 0;) {
            const double p_pred = p[i] + q[i + 1];
            const double gain = p_pred > 0 ? p[i] / p_pred : 0;
            v[i] += gain * (v[i + 1] - (v[i] + dv[i + 1]));
        }
    }
}

}  // namespace

int decimals_for(double uncertainty) {
    if (!(uncertainty > 0) || !std::isfinite(uncertainty)) return DECIMALS_MAX;
    const int d = static_cast<int>(std::floor(-std::log10(uncertainty)));
    return std::clamp(d, DECIMALS_MIN, DECIMALS_MAX);
}

TimeStep read_time_step(const LogRows &rows) {
    TimeStep ts;
    const size_t n = rows.size();
    if (n < 2) return ts;
    ts.column_known = true;
    const double intervals = static_cast<double>(n - 1);
    ts.column_step = (rows.back().t - rows.front().t) / intervals;
    // Each printed time is within half a tenth of the clock, and each of the
    // clock's single-precision additions rounds by at most half its spacing.
    double t_max = 0;
    for (const LogRow &r : rows) t_max = std::max(t_max, std::fabs(r.t));
    ts.column_uncertainty = PRINT_STEP / intervals + t_max * FLOAT_HALF_ULP;
    if (ts.column_step > 0 && std::isfinite(ts.column_step) && std::isfinite(ts.column_uncertainty)) {
        ts.known = true;
        ts.step = ts.column_step;
        ts.uncertainty = ts.column_uncertainty;
    }
    double k = 0, sigma = 0;
    if (step_from_motion(rows, &k, &sigma)) {
        const double bound = STEP_SIGMAS * sigma;
        // Only a step that agrees with the clock: a log that does not hold
        // together keeps the clock's figure.
        const bool agrees = !ts.known || std::fabs(k - ts.step) <= ts.uncertainty + bound;
        if (agrees && (!ts.known || bound < ts.uncertainty)) {
            ts.known = true;
            ts.step = k;
            // No closer than the single precision the model holds it in.
            ts.uncertainty = std::max(bound, k * FLOAT_HALF_ULP);
            ts.from_motion = true;
        }
    }
    return ts;
}

Track rebuild_track(const LogRows &rows) {
    Track tr;
    tr.time_step = read_time_step(rows);
    const TimeStep &ts = tr.time_step;
    const size_t n = rows.size();
    tr.y.resize(n);
    tr.theta.resize(n);
    tr.sure.assign(n, true);
    tr.fpa.resize(n);
    tr.sensed.resize(n);
    tr.total.resize(n);
    tr.downrange.resize(n);

    const double inf = std::numeric_limits<double>::infinity();
    const double var_step = sq(ts.uncertainty / STEP_SIGMAS);  // s2
    bool lost = false;  // continuity has failed once: the side is a guess from there on
    double y_prev = 0, var_prev = 0;  // m, m2
    for (size_t i = 0; i < n; i++) {
        const LogRow &r = rows[i];
        const double rad = r.alt + R_EARTH;  // m from the Earth's centre
        const double y2 = sq(rad) - sq(r.x);
        const double root = y2 > 0 && std::isfinite(y2) ? std::sqrt(y2) : 0.0;
        double var_root = root_variance(r, rad, y2);
        if (!std::isfinite(var_root)) var_root = inf;

        double y, var;
        if (i == 0 || !ts.known) {
            // The flight starts on Oz, above the launch point.
            y = root;
            var = var_root;
            if (i == 1 && !ts.known && !lost) {
                tr.notes.push_back({i, "the time step cannot be read from this log (the time column does not "
                                       "advance and the vehicle does not move along Ox), so the position cannot "
                                       "be followed from line to line: it is taken on the launch side of the Earth"});
                lost = true;
            }
        } else {
            // Where the model's own step puts the vehicle from the last line.
            const double pred = y_prev + r.vz * ts.step;
            const double var_pred = var_prev + sq(ts.step * PRINT_SIGMA) + sq(r.vz) * var_step +
                                    sq(float_ulp(pred) / SQRT_12);
            const double chosen = std::fabs(root - pred) <= std::fabs(-root - pred) ? root : -root;
            const double spread = std::sqrt(std::min(var_root, sq(rad)) + var_pred);
            if (!lost && root > DECIDE_SIGMAS * std::sqrt(var_root) && root < DECIDE_SIGMAS * std::sqrt(var_pred)) {
                tr.notes.push_back({i, "the two positions that fit x and the altitude, y = +-" + distance_text(root) +
                                           ", both lie within the uncertainty of where the last line and the "
                                           "velocity put the vehicle (" + distance_text(DECIDE_SIGMAS * std::sqrt(var_pred)) +
                                           "): the side of the Earth is a guess from here on"});
                lost = true;
            }
            if (std::fabs(chosen - pred) > FOLLOW_SIGMAS * spread + FOLLOW_SLACK) {
                // The log does not hold together here: start again from the root.
                if (!lost)
                    tr.notes.push_back({i, "the position does not follow from the line before: x and the altitude "
                                           "put the vehicle " + distance_text(std::fabs(chosen - pred)) +
                                           " from where the velocity carried it; the side of the Earth is a guess "
                                           "from here on"});
                lost = true;
                y = chosen;
                var = var_root;
            } else if (var_root == inf) {
                y = pred;
                var = var_pred;
            } else {
                // The root and the prediction, each weighed by its precision.
                const double w = var_pred / (var_root + var_pred);
                y = pred + w * (chosen - pred);
                var = var_root * w;
            }
        }
        if (!std::isfinite(y)) y = 0;
        tr.y[i] = y;
        tr.sure[i] = !lost;
        y_prev = y;
        var_prev = std::isfinite(var) ? var : sq(rad);

        double theta = std::atan2(y, r.x);  // rad
        if (i > 0 && std::isfinite(tr.theta[i - 1]))
            theta += 2 * TRUE_PI * std::round((tr.theta[i - 1] - theta) / (2 * TRUE_PI));
        tr.theta[i] = theta;
        tr.downrange[i] = R_EARTH * (LAUNCH_THETA - theta);

        // The model's weight acts along the position of the line before
        // (where the step started), with the gravity of its altitude.
        const size_t p = i == 0 ? 0 : i - 1;
        const double px = rows[p].x, py = tr.y[p];
        const double pr = std::sqrt(sq(px) + sq(py));  // m
        const double prad = rows[p].alt + R_EARTH;     // m
        double sx = r.ax, sz = r.az;
        if (pr > 0 && prad > 0) {
            const double g = gm() / sq(prad);  // m/s2
            sx += g * px / pr;
            sz += g * py / pr;
        }
        tr.sensed[i] = std::sqrt(sq(sx) + sq(sz));
        tr.total[i] = std::sqrt(sq(r.ax) + sq(r.az));
    }
    smooth_velocity(rows, &tr);
    for (size_t i = 0; i < n; i++) tr.fpa[i] = flight_path_angle_deg(rows[i].x, tr.y[i], tr.vx[i], tr.vz[i]);
    return tr;
}

}  // namespace tavro::report
