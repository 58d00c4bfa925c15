#include "engine/modulators/tempo_division.h"

float tempoDivision(unsigned index) {
    // Straight and dotted lengths alternate up to index 13, then the lengths double.
    static const float lengths[20] = {0.0078125f, 0.01171875f, 0.015625f, 0.0234375f, 0.03125f,
                                      0.046875f,  0.0625f,     0.09375f,  0.125f,     0.1875f,
                                      0.25f,      0.375f,      0.5f,      0.75f,      1.0f,
                                      2.0f,       4.0f,        8.0f,      16.0f,      32.0f};
    return index < 20 ? lengths[index] : 1.0f;
}
