#include "integration/DOP853.h"
#include "messages/Messages.h"

#include <cmath>
#include <cstdio>

namespace {

// The DOP853 tableau (Hairer, Norsett and Wanner): nodes c_i, stage
// coefficients a_ij (stages 12 and 13 at x + h; stage 13 is the first stage
// of the next step), eighth-order weights b_i, the weights of the
// third-order (bhh) and fifth-order (er) error estimators, the stages 14 to
// 16 of the continuous extension and its coefficients d.
constexpr double c2 = 0.526001519587677318785587544488e-01;
constexpr double c3 = 0.789002279381515978178381316732e-01;
constexpr double c4 = 0.118350341907227396726757197510e+00;
constexpr double c5 = 0.281649658092772603273242802490e+00;
constexpr double c6 = 0.333333333333333333333333333333e+00;
constexpr double c7 = 0.25e+00;
constexpr double c8 = 0.307692307692307692307692307692e+00;
constexpr double c9 = 0.651282051282051282051282051282e+00;
constexpr double c10 = 0.6e+00;
constexpr double c11 = 0.857142857142857142857142857142e+00;
constexpr double c14 = 0.1e+00;
constexpr double c15 = 0.2e+00;
constexpr double c16 = 0.777777777777777777777777777778e+00;

constexpr double b1 = 5.42937341165687622380535766363e-2;
constexpr double b6 = 4.45031289275240888144113950566e0;
constexpr double b7 = 1.89151789931450038304281599044e0;
constexpr double b8 = -5.8012039600105847814672114227e0;
constexpr double b9 = 3.1116436695781989440891606237e-1;
constexpr double b10 = -1.52160949662516078556178806805e-1;
constexpr double b11 = 2.01365400804030348374776537501e-1;
constexpr double b12 = 4.47106157277725905176885569043e-2;

constexpr double bhh1 = 0.244094488188976377952755905512e+00;
constexpr double bhh2 = 0.733846688281611857341361741547e+00;
constexpr double bhh3 = 0.220588235294117647058823529412e-01;

constexpr double er1 = 0.1312004499419488073250102996e-01;
constexpr double er6 = -0.1225156446376204440720569753e+01;
constexpr double er7 = -0.4957589496572501915214079952e+00;
constexpr double er8 = 0.1664377182454986536961530415e+01;
constexpr double er9 = -0.3503288487499736816886487290e+00;
constexpr double er10 = 0.3341791187130174790297318841e+00;
constexpr double er11 = 0.8192320648511571246570742613e-01;
constexpr double er12 = -0.2235530786388629525884427845e-01;

constexpr double a21 = 5.26001519587677318785587544488e-2;
constexpr double a31 = 1.97250569845378994544595329183e-2;
constexpr double a32 = 5.91751709536136983633785987549e-2;
constexpr double a41 = 2.95875854768068491816892993775e-2;
constexpr double a43 = 8.87627564304205475450678981324e-2;
constexpr double a51 = 2.41365134159266685502369798665e-1;
constexpr double a53 = -8.84549479328286085344864962717e-1;
constexpr double a54 = 9.24834003261792003115737966543e-1;
constexpr double a61 = 3.7037037037037037037037037037e-2;
constexpr double a64 = 1.70828608729473871279604482173e-1;
constexpr double a65 = 1.25467687566822425016691814123e-1;
constexpr double a71 = 3.7109375e-2;
constexpr double a74 = 1.70252211019544039314978060272e-1;
constexpr double a75 = 6.02165389804559606850219397283e-2;
constexpr double a76 = -1.7578125e-2;
constexpr double a81 = 3.70920001185047927108779319836e-2;
constexpr double a84 = 1.70383925712239993810214054705e-1;
constexpr double a85 = 1.07262030446373284651809199168e-1;
constexpr double a86 = -1.53194377486244017527936158236e-2;
constexpr double a87 = 8.27378916381402288758473766002e-3;
constexpr double a91 = 6.24110958716075717114429577812e-1;
constexpr double a94 = -3.36089262944694129406857109825e0;
constexpr double a95 = -8.68219346841726006818189891453e-1;
constexpr double a96 = 2.75920996994467083049415600797e1;
constexpr double a97 = 2.01540675504778934086186788979e1;
constexpr double a98 = -4.34898841810699588477366255144e1;
constexpr double a101 = 4.77662536438264365890433908527e-1;
constexpr double a104 = -2.48811461997166764192642586468e0;
constexpr double a105 = -5.90290826836842996371446475743e-1;
constexpr double a106 = 2.12300514481811942347288949897e1;
constexpr double a107 = 1.52792336328824235832596922938e1;
constexpr double a108 = -3.32882109689848629194453265587e1;
constexpr double a109 = -2.03312017085086261358222928593e-2;
constexpr double a111 = -9.3714243008598732571704021658e-1;
constexpr double a114 = 5.18637242884406370830023853209e0;
constexpr double a115 = 1.09143734899672957818500254654e0;
constexpr double a116 = -8.14978701074692612513997267357e0;
constexpr double a117 = -1.85200656599969598641566180701e1;
constexpr double a118 = 2.27394870993505042818970056734e1;
constexpr double a119 = 2.49360555267965238987089396762e0;
constexpr double a1110 = -3.0467644718982195003823669022e0;
constexpr double a121 = 2.27331014751653820792359768449e0;
constexpr double a124 = -1.05344954667372501984066689879e1;
constexpr double a125 = -2.00087205822486249909675718444e0;
constexpr double a126 = -1.79589318631187989172765950534e1;
constexpr double a127 = 2.79488845294199600508499808837e1;
constexpr double a128 = -2.85899827713502369474065508674e0;
constexpr double a129 = -8.87285693353062954433549289258e0;
constexpr double a1210 = 1.23605671757943030647266201528e1;
constexpr double a1211 = 6.43392746015763530355970484046e-1;

constexpr double a141 = 5.61675022830479523392909219681e-2;
constexpr double a147 = 2.53500210216624811088794765333e-1;
constexpr double a148 = -2.46239037470802489917441475441e-1;
constexpr double a149 = -1.24191423263816360469010140626e-1;
constexpr double a1410 = 1.5329179827876569731206322685e-1;
constexpr double a1411 = 8.20105229563468988491666602057e-3;
constexpr double a1412 = 7.56789766054569976138603589584e-3;
constexpr double a1413 = -8.298e-3;

constexpr double a151 = 3.18346481635021405060768473261e-2;
constexpr double a156 = 2.83009096723667755288322961402e-2;
constexpr double a157 = 5.35419883074385676223797384372e-2;
constexpr double a158 = -5.49237485713909884646569340306e-2;
constexpr double a1511 = -1.08347328697249322858509316994e-4;
constexpr double a1512 = 3.82571090835658412954920192323e-4;
constexpr double a1513 = -3.40465008687404560802977114492e-4;
constexpr double a1514 = 1.41312443674632500278074618366e-1;

constexpr double a161 = -4.28896301583791923408573538692e-1;
constexpr double a166 = -4.69762141536116384314449447206e0;
constexpr double a167 = 7.68342119606259904184240953878e0;
constexpr double a168 = 4.06898981839711007970213554331e0;
constexpr double a169 = 3.56727187455281109270669543021e-1;
constexpr double a1613 = -1.39902416515901462129418009734e-3;
constexpr double a1614 = 2.9475147891527723389556272149e0;
constexpr double a1615 = -9.15095847217987001081870187138e0;

constexpr double d41 = -0.84289382761090128651353491142e+01;
constexpr double d46 = 0.56671495351937776962531783590e+00;
constexpr double d47 = -0.30689499459498916912797304727e+01;
constexpr double d48 = 0.23846676565120698287728149680e+01;
constexpr double d49 = 0.21170345824450282767155149946e+01;
constexpr double d410 = -0.87139158377797299206789907490e+00;
constexpr double d411 = 0.22404374302607882758541771650e+01;
constexpr double d412 = 0.63157877876946881815570249290e+00;
constexpr double d413 = -0.88990336451333310820698117400e-01;
constexpr double d414 = 0.18148505520854727256656404962e+02;
constexpr double d415 = -0.91946323924783554000451984436e+01;
constexpr double d416 = -0.44360363875948939664310572000e+01;

constexpr double d51 = 0.10427508642579134603413151009e+02;
constexpr double d56 = 0.24228349177525818288430175319e+03;
constexpr double d57 = 0.16520045171727028198505394887e+03;
constexpr double d58 = -0.37454675472269020279518312152e+03;
constexpr double d59 = -0.22113666853125306036270938578e+02;
constexpr double d510 = 0.77334326684722638389603898808e+01;
constexpr double d511 = -0.30674084731089398182061213626e+02;
constexpr double d512 = -0.93321305264302278729567221706e+01;
constexpr double d513 = 0.15697238121770843886131091075e+02;
constexpr double d514 = -0.31139403219565177677282850411e+02;
constexpr double d515 = -0.93529243588444783865713862664e+01;
constexpr double d516 = 0.35816841486394083752465898540e+02;

constexpr double d61 = 0.19985053242002433820987653617e+02;
constexpr double d66 = -0.38703730874935176555105901742e+03;
constexpr double d67 = -0.18917813819516756882830838328e+03;
constexpr double d68 = 0.52780815920542364900561016686e+03;
constexpr double d69 = -0.11573902539959630126141871134e+02;
constexpr double d610 = 0.68812326946963000169666922661e+01;
constexpr double d611 = -0.10006050966910838403183860980e+01;
constexpr double d612 = 0.77771377980534432092869265740e+00;
constexpr double d613 = -0.27782057523535084065932004339e+01;
constexpr double d614 = -0.60196695231264120758267380846e+02;
constexpr double d615 = 0.84320405506677161018159903784e+02;
constexpr double d616 = 0.11992291136182789328035130030e+02;

constexpr double d71 = -0.25693933462703749003312586129e+02;
constexpr double d76 = -0.15418974869023643374053993627e+03;
constexpr double d77 = -0.23152937917604549567536039109e+03;
constexpr double d78 = 0.35763911791061412378285349910e+03;
constexpr double d79 = 0.93405324183624310003907691704e+02;
constexpr double d710 = -0.37458323136451633156875139351e+02;
constexpr double d711 = 0.10409964950896230045147246184e+03;
constexpr double d712 = 0.29840293426660503123344363579e+02;
constexpr double d713 = -0.43533456590011143754432175058e+02;
constexpr double d714 = 0.96324553959188282948394950600e+02;
constexpr double d715 = -0.39177261675615439165231486172e+02;
constexpr double d716 = -0.14972683625798562581422125276e+03;

inline double maxd(double a, double b) { return a > b ? a : b; }
inline double mind(double a, double b) { return a < b ? a : b; }
inline double withSign(double a, double b) { return b < 0.0 ? -std::fabs(a) : std::fabs(a); }

}  // namespace

DOP853::DOP853(unsigned n_)
    : n(n_), k1(n_), k2(n_), k3(n_), k4(n_), k5(n_), k6(n_), k7(n_), k8(n_), k9(n_), k10(n_),
      y1(n_) {
    for (std::vector<double>& r : rcont) r.assign(n_, 0.0);
}

DOP853::~DOP853() = default;

int DOP853::init() {
    bool ok = true;
    nfcn = nstep = naccpt = nrejct = 0;
    initialised = false;
    if (nmax == 0) {
        nmax = 100000;
    } else if (nmax < 0) {
        if (verbose) qv::print("Wrong input, nmax = %i\n", nmax);
        ok = false;
    }
    if (nstiff == 0)
        nstiff = 1000;
    else if (nstiff < 0)
        nstiff = nmax > 2147483647 - 10 ? 2147483647 : nmax + 10;  // no test within the step limit
    if (uround == 0.0) {
        uround = 2.3e-16;
    } else if (uround <= 1.0e-35 || uround >= 1.0) {
        if (verbose) qv::print("Which machine do you have ? Your uround was : %.16e\n", uround);
        ok = false;
    }
    if (safe == 0.0) {
        safe = 0.9;
    } else if (safe >= 1.0 || safe <= 1.0e-4) {
        if (verbose) qv::print("Curious input for safety factor, safe = %.16e\n", safe);
        ok = false;
    }
    if (facmin == 0.0) facmin = 0.333;
    if (facmax == 0.0) facmax = 6.0;
    if (beta < 0.0) {
        beta = 0.0;
    } else if (beta > 0.2) {
        if (verbose) qv::print("Curious input for beta : beta = %.16e\n", beta);
        ok = false;
    }
    if (!ok) return -1;
    initialised = true;
    return 1;
}

double DOP853::initialStep(double x, const double* y, double posneg, double hmax) {
    // Scratch: k3 holds an explicit Euler point, k2 the derivative there.
    const int order = 8;
    double dnf = 0.0, dny = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double sk = scale(std::fabs(y[i]));
        dnf += (k1[i] / sk) * (k1[i] / sk);
        dny += (y[i] / sk) * (y[i] / sk);
    }
    double h = (dnf <= 1.0e-10 || dny <= 1.0e-10) ? 1.0e-6 : std::sqrt(dny / dnf) * 0.01;
    h = withSign(mind(h, hmax), posneg);
    for (unsigned i = 0; i < n; ++i) k3[i] = y[i] + h * k1[i];
    rhs(x + h, k3.data(), k2.data());
    double der2 = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double d = (k2[i] - k1[i]) / scale(std::fabs(y[i]));
        der2 += d * d;
    }
    der2 = std::sqrt(der2) / h;
    const double der12 = maxd(std::fabs(der2), std::sqrt(dnf));
    const double h1 = der12 <= 1.0e-15 ? maxd(1.0e-6, std::fabs(h) * 1.0e-3)
                                       : std::pow(0.01 / der12, 1.0 / order);
    return withSign(mind(100.0 * std::fabs(h), mind(h1, hmax)), posneg);
}

int DOP853::solve(double& x, double* y, double xend, int stepflags, double hmax, double h) {
    if (!initialised) {
        qv::printError("DOP853 must be initialised before calling solve()\n");
        return -9;
    }
    nfcn = nstep = naccpt = nrejct = 0;
    if (hmax == 0.0) hmax = xend - x;
    hmax = std::fabs(hmax);

    const double facc1 = 1.0 / facmin, facc2 = 1.0 / facmax;
    const double expo1 = 0.125 - beta * 0.2;
    const double posneg = withSign(1.0, xend - x);
    double facold = 1.0e-4, hlamb = 0.0;
    int iasti = 0, nonsti = 0;
    bool last = false, reject = false;
    const bool dense = stepflags == call_for_dense_output;

    double *const K1 = k1.data(), *const K2 = k2.data(), *const K3 = k3.data(),
                  *const K4 = k4.data(), *const K5 = k5.data(), *const K6 = k6.data(),
                  *const K7 = k7.data(), *const K8 = k8.data(), *const K9 = k9.data(),
                  *const K10 = k10.data(), *const Y1 = y1.data();
    double* const r[8] = {rcont[0].data(), rcont[1].data(), rcont[2].data(), rcont[3].data(),
                          rcont[4].data(), rcont[5].data(), rcont[6].data(), rcont[7].data()};

    rhs(x, y, K1);
    if (h == 0.0) h = initialStep(x, y, posneg, hmax);
    nfcn += 2;
    xold = x;
    if (stepflags) {
        hout = 1.0;
        xout = x;
        if (solutionOutput(naccpt + 1, xold, x, y) < 0) return 2;
    }

    double hnew = h;
    while (nstep <= nmax) {
        if (0.1 * std::fabs(h) <= std::fabs(x) * uround) {
            if (verbose)
                qv::print("Exit of DOP853 at x = %.16e, step size too small h = %.16e\n", x, h);
            xout = x;
            hout = h;
            return -3;
        }
        if ((x + 1.01 * h - xend) * posneg > 0.0) {
            h = xend - x;
            last = true;
        }
        ++nstep;

        // Stages 2 to 12; stages 11 and 12 go to k2 and k3.
        for (unsigned i = 0; i < n; ++i) Y1[i] = y[i] + h * a21 * K1[i];
        rhs(x + c2 * h, Y1, K2);
        for (unsigned i = 0; i < n; ++i) Y1[i] = y[i] + h * (a31 * K1[i] + a32 * K2[i]);
        rhs(x + c3 * h, Y1, K3);
        for (unsigned i = 0; i < n; ++i) Y1[i] = y[i] + h * (a41 * K1[i] + a43 * K3[i]);
        rhs(x + c4 * h, Y1, K4);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a51 * K1[i] + a53 * K3[i] + a54 * K4[i]);
        rhs(x + c5 * h, Y1, K5);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a61 * K1[i] + a64 * K4[i] + a65 * K5[i]);
        rhs(x + c6 * h, Y1, K6);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a71 * K1[i] + a74 * K4[i] + a75 * K5[i] + a76 * K6[i]);
        rhs(x + c7 * h, Y1, K7);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a81 * K1[i] + a84 * K4[i] + a85 * K5[i] + a86 * K6[i] + a87 * K7[i]);
        rhs(x + c8 * h, Y1, K8);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a91 * K1[i] + a94 * K4[i] + a95 * K5[i] + a96 * K6[i] +
                                a97 * K7[i] + a98 * K8[i]);
        rhs(x + c9 * h, Y1, K9);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a101 * K1[i] + a104 * K4[i] + a105 * K5[i] + a106 * K6[i] +
                                a107 * K7[i] + a108 * K8[i] + a109 * K9[i]);
        rhs(x + c10 * h, Y1, K10);
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a111 * K1[i] + a114 * K4[i] + a115 * K5[i] + a116 * K6[i] +
                                a117 * K7[i] + a118 * K8[i] + a119 * K9[i] + a1110 * K10[i]);
        rhs(x + c11 * h, Y1, K2);
        const double xph = x + h;
        for (unsigned i = 0; i < n; ++i)
            Y1[i] = y[i] + h * (a121 * K1[i] + a124 * K4[i] + a125 * K5[i] + a126 * K6[i] +
                                a127 * K7[i] + a128 * K8[i] + a129 * K9[i] + a1210 * K10[i] +
                                a1211 * K2[i]);
        rhs(xph, Y1, K3);
        nfcn += 11;

        // Eighth-order increment (k4) and new solution (k5); the error is the
        // fifth-order estimate, corrected by the ratio to the third-order one.
        double err = 0.0, err2 = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            K4[i] = b1 * K1[i] + b6 * K6[i] + b7 * K7[i] + b8 * K8[i] + b9 * K9[i] + b10 * K10[i] +
                    b11 * K2[i] + b12 * K3[i];
            K5[i] = y[i] + h * K4[i];
            const double sk = scale(maxd(std::fabs(y[i]), std::fabs(K5[i])));
            const double e3 = K4[i] - bhh1 * K1[i] - bhh2 * K9[i] - bhh3 * K3[i];
            err2 += (e3 / sk) * (e3 / sk);
            const double e5 = er1 * K1[i] + er6 * K6[i] + er7 * K7[i] + er8 * K8[i] + er9 * K9[i] +
                              er10 * K10[i] + er11 * K2[i] + er12 * K3[i];
            err += (e5 / sk) * (e5 / sk);
        }
        double deno = err + 0.01 * err2;
        if (deno <= 0.0) deno = 1.0;
        err = std::fabs(h) * err * std::sqrt(1.0 / (n * deno));

        const double fac11 = std::pow(err, expo1);
        double fac = fac11 / (beta == 0.0 ? 1.0 : std::pow(facold, beta));
        fac = maxd(facc2, mind(facc1, fac / safe));
        hnew = h / fac;

        if (err <= 1.0) {
            // Step accepted.
            facold = maxd(err, 1.0e-4);
            ++naccpt;
            rhs(xph, K5, K4);  // first stage of the next step
            ++nfcn;

            if (naccpt % nstiff == 0 || iasti > 0) {
                double stnum = 0.0, stden = 0.0;
                for (unsigned i = 0; i < n; ++i) {
                    stnum += (K4[i] - K3[i]) * (K4[i] - K3[i]);
                    stden += (K5[i] - Y1[i]) * (K5[i] - Y1[i]);
                }
                if (stden > 0.0) hlamb = std::fabs(h) * std::sqrt(stnum / stden);
                if (hlamb > 6.1) {
                    nonsti = 0;
                    if (++iasti == 15) {
                        if (verbose) {
                            qv::print("The problem seems to become stiff at x = %.16e\n", x);
                        } else {
                            xout = x;
                            hout = h;
                            return -4;
                        }
                    }
                } else if (++nonsti == 6) {
                    iasti = 0;
                }
            }

            if (dense) {
                for (unsigned i = 0; i < n; ++i) {
                    const double ydiff = K5[i] - y[i];
                    const double bspl = h * K1[i] - ydiff;
                    r[0][i] = y[i];
                    r[1][i] = ydiff;
                    r[2][i] = bspl;
                    r[3][i] = ydiff - h * K4[i] - bspl;
                    r[4][i] = d41 * K1[i] + d46 * K6[i] + d47 * K7[i] + d48 * K8[i] + d49 * K9[i] +
                              d410 * K10[i] + d411 * K2[i] + d412 * K3[i] + d413 * K4[i];
                    r[5][i] = d51 * K1[i] + d56 * K6[i] + d57 * K7[i] + d58 * K8[i] + d59 * K9[i] +
                              d510 * K10[i] + d511 * K2[i] + d512 * K3[i] + d513 * K4[i];
                    r[6][i] = d61 * K1[i] + d66 * K6[i] + d67 * K7[i] + d68 * K8[i] + d69 * K9[i] +
                              d610 * K10[i] + d611 * K2[i] + d612 * K3[i] + d613 * K4[i];
                    r[7][i] = d71 * K1[i] + d76 * K6[i] + d77 * K7[i] + d78 * K8[i] + d79 * K9[i] +
                              d710 * K10[i] + d711 * K2[i] + d712 * K3[i] + d713 * K4[i];
                }
                // Stages 14, 15 and 16 of the continuous extension (into k10,
                // k2 and k3, whose earlier stages have been used).
                for (unsigned i = 0; i < n; ++i)
                    Y1[i] = y[i] + h * (a141 * K1[i] + a147 * K7[i] + a148 * K8[i] + a149 * K9[i] +
                                        a1410 * K10[i] + a1411 * K2[i] + a1412 * K3[i] +
                                        a1413 * K4[i]);
                rhs(x + c14 * h, Y1, K10);
                for (unsigned i = 0; i < n; ++i)
                    Y1[i] = y[i] + h * (a151 * K1[i] + a156 * K6[i] + a157 * K7[i] + a158 * K8[i] +
                                        a1511 * K2[i] + a1512 * K3[i] + a1513 * K4[i] +
                                        a1514 * K10[i]);
                rhs(x + c15 * h, Y1, K2);
                for (unsigned i = 0; i < n; ++i)
                    Y1[i] = y[i] + h * (a161 * K1[i] + a166 * K6[i] + a167 * K7[i] + a168 * K8[i] +
                                        a169 * K9[i] + a1613 * K4[i] + a1614 * K10[i] +
                                        a1615 * K2[i]);
                rhs(x + c16 * h, Y1, K3);
                nfcn += 3;
                for (unsigned i = 0; i < n; ++i) {
                    r[4][i] = h * (r[4][i] + d414 * K10[i] + d415 * K2[i] + d416 * K3[i]);
                    r[5][i] = h * (r[5][i] + d514 * K10[i] + d515 * K2[i] + d516 * K3[i]);
                    r[6][i] = h * (r[6][i] + d614 * K10[i] + d615 * K2[i] + d616 * K3[i]);
                    r[7][i] = h * (r[7][i] + d714 * K10[i] + d715 * K2[i] + d716 * K3[i]);
                }
            }

            for (unsigned i = 0; i < n; ++i) {
                K1[i] = K4[i];
                y[i] = K5[i];
            }
            xold = x;
            x = xph;

            if (stepflags) {
                hout = h;
                xout = x;
                if (solutionOutput(naccpt + 1, xold, x, y) < 0) return 2;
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
        qv::printError("Exit of DOP853 at x = %.16e, more than nmax = %i are needed\n", x, nmax);
    xout = x;
    hout = h;
    return -2;
}

double DOP853::denseValue(unsigned i, double x) const {
    if (i >= n) {
        qv::print("No dense output available for %uth component\n", i);
        return 0.0;
    }
    const double s = (x - xold) / hout;
    const double s1 = 1.0 - s;
    const double conpar =
        rcont[4][i] + s * (rcont[5][i] + s1 * (rcont[6][i] + s * rcont[7][i]));
    return rcont[0][i] + s * (rcont[1][i] + s1 * (rcont[2][i] + s * (rcont[3][i] + s1 * conpar)));
}

void DOP853::takeDenseSnapshot(DenseOutputSnapshot& into) const {
    into.order = 8;
    into.methodCode = METHOD_CODE;
    into.count = n;
    into.xold = xold;
    into.h = hout;
    for (int k = 0; k < 8; ++k) {
        into.coefficients[k].resize(n);
        for (unsigned j = 0; j < n; ++j) into.coefficients[k][j] = rcont[k][j];
    }
}
