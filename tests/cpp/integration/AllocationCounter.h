// Counts heap allocations made by the test program (operator new is replaced
// in AllocationCounter.cpp), to check that hot loops allocate nothing.
#pragma once

#include <cstddef>

namespace alloccount {
std::size_t allocations();
}
