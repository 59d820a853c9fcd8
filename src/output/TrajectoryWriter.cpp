/*
 * Writes the trajectory file line by line. open() picks the element header from the output format
 * and the costate titles from the integrated set. addSample() formats each sample through the
 * columns, and finish() either raises a kept conversion error, drops the file after a write error,
 * or appends the end marker and commits. After a conversion or write error, accepting() turns
 * false and later samples are skipped, and only finish() acts on the error.
 */
#include "output/TrajectoryWriter.h"

namespace {

// These strings are passed to fprintf as formats, so each %% prints a single %; open() appends the
// costate, throttle and direction titles to the second line.
const char* const ELEMENT_HEADER_CARTESIAN =
    "%%\n%%     t (MJD)                  X[DU]              Y[DU]             Z[DU]             "
    "Vx[VU]             Vy[VU]             Vz[VU]             mass[kg]";
const char* const ELEMENT_HEADER_EQUINOCTIAL =
    "%%\n%%     t (MJD)                  p[DU]                ex[-]                 ey[-]        "
    "         hx[-]                 hy[-]                 L[rad]               mass[kg]";
const char* const ELEMENT_HEADER_KEPLERIAN =
    "%%\n%%     t (MJD)                   sma[m]                ecc[-]             inc[deg]      "
    "         aop[deg]             raan[deg]                 L[deg]             mass[kg]";

const char* const COSTATE_HEADER_CARTESIAN =
    "            lx            ly            lz            lvx            lvy            lvz     "
    "       lm";
const char* const COSTATE_HEADER_EQUINOCTIAL =
    "            lp                lex              ley               lhx                lhy      "
    "         lL                lm   ";
const char* const COSTATE_HEADER_EQUINOCTIAL_SMA =
    "             lsma              lex              ley               lhx                lhy     "
    "          lL                lm   ";

}  // namespace

TrajectoryWriter::TrajectoryWriter(const TrajectoryColumns& columns) : columns_(columns) {}

bool TrajectoryWriter::open(const std::string& path) {
    const char* elementHeader = nullptr;
    switch (columns_.format()) {
        case D_CARTESIAN: elementHeader = ELEMENT_HEADER_CARTESIAN; break;
        case D_EQUINOCTIAL:
        case D_EQUINOCTIAL_SMA: elementHeader = ELEMENT_HEADER_EQUINOCTIAL; break;
        case D_KEPLERIAN: elementHeader = ELEMENT_HEADER_KEPLERIAN; break;
        // A format without a layout returns before any state is reset or any file is created.
        default: return false;
    }
    // Clears what a previous file left, so a reused writer starts with no error, no kept exception
    // and a zero line count.
    writeError_ = false;
    pending_ = nullptr;
    lines_ = 0;
    if (!file_.open(path)) return false;

    std::FILE* f = file_.stream();
    std::fprintf(f, elementHeader);
    if (columns_.costates()) {
        // the costate titles follow the integrated set, not the format
        switch (columns_.dynamicsType()) {
            case D_CARTESIAN: std::fprintf(f, COSTATE_HEADER_CARTESIAN); break;
            case D_EQUINOCTIAL: std::fprintf(f, COSTATE_HEADER_EQUINOCTIAL); break;
            case D_EQUINOCTIAL_SMA: std::fprintf(f, COSTATE_HEADER_EQUINOCTIAL_SMA); break;
            default: break;
        }
    }
    std::fprintf(f, "          |u|");
    if (columns_.hasControlLaw())
        std::fprintf(f, "          uT          uN          uW          psi(deg)          xi(deg)");
    std::fprintf(f, "\n");
    // A failed header write does not make open() fail; it only stops later lines and makes
    // finish() return false.
    if (std::ferror(f)) writeError_ = true;
    return true;
}

// Catching the conversion error lets the integration go on; the error is kept in pending_ and
// raised by finish().
void TrajectoryWriter::addSample(double, const double* y, double throttle1, double) {
    if (!accepting()) return;
    try {
        columns_.compute(y, throttle1, row_);
    } catch (...) {
        pending_ = std::current_exception();
        return;
    }
    writeLine(row_);
}

// v holds count() values in column order: time, six elements, mass, seven costates when enabled,
// the throttle, then five direction values. With both costates and the control law, the throttle
// is v[15] and psi is v[19].
void TrajectoryWriter::writeLine(const double* v) {
    std::FILE* f = file_.stream();
    int c = 0;
    std::fprintf(f, "%17.11f", v[c]);
    std::fprintf(f, " %21.15g %21.15g %21.15g %21.15g %21.15g %21.15g", v[c + 1], v[c + 2],
                 v[c + 3], v[c + 4], v[c + 5], v[c + 6]);
    std::fprintf(f, " %21.15g", v[c + 7]);
    c += 8;
    if (columns_.costates()) {
        std::fprintf(f, " %17.11g %17.11g %17.11g %17.11g %17.11g %17.11g %17.11g", v[c],
                     v[c + 1], v[c + 2], v[c + 3], v[c + 4], v[c + 5], v[c + 6]);
        c += 7;
    }
    std::fprintf(f, " %12.8f", v[c++]);
    if (columns_.hasControlLaw()) {
        std::fprintf(f, " %12.8f %12.8f %12.8f", v[c], v[c + 1], v[c + 2]);
        std::fprintf(f, " %12.8f %12.8f", v[c + 3], v[c + 4]);
    }
    std::fprintf(f, "\n");
    ++lines_;
    // The stream's error flag is sticky: one test per line catches a failed
    // write of any of its fields (a full disk shows here once the buffer is
    // flushed) and stops the formatting of lines that would be lost.
    if (std::ferror(f)) writeError_ = true;
}

bool TrajectoryWriter::finish() {
    if (!file_.isOpen()) return false;
    // A kept conversion error takes precedence over a write error: the file is dropped and the
    // error is raised to the caller.
    if (pending_) {
        file_.discard();
        std::exception_ptr error = pending_;
        pending_ = nullptr;
        std::rethrow_exception(error);
    }
    if (writeError_) {
        file_.discard();
        return false;
    }
    // The end marker has no error test of its own; the return value is commit()'s.
    std::fprintf(file_.stream(), "\n%%END\n");
    return file_.commit();
}

// Drops the kept conversion error along with the file.
void TrajectoryWriter::discard() {
    file_.discard();
    pending_ = nullptr;
}
