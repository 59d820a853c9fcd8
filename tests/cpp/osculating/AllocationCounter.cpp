// The allocation counter of the integration tests, compiled into this program too.
#include "integration/AllocationCounter.cpp"
