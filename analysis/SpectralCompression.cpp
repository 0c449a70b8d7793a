/*
 * Applies log compression bin by bin; the negated test also skips a NaN lambda.
 */
#include "SpectralCompression.h"

#include <cmath>

void compressSpectrum (double* magnitude, int numBins, double lambda)
{
    if (! (lambda > 0.0))
        return;

    for (int k = 0; k < numBins; ++k)
        magnitude[k] = std::log (1.0 + lambda * magnitude[k]);
}
