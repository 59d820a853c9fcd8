// Pieces shared by the files of the Python module: the console's order of
// events, file names at the border, the interpreter's lock, and text handed
// to Python.
#pragma once

#include <boost/python.hpp>
#include <string>
#include <string_view>

#include "messages/Messages.h"

namespace qvpy {

// C and Python buffer standard output separately: flush ours before control
// returns to the interpreter so that the console keeps the order of events.
struct FlushOnReturn {
    ~FlushOnReturn() { qv::messages().flush(); }
};

// Releases the interpreter's lock for the lifetime of the object: other
// Python threads run while the core works.  Nothing in its scope may touch a
// Python object.
class ReleaseGil {
public:
    ReleaseGil() : state_(PyEval_SaveThread()) {}
    ~ReleaseGil() { PyEval_RestoreThread(state_); }
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;

private:
    PyThreadState* state_;
};

// File names go to the C library and the XML parser as C strings, which end
// at the first NUL character: "a\0b.txt" would open "a".  Such a name is
// refused where it enters, before anything runs, as Python's own open() does.
inline void requireFileName(const std::string& name, const char* field) {
    if (name.find('\0') == std::string::npos) return;
    PyErr_Format(PyExc_ValueError, "%s: embedded null character in the file name", field);
    boost::python::throw_error_already_set();
}

// The core's text as a Python str.  It is UTF-8 as far as the core knows, but
// it may quote bytes of a file name that are not: those become U+FFFD
// instead of failing the call.
inline boost::python::object text(std::string_view s) {
    PyObject* raw = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    if (!raw) boost::python::throw_error_already_set();
    return boost::python::object(boost::python::handle<>(raw));
}

// Registration of the module's parts kept in files of their own.
void registerMessageBindings();
void registerOutcomeBindings();
void registerControlLawBindings();
void registerOsculatingBindings();

}  // namespace qvpy
