#include "integration/DOPRI5.h"
#include "messages/Messages.h"

#include <cmath>
#include <cstdio>

namespace {

// Dormand-Prince 5(4) tableau: nodes, stage coefficients, fifth-order weights
// (last row, also the first-same-as-last stage), error weights (difference of
// the fifth- and embedded fourth-order solutions) and the coefficients of the
// order-4 continuous extension.
constexpr double c2 = 0.2, c3 = 0.3, c4 = 0.8, c5 = 8.0 / 9.0;
constexpr double a21 = 0.2;
constexpr double a31 = 3.0 / 40.0, a32 = 9.0 / 40.0;
constexpr double a41 = 44.0 / 45.0, a42 = -56.0 / 15.0, a43 = 32.0 / 9.0;
constexpr double a51 = 19372.0 / 6561.0, a52 = -25360.0 / 2187.0, a53 = 64448.0 / 6561.0,
                 a54 = -212.0 / 729.0;
constexpr double a61 = 9017.0 / 3168.0, a62 = -355.0 / 33.0, a63 = 46732.0 / 5247.0,
                 a64 = 49.0 / 176.0, a65 = -5103.0 / 18656.0;
constexpr double a71 = 35.0 / 384.0, a73 = 500.0 / 1113.0, a74 = 125.0 / 192.0,
                 a75 = -2187.0 / 6784.0, a76 = 11.0 / 84.0;
constexpr double e1 = 71.0 / 57600.0, e3 = -71.0 / 16695.0, e4 = 71.0 / 1920.0,
                 e5 = -17253.0 / 339200.0, e6 = 22.0 / 525.0, e7 = -1.0 / 40.0;
constexpr double d1 = -12715105075.0 / 11282082432.0, d3 = 87487479700.0 / 32700410799.0,
                 d4 = -10690763975.0 / 1880347072.0, d5 = 701980252875.0 / 199316789632.0,
                 d6 = -1453857185.0 / 822651844.0, d7 = 69997945.0 / 29380423.0;

// Comparisons written out so that a NaN operand behaves predictably (the
// second operand wins when the comparison fails).
inline double maxd(double a, double b) { return a > b ? a : b; }
inline double mind(double a, double b) { return a < b ? a : b; }
inline double withSign(double a, double b) { return b < 0.0 ? -std::fabs(a) : std::fabs(a); }

constexpr int DOPRI5_METHOD_CODE = 51;

}  // namespace

void DenseOutputSnapshot::evaluate(double x, double* out) const {
    const double s = (x - xold) / h;
    const double s1 = 1.0 - s;
    const double* r1 = coefficients[0].data();
    const double* r2 = coefficients[1].data();
    const double* r3 = coefficients[2].data();
    const double* r4 = coefficients[3].data();
    const double* r5 = coefficients[4].data();
    if (order == 8) {
        const double* r6 = coefficients[5].data();
        const double* r7 = coefficients[6].data();
        const double* r8 = coefficients[7].data();
        for (unsigned j = 0; j < count; ++j) {
            const double last = r5[j] + s * (r6[j] + s1 * (r7[j] + s * r8[j]));
            out[j] = r1[j] + s * (r2[j] + s1 * (r3[j] + s * (r4[j] + s1 * last)));
        }
        return;
    }
    for (unsigned j = 0; j < count; ++j)
        out[j] = r1[j] + s * (r2[j] + s1 * (r3[j] + s * (r4[j] + s1 * r5[j])));
}

DOPRI5::DOPRI5(unsigned n_)
    : y1(n_), k1(n_), k2(n_), k3(n_), k4(n_), k5(n_), k6(n_), ysti(n_), rcont1(n_), rcont2(n_),
      rcont3(n_), rcont4(n_), rcont5(n_), n(n_) {}

DOPRI5::~DOPRI5() = default;

void DOPRI5::setTolerances(double atol, double rtol) {
    atolArray.clear();
    atolArray.shrink_to_fit();
    rtolArray.clear();
    rtolArray.shrink_to_fit();
    atolScalar = atol;
    rtolScalar = rtol;
    perComponentTolerances = false;
}

void DOPRI5::setTolerances(const double* atol, const double* rtol) {
    atolArray.assign(atol, atol + n);
    rtolArray.assign(rtol, rtol + n);
    perComponentTolerances = true;
}

void DOPRI5::setDenseComponents(unsigned k) {
    icont.clear();
    icont.shrink_to_fit();
    if (k >= n) {
        nrdens = n;
    } else {
        nrdens = k;
        icont.assign(k, NO_DENSE);
    }
}

int DOPRI5::init(int stepflags) {
    int arret = 0;
    nfcn = nstep = naccpt = nrejct = 0;
    indir.clear();
    initialised = false;

    if (n == UINT_MAX) {
        if (verbose) qv::print("System too big, max. n = %u\n", UINT_MAX - 1);
        arret = 1;
    }

    if (nmax == 0) {
        nmax = 100000;
    } else if (nmax <= 0) {
        if (verbose) qv::print("Wrong input, nmax = %i\n", nmax);
        arret = 1;
    }

    if (meth == 0) {
        meth = 1;
    } else if (meth != 1) {
        if (verbose) qv::print("Curious input, meth = %i\n", meth);
        arret = 1;
    }

    if (nstiff == 0)
        nstiff = 1000;
    else if (nstiff < 0)
        nstiff = nmax > INT_MAX - 10 ? INT_MAX : nmax + 10;  // no test within the step limit

    if (nrdens > n) {
        if (verbose) qv::print("Curious input, nrdens = %u\n", nrdens);
        arret = 1;
    } else if (nrdens == 0) {
        nrds = 0;
    } else if (nrdens == n) {
        if (!icont.empty() && verbose)
            qv::print("Warning : when nrdens = n there is no need allocating memory for icont\n");
        nrds = n;
    } else {
        if (stepflags != call_for_dense_output && verbose)
            qv::print("Warning : set stepflags = call_for_dense_output for dense output\n");
        nrds = nrdens;
        // The component list must name nrdens distinct components below n; an
        // unfilled or out-of-range entry would make the dense-output loops
        // read outside the state.
        bool listOk = icont.size() == nrdens;
        if (listOk) {
            indir.assign(n, NO_DENSE);
            for (unsigned j = 0; j < nrdens; ++j) {
                const unsigned i = icont[j];
                if (i >= n || indir[i] != NO_DENSE) {
                    if (verbose) qv::print("Curious input, icont[%u] = %u\n", j, i);
                    listOk = false;
                    break;
                }
                indir[i] = j;
            }
        } else if (verbose) {
            qv::print("Curious input, %zu dense components listed for nrdens = %u\n", icont.size(),
                      nrdens);
        }
        if (!listOk) {
            indir.clear();
            arret = 1;
        }
    }

    if (uround == 0.0) {
        uround = 2.3e-16;
    } else if (uround <= 1.0e-35 || uround >= 1.0) {
        if (verbose) qv::print("Which machine do you have ? Your uround was : %.16e\n", uround);
        arret = 1;
    }

    if (safe == 0.0) {
        safe = 0.9;
    } else if (safe >= 1.0 || safe <= 1.0e-4) {
        if (verbose) qv::print("Curious input for safety factor, safe = %.16e\n", safe);
        arret = 1;
    }

    if (facmin == 0.0) facmin = 0.333;
    if (facmax == 0.0) facmax = 6.0;

    if (beta == 0.0) {
        beta = 0.0;
    } else if (beta < 0.0) {
        beta = 0.0;
    } else if (beta > 0.2) {
        if (verbose) qv::print("Curious input for beta : beta = %.16e\n", beta);
        arret = 1;
    }

    if (arret) return -1;
    initialised = true;
    return 1;
}

double DOPRI5::initialStep(double x, const double* y, double posneg, double hmax) {
    // Scratch: k3 holds the Euler point, k2 the derivative there.
    const int iord = 8;
    double dnf = 0.0, dny = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double sk = scale(i, std::fabs(y[i]));
        double sqr = k1[i] / sk;
        dnf += sqr * sqr;
        sqr = y[i] / sk;
        dny += sqr * sqr;
    }
    double h;
    if (dnf <= 1.0e-10 || dny <= 1.0e-10)
        h = 1.0e-6;
    else
        h = std::sqrt(dny / dnf) * 0.01;
    h = mind(h, hmax);
    h = withSign(h, posneg);

    for (unsigned i = 0; i < n; ++i) k3[i] = y[i] + h * k1[i];
    rhs(x + h, k3.data(), k2.data());

    double der2 = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double sk = scale(i, std::fabs(y[i]));
        const double sqr = (k2[i] - k1[i]) / sk;
        der2 += sqr * sqr;
    }
    der2 = std::sqrt(der2) / h;

    const double der12 = maxd(std::fabs(der2), std::sqrt(dnf));
    double h1;
    if (der12 <= 1.0e-15)
        h1 = maxd(1.0e-6, std::fabs(h) * 1.0e-3);
    else
        h1 = std::pow(0.01 / der12, 1.0 / iord);
    h = mind(100.0 * std::fabs(h), mind(h1, hmax));
    return withSign(h, posneg);
}

int DOPRI5::solve(double& x, double* y, double xend, int stepflags, double hmax, double h) {
    if (!initialised) {
        qv::printError("DOPRI5 must be initialised before calling solve()\n");
        return -9;
    }
    nfcn = nstep = naccpt = nrejct = 0;
    if (hmax == 0.0) hmax = xend - x;

    const double facc1 = 1.0 / facmin;
    const double facc2 = 1.0 / facmax;
    const double expo1 = 0.125 - beta * 0.2;
    double facold = 1.0e-4;
    const double posneg = withSign(1.0, xend - x);
    double hlamb = 0.0;
    int iasti = 0, nonsti = 0;
    bool last = false, reject = false;

    double* const py1 = y1.data();
    double* const pk1 = k1.data();
    double* const pk2 = k2.data();
    double* const pk3 = k3.data();
    double* const pk4 = k4.data();
    double* const pk5 = k5.data();
    double* const pk6 = k6.data();
    double* const psti = ysti.data();

    rhs(x, y, pk1);
    hmax = std::fabs(hmax);
    if (h == 0.0) h = initialStep(x, y, posneg, hmax);
    nfcn += 2;
    xold = x;

    if (stepflags) {
        hout = 1.0;
        callbackResult = 1;
        xout = x;
        callbackResult = solutionOutput(naccpt + 1, xold, x, y);
        if (callbackResult < 0) {
            if (verbose) qv::print("Exit of DOPRI5 at x = %.16e\n", x);
            return 2;
        }
    }

    const bool dense = stepflags == call_for_dense_output;
    const bool translate = nrds < n;
    double hnew = h;

    while (nstep <= nmax) {
        if (0.1 * std::fabs(h) <= std::fabs(x) * uround) {
            if (verbose)
                qv::print("Exit of DOPRI5 at x = %.16e, step size too small h = %.16e\n", x, h);
            xout = x;
            hout = h;
            return -3;
        }
        if ((x + 1.01 * h - xend) * posneg > 0.0) {
            h = xend - x;
            last = true;
        }
        ++nstep;

        // The six new stages; the seventh (at x + h on the new solution) goes to k2.
        for (unsigned i = 0; i < n; ++i) py1[i] = y[i] + h * a21 * pk1[i];
        rhs(x + c2 * h, py1, pk2);
        for (unsigned i = 0; i < n; ++i) py1[i] = y[i] + h * (a31 * pk1[i] + a32 * pk2[i]);
        rhs(x + c3 * h, py1, pk3);
        for (unsigned i = 0; i < n; ++i)
            py1[i] = y[i] + h * (a41 * pk1[i] + a42 * pk2[i] + a43 * pk3[i]);
        rhs(x + c4 * h, py1, pk4);
        for (unsigned i = 0; i < n; ++i)
            py1[i] = y[i] + h * (a51 * pk1[i] + a52 * pk2[i] + a53 * pk3[i] + a54 * pk4[i]);
        rhs(x + c5 * h, py1, pk5);
        for (unsigned i = 0; i < n; ++i)
            psti[i] =
                y[i] + h * (a61 * pk1[i] + a62 * pk2[i] + a63 * pk3[i] + a64 * pk4[i] + a65 * pk5[i]);
        const double xph = x + h;
        rhs(xph, psti, pk6);
        for (unsigned i = 0; i < n; ++i)
            py1[i] =
                y[i] + h * (a71 * pk1[i] + a73 * pk3[i] + a74 * pk4[i] + a75 * pk5[i] + a76 * pk6[i]);
        rhs(xph, py1, pk2);

        if (dense) {
            for (unsigned j = 0; j < nrds; ++j) {
                const unsigned i = translate ? icont[j] : j;
                rcont5[j] = h * (d1 * pk1[i] + d3 * pk3[i] + d4 * pk4[i] + d5 * pk5[i] +
                                 d6 * pk6[i] + d7 * pk2[i]);
            }
        }

        for (unsigned i = 0; i < n; ++i)
            pk4[i] = (e1 * pk1[i] + e3 * pk3[i] + e4 * pk4[i] + e5 * pk5[i] + e6 * pk6[i] +
                      e7 * pk2[i]) *
                     h;
        nfcn += 6;

        double err = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            const double sk = scale(i, maxd(std::fabs(y[i]), std::fabs(py1[i])));
            const double sqr = pk4[i] / sk;
            err += sqr * sqr;
        }
        err = std::sqrt(err / n);

        const double fac11 = std::pow(err, expo1);
        // facold^0 is exactly 1: skip the power for the default beta = 0
        double fac = fac11 / (beta == 0.0 ? 1.0 : std::pow(facold, beta));
        fac = maxd(facc2, mind(facc1, fac / safe));
        hnew = h / fac;

        if (err <= 1.0) {
            // Step accepted.
            facold = maxd(err, 1.0e-4);
            ++naccpt;

            if (naccpt % nstiff == 0 || iasti > 0) {
                double stnum = 0.0, stden = 0.0;
                for (unsigned i = 0; i < n; ++i) {
                    double sqr = pk2[i] - pk6[i];
                    stnum += sqr * sqr;
                    sqr = py1[i] - psti[i];
                    stden += sqr * sqr;
                }
                if (stden > 0.0) hlamb = h * std::sqrt(stnum / stden);
                if (hlamb > 3.25) {
                    nonsti = 0;
                    ++iasti;
                    if (iasti == 15) {
                        if (verbose) {
                            qv::print("The problem seems to become stiff at x = %.16e\n", x);
                        } else {
                            xout = x;
                            hout = h;
                            return -4;
                        }
                    }
                } else {
                    ++nonsti;
                    if (nonsti == 6) iasti = 0;
                }
            }

            if (dense) {
                for (unsigned j = 0; j < nrds; ++j) {
                    const unsigned i = translate ? icont[j] : j;
                    const double yd0 = y[i];
                    const double ydiff = py1[i] - yd0;
                    const double bspl = h * pk1[i] - ydiff;
                    rcont1[j] = yd0;
                    rcont2[j] = ydiff;
                    rcont3[j] = bspl;
                    rcont4[j] = ydiff - h * pk2[i] - bspl;
                }
            }

            for (unsigned i = 0; i < n; ++i) {
                pk1[i] = pk2[i];
                y[i] = py1[i];
            }
            xold = x;
            x = xph;

            if (stepflags) {
                hout = h;
                xout = x;
                callbackResult = solutionOutput(naccpt + 1, xold, x, y);
                if (callbackResult < 0) {
                    if (verbose) qv::print("Exit of DOPRI5 at x = %.16e\n", x);
                    return 2;
                }
            }

            if (last) {
                hout = hnew;
                xout = x;
                return 1;
            }

            if (std::fabs(hnew) > hmax) hnew = posneg * hmax;
            if (reject) hnew = posneg * mind(std::fabs(hnew), std::fabs(h));
            reject = false;
        } else {
            // Step rejected.
            hnew = h / mind(facc1, fac11 / safe);
            reject = true;
            if (naccpt >= 1) ++nrejct;
            last = false;
        }
        h = hnew;
    }

    if (verbose)
        qv::printError("Exit of DOPRI5 at x = %.16e, more than nmax = %i are needed\n", x, nmax);
    xout = x;
    hout = h;
    return -2;
}

double DOPRI5::denseValue(unsigned i, double x) const {
    const unsigned j = indir.empty() ? i : (i < indir.size() ? indir[i] : NO_DENSE);
    if (j == NO_DENSE || j >= nrdens) {
        qv::print("No dense output available for %uth component\n", i);
        return 0.0;
    }
    const double s = (x - xold) / hout;
    const double s1 = 1.0 - s;
    return rcont1[j] + s * (rcont2[j] + s1 * (rcont3[j] + s * (rcont4[j] + s1 * rcont5[j])));
}

void DOPRI5::takeDenseSnapshot(DenseOutputSnapshot& into) const {
    into.order = 5;
    into.methodCode = DOPRI5_METHOD_CODE;
    // nrdens never exceeds n after a successful init; the bound keeps the copy
    // inside the n-value arrays whatever the member holds.
    const unsigned count = nrdens < n ? nrdens : n;
    into.count = count;
    into.xold = xold;
    into.h = hout;
    const std::vector<double>* src[5] = {&rcont1, &rcont2, &rcont3, &rcont4, &rcont5};
    for (int k = 0; k < 5; ++k) {
        std::vector<double>& dst = into.coefficients[k];
        dst.resize(count);
        for (unsigned j = 0; j < count; ++j) dst[j] = (*src[k])[j];
    }
}

DenseOutputSnapshot DOPRI5::takeDenseSnapshot() const {
    DenseOutputSnapshot snapshot;
    takeDenseSnapshot(snapshot);
    return snapshot;
}
