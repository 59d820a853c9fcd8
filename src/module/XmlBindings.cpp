// readXmlChecked: the problem file reader with its problems as data.
#include "module/XmlBindings.h"
#include "module/Docstrings.h"

#include <boost/python.hpp>
#include <string>

#include "io/XmlReader.h"
#include "messages/Messages.h"
#include "records/LtProblem.h"

namespace bp = boost::python;

namespace {


// Reads a problem file and returns the tuple (definition, context, problems), where each collected
// problem becomes a dict with the keys kind, element, line, text, suggestion and message.
bp::tuple readXmlCheckedPy(const std::string& filename) {
    // A name holding a null character raises ValueError before the reader is called.
    if (filename.find('\0') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError,
                        "readXmlChecked: embedded null character in the file name");
        bp::throw_error_already_set();
    }
    LtProblemDefinition definition;
    LtProblemContext_ context;
    XmlProblems problems;
    {
        // The braces limit the silence scope to the read, so its sink is in place only while
        // readXmlFileChecked runs.
        qv::NullSink quiet;
        qv::ScopedMessageSink silence(quiet);
        readXmlFileChecked(filename, definition, context, problems);
    }
    bp::list list;
    for (const XmlProblem& p : problems) {
        bp::dict d;
        d["kind"] = p.kind;
        d["element"] = p.element;
        d["line"] = p.line;
        d["text"] = p.text;
        d["suggestion"] = p.suggestion;
        d["message"] = p.message;
        list.append(d);
    }
    return bp::make_tuple(definition, context, list);
}

}  // namespace

void registerXmlBindings() {
    bp::def("readXmlChecked", readXmlCheckedPy, (bp::arg("filename")), qvpy::docs::readXmlChecked);
}
