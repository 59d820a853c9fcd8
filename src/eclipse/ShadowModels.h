// The shadow models by name.  One table holds every model: its code (the
// EclipseModel of the problem records), its name in problem files, reports
// and the Python package, its symbol in the module, a description, and the
// object that computes it.  The XML reader, the module, the checks of a
// problem and the dynamics all go through this table, so a new model is a
// ShadowModel class and a row in ShadowModels.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "eclipse/ShadowModel.h"
#include "records/EclipseSettings.h"

namespace qv {

struct ShadowModelEntry {
    EclipseModel code;
    const char* name;         // lower case: "none", "cylindrical", "conical"
    const char* symbol;       // the module's enumerator: "ECLIPSE_NONE", ...
    const char* description;  // one line, for documentation
    const ShadowModel& (*instance)();
};

// The rows, in the order of the table (codes ascending).
struct ShadowModelTable {
    const ShadowModelEntry* first;
    std::size_t count;
    const ShadowModelEntry* begin() const { return first; }
    const ShadowModelEntry* end() const { return first + count; }
};
ShadowModelTable shadowModels();

// The row of a code, or of a name in any letter case; null when none.
const ShadowModelEntry* findShadowModel(EclipseModel code);
const ShadowModelEntry* findShadowModel(const std::string& name);

// The model of a code; raises LtException "Unknown eclipse model" for a code
// outside the table.
const ShadowModel& shadowModel(EclipseModel code);

// "none", "cylindrical", "conical"; "unknown" for a code outside the table.
const char* eclipseModelName(EclipseModel model);

// The model of a name as written by eclipseModelName, in any letter case.
// Returns false (and leaves model alone) for any other text.
bool parseEclipseModel(const std::string& text, EclipseModel& model);

// The names in upper case, separated by ", ": "NONE, CYLINDRICAL, CONICAL".
std::string eclipseModelKeywords();

// The names as written, the last after "or": "none, cylindrical or conical".
std::string eclipseModelNamesForPeople();

// The symbols with their codes, the last after "or":
// "ECLIPSE_NONE (0), ECLIPSE_CYLINDRICAL (1) or ECLIPSE_CONICAL (2)".
std::string eclipseModelChoices();

}  // namespace qv
