#include "integration/SimulationEvent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double DOUBLE_EPSILON = 2.220446049250313e-16;  // 2^-52
}

SimulationEventManager::SimulationEventManager(int methodCode_)
    : SimulationEventHandler("", ""), methodCode(methodCode_) {}

void SimulationEventManager::addHandler(SimulationEventHandler* handler) {
    Entry entry{handler, {}};
    if (handler) {
        entry.components = handler->componentsRead();
        if (entry.components.empty()) {
            anyReadsAll = true;
        } else {
            for (unsigned c : entry.components)
                if (std::find(unionComponents.begin(), unionComponents.end(), c) ==
                    unionComponents.end())
                    unionComponents.push_back(c);
        }
    }
    handlers.push_back(std::move(entry));
}

void SimulationEventManager::ensureWorkSize(unsigned count) {
    // At least the dense dimension, and large enough for every component a
    // handler declares (components beyond the dense ones stay 0).
    std::size_t size = count;
    for (unsigned c : unionComponents) size = std::max<std::size_t>(size, std::size_t(c) + 1);
    if (valuesB.size() < size) {
        valuesB.resize(size, 0.0);
        valuesA.resize(size, 0.0);
        valuesM.resize(size, 0.0);
    }
}

void SimulationEventManager::evaluateInto(const std::vector<unsigned>& components,
                                          const DenseOutputSnapshot& snapshot, double x,
                                          double* work) const {
    if (components.empty()) {
        snapshot.evaluate(x, work);
    } else {
        for (unsigned c : components)
            if (c < snapshot.count) work[c] = snapshot.evaluateComponent(c, x);
    }
}

bool SimulationEventManager::detect(int, double xold, double x, const double*,
                                    const DenseOutputSnapshot& snapshot) {
    const double span = x - xold;
    // The first callback of an integration has xold = x.
    if (std::fabs(span) < DOUBLE_EPSILON) return false;
    // Number of sub-intervals of about one sampling step; a step no longer than
    // the sampling step, and any backward step, is not searched.
    const double mReal = std::ceil(span / sampleStep) - 1.0;
    if (!(mReal > 0.0)) return false;
    const long long m = static_cast<long long>(mReal);
    const double e = span / static_cast<double>(m);
    ensureWorkSize(snapshot.count);

    // Values at the right end of each sub-interval, shared by all handlers:
    // every component when some handler reads all of them, else only the
    // components the handlers declared.
    double* const vb = valuesB.data();
    bool found = false;
    for (long long i = 0; i < m; ++i) {
        const double a = xold + static_cast<double>(i) * e;
        const double b = a + e;
        evaluateInto(anyReadsAll ? allComponents : unionComponents, snapshot, b, vb);
        for (const Entry& entry : handlers)
            if (entry.handler) found = refine(a, b, vb, entry, snapshot) || found;
    }
    return found;
}

bool SimulationEventManager::refine(double a, double b, const double* valuesAtB, const Entry& entry,
                                    const DenseOutputSnapshot& snapshot) {
    SimulationEventHandler* handler = entry.handler;
    evaluateInto(entry.components, snapshot, a, valuesA.data());
    const double ga = handler->switchingFunction(a, valuesA.data());
    const double gb = handler->switchingFunction(b, valuesAtB);
    // A sign change only: a zero exactly at either end does not count, and
    // neither does a non-finite value.
    if (!(ga * gb < 0.0)) return false;

    double xa = a, fa = ga, xb = b, fb = gb, fc = 0.0, xm = 0.5 * (a + b);
    int iter = 0;
    bool exactZero = false;
    while (std::fabs(xa - xb) > tolerance && iter < maxIterations) {
        xm = (xb + xa) * 0.5;
        evaluateInto(entry.components, snapshot, xm, valuesM.data());
        fc = handler->switchingFunction(xm, valuesM.data());
        if (fc * fa < 0.0) {
            xb = xm;
            fb = fc;
        } else if (fc * fb < 0.0) {
            xa = xm;
            fa = fc;
        } else {
            exactZero = true;  // g vanishes at the midpoint
            break;
        }
        ++iter;
    }
    if (std::fabs(xa - xb) > tolerance && !exactZero)
        printf("Could not refine event. fa=%g fb=%g, fc=%g\n   |xa-xb|=%g, xa=%g, xb=%g xc=%g. "
               "iter=%d\n",
               fa, fb, fc, std::fabs(xa - xb), xa, xb, a, iter);

    handler->crossingDecreasing = ga > gb;
    // The event abscissa: the midpoint of the final bracket, or the midpoint
    // at which g was found to vanish exactly.
    SimulationEvent event;
    event.x = exactZero ? xm : 0.5 * (xa + xb);
    event.name = handler->getName();
    event.description = handler->getDescription();
    eventList.push_back(std::move(event));
    return true;
}
