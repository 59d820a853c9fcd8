#include "integration/SimulationEvent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "messages/Messages.h"
#include "orbit/Constants.h"

namespace {
using qv::EPS;

struct Interval {
    double lo, hi;
};

Interval add(double c, Interval v) { return {c + v.lo, c + v.hi}; }

Interval mul(Interval a, Interval b) {
    const double p1 = a.lo * b.lo, p2 = a.lo * b.hi, p3 = a.hi * b.lo, p4 = a.hi * b.hi;
    return {std::min(std::min(p1, p2), std::min(p3, p4)), std::max(std::max(p1, p2), std::max(p3, p4))};
}
}  // namespace

bool SimulationEventManager::keepsSign(const DenseOutputSnapshot& snapshot, unsigned component,
                                       double level, double xold, double x) {
    if (component >= snapshot.count || (snapshot.order != 5 && snapshot.order != 8)) return false;
    double r[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < snapshot.order; ++k) r[k] = snapshot.coefficients[k][component];
    // Range of the interpolation variable s = (x - xold) / h over the searched
    // abscissae, widened for abscissae that round slightly outside it.
    const double h = snapshot.h;
    const double s0 = (xold - snapshot.xold) / h, s1 = (x - snapshot.xold) / h;
    const double widen =
        1e-9 + 64.0 * EPS * (std::fabs(xold) + std::fabs(x) + std::fabs(snapshot.xold)) /
                   std::fabs(h);
    const Interval S{std::min(s0, s1) - widen, std::max(s0, s1) + widen};
    const Interval T{1.0 - S.hi, 1.0 - S.lo};
    if (!(std::isfinite(S.lo) && std::isfinite(S.hi))) return false;
    // Enclosure of p(s) = r1 + s (r2 + t (r3 + s (r4 + t q))), t = 1 - s, with
    // q = r5 (order 5) or q = r5 + s (r6 + t (r7 + s r8)) (order 8), s and t
    // taken independently.
    Interval q{r[4], r[4]};
    if (snapshot.order == 8) {
        q = add(r[6], mul(S, Interval{r[7], r[7]}));
        q = add(r[5], mul(T, q));
        q = add(r[4], mul(S, q));
    }
    Interval p = add(r[3], mul(T, q));
    p = add(r[2], mul(S, p));
    p = add(r[1], mul(T, p));
    p = add(r[0], mul(S, p));
    // Bound on the rounding of the evaluated interpolant and of this
    // enclosure, far above their few units in the last place.
    const double sMax = std::max({1.0, std::fabs(S.lo), std::fabs(S.hi), std::fabs(T.lo),
                                  std::fabs(T.hi)});
    double sMaxPower = 1.0, coefficientSum = 0.0;
    for (int k = 0; k < snapshot.order; ++k) {
        coefficientSum += std::fabs(r[k]);
        if (k > 0) sMaxPower *= sMax;
    }
    const double margin = 1e-12 * (coefficientSum * sMaxPower + std::fabs(level));
    if (!(std::isfinite(p.lo) && std::isfinite(p.hi) && std::isfinite(margin))) return false;
    // The evaluated value then stays strictly on one side of the level, and
    // so does g = value - level: no sample can see a sign change.
    return p.lo - level > margin || p.hi - level < -margin;
}

SimulationEventManager::SimulationEventManager(int methodCode_,
                                               const EventDetectionSettings& settings_)
    : SimulationEventHandler("", ""), settings(settings_), methodCode(methodCode_) {}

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

bool SimulationEventManager::mayFire(const double* yOld, const double* yNew) const {
    for (const Entry& entry : handlers) {
        if (!entry.handler) continue;
        unsigned component = 0;
        double level = 0.0;
        if (!entry.handler->componentLevel(component, level)) return true;
        const double a = yOld[component] - level, b = yNew[component] - level;
        const double margin = 2.0 * std::fabs(b - a) + 1e-12 * std::fabs(level);
        const bool clear = (a > margin && b > margin) || (a < -margin && b < -margin);
        if (!clear) return true;  // also for NaN
    }
    return false;
}

bool SimulationEventManager::detect(int, double xold, double x, const double*,
                                    const DenseOutputSnapshot& snapshot) {
    const double span = x - xold;
    // The first callback of an integration has xold = x.
    if (std::fabs(span) < EPS) return false;
    // Number of sub-intervals of about one sampling step; a step no longer than
    // the sampling step, and any backward step, is not searched.
    const double mReal = std::ceil(span / settings.sampleStep) - 1.0;
    if (!(mReal > 0.0)) return false;
    const long long m = static_cast<long long>(mReal);
    const double e = span / static_cast<double>(m);

    // Handlers whose g is a level of one component and whose interpolant
    // stays clear of that level over the whole step cannot record anything.
    bool anyActive = false;
    for (Entry& entry : handlers) {
        entry.active = false;
        if (!entry.handler) continue;
        unsigned component = 0;
        double level = 0.0;
        entry.active = !(entry.handler->componentLevel(component, level) &&
                         keepsSign(snapshot, component, level, xold, x));
        anyActive = anyActive || entry.active;
    }
    if (!anyActive) return false;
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
            if (entry.active) found = refine(a, b, vb, entry, snapshot) || found;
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
    while (std::fabs(xa - xb) > settings.tolerance && iter < settings.maxIterations) {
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
    if (std::fabs(xa - xb) > settings.tolerance && !exactZero)
        qv::print("Could not refine event. fa=%g fb=%g, fc=%g\n   |xa-xb|=%g, xa=%g, xb=%g xc=%g. "
                  "iter=%d\n",
                  fa, fb, fc, std::fabs(xa - xb), xa, xb, a, iter);

    handler->crossingDecreasing = ga > gb;
    // The event abscissa: the midpoint of the final bracket, or the midpoint
    // at which g was found to vanish exactly.
    SimulationEvent event;
    event.x = exactZero ? xm : 0.5 * (xa + xb);
    event.name = handler->getName();
    event.description = handler->getDescription();
    event.decreasing = handler->crossingDecreasing;
    event.handler = handler;
    event.action = handler->eventOccurred(event);
    eventList.push_back(std::move(event));
    return true;
}
