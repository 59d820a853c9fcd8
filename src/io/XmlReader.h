// Reader of the XML problem context file.
#pragma once

#include <string>

#include "records/LtProblem.h"

// Fills the definition and the context from the file.  The XML library must be
// initialised by the caller.  Returns true when the file was read.  A name
// holding a NUL character is refused with an LtException.
bool readProblemContextFile(const std::string& filename, LtProblemDefinition& definition,
                            LtProblemContext_& context);

// Initialises the XML library, reads the file into the two records (which the
// caller has default-constructed) and terminates the library.
void readXmlFile(const std::string& filename, LtProblemDefinition& definition,
                 LtProblemContext_& context);
