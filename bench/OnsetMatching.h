/*
 * Pairs detected onset times one-to-one with reference times within a tolerance, and scores the
 * pairing. match walks both sorted lists once and stores each pair's signed error. The other
 * methods derive their figures from those errors and the two list sizes.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// One-to-one matching of detected onsets against reference onsets within a
// tolerance. Both lists sorted; on a line the greedy sweep is a maximum matching.
struct OnsetMatching
{
    size_t numReference = 0;
    size_t numDetected = 0;
    std::vector<double> errorsSeconds; // detected minus reference, one per match

    size_t numMatched() const { return errorsSeconds.size(); }
    double precision() const { return numDetected == 0 ? 0.0 : (double) numMatched() / (double) numDetected; }
    double recall() const { return numReference == 0 ? 0.0 : (double) numMatched() / (double) numReference; }

    double fMeasure() const
    {
        const double p = precision(), r = recall();
        // Example: 8 matches from 10 detected and 12 reference onsets give p 0.8, r 0.667, F
        // 0.727.
        return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
    }

    double shareWithin (double toleranceSeconds) const
    {
        if (errorsSeconds.empty())
            return 0.0;
        size_t within = 0;
        for (const double e : errorsSeconds)
            if (std::abs (e) <= toleranceSeconds)
                ++within;
        // A share of the matches only, not of all the reference onsets.
        return (double) within / (double) errorsSeconds.size();
    }

    double meanError() const
    {
        double sum = 0.0;
        for (const double e : errorsSeconds)
            sum += e;
        return errorsSeconds.empty() ? 0.0 : sum / (double) errorsSeconds.size();
    }

    static OnsetMatching match (const std::vector<double>& reference,
                                const std::vector<double>& detected,
                                double toleranceSeconds)
    {
        OnsetMatching m;
        m.numReference = reference.size();
        m.numDetected = detected.size();

        size_t r = 0, d = 0;
        while (r < reference.size() && d < detected.size())
        {
            const double error = detected[d] - reference[r];
            // A detection too early for this reference is also too early for every later one, so
            // it is skipped. Example with tolerance 0.05, reference {1.0}, detected {0.9, 1.01}:
            // 0.9 is skipped, then 1.01 matches with error 0.01.
            if (std::abs (error) <= toleranceSeconds)
            {
                m.errorsSeconds.push_back (error);
                ++r;
                ++d;
            }
            else if (error < 0.0)
                ++d;
            else
                ++r;
        }
        return m;
    }
};
