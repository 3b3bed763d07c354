// Probability increments of the SBAC context update.
#include "entropy/sbac.h"

const int16_t cwr2LGS[16] = {427, 427, 427, 197, 95, 46, 23, 12, 6, 3, 0, 0, 0, 0, 0, 0};
