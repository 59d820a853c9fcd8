// readXmlChecked: the problem file reader with its problems as data.
#include "module/XmlBindings.h"

#include <boost/python.hpp>
#include <string>

#include "io/XmlReader.h"
#include "messages/Messages.h"
#include "records/LtProblem.h"

namespace bp = boost::python;

namespace {

const char* const READ_XML_CHECKED_DOC =
    "readXmlChecked(filename) -> (definition, context, problems)\n\n"
    "Reads a problem file as readXml does, without printing, and lists what is wrong with\n"
    "it: what readXml passes over in silence or reports only on the console.  definition\n"
    "and context are filled exactly as readXml fills them (up to the keyword that ends the\n"
    "read, when there is one: here it is a problem, not a RuntimeError).  problems is a\n"
    "list, empty for a sound file, of dicts with the keys\n"
    "  kind        'parse-error' (not well-formed XML, or an entity declared),\n"
    "              'unknown-element' (a tag the format does not know), 'unread-element'\n"
    "              (a known tag where it is not read: outside its section, a repeat,\n"
    "              an item the orbit's type ignores), 'missing-section' (spacecraft,\n"
    "              dynamics, ocp, orbit, target, or a part of ocp), 'missing-item',\n"
    "              'bad-number' (a text that is not one finite number: '0.5 N'),\n"
    "              'bad-integer', 'bad-flag' (not yes, no, true or false), 'bad-keyword',\n"
    "              'bad-value' (a negative sma, an ecc beyond 1, a date that does not\n"
    "              exist), 'missing-departure' (eclipses without a date), 'unsupported'\n"
    "              (a Cartesian orbit) or 'too-many' (the count of problems not listed\n"
    "              beyond the first 100)\n"
    "  element     the element's tag ('' for the file as a whole)\n"
    "  line        the line of the element's start tag (0 when not known)\n"
    "  text        the text at fault as written (a number's text, a keyword)\n"
    "  suggestion  for an unknown element, the nearest known tag ('' when none is near)\n"
    "  message     one line naming all of it, beginning 'line N: ' when the line is known\n"
    "Raises ValueError for a file name holding a NUL character.";

bp::tuple readXmlCheckedPy(const std::string& filename) {
    if (filename.find('\0') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError,
                        "readXmlChecked: embedded null character in the file name");
        bp::throw_error_already_set();
    }
    LtProblemDefinition definition;
    LtProblemContext_ context;
    XmlProblems problems;
    {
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
    bp::def("readXmlChecked", readXmlCheckedPy, (bp::arg("filename")), READ_XML_CHECKED_DOC);
}
