// Event detection on the dense output of accepted integration steps.
//
// An event is a sign change of a scalar switching function g(x, y).  After
// each accepted step the manager samples the step's interpolant on a fine
// grid, brackets sign changes of every handler's g and refines them by
// bisection.
#pragma once

#include <string>
#include <vector>

#include "integration/DOPRI5.h"

struct SimulationEvent {
    double x = 0.0;  // abscissa of the crossing
    std::string name;
    std::string description;
};

class SimulationEventHandler {
public:
    SimulationEventHandler(const std::string& name, const std::string& description)
        : description(description), name(name) {}
    virtual ~SimulationEventHandler() = default;
    virtual std::string getDescription() const { return description; }
    virtual std::string getName() const { return name; }
    // g(x, y); y holds the dense components of the state in component order.
    virtual double switchingFunction(double x, const double* y) = 0;
    // The state components g reads.  An empty list (the default) means all of
    // them; a handler that names its components lets the search evaluate the
    // interpolant of those components only.  The list is read when the
    // handler is added to a manager.
    virtual std::vector<unsigned> componentsRead() const { return {}; }
    // True when g(x, y) is computed exactly as y[component] - level.  The
    // search can then rule out a sign change over a whole step from a bound
    // of that component's interpolant, without sampling it.  Read at every
    // search, so the level may change between integrations.
    virtual bool componentLevel(unsigned& component, double& level) const { return false; }

    // After each bracketed crossing: true when g went from positive to
    // negative over the bracket.
    bool crossingDecreasing = true;

protected:
    std::string description;
    std::string name;
};

// g = mass - dry mass: fires when the propellant is exhausted.
class DryMassEventDetector : public SimulationEventHandler {
public:
    static constexpr unsigned MASS_INDEX = 6;

    explicit DryMassEventDetector(double dryMass)
        : SimulationEventHandler("dry-mass-detector", ""), dryMass(dryMass) {}
    double switchingFunction(double x, const double* y) override { return y[MASS_INDEX] - dryMass; }
    std::vector<unsigned> componentsRead() const override { return {MASS_INDEX}; }
    bool componentLevel(unsigned& component, double& level) const override {
        component = MASS_INDEX;
        level = dryMass;
        return true;
    }

    double dryMass;
};

class SimulationEventManager : public SimulationEventHandler {
public:
    explicit SimulationEventManager(int methodCode);

    // Not owned; searched in insertion order; null entries are skipped.
    void addHandler(SimulationEventHandler* handler);
    // Searches the step [xold, x] of the snapshot; true when at least one
    // handler recorded an event in it.  nr and y are not used.
    bool detect(int nr, double xold, double x, const double* y, const DenseOutputSnapshot& snapshot);
    // Every event recorded since construction, in order of detection.
    std::vector<SimulationEvent> events() const { return eventList; }
    // Same list without a copy.
    const std::vector<SimulationEvent>& eventRecords() const { return eventList; }
    std::size_t eventCount() const { return eventList.size(); }

    // The manager is never searched as a handler.
    double switchingFunction(double, const double*) override { return 0.0; }

    double sampleStep = 1e-5;
    int maxIterations = 100;
    double tolerance = 1e-9;
    int methodCode;

private:
    struct Entry {
        SimulationEventHandler* handler;
        std::vector<unsigned> components;  // empty: all
        bool active = true;                // may change sign in the current step
    };

    // True when g = y[component] - level keeps one strict sign at every point
    // of [xold, x] the search could evaluate on this snapshot.
    static bool keepsSign(const DenseOutputSnapshot& snapshot, unsigned component, double level,
                          double xold, double x);

    bool refine(double a, double b, const double* valuesAtB, const Entry& entry,
                const DenseOutputSnapshot& snapshot);
    // Fills work with the snapshot at x for the listed components (all of
    // them when the list is empty).
    void evaluateInto(const std::vector<unsigned>& components, const DenseOutputSnapshot& snapshot,
                      double x, double* work) const;
    void ensureWorkSize(unsigned count);

    std::vector<Entry> handlers;
    std::vector<SimulationEvent> eventList;
    // Components read by any handler (empty: all), fixed when handlers are added.
    std::vector<unsigned> unionComponents;
    const std::vector<unsigned> allComponents;  // the empty list: all components
    bool anyReadsAll = false;
    // Work arrays for the values at the right end, at the left end and at the
    // bisection midpoint; sized once and reused by every search.
    std::vector<double> valuesB, valuesA, valuesM;
};
