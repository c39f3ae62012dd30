// plot_file.h: how a command makes a picture file. The drawing itself lives
// in a shared module, tavro-plot.so, with PLplot and everything it brings
// behind it; a command loads the module only when a plot is asked for, so
// that a command that draws nothing does not load the plotting library at
// start-up. Every plot, whatever the command, takes its format from the
// file name, is checked whole and is written through the one output writer
// (flight/output_file.h): a regular file whole or not at all, a device or a
// pipe in place.
#ifndef TAVRO_PLOT_PLOT_FILE_H
#define TAVRO_PLOT_PLOT_FILE_H

#include <functional>
#include <string>

namespace tavro {

// The names a plot may have, for messages: "the name must end in ...".
extern const char *const PLOT_NAMES;

// The PLplot device that writes a file of this name, by its extension
// (.png, .svg or .pdf, in any case); nullptr for any other name.
const char *plot_device_for(const std::string &path);

// Whether a and b name one existing file (the same device and inode,
// through any path): a plot never replaces its own input.
bool same_file(const std::string &a, const std::string &b);

// Whether data is a whole picture in the device's format: a PNG that ends
// with its IEND chunk, an SVG with its closing </svg>, a PDF with %%EOF.
bool plot_is_whole(const std::string &data, const char *device);

// The address of the module's entry point of this name, the module loaded
// on first use: from $TAVRO_PLOT_MODULE when set, else from lib/tavro beside
// the command's bin directory (the build tree has the same layout). nullptr,
// with the reason in *why, when it cannot be loaded.
void *plot_module_entry(const char *name, std::string *why);

// Draw into a file of PLplot's device; false with the reason in *why.
using PlotDraw = std::function<bool(const char *device, const char *file, std::string *why)>;

// Make the picture at path: draw it into a private temporary file, check it
// whole, then write it to path through write_output_file. Throws Error,
// with a one-line message, when any of it fails; path is then untouched
// (or, for a device or a pipe, holds what could be written).
void write_plot(const std::string &path, const PlotDraw &draw);

}  // namespace tavro

#endif
