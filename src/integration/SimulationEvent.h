// Event detection on the dense output of accepted integration steps.
//
// An event is a sign change of a scalar switching function g(x, y).  After
// each accepted step the manager samples the step's interpolant on a fine
// grid (EventDetectionSettings), brackets sign changes of every handler's g
// and refines them by bisection; each event found is recorded
// (SimulationEvent) with the reaction its handler asks for (EventAction):
// stop the integration after the step, which is the default, note it and
// continue, or end the integration at the event and start it again from a
// state the handler gives.
//
// The integrated system may have events of its own, where its equations
// change form (SystemEventSource): the propagator consults them after every
// accepted step as well, with the same reactions.
#pragma once

#include <string>
#include <vector>

#include "integration/DOPRI5.h"

// What the integration does once an event has occurred.
enum class EventAction {
    Stop,        // end the integration after the step that holds the event
    Continue,    // note the event and go on
    ResetState   // end this integration at the event and go on from there with a new state
};

// How the manager searches a step.
struct EventDetectionSettings {
    double sampleStep = 1e-5;  // sub-intervals of about this length (units of the independent variable)
    int maxIterations = 100;   // bisection limit
    double tolerance = 1e-9;   // bracket width at which the bisection stops
};

class SimulationEventHandler;

// One event found: where, whose, and what it asks for.
struct SimulationEvent {
    double x = 0.0;  // abscissa of the crossing
    std::string name;
    std::string description;
    bool decreasing = true;                    // g went from positive to negative
    EventAction action = EventAction::Stop;    // the handler's reaction
    SimulationEventHandler* handler = nullptr;  // not owned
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

    // The reaction to an event of this handler, asked when it is recorded:
    // Stop unless a handler says otherwise.
    virtual EventAction eventOccurred(const SimulationEvent& event) { return EventAction::Stop; }
    // For ResetState: y (the integrated vector at the event abscissa x) is
    // changed in place into the state from which the integration goes on.
    virtual void resetState(double x, double* y) {}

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
    explicit SimulationEventManager(int methodCode,
                                    const EventDetectionSettings& settings = EventDetectionSettings());

    // Not owned; searched in insertion order; null entries are skipped.
    void addHandler(SimulationEventHandler* handler);
    // Searches the step [xold, x] of the snapshot; true when at least one
    // handler recorded an event in it (whatever its reaction).  nr and y are
    // not used.
    bool detect(int nr, double xold, double x, const double* y, const DenseOutputSnapshot& snapshot);
    // Whether some handler may see a sign change in the step [xold, x] that
    // goes from yOld to yNew, from the ends alone: false when every handler
    // is a level of one component (componentLevel) whose value at both ends
    // lies on the same side of the level, clear of it by twice the
    // component's change over the step and more.  Meant for components that
    // move monotonically within a step (the mass, whose rate keeps its sign
    // along a trajectory): their interpolant then stays within the change of
    // its end values, so the search of detect could not find a crossing; a
    // caller that skips detect on false spares the interpolant of the step.
    bool mayFire(const double* yOld, const double* yNew) const;
    // Every event recorded since construction, in order of detection.
    std::vector<SimulationEvent> events() const { return eventList; }
    // Same list without a copy.
    const std::vector<SimulationEvent>& eventRecords() const { return eventList; }
    std::size_t eventCount() const { return eventList.size(); }

    // The manager is never searched as a handler.
    double switchingFunction(double, const double*) override { return 0.0; }

    EventDetectionSettings settings;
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

// The interpolant of the step just accepted, component by component.
class StepInterpolant {
public:
    virtual double value(unsigned component, double x) const = 0;

protected:
    ~StepInterpolant() = default;
};

// What a system's own event check found at the end of a step.
struct SystemEvent {
    EventAction action = EventAction::Continue;
    double x = 0.0;                 // where the integration ends (Stop, ResetState)
    const double* state = nullptr;  // the integrated vector there; null: the step's end
};

// Events of the integrated system itself, where its equations change form
// (the start and end of the Earth's eclipse seasons).  A propagation runs as
// one or more integrations: the propagator checks the system after every
// accepted step (after the event manager, and only when that lets the
// integration go on); a ResetState ends the current integration there, and
// the system then says how the propagation goes on: from which abscissa,
// with which vector, up to where, possibly in another independent variable
// (the integrated vector then carries the propagation's own abscissa, see
// abscissa()).
class SystemEventSource {
public:
    virtual ~SystemEventSource() = default;
    // A propagation of y (the system's dimension; the entries beyond the
    // caller's state are set here) from x to xEnd begins.  False when there
    // is nothing to integrate.
    virtual bool begin(double x, double* y, double xEnd) = 0;
    // After the accepted step [xold, x] that ends at y.
    virtual SystemEvent check(double xold, double x, const double* y,
                              const StepInterpolant& step) = 0;
    // An integration ended at (x, y), at xEnd or at a ResetState of the
    // system: the next one, in place.  False when the propagation is over.
    virtual bool resume(double& x, double* y, double& xEnd) = 0;
    // The propagation is over (also when it failed).
    virtual void end() {}
    // The propagation's own abscissa at the integrated point (x, y).
    virtual double abscissa(double x, const double* y) const { return x; }
    // The events of the last propagation that changed the system's
    // equations, as the propagation's abscissae, in the order met.
    virtual int occurrenceCount() const = 0;
    virtual double occurrence(int k) const = 0;
};
