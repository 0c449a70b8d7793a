#pragma once

// Log compression of a magnitude spectrum in place: m := ln(1 + lambda * m).
// Does nothing for a lambda of 0 or below.
void compressSpectrum (double* magnitude, int numBins, double lambda);
