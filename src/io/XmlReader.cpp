#include "io/XmlReader.h"

bool readProblemContextFile(const std::string&, LtProblemDefinition&, LtProblemContext_&) {
    throw LtException("readXml: not available in this build");
}

void readXmlFile(const std::string& filename, LtProblemDefinition& definition,
                 LtProblemContext_& context) {
    readProblemContextFile(filename, definition, context);
}
