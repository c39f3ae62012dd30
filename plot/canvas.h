// canvas.h: what the drawings of the plotting module share (module side,
// with PLplot): the device check and one way to draw a frame's axes.
#ifndef TAVRO_PLOT_CANVAS_H
#define TAVRO_PLOT_CANVAS_H

#include <exception>
#include <string>

namespace tavro {

// Whether PLplot has this output device. PLplot ends the process on errors
// it meets in plinit, so a drawing asks this first and reports the missing
// package itself.
bool device_available(const char *device, std::string *why);

// A tick spacing of 1, 2 or 5 times a power of ten giving at most about six
// major ticks over [lo, hi] (four for wide labels side by side on an x axis),
// so that the labels never run together; 0 lets PLplot choose.
double tick_step(double lo, double hi, bool across);

// A tick label: fixed point with the decimals the tick spacing needs, or
// three significant digits with an exponent for values too long for that
// (never PLplot's separate "x10^n" label, which lands on a title).
std::string tick_label(double value, double step);

// How far left of the frame (in character heights) the y label goes: clear
// of the widest tick label, and never off the page.
double ylabel_offset(double lo, double hi, double step);

// The box of the current viewport and window [xlo, xhi] x [ylo, yhi] with
// its ticks, tick labels and axis labels.
void draw_axes(double xlo, double xhi, double ylo, double yhi, const char *xlabel, const char *ylabel);

// An entry point's body: what draw returns, or false with the exception's
// message in *why. No exception may leave the module: it has a C++ runtime
// of its own, and the command cannot catch what it throws.
template <typename Draw>
bool drawn_without_throwing(std::string *why, Draw draw) {
    try {
        return draw();
    } catch (const std::exception &e) {
        *why = e.what();
        return false;
    }
}

}  // namespace tavro

#endif
