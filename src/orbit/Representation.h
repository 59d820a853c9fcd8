// Representation codes shared by states, dynamics and the trajectory file.
#pragma once

#include <cstdint>

enum DYNAMICALMODEL_TYPE : int32_t {
    D_NONE = 0,
    D_KEPLERIAN = 1,
    D_CARTESIAN = 2,
    D_EQUINOCTIAL = 4,       // equinoctial set led by the semi-latus rectum p
    D_EQUINOCTIAL_SMA = 8    // equinoctial set led by the semi-major axis a
};
