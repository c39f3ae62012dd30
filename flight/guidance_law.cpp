// guidance_law.cpp: the registry of guidance laws.
#include "flight/guidance_law.h"

#include "flight/guidance_linear_tangent.h"

namespace tavro::guidance {

namespace {

// Pairs a law's name with the factory that builds it; make_law and law_names both walk LAWS in
// table order.
struct Entry {
    const char *name;
    std::unique_ptr<Law> (*make)(const GuidanceSettings &);
};

// One line per law.
const Entry LAWS[] = {
    {LINEAR_TANGENT, make_linear_tangent},
};

}  // namespace

// An exact, case-sensitive match on the name picks the first entry that matches; an unknown name
// falls through to nullptr.
std::unique_ptr<Law> make_law(const std::string &name, const GuidanceSettings &s) {
    for (const Entry &e : LAWS)
        if (name == e.name) return e.make(s);
    return nullptr;
}

std::vector<std::string> law_names() {
    std::vector<std::string> names;
    // Same order as LAWS.
    for (const Entry &e : LAWS) names.push_back(e.name);
    return names;
}

}  // namespace tavro::guidance
