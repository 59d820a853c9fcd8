// The guess-free solve: the minimum-time transfer without a costate guess.
//
// It starts from the closed-form tangential spiral between circles of the
// initial plane, then moves that solved neighbour towards the user's
// transfer in steps (plane, node, eccentricities, J2), each solved by Newton
// from the last answer, halving a step that fails, following the branch of
// extremals through its folds and switching to extremals through eccentric
// orbits where a large plane change makes them faster.  A plane change that
// nearly reverses the orbit's sense (beyond 115 degrees) is first sought
// with the apse raised: the target an ellipse in the initial plane, turned
// into the target plane, then brought down to the user's orbit.  Each stage poses its
// terminal condition in a form that is regular there; the last one is the
// user's.  Random restarts, drawn as the solve driver's multi-start draws
// them, are the last resort.
// (Continuation from a simpler transfer is the classic remedy of indirect
// low-thrust methods, e.g. J.-B. Caillau, J. Gergaud, J. Noailles, 3D
// geosynchronous transfer of a satellite: continuation on the thrust, JOTA
// 118, 2003; here the thrust stays and the geometry moves.)
#pragma once

#include "records/LtProblem.h"
#include "records/Outcome.h"

// Fills `solution` like solve() does, plus foundBy, stages and attempts;
// res holds the Newton code of the solve that gave the answer, or of the last
// one when none did.  The context's guess, clamping and multi-start settings
// are not used; its tolerance, iteration limit (at most 25 on the last
// stage), print level, compute settings and output settings are, except that
// the averaging is always evaluated in SIMD lanes (the context's rule, the
// same answers to rounding).  Returns 0 when a transfer was found, -1 when
// not.  Throws LtException for an unusable definition (the message names the
// field), as solve() does.  The work is bounded (a budget of right-hand
// sides for the continuation and one for the random restarts), so a transfer
// it cannot find costs a bounded time.  With an eclipse model it first finds
// the transfer without shadow and hands its answer to the solve driver as the
// guess (Newton's method, or the continuation in the shadow's strength); the
// shadow's step counts as one more stage.  The conical shadow is reached
// through the cylindrical one (its answer the guess of the cone's solve): two
// stages.
int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose);

// The same, reporting what it did in `outcome` (see SolveOutcome and the
// solve driver): its work counts every Newton solve of every path, and a
// transfer not found ends with NoConvergence, AnswerRejected (candidates
// that failed the check against the user's constraint or their
// propagation) or WorkBudgetExhausted.
int solveAuto(LtProblemDefinition definition, LtProblemContext_ context,
              LtProblemSolution& solution, bool verbose, SolveOutcome& outcome);
