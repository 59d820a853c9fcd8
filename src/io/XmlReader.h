// Reader of the XML problem context file.
#pragma once

#include <string>

#include "io/XmlProblem.h"
#include "records/LtProblem.h"

// Fills the definition and the context from the file.  The XML library must be
// initialised by the caller.  Returns true when the file was read.  A name
// holding a NUL character is refused with an LtException.
//
// With a problem list, the read is checked: it reads and prints the same, and
// also appends every problem of the file to the list (see XmlProblem): what a
// lenient reading passes over and what it prints.  An unknown keyword is
// listed before its LtException is raised.
bool readProblemContextFile(const std::string& filename, LtProblemDefinition& definition,
                            LtProblemContext_& context, XmlProblems* problems = nullptr);

// Initialises the XML library, reads the file into the two records (which the
// caller has default-constructed) and terminates the library.
void readXmlFile(const std::string& filename, LtProblemDefinition& definition,
                 LtProblemContext_& context);

// The same with a checked read: every problem is appended to the list, an
// unknown keyword included, which ends the read without raising (the records
// hold what was read before it), as does an orbit the orbit library refuses.
void readXmlFileChecked(const std::string& filename, LtProblemDefinition& definition,
                        LtProblemContext_& context, XmlProblems& problems);
