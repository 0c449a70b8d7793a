#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// JUCE needs its message manager and leak detectors set up once per test process.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
