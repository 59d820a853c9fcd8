// Conversions between Python sequences and the C++ containers of doubles used
// by the module: a fixed array of seven doubles and a vector of doubles.
#pragma once

void registerSequenceConverters();
