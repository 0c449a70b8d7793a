#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a VST3 module's factory says about itself, read straight from GetPluginFactory.
struct Vst3FactoryInfo
{
    struct ClassInfo
    {
        uint32_t cidWords[4] {};
        int cardinality = 0;
        std::string category;
        std::string name;
        uint32_t classFlags = 0;
        std::string subCategories;
        std::string vendor;
        std::string version;
        std::string sdkVersion;
    };

    std::string vendor;
    std::string url;
    std::string email;
    int32_t flags = 0;
    std::vector<ClassInfo> classes;

    // Loads the module inside the bundle, enters it, reads the factory and leaves it again.
    static bool read (const std::string& bundlePath, Vst3FactoryInfo& info, std::string& error);
};
