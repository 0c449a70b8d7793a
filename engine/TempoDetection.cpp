/*
 * Finds a break's tempo in one of two ways. The first lower-cases a file name, looks at each "bpm"
 * in turn and reads the digit run right after it or, failing that, right before it. The second
 * tries power-of-two beat counts against a duration and scores the whole-number tempos they imply.
 * Only values from minimumBpm to maximumBpm are returned.
 */
#include "TempoDetection.h"

#include <cmath>

namespace
{
constexpr int minimumBpm = 100;
constexpr int maximumBpm = 200;

bool isSeparator (juce::juce_wchar c)
{
    return c == ' ' || c == '-' || c == '_';
}

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Value of a run of digits, or -1 when it is too large for a 32-bit int.
long long runValue (const juce::Array<juce::juce_wchar>& chars, int first, int last)
{
    long long value = 0;
    for (int i = first; i <= last; ++i)
    {
        // Callers pass a run already checked with isDigit; the int bound stops long runs before
        // long long could overflow.
        value = value * 10 + (chars[i] - '0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return value;
}

bool isTempo (long long value)
{
    return value >= minimumBpm && value <= maximumBpm;
}
} // namespace

double parseBpmFromFileName (const juce::String& fileName)
{
    juce::Array<juce::juce_wchar> chars;
    for (auto p = fileName.getCharPointer(); ! p.isEmpty(); ++p)
        chars.add (juce::CharacterFunctions::toLowerCase (*p));

    const int n = chars.size();
    auto matchesBpm = [&] (int i)
    { return i + 2 < n && chars[i] == 'b' && chars[i + 1] == 'p' && chars[i + 2] == 'm'; };

    // Example: in "break bpm 90 174bpm", the first "bpm" has 90 after it, which is out of range,
    // and no digits before it. The search resumes, and the second "bpm" gives 174 from the digits
    // before it.
    for (int s = 0; s < n; ++s)
    {
        int i = s;
        while (i < n && ! matchesBpm (i))
            ++i;
        if (i >= n)
            return 0.0;

        // The number after "bpm" is tried first.
        int j = i + 3;
        while (j < n && isSeparator (chars[j]))
            ++j;
        int end = j;
        while (end < n && isDigit (chars[end]))
            ++end;
        if (end > j)
            if (const auto value = runValue (chars, j, end - 1); isTempo (value))
                return (double) value;

        if (i > 0)
        {
            int k = i - 1;
            while (k >= 0 && isSeparator (chars[k]))
                --k;
            int begin = k;
            while (begin >= 0 && isDigit (chars[begin]))
                --begin;
            if (begin < k)
                if (const auto value = runValue (chars, begin + 1, k); isTempo (value))
                    return (double) value;
        }

        s = i; // the loop's increment moves past this "bpm"
    }

    return 0.0;
}

double estimateBpmFromDuration (double seconds)
{
    // This also turns away NaN, which fails every comparison.
    if (! (seconds > 0.0))
        return 0.0;

    double best = 0.0;
    double bestScore = -1.0;

    for (const int beats : { 2, 4, 8, 16, 32, 64 })
    {
        // Example: 3.5 s gives 34, 69, 137, 274 and higher; only 8 beats lands in range, at 137.
        const double v = std::round (beats * 60.0 / seconds);
        if (v < minimumBpm || v > maximumBpm)
            continue;

        double score = (v >= 130.0 && v <= 150.0) ? 3.0 : (v >= 120.0 && v <= 180.0) ? 2.0 : 1.0;
        // Bar-sized counts are likelier than a half bar or 16 bars.
        if (beats >= 4 && beats <= 32)
            score += 0.5;

        // Strictly greater keeps the earliest of equal scores. For example, 2.4 s gives 100 (4
        // beats) and 200 (8 beats), both scoring 1.5, and 100 wins.
        if (score > bestScore)
        {
            best = v;
            bestScore = score;
        }
    }

    return best;
}
