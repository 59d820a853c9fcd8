// The minimum-time control law over arrays: thrustDirections evaluates the
// thrust direction of the solver's own law for rows of states and costates
// held in any object with the buffer protocol (numpy arrays, array.array,
// bytearray), so that Python never carries a copy of the law.
#include <cmath>
#include <limits>

#include "dynamics/EquinoctialTerms.h"
#include "dynamics/OptimalControl.h"
#include "module/Docstrings.h"
#include "module/ModuleSupport.h"
#include "records/LtProblem.h"

namespace bp = boost::python;

namespace qvpy {

namespace {

constexpr int ROW = 14;  // a, ex, ey, hx, hy, L, m, then the seven costates

// A C-contiguous block of doubles lent by a Python object, released with the
// object.
class DoubleBuffer {
public:
    DoubleBuffer(const bp::object& owner, bool writable, const char* name) {
        const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
        if (PyObject_GetBuffer(owner.ptr(), &view_, flags) != 0) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError,
                         "%s must be a C-contiguous%s buffer of float64 values (a numpy array "
                         "of dtype float64, array.array('d'), ...), got %s",
                         name, writable ? " writable" : "", Py_TYPE(owner.ptr())->tp_name);
            bp::throw_error_already_set();
        }
        held_ = true;
        const char* format = view_.format ? view_.format : "B";
        const bool isDouble = (format[0] == 'd' && format[1] == '\0') ||
                              ((format[0] == '@' || format[0] == '=' || format[0] == '<') &&
                               format[1] == 'd' && format[2] == '\0');
        if (!isDouble || view_.itemsize != static_cast<Py_ssize_t>(sizeof(double))) {
            PyErr_Format(PyExc_TypeError, "%s must hold float64 values, its format is '%s'", name,
                         format);
            bp::throw_error_already_set();
        }
    }
    ~DoubleBuffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    DoubleBuffer(const DoubleBuffer&) = delete;
    DoubleBuffer& operator=(const DoubleBuffer&) = delete;

    double* data() const { return static_cast<double*>(view_.buf); }
    Py_ssize_t size() const { return view_.len / static_cast<Py_ssize_t>(sizeof(double)); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// One row: the law's direction, or false where it has none (a hyperbolic
// point, a zero switching vector, values that are not finite).
bool directionOf(MinTimeOptimalControl& law, const double* y, double* u) {
    for (int k = 0; k < ROW; ++k)
        if (!std::isfinite(y[k])) return false;
    if (y[1] * y[1] + y[2] * y[2] >= 1.0 || !(y[0] > 0.0)) return false;
    try {
        EquinoctialTerms terms;
        ComputeEquinoctialTerms(y, y[5], terms);
        law.ComputeCommandWithTerms(u, y, terms);
        return std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(u[2]);
    } catch (const LtException&) {
        return false;
    }
}

long thrustDirectionsPy(const bp::object& stateCostates, const bp::object& directions) {
    DoubleBuffer in(stateCostates, false, "stateCostates");
    DoubleBuffer out(directions, true, "directions");
    if (in.size() % ROW != 0) {
        PyErr_Format(PyExc_ValueError,
                     "stateCostates must hold rows of 14 values, it holds %zd values",
                     in.size());
        bp::throw_error_already_set();
    }
    const Py_ssize_t rows = in.size() / ROW;
    if (out.size() != 3 * rows) {
        PyErr_Format(PyExc_ValueError,
                     "directions must hold 3 values for each of the %zd rows, it holds %zd",
                     rows, out.size());
        bp::throw_error_already_set();
    }
    const double* y = in.data();
    double* u = out.data();
    long undefined = 0;
    {
        // The law reports a row without a direction by an exception whose
        // message is printed where it is made: those rows are NaN here, and
        // their text goes nowhere.
        ReleaseGil release;
        qv::NullSink quiet;
        qv::ScopedMessageSink silence(quiet);
        MinTimeOptimalControl law(nullptr, 0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (Py_ssize_t r = 0; r < rows; ++r) {
            double d[3];
            if (directionOf(law, y + r * ROW, d)) {
                u[3 * r] = d[0];
                u[3 * r + 1] = d[1];
                u[3 * r + 2] = d[2];
            } else {
                u[3 * r] = u[3 * r + 1] = u[3 * r + 2] = nan;
                ++undefined;
            }
        }
    }
    return undefined;
}

}  // namespace

void registerControlLawBindings() {
    bp::def("thrustDirections", thrustDirectionsPy,
            (bp::arg("stateCostates"), bp::arg("directions")), docs::thrustDirections);
}

}  // namespace qvpy
