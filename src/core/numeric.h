// The saturating numeric conversions live in the base layer (os/numeric.h) so that the platform
// layers can use them too; the synthesizer's code keeps including them from here.
#pragma once

#include "os/numeric.h"
