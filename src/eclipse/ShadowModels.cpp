/*
 * A registry of the shadow models: a static table pairs each eclipse code with its name, module
 * symbol, description and a function returning one shared instance of the model class. Every
 * lookup walks that table linearly, by code or by lower-cased name. The text helpers build keyword
 * and choice lists from it in table order, so adding a row updates them all.
 */
#include "eclipse/ShadowModels.h"

#include <cctype>

#include "eclipse/ConicalShadowModel.h"
#include "eclipse/CylindricalShadowModel.h"
#include "records/LtProblem.h"

namespace qv {

namespace {

// A function-local static gives one instance per model class, built on first use; the table stores
// this function rather than the object.
template <class Model>
const ShadowModel& instanceOf() {
    static const Model model;
    return model;
}

// Every shadow model.  A new one: its class and a row here.
const ShadowModelEntry kShadowModels[] = {
    {ECLIPSE_NONE, "none", "ECLIPSE_NONE", "thrust all the way round",
     &instanceOf<NoShadowModel>},
    {ECLIPSE_CYLINDRICAL, "cylindrical", "ECLIPSE_CYLINDRICAL",
     "no thrust in the cylinder of the Earth's radius behind it",
     &instanceOf<CylindricalShadowModel>},
    {ECLIPSE_CONICAL, "conical", "ECLIPSE_CONICAL",
     "umbra and penumbra; thrust scaled by the visible part of the Sun",
     &instanceOf<ConicalShadowModel>},
};

std::string lowerCase(const std::string& text) {
    std::string lower;
    // Each byte goes through unsigned char so that characters above 127 never reach tolower as
    // negative values.
    for (char ch : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

}  // namespace

ShadowModelTable shadowModels() {
    // The count is taken from the array's size, so a new row is picked up with no other change.
    return {kShadowModels, sizeof(kShadowModels) / sizeof(kShadowModels[0])};
}

const ShadowModelEntry* findShadowModel(EclipseModel code) {
    for (const ShadowModelEntry& e : shadowModels())
        if (e.code == code) return &e;
    return nullptr;
}

const ShadowModelEntry* findShadowModel(const std::string& name) {
    // Only the input is lowered, since the table's names are already lower case: "Conical" and
    // "CONICAL" both match "conical".
    const std::string lower = lowerCase(name);
    for (const ShadowModelEntry& e : shadowModels())
        if (lower == e.name) return &e;
    return nullptr;
}

const ShadowModel& shadowModel(EclipseModel code) {
    const ShadowModelEntry* e = findShadowModel(code);
    // An unknown code is an error here, whereas eclipseModelName returns "unknown" for the same
    // code.
    if (!e) throw LtException("Unknown eclipse model");
    return e->instance();
}

const char* eclipseModelName(EclipseModel model) {
    const ShadowModelEntry* e = findShadowModel(model);
    return e ? e->name : "unknown";
}

bool parseEclipseModel(const std::string& text, EclipseModel& model) {
    const ShadowModelEntry* e = findShadowModel(text);
    if (!e) return false;
    model = e->code;
    return true;
}

std::string eclipseModelKeywords() {
    std::string text;
    for (const ShadowModelEntry& e : shadowModels()) {
        if (!text.empty()) text += ", ";
        for (const char* c = e.name; *c; ++c)
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    return text;
}

std::string eclipseModelNamesForPeople() {
    const ShadowModelTable table = shadowModels();
    std::string text;
    for (std::size_t i = 0; i < table.count; ++i) {
        // The separator is chosen before each row after the first, " or " only before the last, so
        // a one-row table gives the bare name and two rows give "a or b".
        if (i > 0) text += i + 1 == table.count ? " or " : ", ";
        text += table.first[i].name;
    }
    return text;
}

std::string eclipseModelChoices() {
    const ShadowModelTable table = shadowModels();
    std::string text;
    for (std::size_t i = 0; i < table.count; ++i) {
        if (i > 0) text += i + 1 == table.count ? " or " : ", ";
        text += table.first[i].symbol;
        // The code is written as its integer value in parentheses after the symbol.
        text += " (" + std::to_string(static_cast<int>(table.first[i].code)) + ")";
    }
    return text;
}

}  // namespace qv
