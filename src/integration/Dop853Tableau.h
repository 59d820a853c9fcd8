// The DOP853 tableau of Hairer, Norsett and Wanner ("Solving Ordinary
// Differential Equations I", 2nd ed., Springer 1993, section II.10): order 8
// with embedded error estimators of orders 5 and 3, and a continuous
// extension of order 7 from three extra stages.  Used by the Runge-Kutta loop
// of EmbeddedRungeKutta.
#pragma once

#include <cmath>

#include "integration/RungeKuttaMath.h"
#include "integration/RungeKuttaTableau.h"

namespace rk {

namespace dop853 {
// Nodes c_i, stage coefficients a_ij (stages 12 and 13 at x + h; stage 13 is
// the first stage of the next step), eighth-order weights b_i, the weights of
// the third-order (bhh) and fifth-order (er) error estimators, the stages 14
// to 16 of the continuous extension and its coefficients d.
constexpr double c2 = 0.526001519587677318785587544488e-01;
// Nodes of the stages k3 to k11. Each equals the sum of its a row, e.g. a31 + a32 =
// 0.0197250569845 + 0.0591751709536 = 0.0789002279381 = c3, so every stage's y input matches its
// x.
constexpr double c3 = 0.789002279381515978178381316732e-01;
constexpr double c4 = 0.118350341907227396726757197510e+00;
constexpr double c5 = 0.281649658092772603273242802490e+00;
constexpr double c6 = 0.333333333333333333333333333333e+00;
constexpr double c7 = 0.25e+00;
constexpr double c8 = 0.307692307692307692307692307692e+00;
constexpr double c9 = 0.651282051282051282051282051282e+00;
constexpr double c10 = 0.6e+00;
constexpr double c11 = 0.857142857142857142857142857142e+00;
// Nodes of the three stages k14 to k16, which exist only for the continuous extension; they go
// into denseNodes rather than c, so a step without dense output never evaluates them.
constexpr double c14 = 0.1e+00;
constexpr double c15 = 0.2e+00;
constexpr double c16 = 0.777777777777777777777777777778e+00;
// Only b1 and b6 to b12 exist, so k2 to k5 have zero weight in the solution. The eight values sum
// to 1 (0.0542937 + 4.4503129 + 1.8915179 - 5.8012040 + 0.3111644 - 0.1521609 + 0.2013654 +
// 0.0447106), so y1 = y + h f when the derivative is constant.
constexpr double b1 = 5.42937341165687622380535766363e-2;
constexpr double b6 = 4.45031289275240888144113950566e0;
constexpr double b7 = 1.89151789931450038304281599044e0;
constexpr double b8 = -5.8012039600105847814672114227e0;
constexpr double b9 = 3.1116436695781989440891606237e-1;
constexpr double b10 = -1.52160949662516078556178806805e-1;
constexpr double b11 = 2.01365400804030348374776537501e-1;
constexpr double b12 = 4.47106157277725905176885569043e-2;
// Weights of the third-order solution on k1, k9 and k12 only (indices 0, 8 and 11 in errorNorm).
// They sum to 1 like b, so b . k - bhh . k vanishes when all stages are equal.
constexpr double bhh1 = 0.244094488188976377952755905512e+00;
constexpr double bhh2 = 0.733846688281611857341361741547e+00;
constexpr double bhh3 = 0.220588235294117647058823529412e-01;
// Fifth-order error weights over the same stages as b. Their sum is zero to the printed digits, so
// er . k also vanishes when all stages are equal.
constexpr double er1 = 0.1312004499419488073250102996e-01;
constexpr double er6 = -0.1225156446376204440720569753e+01;
constexpr double er7 = -0.4957589496572501915214079952e+00;
constexpr double er8 = 0.1664377182454986536961530415e+01;
constexpr double er9 = -0.3503288487499736816886487290e+00;
constexpr double er10 = 0.3341791187130174790297318841e+00;
constexpr double er11 = 0.8192320648511571246570742613e-01;
constexpr double er12 = -0.2235530786388629525884427845e-01;
// Row a2 has a single term, so a21 equals c2 exactly.
constexpr double a21 = 5.26001519587677318785587544488e-2;
constexpr double a31 = 1.97250569845378994544595329183e-2;
constexpr double a32 = 5.91751709536136983633785987549e-2;
// Row a4 skips k2 (there is no a42); from here on k2 feeds only k3.
constexpr double a41 = 2.95875854768068491816892993775e-2;
constexpr double a43 = 8.87627564304205475450678981324e-2;
// Row a5 uses k3 and k4. Its large terms nearly cancel: 0.2413651 - 0.8845495 + 0.9248340 =
// 0.2816497 = c5.
constexpr double a51 = 2.41365134159266685502369798665e-1;
constexpr double a53 = -8.84549479328286085344864962717e-1;
constexpr double a54 = 9.24834003261792003115737966543e-1;
// From row a6 on, k2 and k3 never appear again. Rows a6 to a12 use k1 followed by a consecutive
// run of stages from k4 upward.
constexpr double a61 = 3.7037037037037037037037037037e-2;
constexpr double a64 = 1.70828608729473871279604482173e-1;
constexpr double a65 = 1.25467687566822425016691814123e-1;
// Row a7 sums to c7: 0.0371094 + 0.1702522 + 0.0602165 - 0.0175781 = 0.25.
constexpr double a71 = 3.7109375e-2;
constexpr double a74 = 1.70252211019544039314978060272e-1;
constexpr double a75 = 6.02165389804559606850219397283e-2;
constexpr double a76 = -1.7578125e-2;
// Row a8 needs k7, so the stages must be computed in order. Its five terms sum to 0.3076923 = c8.
constexpr double a81 = 3.70920001185047927108779319836e-2;
constexpr double a84 = 1.70383925712239993810214054705e-1;
constexpr double a85 = 1.07262030446373284651809199168e-1;
constexpr double a86 = -1.53194377486244017527936158236e-2;
constexpr double a87 = 8.27378916381402288758473766002e-3;
// Rows a9 to a12 carry coefficients of up to about 44 with alternating signs. Their cancellation
// is what produces c9 to c11 and 1, so changing any digit moves the row sum away from its node.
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
// Row a12 has nine terms and gives k12 at x + h (c[11] = 1.0), the point of the new solution y1.
constexpr double a121 = 2.27331014751653820792359768449e0;
constexpr double a124 = -1.05344954667372501984066689879e1;
constexpr double a125 = -2.00087205822486249909675718444e0;
constexpr double a126 = -1.79589318631187989172765950534e1;
constexpr double a127 = 2.79488845294199600508499808837e1;
constexpr double a128 = -2.85899827713502369474065508674e0;
constexpr double a129 = -8.87285693353062954433549289258e0;
constexpr double a1210 = 1.23605671757943030647266201528e1;
constexpr double a1211 = 6.43392746015763530355970484046e-1;
// Row a14 includes a1413 on k13, so the dense stages can be formed only after k13 = f(x + h, y1)
// exists. Its eight terms sum to 0.1000001, which is c14 = 0.1.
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
// Dense coefficients d4 to d7 give r5 to r8. Each row has twelve terms on k1 and k6 to k16, and d4
// sums to about zero: -8.4289 + 0.5667 - 3.0689 + 2.3847 + 2.1170 - 0.8714 + 2.2404 + 0.6316 -
// 0.0890 + 18.1485 - 9.1946 - 4.4360 ≈ 0.0001.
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
}  // namespace dop853

// The tableau is compile-time data. Each Term pairs a zero-based stage index (0 is k1) with a
// coefficient, so a row lists only its nonzero entries, and Rows groups the rows for the templated
// step loop.
struct Dop853Tableau {
    static constexpr const char* name = "DOP853";
    // The same code is written into the dense-output snapshots this method produces.
    static constexpr int methodCode = 853;

    // Stages: k1 (reused from the last step), k2 .. k12 at x + c h from the
    // rows a2 .. a12 (k12 at x + h), the solution y1 = y + h (b . k), and
    // k13 = f(x + h, y1) once the step is accepted.
    static constexpr Term a2[] = {{0, dop853::a21}};
    // Each row may name only earlier stages. Its largest index is one below its own stage, e.g. a3
    // ends at index 1 (k2) and a12 ends at index 10 (k11).
    static constexpr Term a3[] = {{0, dop853::a31}, {1, dop853::a32}};
    static constexpr Term a4[] = {{0, dop853::a41}, {2, dop853::a43}};
    static constexpr Term a5[] = {{0, dop853::a51}, {2, dop853::a53}, {3, dop853::a54}};
    static constexpr Term a6[] = {{0, dop853::a61}, {3, dop853::a64}, {4, dop853::a65}};
    static constexpr Term a7[] = {{0, dop853::a71}, {3, dop853::a74}, {4, dop853::a75},
                                  {5, dop853::a76}};
    static constexpr Term a8[] = {{0, dop853::a81}, {3, dop853::a84}, {4, dop853::a85},
                                  {5, dop853::a86}, {6, dop853::a87}};
    static constexpr Term a9[] = {{0, dop853::a91}, {3, dop853::a94}, {4, dop853::a95},
                                  {5, dop853::a96}, {6, dop853::a97}, {7, dop853::a98}};
    static constexpr Term a10[] = {{0, dop853::a101}, {3, dop853::a104}, {4, dop853::a105},
                                   {5, dop853::a106}, {6, dop853::a107}, {7, dop853::a108},
                                   {8, dop853::a109}};
    static constexpr Term a11[] = {{0, dop853::a111}, {3, dop853::a114}, {4, dop853::a115},
                                   {5, dop853::a116}, {6, dop853::a117}, {7, dop853::a118},
                                   {8, dop853::a119}, {9, dop853::a1110}};
    static constexpr Term a12[] = {{0, dop853::a121}, {3, dop853::a124}, {4, dop853::a125},
                                   {5, dop853::a126}, {6, dop853::a127}, {7, dop853::a128},
                                   {8, dop853::a129}, {9, dop853::a1210}, {10, dop853::a1211}};
    using StageRows = Rows<a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12>;
    // Twelve nodes, one per stage k1 to k12. c[0] = 0 because k1 is f(x, y) itself, and c[11] = 1
    // puts k12 at the end of the step.
    static constexpr double c[] = {0.0,         dop853::c2,  dop853::c3, dop853::c4,
                                   dop853::c5,  dop853::c6,  dop853::c7, dop853::c8,
                                   dop853::c9,  dop853::c10, dop853::c11, 1.0};
    // Covers the same stages as er. The loop's incr holds this combination, which errorNorm reads
    // instead of recomputing it.
    static constexpr Term b[] = {{0, dop853::b1},   {5, dop853::b6},   {6, dop853::b7},
                                 {7, dop853::b8},   {8, dop853::b9},   {9, dop853::b10},
                                 {10, dop853::b11}, {11, dop853::b12}};
    // k13 is not among these twelve: it is f at the accepted point and serves as k1 of the next
    // step.
    static constexpr int stages = 12;    // stages of a step before the last one, k13
    // Zero-based, so 12 addresses k13 in the stage arrays.
    static constexpr int lastStage = 12;  // index of f(x + h, y1)
    // k13 does not enter the error estimate: it is evaluated once the step is
    // accepted.
    static constexpr bool lastStageInErrorEstimate = false;

    // The fifth-order error estimate er . k, corrected by its ratio to the
    // third-order one (b . k - bhh . k); incr holds b . k.
    static constexpr Term er[] = {{0, dop853::er1},   {5, dop853::er6},   {6, dop853::er7},
                                  {7, dop853::er8},   {8, dop853::er9},   {9, dop853::er10},
                                  {10, dop853::er11}, {11, dop853::er12}};
    // Tells the loop that incr (b . k) must be filled in before errorNorm is called.
    static constexpr bool errorNeedsIncrement = true;
    // The last pointer is the scratch array that DOPRI5 fills; it is unused here.
    static double errorNorm(double* const* k, const double* y, const double* y1,
                            const double* incr, double h, unsigned n, const ErrorWeights& scale,
                            double*) {
        // err sums the squared scaled fifth-order estimates, and err2 sums the squared scaled
        // differences to the third-order solution.
        double err = 0.0, err2 = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            // Each component is weighted by the larger magnitude of its old and new value, so a
            // component that grows or shrinks over the step is judged by the bigger one.
            const double sk = scale(i, maxd(std::fabs(y[i]), std::fabs(y1[i])));
            // e3 is b . k - bhh . k, i.e. incr minus the third-order combination on k1, k9 and
            // k12. It carries no factor h; that factor is applied once at the end.
            const double e3 = incr[i] - dop853::bhh1 * k[0][i] - dop853::bhh2 * k[8][i] -
                              dop853::bhh3 * k[11][i];
            err2 += (e3 / sk) * (e3 / sk);
            // The er row applied to component i; like e3, it carries no factor h.
            const double e5 = combine<er>(k, i);
            err += (e5 / sk) * (e5 / sk);
        }
        // The 0.01 weight keeps the third-order term a correction: with err2 = 0 the result is |h|
        // sqrt(err / n).
        double deno = err + 0.01 * err2;
        // Both sums are non-negative, so deno is zero only when every e3 and e5 is zero. Then err
        // is zero too, and the guard yields 0 instead of 0/0.
        if (deno <= 0.0) deno = 1.0;
        // Equals |h| sqrt(err / n) times sqrt(err / deno), so it is never larger than the first
        // factor. Example with n = 1, e5/sk = 1e-3, e3/sk = 1e-2: err = 1e-6, err2 = 1e-4, deno =
        // 2e-6, giving 1e-6 * 707.1 |h| = 7.07e-4 |h| instead of 1e-3 |h|.
        return std::fabs(h) * err * std::sqrt(1.0 / (n * deno));
    }

    // Stiffness: |h| times |k13 - k12| / |y1 - y12|, y12 the input of k12.
    static constexpr double stiffnessBound = 6.1;
    // The stiffness quotient uses |h|, so an integration toward smaller x is tested too, unlike
    // DOPRI5's signed h.
    static constexpr bool stiffnessOnStepMagnitude = true;

    // Continuous extension: r1 .. r4 from y, y1, k1 and k13 (common to both
    // methods); r5 .. r8 = h (d_j . k) over the stages 1 to 16, of which
    // k14 .. k16 are evaluated for it at x + c h from the rows a14 .. a16.
    static constexpr int denseOrder = 8;
    static constexpr Term a14[] = {{0, dop853::a141},   {6, dop853::a147},   {7, dop853::a148},
                                   {8, dop853::a149},   {9, dop853::a1410},  {10, dop853::a1411},
                                   {11, dop853::a1412}, {12, dop853::a1413}};
    // Row a15 reads k14 through a1514, and row a16 reads k14 and k15, so k14, k15 and k16 must be
    // evaluated in that order.
    static constexpr Term a15[] = {{0, dop853::a151},   {5, dop853::a156},   {6, dop853::a157},
                                   {7, dop853::a158},   {10, dop853::a1511}, {11, dop853::a1512},
                                   {12, dop853::a1513}, {13, dop853::a1514}};
    // Row a16 draws on k1, k6 to k9 and k13 to k15, but not on k10 to k12.
    static constexpr Term a16[] = {{0, dop853::a161},   {5, dop853::a166},   {6, dop853::a167},
                                   {7, dop853::a168},   {8, dop853::a169},   {12, dop853::a1613},
                                   {13, dop853::a1614}, {14, dop853::a1615}};
    using DenseStageRows = Rows<a14, a15, a16>;
    // Nodes of k14 to k16 in stage order, paired with the rows a14 to a16.
    static constexpr double denseNodes[] = {dop853::c14, dop853::c15, dop853::c16};
    // Rows d4 to d7 give r5 to r8 as h (d . k); index 15 is k16, the last of the sixteen stage
    // arrays.
    static constexpr Term d4[] = {{0, dop853::d41}, {5, dop853::d46}, {6, dop853::d47},
                                  {7, dop853::d48}, {8, dop853::d49}, {9, dop853::d410},
                                  {10, dop853::d411}, {11, dop853::d412}, {12, dop853::d413},
                                  {13, dop853::d414}, {14, dop853::d415}, {15, dop853::d416}};
    static constexpr Term d5[] = {{0, dop853::d51}, {5, dop853::d56}, {6, dop853::d57},
                                  {7, dop853::d58}, {8, dop853::d59}, {9, dop853::d510},
                                  {10, dop853::d511}, {11, dop853::d512}, {12, dop853::d513},
                                  {13, dop853::d514}, {14, dop853::d515}, {15, dop853::d516}};
    static constexpr Term d6[] = {{0, dop853::d61}, {5, dop853::d66}, {6, dop853::d67},
                                  {7, dop853::d68}, {8, dop853::d69}, {9, dop853::d610},
                                  {10, dop853::d611}, {11, dop853::d612}, {12, dop853::d613},
                                  {13, dop853::d614}, {14, dop853::d615}, {15, dop853::d616}};
    static constexpr Term d7[] = {{0, dop853::d71}, {5, dop853::d76}, {6, dop853::d77},
                                  {7, dop853::d78}, {8, dop853::d79}, {9, dop853::d710},
                                  {10, dop853::d711}, {11, dop853::d712}, {12, dop853::d713},
                                  {13, dop853::d714}, {14, dop853::d715}, {15, dop853::d716}};
    using DenseRows = Rows<d4, d5, d6, d7>;

    // Sixteen arrays are needed because the d rows reach index 15. The EmbeddedRungeKutta
    // constructor accepts at most 16, so this tableau sits exactly at that limit, and at the limit
    // of 8 with denseOrder.
    static constexpr int stageArrays = 16;  // k1 .. k16

    // The exit on a negative callback result is not reported.
    static constexpr bool reportsCallbackStop = false;
};

}  // namespace rk
