// plot_file.cpp: the commands' side of a plot: the name's format, the
// module's loading, the check of the picture and its write. No PLplot here.
#include "plot/plot_file.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flight/error.h"
#include "flight/output_file.h"

namespace tavro {

const char *const PLOT_NAMES = ".png, .svg or .pdf";

namespace {

const char *const MODULE_FILE = "tavro-plot.so";
constexpr size_t PATH_MAX_BYTES = 4096;  // bytes: longest path of the running command

struct Format {
    const char *ext;     // the file name's extension, without its dot
    const char *device;  // PLplot's device: cairo for pictures, the plain svg driver for text as text
    const char *head;    // the file's first bytes
    const char *tail;    // its last bytes, line ends left aside
};
const Format FORMATS[] = {
    {"png", "pngcairo", "\x89PNG\r\n\x1a\n", "IEND\xae\x42\x60\x82"},
    {"svg", "svg", "<?xml", "</svg>"},
    {"pdf", "pdfcairo", "%PDF-", "%%EOF"},
};

const Format *format_of_device(const char *device) {
    for (const Format &f : FORMATS)
        if (strcmp(f.device, device) == 0) return &f;
    return nullptr;
}

// The directory of the running command, from /proc/self/exe; "" if unknown.
std::string command_dir() {
    std::vector<char> buf(PATH_MAX_BYTES);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    const std::string exe(buf.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

bool read_all(const std::string &path, std::string *data) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

const char *plot_device_for(const std::string &path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return nullptr;
    const std::string ext = path.substr(dot + 1);
    for (const Format &f : FORMATS)
        if (strcasecmp(ext.c_str(), f.ext) == 0) return f.device;
    return nullptr;
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool plot_is_whole(const std::string &data, const char *device) {
    const Format *f = format_of_device(device);
    if (f == nullptr) return false;
    size_t end = data.size();
    while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == '\r')) end--;
    const size_t head = strlen(f->head), tail = strlen(f->tail);
    return end >= head + tail && data.compare(0, head, f->head) == 0 && data.compare(end - tail, tail, f->tail) == 0;
}

void *plot_module_entry(const char *name, std::string *why) {
    static void *module = nullptr;
    static std::string module_error;
    if (module == nullptr && module_error.empty()) {
        const char *env = getenv("TAVRO_PLOT_MODULE");
        const std::string path = env != nullptr && *env != '\0'
                                     ? std::string(env)
                                     : command_dir() + "/" + TAVRO_PLOT_MODULE_RELDIR + "/" + MODULE_FILE;
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char *e = dlerror();
            module_error = "cannot load the plotting module " + path + ": " + (e != nullptr ? e : "unknown error");
        }
    }
    if (module == nullptr) {
        *why = module_error;
        return nullptr;
    }
    void *entry = dlsym(module, name);
    if (entry == nullptr) *why = std::string("the plotting module has no ") + name + " (a module of another version?)";
    return entry;
}

void write_plot(const std::string &path, const PlotDraw &draw) {
    const char *device = plot_device_for(path);
    if (device == nullptr)
        throw Error("cannot draw " + path + ": the name must end in " + PLOT_NAMES);
    // PLplot writes the picture by name: a file of our own, made exclusively,
    // that no other run shares.
    const char *dir = getenv("TMPDIR");
    std::string tmp = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tavro-plot-XXXXXX." +
                      format_of_device(device)->ext;
    const int suffix = static_cast<int>(strlen(format_of_device(device)->ext)) + 1;
    const int fd = mkstemps(tmp.data(), suffix);
    if (fd < 0)
        throw Error("cannot draw " + path + ": cannot make a temporary file " + tmp + ": " + strerror(errno));
    close(fd);
    std::string reason;
    if (!draw(device, tmp.c_str(), &reason)) {
        unlink(tmp.c_str());
        throw Error("cannot draw " + path + ": " + reason);
    }
    std::string data;
    const bool read = read_all(tmp, &data);
    const int read_errno = errno;
    unlink(tmp.c_str());
    if (!read)
        throw Error("cannot write " + path + ": cannot read back the picture drawn in " + tmp + ": " + strerror(read_errno));
    if (!plot_is_whole(data, device))
        throw Error("cannot write " + path + ": " +
                    (data.empty() ? "no picture was drawn" : "the picture was cut short") +
                    " (disk full or a file size limit?)");
    write_output_file(path, data);
}

}  // namespace tavro
