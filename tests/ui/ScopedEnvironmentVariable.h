/*
 * Sets or unsets one environment variable for as long as the object lives, then restores the
 * earlier state on destruction, so scopes nested on the same name unwind in reverse order.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with nullopt, unsets) one environment variable and puts it back on destruction.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const std::optional<juce::String>& value)
        : name (variableName)
    {
        // The old value is copied out at once, because the setenv call below may overwrite the
        // storage that getenv returned.
        if (const char* old = std::getenv (variableName))
            previous = std::string (old);

        apply (value.has_value() ? std::optional<std::string> (value->toStdString()) : std::nullopt);
    }

    ~ScopedEnvironmentVariable() { apply (previous); }

private:
    void apply (const std::optional<std::string>& value) const
    {
        if (value.has_value())
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    std::string name;
    std::optional<std::string> previous;
};
